#!/usr/bin/env bash
# Two demos share one emulated device (the same port identifier), as two copies
# of the updater share a device's ports on Linux: the first checks the device
# and keeps it; the second sends it nothing, says so in red and offers only
# "exit". A third demo on another device's ports is not held back.
#   two_copies_test.sh DEMO_BINARY SHOTS_FOLDER
set -u
source "$(dirname "$0")/../support/desktop.sh"
source "$(dirname "$0")/../support/window-layout.sh"
binary="$1"
shots="$2"
mkdir -p "$shots"

work=$(mktemp -d)
pids=()
cleanup()
{
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
fail()
{
    echo "FAIL (two copies): $*"
    for copy in first second other; do
        [ -f "$work/$copy/out" ] || continue
        echo "--- $copy: stdout (last lines)"; tail -n 10 "$work/$copy/out"
        echo "--- $copy: stderr"; grep -v BadAtom "$work/$copy/err" | tail -n 5
    done
    exit 1
}

read -r button_x button_y <<<"$(layoutCentre updateButton)"
status_region=$(layoutCrop statusLabel)
# Unique to this run, so that no other test's demo shares the device.
shared="emulated-two-copies-$$-$RANDOM"

start_desktop "$work" || fail "the virtual display or its window manager did not start"

# start_copy NAME OPTION...: a demo in a folder of its own (it writes its sample
# file beside itself); sets pid_NAME and window_NAME.
start_copy()
{
    local name="$1" window="" pid
    shift
    mkdir -p "$work/$name"
    cp "$binary" "$work/$name/NelSystemUpdaterDemo"
    # Its logs stay in the test's folder, never among the user's own.
    (cd "$work/$name" && XDG_STATE_HOME="$work/$name/state" exec ./NelSystemUpdaterDemo --reply-delay 5 "$@" \
        >"$work/$name/out" 2>"$work/$name/err") &
    pid=$!
    pids+=("$pid")
    awaitWindowOf "$pid" 150 || case $? in
        1) fail "the $name demo ended before its window opened" ;;
        *) fail "the $name demo showed no window" ;;
    esac
    printf -v "pid_$name" '%s' "$pid"
    printf -v "window_$name" '%s' "$window"
}

# status_shows WINDOW COLOUR: true once the window's status line shows the colour.
status_shows()
{
    local pixels
    for _ in $(seq 50); do
        import -window "$1" "$work/window.png" 2>/dev/null
        pixels=$(convert "$work/window.png" -crop "$status_region" +repage -fuzz 25% -fill black +opaque "$2" \
            -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0)
        [ "$pixels" -gt 20 ] && return 0
        sleep 0.1
    done
    return 1
}


# ends PID: true once the process has ended (10 s at most), then its exit code is checked.
ends()
{
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$1" 2>/dev/null && return 1
    wait "$1"
}

start_copy first --port-id "$shared"
await_line "$work/first/out" "" "PutTextMain1 (2:210): 1.00 (needs update)" ||
    fail "the first copy's check found no update to offer"

start_copy second --port-id "$shared"
status_shows "$window_second" '#ff0000' || fail "the second copy's status line is not red"
import -window "$window_second" "$shots/two-copies-second.png" 2>/dev/null
[ -s "$work/second/out" ] && fail "the second copy traced a check: it went further than its claim"

# The second copy's one button is "exit": a click ends it.
xdotool mousemove --window "$window_second" "$button_x" "$button_y" click 1
ends "$pid_second" || fail "the second copy did not quit on its button (exit code $?)"
grep -qF "the emulated device received 0 messages" "$work/second/err" ||
    fail "the second copy's device received messages"

# A device of its own: the check runs and offers the update while the first holds its device.
start_copy other
await_line "$work/other/out" "" "PutTextMain1 (2:210): 1.00 (needs update)" ||
    fail "a copy on another device's ports was held back"

for copy in first other; do
    window_var="window_$copy"
    pid_var="pid_$copy"
    wmctrl -i -c "${!window_var}" || fail "close request to the $copy copy not delivered"
    ends "${!pid_var}" || fail "the $copy copy did not quit when closed"
    # The check's identity and version requests, nothing more.
    grep -qF "the emulated device received 2 messages" "$work/$copy/err" ||
        fail "the $copy copy's device did not receive the check's two requests"
done
echo "PASS (two copies): the second sent nothing and showed its text in red; another device's copy ran"
