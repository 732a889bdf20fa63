#!/usr/bin/env bash
# Sets up everything and starts Tarnwick.
set -euo pipefail
# Only the program is built here, so that the window shows as soon as it is; the tests and
# benchmarks are built by test.sh.
BUILD_TARGET=tarnwick source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$build_dir/src/tarnwick" "$@"
