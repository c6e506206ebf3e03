# The part of the Linux cross toolchain files that does not depend on the
# target: Debian's cross compilers (crossbuild-essential-<arch>) and the
# target's multiarch development packages (libssl-dev:<arch> and so on,
# under /usr/lib/<triplet> and /usr/include/<triplet>). The caller sets
# CMAKE_SYSTEM_PROCESSOR, TAVIK_CROSS_TRIPLET and TAVIK_QEMU (the qemu
# user-mode emulator of the target) first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TAVIK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVIK_CROSS_TRIPLET}-g++)
set(CMAKE_AR ${TAVIK_CROSS_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAVIK_CROSS_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${TAVIK_CROSS_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${TAVIK_CROSS_TRIPLET}-objcopy CACHE FILEPATH "")
# The multiarch folder: CMake searches /usr/lib/<triplet> for the target's
# libraries, and GNUInstallDirs installs into lib/<triplet> under /usr.
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVIK_CROSS_TRIPLET})

# Only the target's libraries and packages: the build machine's x86-64 ones
# lie in /usr/lib/x86_64-linux-gnu, which is never searched for this
# target; headers that are the same for every architecture (fmt,
# GoogleTest) come from /usr/include.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TAVIK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# What is linked is what runs. Debian's cross compiler would link the C
# library's start files (crt1.o, crti.o, crtn.o), libc.so and
# libc_nonshared.a from its own copy (libc6-dev-<arch>-cross, /usr/<triplet>),
# a build of glibc other than the target's multiarch libc6 that the
# programs load; -B puts the multiarch folder first for those, so the
# static pieces come from the same libc6-dev:<arch> as the headers'
# libraries (OpenSSL, zlib, libusb) and the loader and libc that run them.
# libgcc and libstdc++ are the compiler's own (the same GCC 12 as the
# multiarch libstdc++6:<arch>, which programs load).
set(_multiarch_link "-B/usr/lib/${TAVIK_CROSS_TRIPLET}/")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_multiarch_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_multiarch_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_multiarch_link}")

# Test programs run under qemu's user-mode emulator with / as the target's
# root (-L /): the loader, libc and libstdc++ come from the machine's
# multiarch packages of the target (libc6:<arch>, libstdc++6:<arch> in
# /lib/<triplet>), as do OpenSSL, zlib and libusb. The cross toolchain's
# folder (/usr/<triplet>) is not a root to run from: its loader is another
# build of glibc than the multiarch libc it would load, and threaded
# programs crash on the mix.
set(TAVIK_CROSS_SYSROOT /)
find_program(TAVIK_QEMU_PROGRAM NAMES ${TAVIK_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(TAVIK_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIK_QEMU_PROGRAM} -L ${TAVIK_CROSS_SYSROOT})
endif()
