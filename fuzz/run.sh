#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and fuzzes one of them:
#   fuzz/run.sh <escapes|commandhistory|receive|settings|store|plotline|telnet|ansiparser|
#                terminal>
#               [seconds, default 600]
# New inputs go to build-fuzz/corpus/<target>, inputs that break a property or crash to
# build-fuzz/artifacts/; the seeds in fuzz/corpus/<target> are read, never written.
set -euo pipefail
target=${1:?which target: escapes, commandhistory, receive, settings, store, plotline, telnet, ansiparser or terminal}
seconds=${2:-600}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz

export CC=clang CXX=clang++
BUILD_DIR=$build EXTRA_PACKAGES="clang libclang-rt-14-dev" \
    CMAKE_ARGS="-DTARNWICK_FUZZ=ON -DBUILD_TESTING=OFF" source "$root/scripts/setup.sh"

mkdir -p "$build/corpus/$target" "$build/artifacts"
# The window targets keep Qt's caches between inputs, and so does QSettings the files it read,
# which a per-input leak check would take for leaks and look into every run, at a hundredth of
# the speed; leaks in our code are the sanitizer test run's to find.
leaks=1
case $target in receive|settings|store|terminal) leaks=0 ;; esac
LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -detect_leaks=$leaks \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target"
