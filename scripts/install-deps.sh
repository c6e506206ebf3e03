#!/usr/bin/env bash
# Installs the Debian packages that a run needs, all in one apt step, so that
# nothing installed later in the run (a 32-bit or cross package pulling a
# newer libssl, say) changes what earlier stages were built against.
# usage: install-deps.sh [GROUP...]    (default: build)
#   build     compilers, CMake, the libraries, GoogleTest and benchmark,
#             clang-19 for the fuzzers, packaging tools
#   usb       umockdev: the simulator as a USB module on an emulated device
#   examples  the toolchains of examples/ (Python, Mono, Free Pascal, Java)
#   windows   mingw-w64 for x86-64 and i686, Wine (64- and 32-bit), and the
#             tools that unpack Debian's sources of the Windows dependencies
#   arm       cross toolchains and multiarch libraries for arm64 and armhf,
#             and qemu's user-mode emulators
#   release   lintian, doxygen, Python (the bills of materials), the tools of
#             the release checks
#   load      stress-ng, to run the soak beside other work
#   all       every group above: what scripts/test.sh (CI) needs
# Safe to run again: it calls apt-get only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/apt-install.sh"

build=(
  build-essential cmake ninja-build pkg-config git ccache
  libusb-1.0-0-dev zlib1g-dev libssl-dev openssl libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev
  binutils iproute2 util-linux
  dpkg-dev file zip unzip
)
usb=(umockdev libumockdev-dev libumockdev0 gir1.2-umockdev-1.0)
examples=(python3 mono-mcs mono-runtime fp-compiler fp-units-rtl openjdk-17-jdk-headless libjna-java)
windows=(
  mingw-w64-tools libz-mingw-w64-dev wine64 make perl
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32:i386
)
arm=(
  qemu-user-static
  crossbuild-essential-arm64 crossbuild-essential-armhf
  libssl-dev:arm64 libusb-1.0-0-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libstdc++6:arm64
  libssl-dev:armhf libusb-1.0-0-dev:armhf zlib1g-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libstdc++6:armhf
)
release=(lintian doxygen fakeroot python3)
load=(stress-ng)

groups=("${@:-build}")
[ "${groups[*]}" = all ] && groups=(build usb examples windows arm release load)

packages=() architectures=() sources=0
for group in "${groups[@]}"; do
  case $group in
    build) packages+=("${build[@]}") ;;
    usb) packages+=("${usb[@]}") ;;
    examples) packages+=("${examples[@]}") ;;
    windows) packages+=("${windows[@]}"); architectures+=(i386); sources=1 ;;
    arm) packages+=("${arm[@]}"); architectures+=(arm64 armhf) ;;
    release) packages+=("${release[@]}") ;;
    load) packages+=("${load[@]}") ;;
    *) echo "install-deps.sh: unknown group $group" >&2; exit 2 ;;
  esac
done

# Foreign architectures and deb-src entries change what apt knows: add them
# before the one update, so one install takes every package together.
[ ${#architectures[@]} -eq 0 ] || enable_architectures "${architectures[@]}"
[ $sources -eq 0 ] || enable_source_packages
install_missing "${packages[@]}"
