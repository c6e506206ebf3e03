# Helpers of the install scripts (sourced). apt is told first what it must
# know (foreign architectures, deb-src entries); install_missing then runs
# one update and one install for every missing package together.

apt_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
apt_update_needed=0

# enable_architectures ARCH...: adds the dpkg architectures not known yet.
enable_architectures() {
  local arch
  for arch in "$@"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" && continue
    apt_sudo dpkg --add-architecture "$arch"
    apt_update_needed=1
  done
}

# enable_source_packages: writes the deb-src twin of the machine's own apt
# sources (deb822 files and sources.list lines), so that `apt-get source`
# can unpack Debian's sources; no archive host is written in the repo.
enable_source_packages() {
  local src_file=/etc/apt/sources.list.d/tavik-deb-src.sources f tmp type rest
  [ -f "$src_file" ] && return 0
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$src_file" ] || continue
    sed -n '/^Types:/!p;/^Types:/s/.*/Types: deb-src/p' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    while read -r type rest; do
      [ "$type" = deb ] || continue
      echo "deb-src $rest" >>"${tmp}.list"
    done </etc/apt/sources.list
    [ -s "${tmp}.list" ] && apt_sudo install -m 644 "${tmp}.list" /etc/apt/sources.list.d/tavik-deb-src.list
    rm -f "${tmp}.list"
  fi
  apt_sudo install -m 644 "$tmp" "$src_file"
  rm -f "$tmp"
  apt_update_needed=1
}

# install_missing PACKAGE...: installs with apt-get, in one step, those of the
# Debian packages that are not installed yet; calls nothing when all are
# there (and apt knows nothing new), so the install scripts are safe to run
# again.
install_missing() {
  local package missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || [ $apt_update_needed -eq 1 ] || return 0
  apt_sudo apt-get update -qq
  apt_update_needed=0
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt_sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
