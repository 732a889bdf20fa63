#!/usr/bin/env bash
# Builds a release build in build-bench/ and prints the receive-path figures; the arguments
# go to termbench (bench/README.md).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build-bench} BUILD_TYPE=Release EXTRA_PACKAGES="xvfb ser2net ${EXTRA_PACKAGES:-}" \
    CMAKE_ARGS="-DBUILD_TESTING=OFF ${CMAKE_ARGS:-}" source "$root/scripts/setup.sh"
exec "$build_dir/bench/termbench" "$@"
