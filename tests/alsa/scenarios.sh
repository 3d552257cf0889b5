#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh): the product binary, unchanged,
# updates the emulated device through a real ALSA sequencer, as a user would do it.
#
#   scenarios.sh BUILD_DIR CASES_DIR [NAME...]
#
# CASES_DIR holds one folder per scenario, prepared on the host by scripts/test-alsa:
#   system.nlb   the system file to install
#   emulator     the device's options for nel-device-emulator, one per line
#   expect       success | installed | failed
#   trace        (optional) lines the product's trace must hold
#   sends        (optional) bytes the device must have sent unasked and had heard
#                during the run, one a line in hex (F8: timing clock, FE: active sensing)
# Before them, probes of the MIDI path alone (when no scenario is named).
# Every scenario leaves its trace, the device's record and memory and a screenshot in
# $ALSA_VM_RESULTS/NAME; the script prints one PASS or FAIL line per scenario and a
# closing count, and exits non-zero when one failed.
set -u
build="$1"
cases="$2"
shift 2
results="${ALSA_VM_RESULTS:?runs inside the VM}"
app="$build/src/NelSystemUpdater_artefacts/Debug/NelSystemUpdater"
emulator="$build/emulator/cli/nel-device-emulator"
probe="$build/tests/alsa/nel-alsa-probe"
seqsysex="$build/tests/alsa/seqsysex"

# The VM runs code 5 to 30 times slower than the host: these limits wait for the
# product, never shorten the product's own time limits.
readonly portWaitS=20
readonly windowWaitS=60
readonly outcomeWaitS=90
readonly paintWaitS=30
readonly exitWaitS=30

# A virtual display with a window manager, shared by every scenario.
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >"$results/xvfb.log" 2>&1 &
export DISPLAY=:7
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$results/openbox.log" 2>&1 &
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

# The checks of the device's memory and of the status line's colour, shared with
# the Windows program's scenarios.
source "$(dirname "${BASH_SOURCE[0]}")/device-checks.sh"

# waitFor SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
waitFor()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# Clicks the window's one button (272,192, 80 x 32).
clickButton() { xdotool mousemove --window "$window" 312 208 click 1; }

