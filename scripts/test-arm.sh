#!/usr/bin/env bash
# Linux on ARM: cross-builds the library for arm64 (aarch64-linux-gnu) and
# armhf (arm-linux-gnueabihf, 32-bit) with Debian's cross toolchains and the
# targets' multiarch development packages (presets linux-arm64 and
# linux-armhf), runs their tests under qemu's user-mode emulator, then builds
# the Debian packages of both with a stand-in maker CA and checks them as the
# amd64 ones (contents, lintian, bills of materials, checksums, no
# development CA), installs them into a scratch root with dpkg
# --force-architecture and builds the pkg-config and find_package consumers
# against that root, running them under emulation.
# The tests under emulation are every test program of the tree except those
# in TAVIK_ARM_SKIP_TESTS (a ctest regular expression, see below); the
# network ones run in a private network namespace, the end-to-end ones
# through the ARM shared library against simulated modules on loopback.
#   scripts/test-arm.sh                 (TAVIK_ARM_ARCHITECTURES="arm64 armhf")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TAVIK_JOBS:-$(nproc)}
source scripts/lib/tally.sh
architectures=${TAVIK_ARM_ARCHITECTURES:-arm64 armhf}
# Test programs left out under emulation: the sweep of unloads at 46
# moments of 24 MiB and 100 MiB sales (e2e_tcp_unload_tests) takes some ten
# minutes under qemu, where the rest of the suite takes two; the unload
# tests of tests/host (unload in discovery, in a connect, at process exit)
# run. The USB end-to-end tests are not built for ARM: umockdev's preload
# library is the build machine's.
skip=${TAVIK_ARM_SKIP_TESTS-^e2e_tcp_unload_tests\$}

scripts/install-deps.sh arm
started=$(date +%s)

for arch in $architectures; do
  preset=linux-$arch
  echo "== $preset: build"
  arch_started=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "   built in $(( $(date +%s) - arch_started )) s"
  echo "== $preset: tests under qemu"
  test_started=$(date +%s)
  exclude=()
  [ -z "$skip" ] || exclude=(-E "$skip")
  tally_ctest scripts/in-private-network.sh ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure \
    "${exclude[@]}"
  echo "   tested in $(( $(date +%s) - test_started )) s"
done

echo "== ARM packages with a stand-in maker CA"
work=$root/build/arm-check
rm -rf "$work"
mkdir -p "$work"
scripts/make-stand-in-maker-ca.sh "$work/maker-ca.pem"
tally_check "ARM packages build" env TAVIK_CA_CERT_PEM="$work/maker-ca.pem" \
  scripts/package.sh --deb-only --arch "$architectures" --out "$work/dist"
tally_check "ARM package contents" scripts/check-packages.sh "$work/dist" --deb-only --arch "$architectures" \
  --maker-ca "$work/maker-ca.pem"

# install_into_root ARCH ROOT: the three packages of ARCH into an empty root
# of their own, as dpkg installs them (files, status, trigger), without the
# dependencies (the machine's multiarch libraries stand in for them).
install_into_root() {
  local arch=$1 target=$2
  mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/triggers"
  touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
  dpkg --root="$target" --log=/dev/null --force-architecture --force-depends --force-not-root \
    --force-script-chrootless -i "$work"/dist/{libtaviksat1,libtaviksat-dev,taviksat-tools}_*_"$arch".deb >/dev/null
  for package in libtaviksat1 libtaviksat-dev taviksat-tools; do
    [ "$(dpkg --root="$target" -s "$package" 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
      { echo "$package:$arch is not installed in $target" >&2; return 1; }
  done
}
for arch in $architectures; do
  target=$work/root-$arch
  tally_check "$arch packages installed into a scratch root" install_into_root "$arch" "$target"
  tally_check "consumers against the $arch packages, under qemu" scripts/check-consumers.sh --cross "$arch" "$target"
done
echo "== ARM stage done in $(( $(date +%s) - started )) s"
