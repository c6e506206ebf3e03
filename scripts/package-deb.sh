#!/usr/bin/env bash
# Makes the Debian packages of one architecture from a built Linux tree
# (configured with CMAKE_INSTALL_PREFIX=/usr; scripts/package.sh does it
# all), the way Debian packages a shared library:
#   libtaviksat1      the library, its symbols and shlibs files, the ldconfig
#                     trigger, THIRD-PARTY-NOTICES
#   libtaviksat-dev   the header, the libtaviksat.so link, taviksat.pc, the
#                     CMake package, and every document cmake --install
#                     puts under share/doc/taviksat that no other package
#                     claims (the integrators' guide, the API reference)
#   taviksat-tools    satcli and tavik-simulator with their manual pages
#   libtaviksat1-dbgsym, taviksat-tools-dbgsym
#                     the debug symbols, under /usr/lib/debug/.build-id
# Which installed file goes where is in packaging/debian/<package>.install
# (and not-installed); a file that no list claims fails the run. Each
# package has the machine-readable copyright file, the changelog (from
# CHANGELOG.md), its bill of materials (<package>_<version>_<arch>.spdx.json,
# also written beside the .deb) and, where needed, lintian overrides. The
# files are byte for byte the same for the same commit, folder and time
# apart: every time stamp is SOURCE_DATE_EPOCH, owners are root, archives
# are sorted.
#   scripts/package-deb.sh BUILD_DIR OUT_DIR
# Environment: SOURCE_DATE_EPOCH, TAVIK_PACKAGE_MAINTAINER ("Name <address>"),
# TAVIK_DEB_ARCH (default: the build machine's), TAVIK_PACKAGE_SUFFIX
# (-devca for a development-CA build), TAVIK_CA_NOTE (the description's
# paragraph on the CA, lines without the leading space).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
out=$(realpath -m "$2")
[ -n "${SOURCE_DATE_EPOCH:-}" ] || { echo "set SOURCE_DATE_EPOCH: the time stamps of the packages" >&2; exit 2; }
[ -n "${TAVIK_PACKAGE_MAINTAINER:-}" ] ||
  { echo "set the Maintainer field: TAVIK_PACKAGE_MAINTAINER=\"Name <address>\"" >&2; exit 2; }
arch=${TAVIK_DEB_ARCH:-$(dpkg --print-architecture)}
suffix=${TAVIK_PACKAGE_SUFFIX:-}
debian=$root/packaging/debian
export LC_ALL=C.UTF-8 TZ=UTC

# The target's architecture variables (DEB_HOST_*), which dpkg-shlibdeps,
# dpkg-gensymbols and dpkg-gencontrol read.
eval "$(dpkg-architecture -a"$arch" -f -s 2>/dev/null)"
multiarch=$DEB_HOST_MULTIARCH
tools_prefix=$DEB_HOST_GNU_TYPE-
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

work=$build/deb
rm -rf "$work"
mkdir -p "$work/debian" "$work/installed" "$out"

echo "== Debian packages $version$suffix for $arch ($multiarch)"
DESTDIR=$work/installed cmake --install "$build" >/dev/null

# The source-package files dpkg's tools read: the control file with the
# maintainer and the CA paragraph filled in, and the changelog.
awk -v maintainer="$TAVIK_PACKAGE_MAINTAINER" -v note="${TAVIK_CA_NOTE:-}" '
  /@CA_NOTE@/ { n = split(note, lines, "\n"); for (i = 1; i <= n; i++) print " " lines[i]; next }
  { gsub(/@MAINTAINER@/, maintainer); print }' "$debian/control.in" >"$work/debian/control"
git_epoch_of() { # the commit time of the first CHANGELOG.md with the heading, else SOURCE_DATE_EPOCH
  local epoch=""
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    epoch=$(git -C "$root" log --format=%ct -S"## $1" -- CHANGELOG.md | tail -n1)
  fi
  echo "${epoch:-$SOURCE_DATE_EPOCH}"
}
dates=()
newest=$(grep -m1 -o '^## [0-9]*\.[0-9]*\.[0-9]*' "$root/CHANGELOG.md" | cut -c4-)
for section in $(grep -o '^## [0-9]*\.[0-9]*\.[0-9]*' "$root/CHANGELOG.md" | cut -c4-); do
  if [ "$section" = "$newest" ]; then dates+=("$section=$SOURCE_DATE_EPOCH"); else dates+=("$section=$(git_epoch_of "$section")"); fi
