#!/usr/bin/env bash
# Checks the artefacts of scripts/package.sh in DIR:
#  - for each Debian architecture: libtaviksat1 holds the library with its
#    SONAME link, its symbols and shlibs files and the ldconfig trigger;
#    libtaviksat-dev the header, the .so link, taviksat.pc, the CMake
#    package and the integrators' guide; taviksat-tools satcli, the
#    simulator and their manual pages; each package its copyright file,
#    changelog and bill of materials. The library's NEEDED entries are only
#    the allowed system libraries, Depends names OpenSSL, zlib, libusb and
#    the runtimes (computed for the target architecture), binaries are
#    stripped and the -dbgsym packages hold their debug symbols by build id;
#    lintian reports nothing (no error, warning or information that the
#    packages' own overrides do not explain);
#  - the Windows zip holds one header, the licence, the notices, the README,
#    BUILD-INFO.txt and its bill of materials, and for each variant (x64,
#    x86-cdecl, x86-stdcall) a folder with the DLL, libusb-1.0.dll,
#    satcli.exe and both import libraries: binaries of the variant's machine
#    type, stripped, their symbols in the debug zip; the DLL exports exactly
#    the names the header declares, undecorated, names its variant in its
#    version resource and imports only Windows DLLs and libusb-1.0.dll; a
#    consumer links against the variant's MinGW import library;
#  - every bill of materials matches what the binaries contain and need
#    (scripts/lib/spdx.py), and SHA256SUMS lists every file with its
#    checksum;
#  - with --maker-ca PEM: no file of any artefact contains the development
#    CA (its PEM lines, DER bytes or fingerprint), while the library does
#    contain the maker's CA, which shows that the scan sees the certificate.
#   scripts/check-packages.sh DIR [--maker-ca PEM] [--zip-only | --deb-only] [--arch "amd64 arm64 armhf"]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath "$1")
shift
maker_ca=""
want_deb=1
want_zip=1
architectures=amd64
while [ $# -gt 0 ]; do
  case $1 in
    --maker-ca) maker_ca=$(realpath "$2"); shift ;;
    --zip-only) want_deb=0 ;;
    --deb-only) want_zip=0 ;;
    --arch) architectures=${2//,/ }; shift ;;
    *) echo "usage: $0 DIR [--maker-ca PEM] [--zip-only | --deb-only] [--arch LIST]" >&2; exit 2 ;;
  esac
  shift
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
has() { grep -qxF -- "$2" "$1" || fail "$(basename "$1" .list) lacks $2"; }

