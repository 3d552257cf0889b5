#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh with the USB modules, see
# scripts/test-usb-midi): the product, unchanged, against a real USB MIDI device.
# The kernel's gadget MIDI function on a dummy host controller is the device's
# cable and snd-usb-audio its driver (tests/usb/usb-gadget.sh); nel-device-emulator
# answers on the gadget's end (--attach f_midi), so the product finds the device by
# the USB port's name, "NEL 2ch Audio Device MIDI 1", as an owner's computer does.
#
#   usb-scenarios.sh BUILD_DIR CASES_DIR EXE [NAME...]
#
# CASES_DIR is what tests/usb/prepare-usb-cases.sh wrote; EXE the Windows program
# (its scenarios, named windows-*, run under Wine through
# tests/windows-midi/windows-scenarios.sh; WINEPREFIX names the prepared prefix).
# Without names: round trips over USB against virtual ports, then every case. Each
# scenario runs once and leaves its trace, the device's record and memory, the
# run's log and screenshots in $ALSA_VM_RESULTS/NAME; one PASS or FAIL line each,
# a closing count, non-zero exit when one failed.
set -u
build="$1"
cases="$2"
exe="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
gadget="$here/usb-gadget.sh"
readonly usbPort="NEL 2ch Audio Device MIDI 1"

# The USB device first: the display, the functions and the checks of the real-MIDI
# scenarios come from tests/alsa/scenarios.sh, sourced.
"$gadget" make 1 >"${ALSA_VM_RESULTS:?runs inside the VM}/gadget.log" 2>&1 ||
    { cat "$ALSA_VM_RESULTS/gadget.log"; echo "FAIL: the USB gadget"; exit 1; }
# shellcheck source=../alsa/scenarios.sh
source "$here/../alsa/scenarios.sh" "$build" "$cases"

now() { date +%s.%N; }
secondsSince() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'; }

# The first f_midi card: the gadget's end of the cable.
gadgetCard() { awk '/MIDI Gadget - f_midi/ {print $1; exit}' /proc/asound/cards; }

# probeRounds LOG PORT: the sizes the protocol uses, there and back through PORT.
probeRounds()
{
    hostRounds "$1" "$2" 9 200
    hostRounds "$1" "$2" 304 50
    hostRounds "$1" "$2" 1184 50
    hostRounds "$1" "$2" 1293 20
}

# SysEx round trips through the USB cable (an answering device on the gadget's
# rawmidi port, its answers reassembled from 256-byte pieces on the host side), then
# the same on a JUCE program's virtual ports, for comparison in the same VM.
probeUsbRoundTrips()
{
    local log="$results/probes/usb-round-trips.log" card device
    card=$(gadgetCard)
    [ -n "$card" ] || { echo "no gadget card" >"$log"; probeFailed=1; return; }
    "$seqsysex" rawdevice "hw:$card,0" >"$log" 2>&1 &
    device=$!
    waitFor $portWaitS grep -q 'ready' "$log" || probeFailed=1
    echo "    over USB:"
    probeRounds "$log" "$usbPort"
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null

    log="$results/probes/virtual-round-trips.log"
    "$probe" device "NEL Virtual Probe" >"$log" 2>&1 &
    device=$!
    waitFor $portWaitS grep -q 'ready' "$log" || probeFailed=1
    echo "    on virtual ports:"
    probeRounds "$log" "NEL Virtual Probe"
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
}

# startDevice: the case's device on the gadget's end, attached.
startDevice()
{
    mapfile -t deviceOptions <"$case/emulator"
    "$emulator" "${deviceOptions[@]}" --record "$out/device" >"$out/emulator.log" 2>&1 &
    device=$!
    waitFor $portWaitS portsPresent || fail "the emulator did not attach to the gadget's port"
}

stopDevice()
{
    kill -TERM "$device" 2>/dev/null
    wait "$device"
    [ -f "$out/device.record" ] || fail "the emulator wrote no record"
}

