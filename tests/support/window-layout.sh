# shellcheck shell=bash
# Where the window's widgets are, for the test scripts: read from the file that
# MainComponent::resized is generated from, so a moved widget moves here too.
#   layoutBounds NAME        "X Y WIDTH HEIGHT" in the window's client area
#   layoutCentre NAME        "X Y" of its centre (where a click lands)
#   layoutCrop NAME [INSET]  ImageMagick's WxH+X+Y of it, INSET pixels in on each side
#   windowRegionPixels CROP COLOUR FUZZ    pixels of that region of $window close to COLOUR
#   statusLineShows COLOUR [TENTHS]        true once $window's status line shows COLOUR

declare -gA nelWindowLayout=()
while IFS='=' read -r nelLayoutName nelLayoutValue; do
    [[ "$nelLayoutName" =~ ^[A-Za-z][A-Za-z0-9]*$ ]] || continue
    nelWindowLayout[$nelLayoutName]="${nelLayoutValue//\"/}"
done <"$(dirname "${BASH_SOURCE[0]}")/../../src/ui/window-layout.txt"
unset nelLayoutName nelLayoutValue

layoutBounds()
{
    [ -n "${nelWindowLayout[$1]:-}" ] || { echo "no widget '$1' in the window's layout" >&2; return 1; }
    echo "${nelWindowLayout[$1]}"
}

layoutCentre()
{
    local x y width height
    read -r x y width height <<<"$(layoutBounds "$1")" || return 1
    echo "$((x + width / 2)) $((y + height / 2))"
}

layoutCrop()
{
    local x y width height inset="${2:-0}"
    read -r x y width height <<<"$(layoutBounds "$1")" || return 1
    echo "$((width - 2 * inset))x$((height - 2 * inset))+$((x + inset))+$((y + inset))"
}

# A screenshot of $window goes to $work/window.png.
windowRegionPixels()
{
    import -window "$window" "$work/window.png" 2>/dev/null
    convert "$work/window.png" -crop "$1" +repage -fuzz "$3" -fill black +opaque "$2" \
        -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0
}

# Looks every tenth of a second, for TENTHS (default 50): the window repaints on its own time.
statusLineShows()
{
    local crop
    crop=$(layoutCrop statusLabel)
    for _ in $(seq "${2:-50}"); do
        [ "$(windowRegionPixels "$crop" "$1" 25%)" -gt 20 ] && return 0
        sleep 0.1
    done
    return 1
}
