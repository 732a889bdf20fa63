#!/usr/bin/env bash
# Sets up everything and runs every test through ctest.
set -euo pipefail
EXTRA_PACKAGES="binutils-mingw-w64-x86-64 mingw-w64-common ${EXTRA_PACKAGES:-}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$build_dir"
ctest --output-on-failure --timeout 600 "$@"
