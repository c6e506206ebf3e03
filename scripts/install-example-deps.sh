#!/usr/bin/env bash
# Installs the toolchains of examples/ (the `examples` group of install-deps.sh).
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" build examples
