#!/usr/bin/env bash
# The demo as a user runs it: started from its own folder on a display with a
# window manager, "update" pressed, then the window closed by its close
# button (after a failed update: a click on "exit"). Checks the trace lines on
# standard output, the status line's colour in a screenshot, the exit code,
# and the log the run wrote.
#   demo_test.sh DEMO_BINARY SHOTS_FOLDER SCENARIO VERSION
# SCENARIO: success, failure, no-device (the button clicked with the mouse);
# return, space (pressed with that key alone: no click, the button has the
# focus when the window shows); unwritable-log (a run whose log cannot be
# written, against one whose log can: the same trace, one line on stderr, and
# the status line says so after the check).
set -u
source "$(dirname "$0")/../support/desktop.sh"
source "$(dirname "$0")/../support/window-layout.sh"
binary="$1"
shots="$2"
scenario="$3"
version="$4"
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
    [ -n "${log:-}" ] && { echo "--- log (last lines)"; tail -n 15 "$log"; }
    exit 1
}

# Button and status line, in the window's client coordinates.
read -r button_x button_y <<<"$(layoutCentre updateButton)"
button_region=$(layoutCrop updateButton)
status_region=$(layoutCrop statusLabel)
# The ring drawn inside the focused button (UpdaterLookAndFeel::focusRingColour).
focus_ring='#1e64dc'

press=click
outcome="$scenario"
case "$scenario" in
    success) options=(--reply-delay 5) ;;
    failure) options=(--reply-delay 5 --fail-at packet --fail-packet 5) ;;
    no-device) options=(--no-device) ;;
    return | space) options=(--reply-delay 5); press="$scenario"; outcome=success ;;
    unwritable-log) options=(--reply-delay 5); outcome=success ;;
    *) fail "unknown scenario" ;;
esac

start_desktop "$work" || fail "the virtual display or its window manager did not start"

# The demo writes its sample file beside its executable: a folder of its own.
cp "$binary" "$work/NelSystemUpdaterDemo"

# Counts the pixels of a region of the window darker than mid-grey (black
# text on the white panel).
dark_pixels()
{
    import -window "$window" "$work/window.png" 2>/dev/null
    convert "$work/window.png" -crop "$1" +repage -colorspace gray -threshold 50% -negate \
        -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0
}

