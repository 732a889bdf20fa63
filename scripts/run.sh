#!/usr/bin/env bash
# Sets up everything and starts Tarnwick.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$build_dir/src/tarnwick" "$@"
