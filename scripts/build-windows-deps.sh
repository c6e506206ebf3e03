#!/usr/bin/env bash
# Builds the static Windows libraries taviksat.dll links against, from
# Debian's own packages, into a cache folder outside the repo, one folder per
# target and recipe: usage: build-windows-deps.sh [HOST], or
# TAVIK_WINDOWS_HOST=HOST; HOST is x86_64-w64-mingw32 (the default) or
# i686-w64-mingw32 (32-bit x86).
#   zlib        Debian's mingw zlib package (static archive copied)
#   OpenSSL 3   Debian's source package: libcrypto and libssl alone (no
#               programs, tests, engines or modules), static, and not
#               pinning itself in memory: linked into taviksat.dll it would
#               otherwise keep the DLL loaded after FreeLibrary
#   fmt         the headers of Debian's libfmt-dev: the project compiles
#               fmt's one source file itself (cmake/PrivateFmt.cmake), so
#               no fmt library is built
#   GoogleTest  Debian's bundled sources (/usr/src/googletest), for the tests
# libusb is libusb-1.0.dll, which scripts/build-windows-libusb-dll.sh builds
# in a folder of its own. Each source package is pinned to the version of
# the matching Linux package installed on this machine, so both builds use
# the same code; SOURCES in the folder records the source package and the
# version each component was really built from (a mirror that no longer
# serves the pinned version makes it take another), for the bill of
# materials.
# The folder is <cache>/<host>-r<recipe>: a checkout with another recipe
# uses a folder of its own instead of rebuilding this one under a build
# that is reading it. It is reused when its stamp matches
# (TAVIK_WINDEPS_REBUILD=1 forces a rebuild), and replaced only by a
# finished build: the new one is made beside it and moved in at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${TAVIK_WINDEPS_CACHE:-$HOME/.cache/tavik-windeps}
host=${1:-${TAVIK_WINDOWS_HOST:-x86_64-w64-mingw32}}
jobs=${TAVIK_JOBS:-2}
toolchain=$here/../cmake/toolchains/$host.cmake
# Bump when the recipe below changes (cmake/toolchains/MingwCommon.cmake
# names the folder too).
recipe=3
prefix=$cache/$host-r$recipe

"$here/install-windows-deps.sh" "$host"
"$here/build-windows-libusb-dll.sh" "$host"

# What differs between the targets: OpenSSL's Configure target and the
# folders it compiles in (see OpenSSL below), and for 32-bit x86 code that
# keeps working on the 4-byte-aligned stacks of 32-bit hosts (GCC would
# otherwise assume 16 bytes on entry; the toolchain file adds the same flag
# to what CMake builds).
case $host in
  x86_64-w64-mingw32) openssl_target=mingw64 target_cflags="" program_files="/Program Files" ;;
  i686-w64-mingw32) openssl_target=mingw target_cflags="-mincoming-stack-boundary=2" program_files="/Program Files (x86)" ;;
  *) echo "unknown Windows host $host" >&2; exit 2 ;;
esac

# With foreign architectures installed (arm64, armhf, i386) a bare package
# name matches one entry per architecture: ask for the native one (or the
# architecture-independent one) alone.
installed_version() {
  dpkg-query -W -f='${Version}' "$1:$(dpkg --print-architecture)" 2>/dev/null ||
    dpkg-query -W -f='${Version}' "$1:all" 2>/dev/null || dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | head -1
}
candidate_version() { apt-cache policy "$1" | sed -n 's/^ *Candidate: //p'; }
pick_version() { local v; v=$(installed_version "$1"); [ -n "$v" ] || v=$(candidate_version "$1"); echo "$v"; }
source_of() {
  dpkg-query -W -f='${source:Package}' "$1:$(dpkg --print-architecture)" 2>/dev/null ||
    dpkg-query -W -f='${source:Package}' "$1:all" 2>/dev/null || dpkg-query -W -f='${source:Package}\n' "$1" | head -1
}

openssl_version=$(pick_version libssl-dev)
fmt_version=$(installed_version libfmt-dev)
zlib_version=$(installed_version libz-mingw-w64-dev)
gtest_version=$(pick_version googletest)
stamp="recipe=$recipe openssl=$openssl_version fmt=$fmt_version zlib=$zlib_version gtest=$gtest_version"