done
/usr/bin/python3 "$root/scripts/lib/debian_changelog.py" "$root/CHANGELOG.md" "$version" "$TAVIK_PACKAGE_MAINTAINER" \
  "${dates[@]}" >"$work/debian/changelog"
gzip -9n <"$work/debian/changelog" >"$work/changelog.gz"

# claim LIST PACKAGE: moves the files LIST names out of the installed tree
# into the package's tree ("path" keeps its place, "path dir" goes into
# dir); PACKAGE - drops them.
claim() {
  local list=$1 package=$2 pattern dest matched path
  while read -r pattern dest; do
    [ -n "$pattern" ] && [ "${pattern:0:1}" != "#" ] || continue
    pattern=${pattern//@MULTIARCH@/$multiarch}
    dest=${dest//@MULTIARCH@/$multiarch}
    matched=0
    for path in "$work"/installed/$pattern; do
      [ -e "$path" ] || [ -L "$path" ] || continue
      matched=1
      [ "$package" = - ] && { rm -rf "$path"; continue; }
      local relative=${path#"$work"/installed/}
      local target=$work/debian/$package/${dest:-$(dirname "$relative")}
      mkdir -p "$target"
      mv "$path" "$target/"
    done
    [ $matched = 1 ] || { echo "$(basename "$list"): nothing installed matches $pattern" >&2; exit 1; }
  done <"$list"
}
packages=(libtaviksat1 taviksat-tools libtaviksat-dev)  # -dev last: it takes the remaining docs
claim "$debian/not-installed" -
for package in "${packages[@]}"; do
  mkdir -p "$work/debian/$package"
  claim "$debian/$package.install" "$package"
done
left=$(cd "$work/installed" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
[ -z "$left" ] || { echo "installed, but in no package (packaging/debian/*.install):" >&2; echo "$left" >&2; exit 1; }

# strip_into PACKAGE: the debug information of its ELF files into
# PACKAGE-dbgsym, as Debian's dh_strip does; prints the build ids.
strip_into() {
  local package=$1 file kind id debug
  while IFS= read -r -d '' file; do
    kind=$(file -b "$file")
    case $kind in ELF*) ;; *) continue ;; esac
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || { echo "$file has no build id" >&2; exit 1; }
    debug=$work/debian/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    mkdir -p "$(dirname "$debug")"
    "${tools_prefix}objcopy" --only-keep-debug --compress-debug-sections "$file" "$debug"
    case $kind in
      *"shared object"*) "${tools_prefix}strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
      *) "${tools_prefix}strip" --remove-section=.comment --remove-section=.note "$file" ;;
    esac
    "${tools_prefix}objcopy" --add-gnu-debuglink="$debug" "$file"
    echo "$id"
  done < <(find "$work/debian/$package" -type f -print0 | sort -z)
}

# Modes as Debian wants them: programs 0755, everything else (the shared
# library too) 0644, folders 0755.
normalise_modes() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  [ ! -d "$1/usr/bin" ] || find "$1/usr/bin" -type f -exec chmod 0755 {} +
}

