#!/usr/bin/env bash
# Builds the release artefacts from fresh build trees, into dist/ (or --out):
#   for each Debian architecture (amd64; with --arch also arm64, armhf):
#     libtaviksat1_<v>_<arch>.deb          the shared library
#     libtaviksat-dev_<v>_<arch>.deb       header, .so link, taviksat.pc, the
#                                          CMake package, integrators' guide
#     taviksat-tools_<v>_<arch>.deb        satcli, the simulator, manual pages
#     libtaviksat1-dbgsym_<v>_<arch>.deb, taviksat-tools-dbgsym_<v>_<arch>.deb
#                                          their debug symbols
#   taviksat-<v>-windows.zip               one folder per Windows variant
#                                          (x64, x86-cdecl, x86-stdcall) with
#                                          taviksat.dll, libusb-1.0.dll,
#                                          satcli.exe and the import libraries
#                                          (MinGW, MSVC); one header, licence,
#                                          notices, README for integrators
#   taviksat-<v>-windows-debug.zip         their debug symbols, by variant
#   <artefact>.spdx.json                   the bill of materials of each
#                                          package and of the zip (also inside
#                                          it, among its documents)
#   SHA256SUMS                             the checksum of every file above
# <v> is the version, with -devca for a build trusting the development CA.
# The CA certificate the library trusts is required:
#   TAVIK_CA_CERT_PEM=/path/to/maker-ca.pem scripts/package.sh
#   TAVIK_DEVELOPMENT_CA=ON scripts/package.sh     (names carry -devca)
# Options: --deb-only, --zip-only, --out DIR, --arch "amd64 arm64 armhf"
# (the Debian architectures; default amd64). TAVIK_WINDOWS_VARIANTS (default
# "x64 x86-cdecl x86-stdcall") restricts the zip's variants.
#
# The artefacts are reproducible: the same commit gives the same bytes in
# another folder, at another time, with or without the compiler cache.
# Their time stamps are the commit's time (SOURCE_DATE_EPOCH), the source
# revision comes from git (TAVIK_SOURCE_REVISION for sources without git),
# paths of the tree are mapped to "." in the binaries. The packages'
# Maintainer is TAVIK_PACKAGE_MAINTAINER ("Name <address>"), else
# "$DEBFULLNAME <$DEBEMAIL>", else the committer of the commit built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TAVIK_JOBS:-2}
out=$root/dist
make_deb=1
make_zip=1
architectures=amd64
while [ $# -gt 0 ]; do
  case $1 in
    --deb-only) make_zip=0 ;;
    --zip-only) make_deb=0 ;;
    --out) out=$(realpath -m "$2"); shift ;;
    --arch) architectures=${2//,/ }; shift ;;
    *) echo "usage: $0 [--deb-only|--zip-only] [--out DIR] [--arch \"amd64 arm64 armhf\"]" >&2; exit 2 ;;
  esac
  shift
done

ca_args=()
if [ -n "${TAVIK_CA_CERT_PEM:-}" ]; then
  ca_args=(-DTAVIK_CA_CERT_PEM="$(realpath "$TAVIK_CA_CERT_PEM")" -DTAVIK_DEVELOPMENT_CA=OFF)
elif [ "${TAVIK_DEVELOPMENT_CA:-OFF}" = ON ]; then
  ca_args=(-DTAVIK_DEVELOPMENT_CA=ON)
else
  echo "Choose the CA certificate the library trusts: TAVIK_CA_CERT_PEM=/path/to/maker-ca.pem" >&2
  echo "(the fiscal-module maker's CA, for packages to deploy) or TAVIK_DEVELOPMENT_CA=ON (tests only)." >&2
  exit 2
fi

# What the artefacts take from the commit rather than from the moment.
in_git=0
git rev-parse --git-dir >/dev/null 2>&1 && in_git=1
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  [ $in_git = 1 ] || { echo "not a git checkout: set SOURCE_DATE_EPOCH (the commit's time)" >&2; exit 2; }
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
if [ -z "${TAVIK_SOURCE_REVISION:-}" ]; then
  [ $in_git = 1 ] || { echo "not a git checkout: set TAVIK_SOURCE_REVISION (the commit)" >&2; exit 2; }
  TAVIK_SOURCE_REVISION=$(git rev-parse HEAD | cut -c1-7)
fi
if [ -z "${TAVIK_PACKAGE_MAINTAINER:-}" ]; then
  if [ -n "${DEBEMAIL:-}" ]; then
    TAVIK_PACKAGE_MAINTAINER="${DEBFULLNAME:-taviksat packager} <$DEBEMAIL>"
  elif [ $in_git = 1 ]; then
    TAVIK_PACKAGE_MAINTAINER=$(git log -1 --format='%cn <%ce>')
  else
    echo "set TAVIK_PACKAGE_MAINTAINER=\"Name <address>\" (the packages' Maintainer)" >&2
    exit 2
  fi
