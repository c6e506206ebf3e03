#!/usr/bin/env bash
# Builds the release artefacts of DIST a second time and compares them byte
# for byte: from a copy of the sources in another folder, minutes after the
# first build, with the compiler cache disabled. The Linux packages (the
# library, satcli, the simulator, everything in the .deb files) are always
# compared; with --zip the Windows zip too (the three taviksat.dll, the
# import libraries, libusb-1.0.dll, satcli.exe), with --arch the packages of
# those Debian architectures. The CA choice is the first build's
# (TAVIK_CA_CERT_PEM or TAVIK_DEVELOPMENT_CA, as for scripts/package.sh).
#   scripts/check-reproducible.sh DIST [--zip] [--arch "amd64 arm64"]
# On a difference it names the files inside the packages that differ and
# keeps both builds (in a folder under $TMPDIR that it names).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
first=$(realpath "$1")
shift
# The second build runs in another folder: a CA file named relative to here
# must still be found there.
[ -z "${TAVIK_CA_CERT_PEM:-}" ] || TAVIK_CA_CERT_PEM=$(realpath "$TAVIK_CA_CERT_PEM")
what=(--deb-only)
architectures=amd64
while [ $# -gt 0 ]; do
  case $1 in
    --zip) what=() ;;
    --arch) architectures=$2; shift ;;
    *) echo "usage: $0 DIST [--zip] [--arch LIST]" >&2; exit 2 ;;
  esac
  shift
done
cd "$root"
# The commit's values, as the first build took them.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TAVIK_SOURCE_REVISION=${TAVIK_SOURCE_REVISION:-$(git rev-parse HEAD | cut -c1-7)}
export TAVIK_PACKAGE_MAINTAINER=${TAVIK_PACKAGE_MAINTAINER:-$(git log -1 --format='%cn <%ce>')}

# Outside the checkout, so that nothing in the copy finds its git history.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-reproducible.XXXXXX")
copy=$work/elsewhere/taviksat
mkdir -p "$copy"
# The tracked files and the new ones not ignored, as they are now: no .git,
# so the revision comes from TAVIK_SOURCE_REVISION.
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"
done | tar --null -T - -cf - | tar -xf - -C "$copy"

echo "== second build in $copy, without the compiler cache"
# shellcheck disable=SC2086
CCACHE_DISABLE=1 "$copy/scripts/package.sh" "${what[@]}" --arch "$architectures" --out "$work/dist"

differences=0
while read -r file; do
  [ "$file" = SHA256SUMS ] && continue
  if [ ! -f "$first/$file" ]; then
    echo "FAIL: the second build made $file, the first did not" >&2; differences=$((differences + 1)); continue
  fi
  if cmp -s "$first/$file" "$work/dist/$file"; then
    echo "   same: $file"
    continue
  fi
  differences=$((differences + 1))
  echo "FAIL: $file differs between the two builds" >&2
  # Which files inside differ.
  mkdir -p "$work/a/$file" "$work/b/$file"
  case $file in
    *.deb) dpkg-deb -R "$first/$file" "$work/a/$file"; dpkg-deb -R "$work/dist/$file" "$work/b/$file" ;;
    *.zip) (cd "$work/a/$file" && unzip -q "$first/$file"); (cd "$work/b/$file" && unzip -q "$work/dist/$file") ;;
  esac
  diff -r -q "$work/a/$file" "$work/b/$file" >&2 || true
done < <(cd "$work/dist" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
if [ "$differences" -gt 0 ]; then
  echo "$differences artefact(s) differ; both builds are kept under $work" >&2
  exit 1
fi
echo "== the second build gave the same bytes: $(grep -c . "$work/dist/SHA256SUMS") files"
rm -rf "$work"
