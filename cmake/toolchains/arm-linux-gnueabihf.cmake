# Cross build for 32-bit ARM Linux with hardware floating point (Debian
# armhf: ARMv7, Thumb-2, VFPv3-D16) with Debian's cross toolchain; tests run
# under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAVIK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAVIK_QEMU qemu-arm-static qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCrossCommon.cmake)
