#!/usr/bin/env bash
# A staged install under a custom prefix must put exactly the expected files below that
# prefix and nowhere else, with a desktop entry whose program and icon are among them.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

prefix=/opt/tarnwick-check
stage=$(stage_install "$prefix")
root=$stage$prefix
(cd "$stage" && find . ! -type d | sed 's|^\.||') | expect_files "$prefix"

[ -x "$root/bin/tarnwick" ] || fail "bin/tarnwick is not executable"
# The desktop entry is named after the AppStream component, and the metainfo launches it.
metainfo=$(echo "$root"/share/metainfo/*.metainfo.xml)
id=$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$metainfo is not named after '$id'"
desktop=$root/share/applications/$id.desktop
[ -f "$desktop" ] || fail "no desktop entry $id.desktop"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "the metainfo does not launch $id.desktop"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/bin/$program" ] || fail "the desktop entry starts '$program', which was not installed"
# Qt gives a window on X11 the class of the program's file name, and the desktop matches it
# to the entry by StartupWMClass.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ "$wm_class" = "$program" ] || fail "StartupWMClass is '$wm_class', the windows say '$program'"
icon=$(sed -n 's/^Icon=//p' "$desktop")

# The theme looks a size up by its directory name, so each picture must be that size.
found=0
for png in "$root"/share/icons/hicolor/*/apps/"$icon".png; do
    [ -e "$png" ] || break
    found=1
    size=$(basename "$(dirname "$(dirname "$png")")")
    # Width and height are big-endian words at bytes 16 to 23 of a PNG.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" \
        | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "${width}x${height}" = "$size" ] || fail "$png is ${width}x${height}, not $size"
done
[ "$found" = 1 ] || fail "no hicolor picture for the desktop entry's icon '$icon'"
echo "install under $prefix: ok"
