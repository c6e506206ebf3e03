#!/usr/bin/env bash
# Installs what the Windows cross builds and their Wine tests need (the
# `windows` group of install-deps.sh: mingw-w64 for both targets, Wine's 64-
# and 32-bit sides, deb-src entries for Debian's sources). The HOST arguments
# of older callers are accepted and ignored: both targets come together.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" windows
