#!/usr/bin/env bash
# Renders the application icon from icons/corvane_app.svg: the PNG sizes and the multi-size ICO.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils), or ImageMagick's convert for the ICO.
set -euo pipefail

cd "$(dirname "$0")/../icons"
sizes=(16 32 48 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --format png --output "icon_${size}.png" corvane_app.svg
done

pngs=()
for size in "${sizes[@]}"; do
    pngs+=("icon_${size}.png")
done
if command -v icotool >/dev/null 2>&1; then
    # The 256 px image goes in as PNG (raw), as Windows expects for that size.
    icotool --create --output corvane_app.ico icon_16.png icon_32.png icon_48.png icon_128.png \
        --raw=icon_256.png
else
    convert "${pngs[@]}" corvane_app.ico
fi
echo "Rendered ${pngs[*]} and corvane_app.ico"