# run_demo STATE_HOME: one whole run, from the start to the exit code, with
# its run log (if any) below STATE_HOME.
run_demo()
{
    (cd "$work" && XDG_STATE_HOME="$1" exec ./NelSystemUpdaterDemo "${options[@]}" >"$work/out" 2>"$work/err") &
    app=$!

    awaitWindowOf "$app" 150 || case $? in
        1) fail "the demo ended before its window opened" ;;
        *) fail "no window titled 'NEL System Updater'" ;;
    esac
    [ -f "$work/NelDemoSystem.nlb" ] || fail "no sample system file beside the demo"
    sleep 0.5

    # The window manager gives the new window the focus, and the window gives
    # it to its button, which shows a ring.
    for _ in $(seq 50); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
        sleep 0.1
    done
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || fail "the window did not get the keyboard focus"
    ring=0
    for _ in $(seq 30); do
        ring=$(windowRegionPixels "$button_region" "$focus_ring" 10%)
        [ "$ring" -gt 100 ] && break
        sleep 0.1
    done
    [ "$ring" -gt 100 ] || fail "no focus ring on the button ($ring pixels)"
    import -window "$window" "$shots/demo-$scenario-start.png" 2>/dev/null

    # A log that cannot be written is said in the status line, in black, once
    # the check has offered the update: far more of the line's pixels are
    # black than with a log that is written (the line empty).
    if [ "$scenario" = unwritable-log ]; then
        await_line "$work/out" "$app" "PutTextMain1 (2:210): 1.00 (needs update)" || fail "the start-up check found no update to offer"
        sleep 0.5
        status_black=$(dark_pixels "$status_region")
        if [ "$1" = "$work/blocked" ]; then
            for _ in $(seq 50); do
                [ "$status_black" -gt $((reference_black + 200)) ] && break
                sleep 0.1
                status_black=$(dark_pixels "$status_region")
            done
            [ "$status_black" -gt $((reference_black + 200)) ] ||
                fail "the status line does not say that the log cannot be written ($status_black black pixels, $reference_black with a log)"
            import -window "$window" "$shots/demo-$scenario-said.png" 2>/dev/null
        else
            reference_black=$status_black
        fi
    fi

    if [ "$scenario" = no-device ]; then
        # No port of the device: no check runs, nothing is traced.
        grep -q 'PutTextMain1' "$work/out" && fail "a device check ran without a device port"
        statusLineShows '#ff0000' || fail "no red status line"
        import -window "$window" "$shots/demo-no-device.png" 2>/dev/null
    else
        await_line "$work/out" "$app" "PutTextMain1 (2:210): 1.00 (needs update)" || fail "the start-up check found no update to offer"
        case "$press" in
            click)
                # A click before the window takes input is lost, as it would be
                # for a user; click again then (a click on the locked button
                # does nothing).
                for _ in 1 2 3; do
                    xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
                    await_line "$work/out" "$app" "Now Updating..." 50 && break
                done
                await_line "$work/out" "$app" "Now Updating..." || fail "the click started no update"
                ;;
            return | space)
                # Real key events to whatever has the focus, as a keyboard gives them.
                xdotool key "$([ "$press" = return ] && echo Return || echo space)"
                await_line "$work/out" "$app" "Now Updating..." 100 || fail "the $press key started no update"
                ;;
        esac
        import -window "$window" "$shots/demo-$scenario-updating.png" 2>/dev/null
        # The button, locked while the update runs, lets the focus go. The
        # update thread writes the trace line and the message thread then
        # locks the button, and the window repaints on its own time: the ring
        # is awaited gone. A picture counts only if the update had not ended
        # when it was taken (then the button is "exit" and takes the focus).
        ring_gone=""
        for _ in $(seq 50); do
            ring=$(windowRegionPixels "$button_region" "$focus_ring" 10%)
            grep -qE 'successfully|Rx Status Error' "$work/out" && { ring_gone=ended; break; }
            [ "$ring" -lt 20 ] && { ring_gone=yes; break; }
            sleep 0.1
        done
        [ -n "$ring_gone" ] || fail "a focus ring on the locked button 5 s into the update ($ring pixels)"
    fi

    case "$outcome" in
        success)
            await_line "$work/out" "$app" "textout: The update has been completed successfully!" || fail "no success line"
            statusLineShows '#0000ff' || fail "the status line is not blue"
            ;;
        failure)
            await_line "$work/out" "$app" "textout: Rx Status Error : Hardware Error" || fail "no line with the device's refusal"
            grep -qF "successfully" "$work/out" && fail "a failed update reported success"
            statusLineShows '#ff0000' || fail "the status line is not red"
            ;;
    esac
    import -window "$window" "$shots/demo-$scenario-end.png" 2>/dev/null

    if [ "$outcome" = failure ]; then
        xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
    elif [ "$press" != click ]; then
        # The button, now "exit", has the focus again: the same key quits.
        for _ in $(seq 30); do
            [ "$(windowRegionPixels "$button_region" "$focus_ring" 10%)" -gt 100 ] && break
            sleep 0.1
        done
        xdotool key "$([ "$press" = return ] && echo Return || echo space)"
    else
        wmctrl -i -c "$window" || fail "close request not delivered"
    fi
    await_exit "$app" || fail "still running 10 s after the request to quit"
    app=""
    [ "$exit_code" = 0 ] || fail "exit code $exit_code after the request to quit"
    grep -q 'Leaked objects' "$work/err" && fail "objects leaked at exit"
}

# has_line TEXT: the log holds the line exactly.
has_line() { grep -qxF -- "$1" "$log" || fail "the log has no line '$1'"; }

# line_number TEXT: where the log holds the line first.
line_number() { grep -nxF -- "$1" "$log" | head -n 1 | cut -d: -f1; }

