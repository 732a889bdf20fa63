#!/usr/bin/env bash
# Regenerates the hicolor theme icons next to this script from resources/icons/tarnwick.png.
# Run by hand after the picture changes and commit the result; the build only installs them.
# Needs ImageMagick's convert.
#
# The picture is pixel art, 32x36: each size gets the largest whole-number enlargement that
# fits, with nearest-neighbour sampling so every pixel stays a sharp square, centred on a
# transparent square canvas. Sizes smaller than 36 would have to drop rows of the drawing,
# so there are none; desktops shrink the 48x48 one for small places.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_png=$here/../icons/tarnwick.png
read -r width height < <(identify -format '%w %h\n' "$source_png")
longest=$((width > height ? width : height))

for size in 48 64 128 256; do
    factor=$((size / longest))
    out_dir=$here/hicolor/${size}x${size}/apps
    mkdir -p "$out_dir"
    # -strip drops the time stamps, so regenerating unchanged icons changes no bytes.
    convert "$source_png" -filter point -resize "$((factor * 100))%" \
        -background none -gravity center -extent "${size}x${size}" \
        -strip "PNG32:$out_dir/tarnwick.png"
done
