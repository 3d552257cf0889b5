#!/usr/bin/env bash
# The main window as a user sees it: size, place, title, fixed size, and a
# close request that ends the process with exit code 0.
set -u
source "$(dirname "$0")/../support/desktop.sh"
binary="$1"
shots="$2"
mkdir -p "$shots"

work=$(mktemp -d)
cleanup()
{
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null
    stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/err" ] && tail -5 "$work/err"; exit 1; }

start_desktop "$work" || fail "the virtual display or its window manager did not start"

# A folder of its own: no system file and, on this machine, no MIDI device.
cp "$binary" "$work/NelSystemUpdater"
# Its run log goes below the test's folder, not the user's.
(cd "$work" && XDG_STATE_HOME="$work/state" exec ./NelSystemUpdater >"$work/out" 2>"$work/err") &
app=$!

awaitWindowOf "$app" 100 || fail "no window titled 'NEL System Updater'"

# Its size, and its place in the middle of the screen, once it has taken both.
if ! awaitPlacedWindow windowOf "$app"; then
    [ "$window_width" = 360 ] && [ "$window_height" = 240 ] &&
        fail "not centred: centre $window_centre_x,$window_centre_y of window $window at $window_x,$window_y"
    windowsOf "$app"
    xprop -id "$window" WM_NORMAL_HINTS _NET_FRAME_EXTENTS 2>&1 | sed 's/^/desktop:   /' >&2
    fail "client area ${window_width}x${window_height} of window $window, expected 360x240"
fi

# The title in both forms: the old WM_NAME, and the UTF-8 _NET_WM_NAME that
# today's window managers, task bars and pagers read first (wmctrl shows
# "N/A" without it). The window may have been made again since it was found,
# so the form set after it was made is awaited.
for _ in $(seq 50); do
    windowOf "$app" || true
    net_title=$(xprop -id "$window" _NET_WM_NAME 2>/dev/null)
    [ "$net_title" = '_NET_WM_NAME(UTF8_STRING) = "NEL System Updater"' ] && break
    sleep 0.1
done
[ "$net_title" = '_NET_WM_NAME(UTF8_STRING) = "NEL System Updater"' ] || fail "no UTF-8 title: $net_title"
old_title=$(xprop -id "$window" WM_NAME)
grep -q '^WM_NAME([A-Z0-9_]*) = "NEL System Updater"$' <<<"$old_title" || fail "title: $old_title"
listed=$(wmctrl -l | awk -v w="$(printf '0x%08x' "$window")" '$1 == w {$1 = $2 = $3 = ""; sub(/^ +/, ""); print}')
[ "$listed" = "NEL System Updater" ] || fail "wmctrl -l lists the window as '$listed': $(wmctrl -l)"

# Not resizable: the window tells the window manager that its one size is
# both its least and its greatest, and the manager leaves resizing out of the
# actions it allows the window. On a loaded machine the manager may take a
# while to read the window's hints after it is mapped, and the framework
# rewrites them as it first paints the window, so both are awaited before
# the resize is asked for.
for _ in $(seq 100); do
    hints=$(xprop -id "$window" WM_NORMAL_HINTS 2>/dev/null)
    actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)
    grep -q 'minimum size: 360 by 240' <<<"$hints" && grep -q 'maximum size: 360 by 240' <<<"$hints" \
        && grep -q '_NET_WM_ACTION_MOVE' <<<"$actions" && ! grep -q '_NET_WM_ACTION_RESIZE' <<<"$actions" && break
    sleep 0.1
done
grep -q 'minimum size: 360 by 240' <<<"$hints" && grep -q 'maximum size: 360 by 240' <<<"$hints" ||
    fail "the window does not tell its fixed size: $hints"
grep -q '_NET_WM_ACTION_RESIZE' <<<"$actions" && fail "the window manager offers to resize it: $actions"

# The size is read until it settles, in case the manager's resize shows for a
# moment before the window's fixed size puts it back.
wmctrl -i -r "$window" -e 0,-1,-1,600,500 2>/dev/null
sleep 1
for _ in $(seq 50); do
    size_after=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [ "$size_after" = 360x240 ] && break
    sleep 0.1
done
[ "$size_after" = 360x240 ] || fail "the window manager could resize it to $size_after"

import -window root "$shots/main-window.png" 2>/dev/null || true

wmctrl -i -c "$window" || fail "close request not delivered"
await_exit "$app" || fail "still running 10 s after the close request"
app=""
[ "$exit_code" = 0 ] || fail "exit code $exit_code after a close request"

# The product's own run wrote its log, to its end.
logs=("$work/state/NelSystemUpdater/logs"/*.log)
[ ${#logs[@]} = 1 ] && [ -f "${logs[0]}" ] || fail "expected one run log: ${logs[*]}"
head -n 1 "${logs[0]}" | grep -q '^NelSystemUpdater [0-9]' || fail "the log opens with '$(head -n 1 "${logs[0]}")'"
grep -q '^Check: Communication Error (E0[1-7])$' "${logs[0]}" || fail "the log holds no verdict of the check"
echo "PASS: 360x240 at $window_x,$window_y, titled (WM_NAME, _NET_WM_NAME), fixed size, closed with exit code 0, its run logged"
