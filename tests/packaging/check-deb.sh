#!/usr/bin/env bash
# Builds the Debian package and checks that it holds exactly the installed files under /usr
# and depends on the Qt libraries the program needs at run time, but on no one Qt release.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

for tool in dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "not installed, skipped: $tool"
        exit 77
    fi
done

cpack=$4
"$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
package=$(find "$scratch/package" -maxdepth 1 -name 'tarnwick_*.deb')
[ -n "$package" ] || fail "cpack made no tarnwick_*.deb"

dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sed 's|^\.||' | expect_files /usr

depends=$(dpkg-deb -f "$package" Depends)
for library in libqt5widgets5 libqt5serialport5 libqt5network5; do
    [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] \
        || fail "Depends lacks $library: $depends"
done
# A dependency on one exact Qt release would break the installed program at every Qt patch
# update of the distribution; only Qt's private API brings one in.
[[ "$depends" != *qtbase-abi-* ]] || fail "Depends names a Qt release: $depends"
echo "$(basename "$package"): ok, Depends: $depends"
