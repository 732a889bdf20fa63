#!/usr/bin/env bash
# Sets up everything and runs every test through ctest: once on the normal build, then
# again on a build with AddressSanitizer and UndefinedBehaviorSanitizer, where any finding
# fails. TARNWICK_SKIP_SANITIZERS=1 skips the second run while iterating locally.
set -euo pipefail
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The real peers the tests talk to (ser2net, socat, a shell's tools, vttest), a private
# network's firewall (nftables) and the packaging checks' tools.
EXTRA_PACKAGES="ser2net nftables socat busybox vim-tiny vttest procps binutils-mingw-w64-x86-64
    mingw-w64-common desktop-file-utils appstream man-db ${EXTRA_PACKAGES:-}"
source "$scripts/setup.sh"
(cd "$build_dir" && ctest --output-on-failure --timeout 600 "$@")

if [ "${TARNWICK_SKIP_SANITIZERS:-0}" != 1 ]; then
    BUILD_DIR=${SANITIZE_BUILD_DIR:-$root/build-sanitize} BUILD_TYPE=Debug \
        CMAKE_ARGS="-DTARNWICK_SANITIZE=ON" source "$scripts/setup.sh"
    (cd "$build_dir" && ctest --output-on-failure --timeout 900 "$@")
fi
