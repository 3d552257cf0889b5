#!/usr/bin/env bash
# Draws the PNG sizes and the Windows .ico of the application icon from
# NelSystemUpdater.svg. The results are committed, so that a build needs no
# converter; run this again after a change of the drawing.
# Needs librsvg2-bin (rsvg-convert) and icoutils (icotool).
set -euo pipefail
cd "$(dirname "$0")"

sizes=(16 32 48 64 128 256)
pngs=()
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "NelSystemUpdater-$size.png" NelSystemUpdater.svg
    pngs+=("NelSystemUpdater-$size.png")
done

# Windows shows the small sizes from plain bitmaps; the 256 one is kept as PNG
# inside the .ico, which Explorer reads for its large views.
icotool --create --output NelSystemUpdater.ico \
    "${pngs[@]:0:5}" --raw="NelSystemUpdater-256.png"
