# shellcheck shell=bash
# Where the window's widgets are, for the test scripts: read from the file that
# MainComponent::resized is generated from, so a moved widget moves here too.
#   layoutBounds NAME        "X Y WIDTH HEIGHT" in the window's client area
#   layoutCentre NAME        "X Y" of its centre (where a click lands)
#   layoutCrop NAME [INSET]  ImageMagick's WxH+X+Y of it, INSET pixels in on each side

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