if [ "${TAVIK_WINDEPS_REBUILD:-0}" != 1 ] && [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  echo "Windows dependencies up to date in $prefix"
  exit 0
fi

started=$(date +%s)
work=$cache/src-$host-r$recipe
# The new tree is built in $stage; the folder in use stays as it is until
# the build has finished.
stage=$cache/.new-$host-r$recipe
rm -rf "$work" "$stage"
trap 'rm -rf "$work" "$stage"' EXIT
mkdir -p "$work" "$stage/lib/pkgconfig" "$stage/include"

# Runs a build step with its output in a log; shows the log's end on failure.
quietly() { # log-name command...
  local log=$work/$1.log; shift
  "$@" >"$log" 2>&1 || { echo "failed: $*" >&2; tail -n 40 "$log" >&2; return 1; }
}
# record COMPONENT SOURCE-PACKAGE VERSION: what SOURCES says.
record() { echo "$1 $2 $3" >>"$stage/SOURCES"; }

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres

echo "== zlib $zlib_version (Debian mingw package)"
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$stage/include/"
cp /usr/$host/lib/libz.a "$stage/lib/"
sed "s|^prefix=.*|prefix=$prefix|" /usr/$host/lib/pkgconfig/zlib.pc >"$stage/lib/pkgconfig/zlib.pc"
record zlib "$(source_of libz-mingw-w64-dev)" "$zlib_version"

echo "== fmt $fmt_version (the headers of Debian's libfmt-dev)"
cp -r /usr/include/fmt "$stage/include/"
record fmt "$(source_of libfmt-dev)" "$fmt_version"

# Unpacks a Debian source package into $work and prints its directory. The
# wanted version comes first; when the archive no longer serves it (a mirror
# snapshot can lag the installed security update), the other versions apt
# knows are tried, newest first, and the one used is reported.
fetch_source() { # package wanted-version directory-prefix
  local versions version
  versions=$( { echo "$2"; apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -r -V; } |
    awk '!seen[$0]++')
  for version in $versions; do
    rm -rf "${work:?}/$3"*
    if (cd "$work" && apt-get source -qq "$1=$version" >"$work/$1.log" 2>&1); then
      [ "$version" = "$2" ] || echo "   $1 $2 is not served; using $version" >&2
      find "$work" -maxdepth 1 -mindepth 1 -type d -name "$3*" | head -n1
      return 0
    fi
  done
  echo "apt-get source $1 failed:" >&2; cat "$work/$1.log" >&2
  return 1
}

echo "== OpenSSL $openssl_version"
dir=$(fetch_source openssl "$openssl_version" openssl-)
cd "$dir"
used_version=$(dpkg-parsechangelog -SVersion)
if [ "$host" = i686-w64-mingw32 ]; then
  # Debian's pic.patch makes the 32-bit x86 assembly reach its helpers
  # through the ELF GOT and PLT, which a Windows (COFF) object cannot
  # express: the Windows build takes the assembly as OpenSSL ships it.
  quietly openssl-unpatch patch -R -p1 -i debian/patches/pic.patch
fi
# OpenSSL compiles in the folders it would read its configuration, default
# certificates and loadable modules from, and its build date. Those folders
# are OpenSSL's own Windows defaults, the same for every build and never
# this cache's path: under Program Files, where only administrators write
# (written without a drive letter, as Configure wants an absolute path
# here: the drive is the one the process runs from). taviksat.dll reads
# none of them: it never loads a configuration file, trusts no default
# certificate store and loads no module. The build date ("built on") is the
# source package's changelog date, as Debian's own build takes it. The
# files are installed into $work through DESTDIR and copied into the cache.
openssl_prefix="$program_files/OpenSSL"
build_date=$(dpkg-parsechangelog -STimestamp)
quietly openssl-configure env SOURCE_DATE_EPOCH="$build_date" ./Configure $openssl_target $target_cflags \
  --cross-compile-prefix= --prefix="$openssl_prefix" --openssldir="$program_files/Common Files/SSL" --libdir=lib \
  no-shared no-tests no-engine no-module no-pinshared
quietly openssl-make env SOURCE_DATE_EPOCH="$build_date" make -j"$jobs" build_libs
quietly openssl-install make install_dev DESTDIR="$work/openssl-installed"
installed=$work/openssl-installed$openssl_prefix
cp -r "$installed/include/openssl" "$stage/include/"
cp "$installed"/lib/lib{ssl,crypto}.a "$stage/lib/"
for pc in libssl libcrypto openssl; do
  sed "s|^prefix=.*|prefix=$prefix|" "$installed/lib/pkgconfig/$pc.pc" >"$stage/lib/pkgconfig/$pc.pc"
done
record openssl openssl "$used_version"
cd "$work"

echo "== GoogleTest $gtest_version"
quietly gtest-configure cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVIK_WINDEPS_PREFIX="$stage" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix"
quietly gtest-build cmake --build "$work/gtest-build" -j"$jobs"
quietly gtest-install env DESTDIR="$work/gtest-installed" cmake --install "$work/gtest-build"
cp -r "$work/gtest-installed$prefix"/. "$stage/"
record gtest googletest "$gtest_version"

echo "$stamp" >"$stage/.stamp"
# The finished tree replaces the old one in two renames.
rm -rf "$prefix.old"
[ ! -e "$prefix" ] || mv "$prefix" "$prefix.old"
mv "$stage" "$prefix"
rm -rf "$prefix.old"
echo "Windows dependencies built in $prefix in $(( $(date +%s) - started )) s"