# The log of the run just ended: one file, its opening, its facts, and every
# line of standard output, in order, each with a time stamp.
check_log()
{
    local folder="$work/state/NelSystemUpdaterDemo/logs"
    [ -e "$work/state/NelSystemUpdater" ] && fail "the demo wrote into the product's log folder"
    local logs=("$folder"/*.log)
    [ ${#logs[@]} = 1 ] && [ -f "${logs[0]}" ] || fail "expected one log in $folder: ${logs[*]}"
    log="${logs[0]}"
    cp "$log" "$shots/demo-$scenario.log"
    grep -q 'log of this run' "$work/err" && fail "the log was written, yet stderr says it was not"

    [ "$(head -n 1 "$log")" = "NelSystemUpdaterDemo $version" ] || fail "the log opens with '$(head -n 1 "$log")'"
    grep -qE '^Started: [0-9]{4}-[0-9]{2}-[0-9]{2}T' "$log" || fail "no start time"
    grep -qE '^Operating system: Linux' "$log" || fail "no operating system"

    local stamp='^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
    grep -E "$stamp" "$log" | sed -E "s/$stamp//" >"$work/log-trace"
    cmp -s "$work/log-trace" "$work/out" || {
        diff "$work/log-trace" "$work/out" | head -n 10
        fail "the log's trace lines differ from standard output"
    }
    local first_trace
    first_trace=$(grep -nE "$stamp" "$log" | head -n 1 | cut -d: -f1)

    if [ "$scenario" = no-device ]; then
        has_line "MIDI input chosen: none"
        has_line "MIDI outputs: not listed (no input of the device)"
        has_line "System file: not looked for"
        has_line "Device identity: not asked"
        has_line "Check: Communication Error (E01)"
        return
    fi

    local file="$work/NelDemoSystem.nlb"
    has_line "MIDI inputs:"
    has_line "  0: NEL 2ch Audio Device"
    has_line "MIDI input chosen: 0 NEL 2ch Audio Device"
    has_line "MIDI output chosen: 0 NEL 2ch Audio Device"
    has_line "System file: $file"
    has_line "System file size: $(stat -c %s "$file") bytes"
    has_line "System file SHA-256: $(sha256sum "$file" | cut -d' ' -f1)"
    [ "$(line_number "System file SHA-256: $(sha256sum "$file" | cut -d' ' -f1)")" -lt "$first_trace" ] ||
        fail "the file's facts do not come before the trace"
    has_line "Device identity: the file's product NEL 2ch Demo"
    has_line "Device version: 1.00"
    has_line "File version: 1.10"
    has_line "Check: update offered"
    [ "$(line_number "Check: update offered")" -gt "$(grep -nF "1.00 (needs update)" "$log" | cut -d: -f1)" ] ||
        fail "the check's verdict comes before its trace"

    if [ "$outcome" = success ]; then
        has_line "Update: installed"
        has_line "Update message: The update has been completed successfully!"
        grep -q '^Update shown:' "$log" && fail "a successful update is logged as shown failed"
    else
        has_line "Update: stopped"
        has_line "Update shown: Failed to update!"
        grep -q '^Update message: .' "$log" || fail "no last message of the failed update"
    fi
    [ "$(tail -n 1 "$log" | cut -d: -f1)" != "" ] || fail "the log ends with an empty line"
}

if [ "$scenario" = unwritable-log ]; then
    # First a run whose log is written: its standard output is the reference.
    run_demo "$work/state"
    cp "$work/out" "$work/reference-out"
    grep -v BadAtom "$work/err" >"$work/reference-err" || true
    # Then one where a file stands where the log's folder should be made.
    echo "not a folder" >"$work/blocked"
    run_demo "$work/blocked"
    cmp -s "$work/out" "$work/reference-out" || {
        diff "$work/reference-out" "$work/out" | head -n 10
        fail "standard output differs when the log cannot be written"
    }
    # The demo's own lines (its device's report) come in both runs; the tool adds one.
    errors=$(grep -v BadAtom "$work/err" | grep -vxF -f "$work/reference-err" | grep -c .)
    [ "$errors" = 1 ] || fail "$errors more lines on stderr than with a log, expected one"
    grep -q "^NelSystemUpdaterDemo: the log of this run cannot be written ($work/blocked" "$work/err" ||
        fail "stderr does not say that the log cannot be written"
    [ "$(cat "$work/blocked")" = "not a folder" ] || fail "the file in the way was changed"
    grep -v BadAtom "$work/err" >"$shots/demo-unwritable-log.stderr"
    echo "PASS ($scenario): the same trace, one line on stderr, exit code 0"
    exit 0
fi

run_demo "$work/state"
check_log
echo "PASS ($scenario): trace, status colour, exit code 0 and the run's log; screenshots and log in $shots"