findWindow() { window=$(xdotool search --name '^NEL System Updater$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
processEnded() { ! kill -0 "$1" 2>/dev/null; }
portsPresent() { grep -q '^ready: ports' "$out/emulator.log"; }
traceHas() { grep -qF -- "$1" "$out/stdout.txt"; }
traceHasOutcome() { traceHas "textout: The update has been completed successfully!" || traceHas "Failed" || traceHas "Error" || traceHas "Timeout..." || traceHas "Time out."; }

fail() { problems+=("$*"); }

# Runs one scenario, once: a start-up check that got no identity answer to any of
# its requests fails the scenario and says so.
runScenario()
{
    local name="$1" started=$SECONDS
    runAttempt "$name"
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS: $name ($((SECONDS - started))s)"
        return 0
    fi
    echo "FAIL: $name ($((SECONDS - started))s)"
    printf '    %s\n' "${problems[@]}"
    tail -n 15 "$out/stdout.txt" | sed 's/^/    | /'
    return 1
}

# The device check timed out on its identity requests: no installed version was shown.
missedStartUpIdentity()
{
    traceHas "[Receive] TIMEOUT" && ! checkShowedInstalledVersion
}

# The device check read the device's version: the window shows it.
checkShowedInstalledVersion() { grep -q '^PutTextMain1 (2:210): ' "$out/stdout.txt"; }

# The device check is over: it read the device's version, or it ran out of time.
firstCheckEnded() { checkShowedInstalledVersion || traceHas "[Receive] TIMEOUT"; }

# waitForColour SECONDS X Y W H COLOUR: screenshots into $shot until that part of the
# window shows pixels of the colour.
waitForColour()
{
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        import -window root "$shot" 2>/dev/null
        [ "$(regionPixels "$shot" "$@")" -gt 0 ] && return 0
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.5
    done
}

runAttempt()
{
    local name="$1"
    [ -f "$cases/$name/two-copies" ] && { runTwoCopiesAttempt "$name"; return; }
    case="$cases/$name"
    out="$results/$name"
    problems=()
    mkdir -p "$out"
    [ -f "$case/runner" ] && { runNelUpdateAttempt; return; }
    local expect
    expect=$(cat "$case/expect")

    mapfile -t deviceOptions <"$case/emulator"
    "$emulator" "${deviceOptions[@]}" --record "$out/device" >"$out/emulator.log" 2>&1 &
    local device=$!
    waitFor $portWaitS portsPresent || fail "the emulator's ports did not appear"

    local folder
    folder=$(mktemp -d)
    cp "$app" "$folder/NelSystemUpdater"
    cp "$case/system.nlb" "$folder/system.nlb"
    (cd "$folder" && exec ./NelSystemUpdater >"$out/stdout.txt" 2>"$out/stderr.txt") &
    local product=$!

    window=""
    if waitFor $windowWaitS findWindow; then
        local geometry
        geometry=$(xwininfo -id "$window")
        winX=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
        winY=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
        # Painted once the caption "Target Device:" shows.
        shot="$out/after-check.png"
        waitForColour $windowWaitS 8 16 96 16 '#000000' || fail "the window was not painted"
        shot="$out/outcome.png"
        if missedStartUpIdentity; then
            fail "the device check got no identity answer in time: missed the start-up answer"
            import -window root "$shot" 2>/dev/null
        elif [ "$expect" != installed ] && ! checkShowedInstalledVersion; then
            # The window then offers only "exit" and shows its E-code in red.
            fail "the device check failed: no installed version shown (see outcome.png)"
            import -window root "$shot" 2>/dev/null
        else
            if [ "$expect" != installed ]; then
                clickButton
                waitFor $outcomeWaitS traceHasOutcome || fail "no outcome within ${outcomeWaitS}s"
            fi
            waitForColour $paintWaitS 16 160 328 20 "$(expectedStatusColour "$expect")" ||
                fail "the status line is not $(expectedStatusColour "$expect")"
        fi
        clickButton
        waitFor $exitWaitS processEnded "$product" || fail "still running ${exitWaitS}s after the click on exit"
    else
        fail "no window"
    fi
    kill "$product" 2>/dev/null
    wait "$product"
    local code=$?
    [ "$code" = 0 ] || fail "exit code $code"

    kill -TERM "$device" 2>/dev/null
    wait "$device"
    [ -f "$out/device.record" ] || fail "the emulator wrote no record"
    rm -rf "$folder"

    [ ${#problems[@]} -eq 0 ] && checkExpectation "$expect"
}

# windowOf PID: the product's window of that process, in $window, with its place on
# the screen in winX and winY.
windowOf()
{
    window=$(xdotool search --pid "$1" --name '^NEL System Updater$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || return 1
    local geometry
    geometry=$(xwininfo -id "$window")
    winX=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    winY=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
}

# Two copies of the product on one device's ports: the first checks the device; the
# second, started while the first runs, must send nothing at all (the device's record
# holds only the first copy's messages) and show its notice in red with only "exit";
# the first then updates the device as if alone.
runTwoCopiesAttempt()
{
    local name="$1" first second code
    case="$cases/$name"
    out="$results/$name"
    problems=()
    mkdir -p "$out"

    mapfile -t deviceOptions <"$case/emulator"
    "$emulator" "${deviceOptions[@]}" --record "$out/device" >"$out/emulator.log" 2>&1 &
    local device=$!
    waitFor $portWaitS portsPresent || fail "the emulator's ports did not appear"

    local firstFolder secondFolder
    firstFolder=$(mktemp -d)
    secondFolder=$(mktemp -d)
    for folder in "$firstFolder" "$secondFolder"; do
        cp "$app" "$folder/NelSystemUpdater"
        cp "$case/system.nlb" "$folder/system.nlb"
    done
    (cd "$firstFolder" && exec ./NelSystemUpdater >"$out/stdout.txt" 2>"$out/stderr.txt") &
    first=$!
    window=""
    waitFor $windowWaitS windowOf "$first" || fail "no window of the first copy"
    shot="$out/first-after-check.png"
    [ -n "$window" ] && { waitForColour $windowWaitS 8 16 96 16 '#000000' || fail "the first window was not painted"; }
    # A missed start-up answer ends the check at once, and the scenario fails.
    waitFor $outcomeWaitS firstCheckEnded || fail "the first copy's check showed no version"

    if [ ${#problems[@]} -eq 0 ] && ! missedStartUpIdentity; then
        (cd "$secondFolder" && exec ./NelSystemUpdater >"$out/second-stdout.txt" 2>"$out/second-stderr.txt") &
        second=$!
        if waitFor $windowWaitS windowOf "$second"; then
            shot="$out/second.png"
            waitForColour $paintWaitS 16 160 328 20 '#ff0000' || fail "the second copy's status line is not red"
            [ -s "$out/second-stdout.txt" ] && fail "the second copy traced a check of the device"
            clickButton
            waitFor $exitWaitS processEnded "$second" || fail "the second copy did not quit on its one button"
        else
            fail "no window of the second copy"
        fi
        kill "$second" 2>/dev/null
        wait "$second"
        code=$?
        [ "$code" = 0 ] || fail "the second copy's exit code $code"

        # The first copy updates the device as if it were alone.
        windowOf "$first" || fail "the first copy's window is gone"
        shot="$out/outcome.png"
        clickButton
        waitFor $outcomeWaitS traceHasOutcome || fail "no outcome within ${outcomeWaitS}s"
        waitForColour $paintWaitS 16 160 328 20 '#0000ff' || fail "the first copy's status line is not blue"
        clickButton
        waitFor $exitWaitS processEnded "$first" || fail "the first copy still runs after the click on exit"
    fi
    kill "$first" 2>/dev/null
    wait "$first"
    code=$?
    [ "$code" = 0 ] || fail "the first copy's exit code $code"

    kill -TERM "$device" 2>/dev/null
    wait "$device"
    rm -rf "$firstFolder" "$secondFolder"
    [ -f "$out/device.record" ] || { fail "the emulator wrote no record"; return; }

    # One copy's requests: the check's identity and version, then one of each for
    # each of the file's two blocks.
    local identities versions
    identities=$(grep -c '^received .* identity ' "$out/device.record")
    versions=$(grep -c '^received .* version ' "$out/device.record")
    [ "$identities" = 3 ] || fail "the device received $identities identity requests, not the first copy's 3"
    [ "$versions" = 3 ] || fail "the device received $versions version requests, not the first copy's 3"

    [ ${#problems[@]} -eq 0 ] && checkExpectation success
}

# A case with a "runner" file of "nelupdate": nelupdate install --yes --json with
# DISPLAY unset, the file beside it as the window would find it. Its trace (on
# standard error under --json) is kept where every scenario keeps its trace.
runNelUpdateAttempt()
{
    mapfile -t deviceOptions <"$case/emulator"
    "$emulator" "${deviceOptions[@]}" --record "$out/device" >"$out/emulator.log" 2>&1 &
    local device=$!
    waitFor $portWaitS portsPresent || fail "the emulator's ports did not appear"

    local folder code
    folder=$(mktemp -d)
    cp "$build/tools/nelupdate" "$folder/nelupdate"
    cp "$case/system.nlb" "$folder/system.nlb"
    (cd "$folder" && exec env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \
        ./nelupdate install --yes --json >"$out/nelupdate.json" 2>"$out/stdout.txt")
    code=$?
    kill -TERM "$device" 2>/dev/null
    wait "$device"
    rm -rf "$folder"
    missedStartUpIdentity && { fail "the device check got no identity answer in time: missed the start-up answer"; return; }

    [ "$code" = 0 ] || fail "nelupdate's exit code $code"
    [ -f "$out/device.record" ] || fail "the emulator wrote no record"
    checkMemory
    local line
    while IFS= read -r line; do
        traceHas "$line" || fail "no trace line: $line"
    done <"$case/trace"
    # Every line one JSON object; the check offered the update, the result says installed.
    /usr/bin/python3 - "$out/nelupdate.json" <<'PYTHON' || fail "nelupdate's JSON lines: see nelupdate.json"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
check = [l for l in lines if l["event"] == "check"]
assert len(check) == 1 and check[0]["verdict"] == "updateOffered", check
assert check[0]["file"].endswith("/system.nlb"), check
assert lines[-1] == {"event": "result", "outcome": "installed", "exitCode": 0,
                     "text": "The update has been completed successfully!"}, lines[-1]
progress = [l for l in lines if l["event"] == "progress"]
assert progress and progress[-1]["value"] == progress[-1]["range"], progress[-1:]
PYTHON
}

checkExpectation()
{
    checkOutcome "$1" "$out/outcome.png"
    local line count
    if [ -f "$case/sends" ]; then
        while IFS= read -r line; do
            # One byte: nothing may follow it but the record's line end.
            count=$(grep -c "^sent .* heard bytes=1 : $line"$'\r'"\?\$" "$out/device.record")
            [ "$count" -gt 0 ] || fail "the device's record shows no $line it sent and the product heard"
            echo "    $name: the device sent $count x $line, heard"
        done <"$case/sends"
    fi
    if [ -f "$case/trace" ]; then
        while IFS= read -r line; do
            traceHas "$line" || fail "no trace line: $line"
        done <"$case/trace"
    fi
}

# hostRounds LOG ARGS...: one nel-alsa-probe host run; its summary lines go to LOG
# and, shortened, to the output.
hostRounds()
{
    local log="$1"
    shift
    "$probe" host "$@" >>"$log" 2>&1 || probeFailed=1
    tail -n 2 "$log" | sed 's/^host: /    /'
}

# SysEx of the protocol's sizes between two JUCE programs on virtual ports: an
# identity request, a protocol 0 packet of 256 bytes, a 1024-byte packet, the
# largest preparation message; and the first exchange after the ports are reopened.
probeVirtualPorts()
{
    local log="$results/probes/virtual-ports.log"
    "$probe" device "NEL 2ch Audio Device" >"$log" 2>&1 &
    local device=$!
    hostRounds "$log" "NEL 2ch Audio Device" 9 200
    hostRounds "$log" "NEL 2ch Audio Device" 304 50
    hostRounds "$log" "NEL 2ch Audio Device" 1184 50
    hostRounds "$log" "NEL 2ch Audio Device" 1293 20
    hostRounds "$log" "NEL 2ch Audio Device" 9 30 reopen
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
}

# A kernel port (snd-virmidi's, as a USB MIDI device's) hands SysEx over in 256-byte
# pieces; the product's input must see each message whole.
probeKernelPort()
{
    local log="$results/probes/kernel-port.log" card
    card=$(awk '/VirMIDI/ {print $1; exit}' /proc/asound/cards)
    [ -n "$card" ] || { echo "no snd-virmidi card" >"$log"; probeFailed=1; return; }
    "$seqsysex" rawdevice "hw:$card,0" >"$log" 2>&1 &
    local device=$!
    hostRounds "$log" "VirMIDI $card-0" 1184 20
    hostRounds "$log" "VirMIDI $card-0" 1293 20
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
}

# System real-time bytes inside a SysEx: JUCE's input must hand each over as a
# message of its own and the SysEx whole after them, both from a JUCE program's
# virtual port (the sender's ALSA encoder splits them out) and from a kernel port
# (the bytes come down the "cable" as a USB MIDI device sends them, and the SysEx
# reaches JUCE in 256-byte pieces with the real-time events between them).
probeRealtimeInside()
{
    local log="$results/probes/realtime-inside.log" card
    "$probe" device "NEL 2ch Audio Device" realtime >"$log" 2>&1 &
    local device=$!
    hostRounds "$log" "NEL 2ch Audio Device" 9 50 realtime
    hostRounds "$log" "NEL 2ch Audio Device" 1184 20 realtime
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null

    card=$(awk '/VirMIDI/ {print $1; exit}' /proc/asound/cards)
    [ -n "$card" ] || { echo "no snd-virmidi card" >>"$log"; probeFailed=1; return; }
    "$seqsysex" rawrealtime "hw:$card,0" >>"$log" 2>&1 &
    device=$!
    hostRounds "$log" "VirMIDI $card-0" 9 20 realtime
    hostRounds "$log" "VirMIDI $card-0" 1184 20 realtime
    hostRounds "$log" "VirMIDI $card-0" 1293 10 realtime
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
}

runProbe()
{
    local name="$1" started=$SECONDS
    probeFailed=0
    "$2"
    if [ "$probeFailed" = 0 ]; then echo "PASS: $name ($((SECONDS - started))s)"; return 0; fi
    echo "FAIL: $name ($((SECONDS - started))s), see probes/ in the results"
    return 1
}

# Sourced (tests/usb/usb-scenarios.sh): the display and the functions, no run.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

mkdir -p "$results/probes"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for folder in "$cases"/*/; do names+=("$(basename "$folder")"); done
fi
passed=0
failed=0
if [ $# -eq 0 ]; then
    for probeName in virtual-ports kernel-port realtime-inside; do
        function=probe$(sed -E 's/(^|-)(.)/\U\2/g' <<<"$probeName")
        if runProbe "probe-$probeName" "$function"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    done
fi
for name in "${names[@]}"; do
    if runScenario "$name"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