# ca_markers PEM OUT: texts by which a certificate is recognised in a file.
ca_markers() {
  sed -e 's/\r$//' "$1" | grep -v -- '-----' | awk 'length($0) >= 60' >"$2"
  local fingerprint
  fingerprint=$(openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/.*=//')
  for text in "$fingerprint" "${fingerprint//:/}"; do
    echo "$text"
    echo "$text" | tr 'A-F' 'a-f'
  done >>"$2"
  # 40 bytes of the DER from the middle of the public key, when free of newlines.
  openssl x509 -in "$1" -outform DER | tail -c +300 | head -c 40 >"$work/slice"
  if [ "$(tr -dc '\n' <"$work/slice" | wc -c)" -eq 0 ]; then cat "$work/slice" >>"$2"; echo >>"$2"; fi
}
files_containing() { LC_ALL=C grep -r -l -a -F -f "$1" "$2" || true; }
sections_of() { readelf -S "$1" 2>/dev/null || true; }

zip=$(find "$dir" -maxdepth 1 -name 'taviksat-*-windows.zip' | head -n1)
debug_zip=$(find "$dir" -maxdepth 1 -name 'taviksat-*-windows-debug.zip' | head -n1)
[ -n "$zip" ] || [ $want_zip = 0 ] || fail "no Windows zip in $dir"
[ $want_zip = 1 ] || zip=""
[ $want_deb = 1 ] || architectures=""
names=""  # every artefact's name, for the -devca check

for arch in $architectures; do
  multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  lib_deb=$(find "$dir" -maxdepth 1 -name "libtaviksat1_*_$arch.deb" | head -n1)
  if [ -z "$lib_deb" ]; then fail "no libtaviksat1 package for $arch in $dir"; continue; fi
  version=$(dpkg-deb -f "$lib_deb" Version)
  suffix=$(basename "$lib_deb" "_$arch.deb" | sed "s/^libtaviksat1_$version//")
  echo "== Debian packages $version$suffix, $arch"
  unpacked=$work/deb-$arch
  for package in libtaviksat1 libtaviksat-dev taviksat-tools libtaviksat1-dbgsym taviksat-tools-dbgsym; do
    deb=$dir/${package}_$version${suffix}_$arch.deb
    names+=" $(basename "$deb")"
    [ -f "$deb" ] || { fail "no $(basename "$deb")"; continue; }
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not for $arch"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") has another version"
    mkdir -p "$unpacked"
    dpkg-deb -x "$deb" "$unpacked/$package"
    dpkg-deb -e "$deb" "$unpacked/$package.control"
    (cd "$unpacked/$package" && find . -mindepth 1 | sed 's|^\./||' | sort) >"$work/$package.list"
    case $package in *-dbgsym) continue ;; esac
    doc=usr/share/doc/$package
    for path in "$doc/copyright" "$doc/changelog.gz" "$doc/${package}_$version${suffix}_$arch.spdx.json"; do
      has "$work/$package.list" "$path"
    done
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      "$unpacked/$package/$doc/copyright" 2>/dev/null || fail "$package's copyright file is not machine-readable"
    sbom=$dir/${package}_$version${suffix}_$arch.spdx.json
    names+=" $(basename "$sbom")"
    if [ -f "$sbom" ]; then
      /usr/bin/python3 "$root/scripts/lib/spdx.py" check-deb "$deb" "$sbom" || fail "$(basename "$sbom") does not match the package"
    else
      fail "no $(basename "$sbom") beside the package"
    fi
  done
  lib=usr/lib/$multiarch
  has "$work/libtaviksat1.list" "$lib/libtaviksat.so.$version"
  has "$work/libtaviksat1.list" "$lib/libtaviksat.so.1"
  has "$work/libtaviksat1.list" usr/share/doc/libtaviksat1/THIRD-PARTY-NOTICES
  for path in usr/include/taviksat/taviksat.h "$lib/libtaviksat.so" "$lib/pkgconfig/taviksat.pc" \
      "$lib/cmake/taviksat/taviksat-config.cmake" "$lib/cmake/taviksat/taviksat-config-version.cmake" \
      "$lib/cmake/taviksat/taviksat-targets.cmake" usr/share/doc/libtaviksat-dev/integrators.md \
      usr/share/doc/libtaviksat-dev/README.md usr/share/doc/libtaviksat-dev/api/index.html; do
    has "$work/libtaviksat-dev.list" "$path"
  done
  for path in usr/bin/satcli usr/bin/tavik-simulator usr/share/man/man1/satcli.1.gz usr/share/man/man1/tavik-simulator.1.gz; do
    has "$work/taviksat-tools.list" "$path"
  done
  [ "$(readlink "$unpacked/libtaviksat1/$lib/libtaviksat.so.1")" = "libtaviksat.so.$version" ] || fail "libtaviksat.so.1 link"
  [ "$(readlink "$unpacked/libtaviksat-dev/$lib/libtaviksat.so")" = "libtaviksat.so.1" ] || fail "libtaviksat.so link"
  for control in triggers symbols shlibs; do
    [ -f "$unpacked/libtaviksat1.control/$control" ] || fail "libtaviksat1 has no $control file"
  done
  grep -qx "activate-noawait ldconfig" "$unpacked/libtaviksat1.control/triggers" 2>/dev/null ||
    fail "libtaviksat1 lacks the ldconfig trigger"
  [ "$(grep -c '@Base' "$unpacked/libtaviksat1.control/symbols" 2>/dev/null)" = 36 ] ||
    fail "the symbols file does not list the 36 exports"
  so=$unpacked/libtaviksat1/$lib/libtaviksat.so.$version
  if [ -f "$so" ]; then
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libtaviksat.so.1 ] || fail "SONAME is '$soname'"
    needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
    # ld-linux (glibc's dynamic loader, for thread-local storage) is part of libc.
    allowed=" ld-linux-x86-64.so.2 ld-linux-aarch64.so.1 ld-linux-armhf.so.3 libc.so.6 libcrypto.so.3 libgcc_s.so.1"
    allowed+=" libm.so.6 libssl.so.3 libstdc++.so.6 libusb-1.0.so.0 libz.so.1 "
    for entry in $needed; do
      [[ "$allowed" == *" $entry "* ]] || fail "libtaviksat needs $entry (allowed:$allowed)"
    done
    case $arch in amd64) machine="x86-64" ;; arm64) machine="ARM aarch64" ;; armhf) machine="ARM, EABI5" ;; esac
    [[ "$(file -b "$so")" == *"$machine"* ]] || fail "libtaviksat.so is not a $arch library: $(file -b "$so")"
    echo "   NEEDED: $needed"
  fi
  version_pin="libtaviksat1 (= $version)"
  for package in libtaviksat1 libtaviksat-dev taviksat-tools; do
    depends=$(dpkg-deb -f "$dir/${package}_$version${suffix}_$arch.deb" Depends 2>/dev/null || true)
    case $package in
      libtaviksat1) wanted=("libssl3" "libusb-1.0-0" "zlib1g" "libstdc++6" "libgcc-s1" "libc6") ;;
      libtaviksat-dev) wanted=("$version_pin") ;;
      taviksat-tools) wanted=("$version_pin" "libssl3" "zlib1g" "libstdc++6" "libc6") ;;
    esac
    for want in "${wanted[@]}"; do
      [[ "$depends" == *"$want"* ]] || fail "$package Depends lacks $want: $depends"
    done
    echo "   $package Depends: $depends"
  done
  # Stripped binaries whose debug symbols are in the -dbgsym package, under
  # their build ids.
  for binary in "$so" "$unpacked/taviksat-tools/usr/bin/satcli" "$unpacked/taviksat-tools/usr/bin/tavik-simulator"; do
    [ -f "$binary" ] || continue
    sections=$(sections_of "$binary")
    grep -q '\.debug_info' <<<"$sections" && fail "$(basename "$binary") is not stripped"
    grep -q '\.symtab' <<<"$sections" && fail "$(basename "$binary") keeps its symbol table"
    id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: *//p')
    case $binary in */usr/bin/*) dbgsym=taviksat-tools-dbgsym ;; *) dbgsym=libtaviksat1-dbgsym ;; esac
    debug=$unpacked/$dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    if [ -z "$id" ] || [ ! -f "$debug" ]; then
      fail "$(basename "$binary"): no debug file for build id '$id' in $dbgsym"
    elif ! sections_of "$debug" | grep -q '\.debug_info'; then
      fail "$(basename "$debug") holds no debug information"
    fi
  done
  echo "   lintian:"
  if lintian_out=$(cd "$dir" && lintian --info --display-info --fail-on error,warning,info \
      ./*_"$version${suffix}_$arch".deb 2>&1); then
    echo "     no tags"
  else
    fail "lintian: $lintian_out"
  fi
done

if [ -n "$zip" ]; then
  echo "== $(basename "$zip")"
  mkdir -p "$work/zip"
  (cd "$work/zip" && unzip -q "$zip")
  top=$(basename "$zip" .zip)
  unpacked=$work/zip/$top
  (cd "$unpacked" && find . -mindepth 1 | sed 's|^\./||' | sort) >"$work/zip.list"
  for path in include/taviksat/taviksat.h LICENSE THIRD-PARTY-NOTICES README.txt CHANGELOG.md BUILD-INFO.txt \
      "$top.spdx.json"; do
    has "$work/zip.list" "$path"
  done
  grep -q "^Source revision: [0-9a-f]\{7\}" "$unpacked/BUILD-INFO.txt" || fail "BUILD-INFO.txt names no source revision"
  if [ -f "$dir/$top.spdx.json" ]; then
    /usr/bin/python3 "$root/scripts/lib/spdx.py" check-zip "$zip" "$dir/$top.spdx.json" || fail "$top.spdx.json does not match the zip"
  else
    fail "no $top.spdx.json beside the zip"
  fi
  zip_version=$(basename "$zip" | sed -n 's/^taviksat-\([0-9.]*\).*/\1/p')
  if [ -n "$debug_zip" ]; then
    mkdir -p "$work/debug-zip"
    (cd "$work/debug-zip" && unzip -q "$debug_zip")
  else
    fail "no debug zip beside the Windows zip"
  fi
  # The names the DLL exports: the functions its header declares, one
  # declaration line each (as cmake/DeclaredExports.cmake reads them).
  sed -n 's/^TAVIK_API .* TAVIK_CALL \([A-Za-z_]*\)(.*/\1/p' "$unpacked/include/taviksat/taviksat.h" |
    sort >"$work/exports.expected"
  [ -s "$work/exports.expected" ] || fail "include/taviksat/taviksat.h in the zip declares no export"
  # Variant: its compiler prefix, objdump's file format and the text its
  # version resource's description carries.
  while read -r variant host format description; do
    echo "-- $variant"
    for path in bin/taviksat.dll bin/libusb-1.0.dll bin/satcli.exe lib/taviksat.dll.a lib/taviksat.lib; do
      has "$work/zip.list" "$variant/$path"
    done
    grep -q "^$variant build_id: [0-9a-f]\{7\}" "$unpacked/BUILD-INFO.txt" || fail "BUILD-INFO.txt has no build_id for $variant"
    bin=$unpacked/$variant/bin
    dll=$bin/taviksat.dll
    [ -f "$dll" ] || continue
    for binary in taviksat.dll libusb-1.0.dll satcli.exe; do
      [ -f "$bin/$binary" ] || continue
      # Another machine's file is not even read by this objdump: reported here.
      headers=$("$host-objdump" -f "$bin/$binary" 2>&1 || true)
      grep -q "file format $format\$" <<<"$headers" || fail "$variant/bin/$binary is not $format: $headers"
      sections=$("$host-objdump" -h "$bin/$binary" 2>/dev/null || true)
      grep -q '\.debug_info' <<<"$sections" && fail "$variant/bin/$binary is not stripped"
      [ -f "$work/debug-zip/$top-debug/$variant/bin/$binary.debug" ] || fail "the debug zip lacks $variant/bin/$binary.debug"
    done
    if [ -d "$work/debug-zip" ]; then
      count=$(find "$work/debug-zip/$top-debug/$variant" -name '*.debug' 2>/dev/null | wc -l)
      [ "$count" -eq 3 ] || fail "the debug zip holds $count .debug files for $variant, expected 3"
    fi
    private=$("$host-objdump" -p "$dll" 2>/dev/null || true)
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$private" | sort >"$work/exports.$variant"
    diff -u "$work/exports.expected" "$work/exports.$variant" >"$work/exports.diff" ||
      fail "$variant/bin/taviksat.dll exports other names than its header declares (a @ is decoration): $(cat "$work/exports.diff")"
    imports=$(sed -n 's/^\tDLL Name: //p' <<<"$private" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    [[ " $imports" == *" libusb-1.0.dll "* ]] || fail "$variant taviksat.dll does not import libusb-1.0.dll: $imports"
    for import in $imports; do
      case $import in
        libusb-1.0.dll|advapi32.dll|bcrypt.dll|crypt32.dll|kernel32.dll|msvcrt.dll|ntdll.dll|user32.dll|ws2_32.dll|\
        setupapi.dll|ole32.dll|shell32.dll|gdi32.dll|winusb.dll|api-ms-win-*) ;;
        *) fail "$variant taviksat.dll imports $import" ;;
      esac
    done
    # The version resource: its UTF-16 strings hold the version, the
    # licence and the variant, and the development CA's warning exactly
    # when the zip is named -devca.
    strings -el "$dll" >"$work/dll.strings"
    grep -qxF "$zip_version" "$work/dll.strings" || fail "$variant taviksat.dll has no version resource for $zip_version"
    grep -qF "Apache License 2.0" "$work/dll.strings" || fail "$variant taviksat.dll's version resource names no licence"
    described=$(grep -F "taviksat: driver library" "$work/dll.strings" || true)
    [[ "$described" == *"($description)"* ]] || fail "$variant taviksat.dll's description lacks ($description): $described"
    warns=no devca=no
    [[ "$described" == *"DEVELOPMENT CA"* ]] && warns=yes
    [[ "$top" == *-devca-* ]] && devca=yes
    [ "$warns" = "$devca" ] || fail "$variant taviksat.dll: zip named -devca: $devca, description warns of the development CA: $warns"
    echo "   $format; imports: $imports"
    "$root/scripts/check-consumers.sh" --mingw "$variant" "$unpacked" </dev/null || fail "the consumer does not link against $variant"
  done <<'VARIANTS'