fi
export SOURCE_DATE_EPOCH TAVIK_SOURCE_REVISION TAVIK_PACKAGE_MAINTAINER
export TZ=UTC LC_ALL=C.UTF-8
umask 022
# The compiler cache may serve compilations, but never rewrite their paths:
# with a base directory ccache passes the compiler paths relative to the
# build tree, which end up in the binaries, so a build with the cache would
# differ from one without it.
unset CCACHE_BASEDIR
prefix_map="-ffile-prefix-map=$root=."

common=(-DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCH=OFF -DTAVIK_WERROR=ON
        -DTAVIK_SOURCE_REVISION="$TAVIK_SOURCE_REVISION" "${ca_args[@]}")
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.zip "$out"/*.spdx.json "$out/SHA256SUMS"

# Fresh trees: nothing of an earlier configuration leaks into a package.
if [ $make_deb = 1 ]; then
  for arch in $architectures; do
    case $arch in
      amd64) build=build/package-linux toolchain=() ;;
      arm64) build=build/package-linux-arm64 toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake") ;;
      armhf) build=build/package-linux-armhf toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake") ;;
      *) echo "unknown Debian architecture $arch (amd64, arm64 or armhf)" >&2; exit 2 ;;
    esac
    echo "== Linux $arch"
    rm -rf "$build"
    # Debian's own compiler and linker flags for the target (hardening:
    # fortified functions, stack protector, full RELRO with immediate
    # binding), and the map of this tree's paths to ".".
    flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-architecture -a"$arch" -f -c dpkg-buildflags --export=sh)
    (
      eval "$flags"
      export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
      # The packaged simulator is network-only: its USB front end would make
      # the package depend on umockdev and GLib.
      # The multiarch library folder, which CMake gives only to native builds.
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)" \
        -DTAVIK_SIMULATOR_USB=OFF "${toolchain[@]}" "${common[@]}" >/dev/null
    )
    # What the packages hold: the library, the programs, and the API
    # reference when Doxygen makes one.
    targets=(taviksat satcli tavik-simulator)
    grep -q '^TAVIK_API_REFERENCE:BOOL=ON' "$build/CMakeCache.txt" && targets+=(api_reference)
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
    suffix=$(cat "$build/package-suffix.txt")
    fingerprint=$(sed -n 's/^TAVIK_CA_FINGERPRINT_TEXT:INTERNAL=//p' "$build/CMakeCache.txt")
    if [ -n "$suffix" ]; then
      note="It trusts the development CA, whose private key is public: it is for"$'\n'
      note+="development and tests only and must never be deployed."
    else
      note="It trusts the CA certificate of the fiscal-module maker whose SHA-256"$'\n'
      note+="fingerprint is"$'\n'" ${fingerprint:0:47}"$'\n'" ${fingerprint:48}"
    fi
    TAVIK_DEB_ARCH=$arch TAVIK_PACKAGE_SUFFIX=$suffix TAVIK_CA_NOTE=$note scripts/package-deb.sh "$build" "$out"
  done
fi

if [ $make_zip = 1 ]; then
  # One build tree per variant, with the preset of scripts/test-windows.sh's
  # tree; linked with symbols, stripped below.
  variants=${TAVIK_WINDOWS_VARIANTS:-x64 x86-cdecl x86-stdcall}
  for variant in $variants; do
    case $variant in
      x64 | x86-cdecl | x86-stdcall) ;;
      *) echo "unknown Windows variant $variant (x64, x86-cdecl or x86-stdcall)" >&2; exit 2 ;;
    esac
  done
  name="" stage="" debug="" sbom_variants=()
  for variant in $variants; do
    echo "== Windows, $variant"
    case $variant in
      x64) preset=windows host=x86_64-w64-mingw32 ;;
      *) preset=windows-$variant host=i686-w64-mingw32 ;;
    esac
    scripts/build-windows-deps.sh "$host"
    build=build/package-windows-$variant
    rm -rf "$build"
    # The path map through the environment: CMake adds it to the
    # toolchain's own flags (the 32-bit stack alignment) instead of
    # replacing them.
    CFLAGS=$prefix_map CXXFLAGS=$prefix_map cmake --preset "$preset" -B "$build" "${common[@]}" \
      -DTAVIK_LINK_STRIPPED=OFF >/dev/null
    # Everything that is installed, not just taviksat and satcli: the
    # x86-stdcall tree rewrites its MinGW import library in a target of its
    # own, after the DLL is linked.
    cmake --build "$build" -j "$jobs"
    sbom_variants+=(--variant "$variant=$root/$build")
    if [ -z "$name" ]; then
      suffix=$(cat "$build/package-suffix.txt")
      version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
      fingerprint=$(sed -n 's/^TAVIK_CA_FINGERPRINT_TEXT:INTERNAL=//p' "$build/CMakeCache.txt")
      name=taviksat-$version$suffix-windows
      stage=build/package-windows/zip/$name
      debug=build/package-windows/zip/$name-debug
      rm -rf build/package-windows
      mkdir -p "$stage" "$debug"
    fi
    cmake --install "$build" --prefix "$build/installed" >/dev/null
    # One header for all variants: each tree installs the same file.
    if [ -d "$stage/include" ]; then
      diff -r "$stage/include" "$build/installed/include" >/dev/null ||
        { echo "$variant installs another header than the other variants" >&2; exit 1; }
    else
      cp -r "$build/installed/include" "$stage/"
    fi
    # The documents the install puts under share/doc/taviksat (an API
    # reference), once for all variants, in doc/.
    if [ -d "$build/installed/share/doc/taviksat" ] && [ ! -d "$stage/doc" ]; then
      cp -r "$build/installed/share/doc/taviksat" "$stage/doc"
    fi
    mkdir -p "$stage/$variant/bin" "$stage/$variant/lib" "$debug/$variant/bin"
    cp "$build"/installed/bin/{taviksat.dll,libusb-1.0.dll} "$build/bin/satcli.exe" "$stage/$variant/bin/"
    cp "$build"/installed/lib/{taviksat.dll.a,taviksat.lib} "$stage/$variant/lib/"
    # Stripped binaries; their symbols in .debug files that the binaries name.
    for file in taviksat.dll libusb-1.0.dll satcli.exe; do
      binary=$root/$stage/$variant/bin/$file
      "$host-objcopy" --only-keep-debug "$binary" "$debug/$variant/bin/$file.debug"
      "$host-strip" --strip-all "$binary"
      (cd "$debug/$variant/bin" && "$host-objcopy" --add-gnu-debuglink="$file.debug" "$binary")
    done
    windeps=$(sed -n 's/^TAVIK_WINDEPS_LIBUSB_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    case $variant in
      x64) what="64-bit (x86-64) hosts" ;;
      x86-cdecl) what="32-bit (x86) hosts, __cdecl exports" ;;
      x86-stdcall) what="32-bit (x86) hosts, __stdcall exports" ;;
    esac
    {
      echo "$variant: $what"
      echo "$variant build_id: $(sed -n 's/.*build_id\[8\] = "\(.*\)";/\1/p' "$build/generated/build_id.cpp")"
      echo "$variant libusb-1.0.dll: Debian source package libusb-1.0 $(cat "$windeps/VERSION" 2>/dev/null || echo unknown)"
    } >>"$stage/.variants"
  done
  cp LICENSE THIRD-PARTY-NOTICES CHANGELOG.md "$stage/"
  cp docs/windows-package-readme.txt "$stage/README.txt"
  {
    echo "taviksat $version$suffix for Windows"
    echo "CA certificate SHA-256: $fingerprint"
    echo "Source revision: $TAVIK_SOURCE_REVISION"
    cat "$stage/.variants"
  } | sed 's/$/\r/' >"$stage/BUILD-INFO.txt"
  rm "$stage/.variants"
  /usr/bin/python3 scripts/lib/spdx.py zip --version "$version$suffix" --stage "$stage" "${sbom_variants[@]}" \
    --out "$out/$name.spdx.json"
  cp "$out/$name.spdx.json" "$stage/"
  # The same archive from the same files: names in a fixed order, every
  # time stamp the commit's, no owners or extra time fields.
  for tree in "$stage" "$debug"; do
    find "$tree" -type d -exec chmod 0755 {} +
    find "$tree" -type f -exec chmod 0644 {} +
    find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  done
  (cd build/package-windows/zip &&
    find "$name" -type f | LC_ALL=C sort | zip -q -X -D "$out/$name.zip" -@ &&
    find "$name-debug" -type f | LC_ALL=C sort | zip -q -X -D "$out/$name-debug.zip" -@)
fi

# The checksum of every release file.
(cd "$out" && find . -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%P\n' | LC_ALL=C sort |
  xargs -r sha256sum) >"$out/SHA256SUMS.tmp"
mv "$out/SHA256SUMS.tmp" "$out/SHA256SUMS"

echo "== Artefacts in $out"
ls -l "$out"