# startProduct: the product in a folder of its own with the case's file; its trace
# in $out/stdout.txt, its run log under $out/state.
startProduct()
{
    folder=$(mktemp -d)
    cp "$app" "$folder/NelSystemUpdater"
    cp "$case/system.nlb" "$folder/system.nlb"
    (cd "$folder" && exec env XDG_STATE_HOME="$out/state" ./NelSystemUpdater >"$out/stdout.txt" 2>"$out/stderr.txt") &
    product=$!
}

# endProduct: a click on the one button must end the product with exit code 0: the
# button reads "exit".
endProduct()
{
    clickButton
    waitFor $exitWaitS processEnded "$product" || fail "still running ${exitWaitS}s after a click: the button is not \"exit\""
    kill "$product" 2>/dev/null
    wait "$product"
    local code=$?
    [ "$code" = 0 ] || fail "exit code $code"
    rm -rf "$folder"
}

# keepRunLog NAME: the product's log of its run, kept as NAME; empty when none.
keepRunLog()
{
    local log
    log=$(ls -t "$out"/state/NelSystemUpdater/logs/*.log 2>/dev/null | head -n 1)
    [ -n "$log" ] || { fail "the product kept no log of its run"; return; }
    mv "$log" "$out/$1"
}

# windowAfterCheck: the window is there and painted once the check is over.
windowAfterCheck()
{
    window=""
    waitFor $windowWaitS windowOf "$product" || { fail "no window"; return 1; }
    shot="$out/after-check.png"
    waitForColour $windowWaitS 8 16 96 16 '#000000' || fail "the window was not painted"
}

updateUnderWay() { grep -qE 'Now Updating\.\.\.\(([1-9][0-9])%\)' "$out/stdout.txt"; }
attachments() { grep -c 'attached: ' "$out/emulator.log"; }

# Unplugged in the middle of the first block: the update must end within its own
# limits with a clear failure ("Failed to update!" in red, "exit"), nothing may hang,
# and the run's log says what happened. Plugged in again, a new run installs the
# whole file: the device's memory equals it byte for byte.
runUnplugDuringUpdate()
{
    startDevice
    startProduct
    windowAfterCheck || return
    checkShowedInstalledVersion || { fail "the device check showed no version"; return; }
    clickButton
    waitFor $outcomeWaitS updateUnderWay || { fail "the update did not get under way"; return; }
    local unplugged ended unplugger
    unplugged=$(now)
    "$gadget" unplug 0 >>"$out/gadget.log" 2>&1 &
    unplugger=$!
    until traceHasOutcome || [ "$(secondsSince "$unplugged" | cut -d. -f1)" -ge $outcomeWaitS ]; do sleep 0.05; done
    ended=$(secondsSince "$unplugged")
    wait "$unplugger" || fail "the gadget did not unplug"
    traceHasOutcome || { fail "no outcome ${outcomeWaitS}s after the unplug"; return; }
    traceHas "textout: The update has been completed successfully!" && fail "success reported without the device"
    shot="$out/unplugged.png"
    waitForColour $paintWaitS 16 160 328 20 '#ff0000' || fail "the status line is not red after the unplug"
    endProduct
    echo "    $name: the update ended ${ended}s after the unplug, the product $(secondsSince "$unplugged")s after it"
    keepRunLog unplugged-run.log
    mv "$out/stdout.txt" "$out/unplugged-stdout.txt"
    grep -q 'Failed to update!' "$out/unplugged-run.log" 2>/dev/null || fail "the run's log does not say the update failed"

    "$gadget" plug 0 >>"$out/gadget.log" 2>&1 || fail "the gadget did not plug in again"
    waitFor $portWaitS test "$(attachments)" -ge 2 || { fail "the emulator did not attach again"; return; }
    startProduct
    windowAfterCheck || return
    clickButton
    waitFor $outcomeWaitS traceHasOutcome || fail "no outcome of the new run within ${outcomeWaitS}s"
    shot="$out/outcome.png"
    waitForColour $paintWaitS 16 160 328 20 '#0000ff' || fail "the new run's status line is not blue"
    endProduct
    keepRunLog run.log
    stopDevice
    [ ${#problems[@]} -eq 0 ] && checkExpectation success
}

# Unplugged while the start-up check waits for the version answer: the check ends
# within its 5 s with an E-code in red and only "exit"; the log says which.
runUnplugDuringCheck()
{
    startDevice
    startProduct
    # The file is analysed, then the device asked; its version answer is held back.
    waitFor $windowWaitS traceHas "PutTextMain1 (3:210): " || { fail "the product did not analyse its file"; return; }
    sleep 0.5
    local unplugged ended
    unplugged=$(now)
    "$gadget" unplug 0 >>"$out/gadget.log" 2>&1 || fail "the gadget did not unplug"
    windowAfterCheck || return
    ended=$(secondsSince "$unplugged")
    checkShowedInstalledVersion && fail "the check showed a version of a device that was unplugged"
    shot="$out/outcome.png"
    waitForColour $paintWaitS 16 160 328 20 '#ff0000' || fail "the status line is not red"
    endProduct
    keepRunLog run.log
    local verdict
    verdict=$(grep -o 'Communication Error (E0[0-9])' "$out/run.log" 2>/dev/null | head -n 1)
    [ -n "$verdict" ] || fail "the run's log names no E-code"
    echo "    $name: the window showed ${verdict:-no E-code} ${ended}s after the unplug"
    "$gadget" plug 0 >>"$out/gadget.log" 2>&1 || fail "the gadget did not plug in again"
    stopDevice
}

runUsbScenario()
{
    local name="$1" started=$SECONDS
    [ -f "$cases/$name/unplug" ] || { runScenario "$name"; return; }
    case="$cases/$name"
    out="$results/$name"
    problems=()
    mkdir -p "$out"
    if [ "$name" = unplug-during-update ]; then runUnplugDuringUpdate; else runUnplugDuringCheck; fi
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS: $name ($((SECONDS - started))s)"
        return 0
    fi
    kill "$product" "$device" 2>/dev/null
    echo "FAIL: $name ($((SECONDS - started))s)"
    printf '    %s\n' "${problems[@]}"
    tail -n 15 "$out/stdout.txt" "$out/unplugged-stdout.txt" 2>/dev/null | sed 's/^/    | /'
    return 1
}

# The Windows program's scenarios in a shell of their own (their functions have the
# Linux ones' names); their PASS and FAIL lines count here.
runWindowsScenarios()
{
    local log="$results/windows-scenarios.log"
    bash "$here/../windows-midi/windows-scenarios.sh" "$build" "$exe" - "$cases" "$@" 2>&1 | tee "$log"
    passed=$((passed + $(grep -c '^PASS: ' "$log")))
    failed=$((failed + $(grep -c '^FAIL: ' "$log")))
    # No line at all: the script itself failed.
    grep -q '^PASS: \|^FAIL: ' "$log" || failed=$((failed + 1))
}

mkdir -p "$results/probes"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for folder in "$cases"/*/; do names+=("$(basename "$folder")"); done
fi
passed=0
failed=0
if [ $# -eq 0 ]; then
    if runProbe probe-usb-round-trips probeUsbRoundTrips; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
fi
windowsNames=()
for name in "${names[@]}"; do
    case "$name" in
        windows-*) windowsNames+=("$name") ;;
        *)
            if runUsbScenario "$name"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
            [ -f "$results/$name/device.record" ] && "$here/record-times.sh" "$results/$name/device.record" | sed 's/^/    /'
            ;;
    esac
done
[ ${#windowsNames[@]} -eq 0 ] || runWindowsScenarios "${windowsNames[@]}"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
