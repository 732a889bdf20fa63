#!/usr/bin/env bash
# Builds the Debian package and checks that it holds exactly the installed files under /usr
# and depends on the Qt libraries the program needs at run time.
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
# The program uses Qt's private API too, which binds it to the Qt release it was built with;
# shlibdeps names that release.
qt_release=$(dpkg-query -W -f='${Provides}' libqt5core5a | grep -o 'qtbase-abi-[0-9-]*')
for library in libqt5widgets5 libqt5serialport5 "$qt_release"; do
    [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] \
        || fail "Depends lacks $library: $depends"
done
echo "$(basename "$package"): ok, Depends: $depends"