# build_deb TREE FILE: the .deb, its time stamps from SOURCE_DATE_EPOCH.
build_deb() {
  (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 -r md5sum) \
    >"$1/DEBIAN/md5sums"
  [ -s "$1/DEBIAN/md5sums" ] || rm "$1/DEBIAN/md5sums"
  chmod 0644 "$1"/DEBIAN/*
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$1" "$2" >/dev/null
}

cd "$work"
rm -f debian/files
for package in "${packages[@]}"; do
  tree=$work/debian/$package
  doc=$tree/usr/share/doc/$package
  mkdir -p "$doc" "$tree/DEBIAN"
  cp "$debian/copyright" "$doc/copyright"
  cp "$work/changelog.gz" "$doc/changelog.gz"
  if [ -d "$tree/usr/share/man" ]; then
    find "$tree/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  fi
  # The API reference, registered with doc-base.
  if [ -f "$debian/$package.doc-base" ]; then
    mkdir -p "$tree/usr/share/doc-base"
    cp "$debian/$package.doc-base" "$tree/usr/share/doc-base/$package.taviksat-api"
  fi
  if [ -f "$debian/$package.lintian-overrides" ]; then
    mkdir -p "$tree/usr/share/lintian/overrides"
    cp "$debian/$package.lintian-overrides" "$tree/usr/share/lintian/overrides/$package"
  fi
  normalise_modes "$tree"
  ids=$(strip_into "$package" | sort | tr '\n' ' ')
  substvars=debian/$package.substvars
  echo "misc:Depends=" >"$substvars"
  elves=$(find "debian/$package" -type f -exec file {} + | sed -n 's/^\([^:]*\): *ELF.*/\1/p' | sort)
  if [ -n "$elves" ]; then
    # Depends from the NEEDED entries, for the target architecture.
    # shellcheck disable=SC2086
    dpkg-shlibdeps -T"$substvars" $elves 2> >(grep -v "useless dependency" >&2)
  fi
  if [ "$package" = libtaviksat1 ]; then
    cp "$debian/libtaviksat1.triggers" "$tree/DEBIAN/triggers"
    # The symbols file: fails when the library exports another set of
    # names than the one recorded, so an ABI change is never shipped by
    # accident.
    dpkg-gensymbols -plibtaviksat1 -P"$tree" -I"$debian/libtaviksat1.symbols" -O"$tree/DEBIAN/symbols" -c4 -q
    echo "libtaviksat 1 libtaviksat1 (>= ${version%%.*}.0.0)" >"$tree/DEBIAN/shlibs"
  fi
  # The bill of materials reads the package's fields (its Depends); the
  # control file is written again once the document is in the package, so
  # that Installed-Size counts it.
  dpkg-gencontrol -p"$package" -P"$tree" -T"$substvars" -cdebian/control -ldebian/changelog -fdebian/files \
    -O"$work/$package.control"
  name=${package}_$version${suffix}_$arch
  /usr/bin/python3 "$root/scripts/lib/spdx.py" deb --package "$package" --version "$version$suffix" --arch "$arch" \
    --build "$build" --tree "$tree" --control "$work/$package.control" --out "$out/$name.spdx.json"
  install -m 0644 "$out/$name.spdx.json" "$doc/$name.spdx.json"
  dpkg-gencontrol -p"$package" -P"$tree" -T"$substvars" -cdebian/control -ldebian/changelog -fdebian/files
  build_deb "$tree" "$out/$name.deb"

  if [ -d "$work/debian/$package-dbgsym" ]; then
    dbg=$work/debian/$package-dbgsym
    mkdir -p "$dbg/DEBIAN" "$dbg/usr/share/doc"
    ln -s "$package" "$dbg/usr/share/doc/$package-dbgsym"
    normalise_modes "$dbg"
    multi=$(sed -n 's/^Multi-Arch: //p' "$tree/DEBIAN/control")
    {
      echo "Package: $package-dbgsym"
      echo "Source: taviksat"
      echo "Version: $version"
      echo "Auto-Built-Package: debug-symbols"
      echo "Architecture: $arch"
      echo "Maintainer: $TAVIK_PACKAGE_MAINTAINER"
      echo "Installed-Size: $(du -k -s --apparent-size "$dbg/usr" | cut -f1)"
      echo "Depends: $package (= $version)"
      echo "Section: debug"
      echo "Priority: optional"
      [ -z "$multi" ] || echo "Multi-Arch: $multi"
      echo "Description: debug symbols for $package"
      echo "Build-Ids: ${ids% }"
    } >"$dbg/DEBIAN/control"
    build_deb "$dbg" "$out/$package-dbgsym_$version${suffix}_$arch.deb"
  fi
done
echo "== Debian packages in $out"
