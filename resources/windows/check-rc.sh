#!/usr/bin/env bash
# Compiles tarnwick.rc the way a MinGW build of the program would, then reads
# the object back to make sure the executable will carry its icon and manifest.
#
# Usage: check-rc.sh [WINDRES]      (default: x86_64-w64-mingw32-windres)
#
# Needs binutils-mingw-w64-x86-64, plus either gcc-mingw-w64-x86-64 or just the
# headers from mingw-w64-common (then the host's cpp does the preprocessing).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
windres=${1:-x86_64-w64-mingw32-windres}

fail() { echo "check-rc: $*" >&2; exit 1; }

command -v "$windres" >/dev/null || fail "resource compiler '$windres' not found"
prefix=${windres%windres}

# windres preprocesses with the cross gcc. Without it, the host cpp can do the
# job if it is pointed at the MinGW headers and told it is compiling for Windows.
preprocess=()
if ! command -v "${prefix}gcc" >/dev/null; then
    headers=
    for dir in /usr/share/mingw-w64/include "/usr/${prefix%-}/include"; do
        if [[ -f $dir/winres.h ]]; then headers=$dir; break; fi
    done
    [[ -n $headers ]] || fail "neither ${prefix}gcc nor the MinGW headers (winres.h) are installed"
    command -v cpp >/dev/null || fail "no C preprocessor (cpp) found"
    preprocess=(--preprocessor=cpp --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
                --preprocessor-arg=-D_WIN32 -I "$headers")
    [[ $prefix == x86_64* ]] && preprocess+=(--preprocessor-arg=-D_WIN64)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
obj=$work/tarnwick.res.o

# Run from the scratch folder so the relative icon path has to resolve via -I.
(cd "$work" && "$windres" "${preprocess[@]}" --input-format=rc --output-format=coff \
    -I "$here" "$here/tarnwick.rc" -o "$obj") || fail "windres could not compile tarnwick.rc"

objdump=${prefix}objdump
if command -v "$objdump" >/dev/null; then
    "$objdump" -h "$obj" | grep -q '\.rsrc' || fail "object has no .rsrc section"
fi

dump=$("$windres" --input-format=coff --output-format=rc "$obj") \
    || fail "windres could not read back its own object"

expect() {
    local what=$1 pattern=$2
    grep -qE -- "$pattern" <<<"$dump" || fail "missing: $what"
}
expect "icon group IDI_ICON1"               '^"IDI_ICON1" 14 '
# The group entry records width 32, height 36 and 4 bits per pixel.
expect "32x36 4-bit image in the group"     '"\\040\\044\\020\\000", 1, 4,'
expect "icon image (RT_ICON)"               '^[0-9]+ 3 /\* RT_ICON \*/'
expect "manifest resource 1 (RT_MANIFEST)"  '^1 24 '
expect "asInvoker in the manifest"          'requestedExecutionLevel level=""asInvoker""'
expect "common controls 6 in the manifest"  'Microsoft\.Windows\.Common-Controls"" version=""6\.0\.0\.0""'
expect "US English language"                '^LANGUAGE 9, 1$'

echo "check-rc: tarnwick.rc OK (icon IDI_ICON1 and manifest present)"
