# Cross build for 64-bit ARM Linux (Debian arm64) with Debian's cross
# toolchain; tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVIK_CROSS_TRIPLET aarch64-linux-gnu)
set(TAVIK_QEMU qemu-aarch64-static qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCrossCommon.cmake)