x64 x86_64-w64-mingw32 pei-x86-64 x64
x86-cdecl i686-w64-mingw32 pei-i386 x86, __cdecl exports
x86-stdcall i686-w64-mingw32 pei-i386 x86, __stdcall exports
VARIANTS
  # Nothing but the three variants' folders beside the shared files.
  while read -r path; do
    case $path in
      x64 | x64/* | x86-cdecl | x86-cdecl/* | x86-stdcall | x86-stdcall/* | include | include/* | doc | doc/*) ;;
      LICENSE | THIRD-PARTY-NOTICES | README.txt | CHANGELOG.md | BUILD-INFO.txt | "$top.spdx.json") ;;
      *) fail "the zip holds $path, beside the variants' folders and the shared files" ;;
    esac
  done <"$work/zip.list"
fi

if [ -n "$maker_ca" ]; then
  echo "== development CA in the artefacts"
  ca_markers "$root/certs/development-only/ca-cert.pem" "$work/devca.markers"
  ca_markers "$maker_ca" "$work/maker.markers"
  for artefact in "$work"/deb-* "$work/zip" "$work/debug-zip"; do
    [ -d "$artefact" ] || continue
    found=$(files_containing "$work/devca.markers" "$artefact")
    [ -z "$found" ] || fail "the development CA is in: $found"
  done
  for artefact in "$work"/deb-*/libtaviksat1 "$work/zip"; do
    [ -d "$artefact" ] || continue
    [ -n "$(files_containing "$work/maker.markers" "$artefact")" ] ||
      fail "the maker's CA was not found in $artefact: the scan would not see a CA"
  done
  case "$names ${zip##*/}" in *devca*) fail "a maker-CA artefact is named -devca" ;; esac
fi

echo "== SHA256SUMS"
if [ -f "$dir/SHA256SUMS" ]; then
  (cd "$dir" && sha256sum --quiet --strict -c SHA256SUMS) || fail "a file does not match SHA256SUMS"
  listed=$(sed 's/^[0-9a-f]*  //' "$dir/SHA256SUMS" | sort)
  present=$(cd "$dir" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | sort)
  [ "$listed" = "$present" ] ||
    fail "SHA256SUMS does not list exactly the files of $dir: $(diff <(echo "$listed") <(echo "$present") | grep '^[<>]' | tr '\n' ' ')"
  echo "   $(grep -c . "$dir/SHA256SUMS") files, every checksum right"
else
  fail "no SHA256SUMS in $dir"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "== package contents as expected"
