#!/usr/bin/env bash
# The demo as a user runs it: started from its own folder on a display with a
# window manager, "update" clicked with the mouse, then the window closed by
# its close button (after a failed update: a click on "exit"). Checks the
# trace lines on standard output, the status line's colour in a screenshot and
# the exit code.
#   demo_test.sh DEMO_BINARY SHOTS_FOLDER SCENARIO
# SCENARIO: success, failure or no-device.
set -u
source "$(dirname "$0")/../support/desktop.sh"
binary="$1"
shots="$2"
scenario="$3"
mkdir -p "$shots"

work=$(mktemp -d)
cleanup()
{
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null
    stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
fail()
{
    echo "FAIL ($scenario): $*"
    echo "--- stdout (last lines)"; tail -n 15 "$work/out" 2>/dev/null
    echo "--- stderr"; grep -v BadAtom "$work/err" 2>/dev/null | tail -n 5
    exit 1
}

# Button and status line, in the window's client coordinates.
button_x=312
button_y=208
status_region=328x20+16+160

case "$scenario" in
    success) options=(--reply-delay 5) ;;
    failure) options=(--reply-delay 5 --fail-at packet --fail-packet 5) ;;
    no-device) options=(--no-device) ;;
    *) fail "unknown scenario" ;;
esac

start_desktop "$work" || fail "Xvfb did not start"

# The demo writes its sample file beside its executable: a folder of its own.
cp "$binary" "$work/NelSystemUpdaterDemo"
(cd "$work" && exec ./NelSystemUpdaterDemo "${options[@]}" >"$work/out" 2>"$work/err") &
app=$!

window=""
for _ in $(seq 150); do
    window=$(xdotool search --all --onlyvisible --pid "$app" --name '^NEL System Updater$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || fail "the demo ended before its window opened"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled 'NEL System Updater'"
[ -f "$work/NelDemoSystem.nlb" ] || fail "no sample system file beside the demo"
sleep 0.5

# Counts the pixels of the status line close to the given colour.
status_pixels()
{
    import -window "$window" "$work/window.png" 2>/dev/null
    convert "$work/window.png" -crop "$status_region" +repage -fuzz 25% -fill black +opaque "$1" \
        -fill white -opaque "$1" -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0
}

# True once the status line shows the colour; the window repaints on its own time.
status_shows()
{
    for _ in $(seq 50); do
        [ "$(status_pixels "$1")" -gt 20 ] && return 0
        sleep 0.1
    done
    return 1
}

# wait_for_line TEXT [TENTHS]: true once standard output holds TEXT (default 30 s).
wait_for_line()
{
    for _ in $(seq "${2:-300}"); do
        grep -qF -- "$1" "$work/out" && return 0
        kill -0 "$app" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

if [ "$scenario" = no-device ]; then
    # No port of the device: no check runs, nothing is traced.
    grep -q 'PutTextMain1' "$work/out" && fail "a device check ran without a device port"
    status_shows '#ff0000' || fail "no red status line"
    import -window "$window" "$shots/demo-no-device.png" 2>/dev/null
else
    wait_for_line "PutTextMain1 (2:210): 1.00 (needs update)" || fail "the start-up check found no update to offer"
    # A click before the window takes input is lost, as it would be for a
    # user; click again then (a click on the locked button does nothing).
    for _ in 1 2 3; do
        xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
        wait_for_line "Now Updating..." 50 && break
    done
    wait_for_line "Now Updating..." || fail "the click started no update"
    import -window "$window" "$shots/demo-$scenario-updating.png" 2>/dev/null
fi

case "$scenario" in
    success)
        wait_for_line "textout: The update has been completed successfully!" || fail "no success line"
        status_shows '#0000ff' || fail "the status line is not blue"
        ;;
    failure)
        wait_for_line "textout: Rx Status Error : Hardware Error" || fail "no line with the device's refusal"
        grep -qF "successfully" "$work/out" && fail "a failed update reported success"
        status_shows '#ff0000' || fail "the status line is not red"
        ;;
esac
import -window "$window" "$shots/demo-$scenario-end.png" 2>/dev/null

if [ "$scenario" = failure ]; then
    xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
else
    wmctrl -i -c "$window" || fail "close request not delivered"
fi
for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "still running 10 s after the request to quit"
wait "$app"
code=$?
app=""
[ "$code" = 0 ] || fail "exit code $code after the request to quit"
grep -q 'Leaked objects' "$work/err" && fail "objects leaked at exit"
echo "PASS ($scenario): trace, status colour and exit code 0; screenshots in $shots"
