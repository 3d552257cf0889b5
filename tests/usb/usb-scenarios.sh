#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh with the USB modules, see
# scripts/test-vm): the product, unchanged, against a real USB MIDI device.
# The kernel's gadget MIDI function on a dummy host controller is the device's
# cable and snd-usb-audio its driver (tests/usb/usb-gadget.sh); nel-device-emulator
# answers on the gadget's end (--attach f_midi), so the product finds the device by
# the USB port's name ($usbPortName of tests/support/port-name.sh), as an owner's
# computer does.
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
results="${ALSA_VM_RESULTS:?runs inside the VM}"

# The USB device first, then the display and the Linux product's kinds of case
# (the library's device is started with the case's options, --attach f_midi
# among them).
"$gadget" make 1 >"$results/gadget.log" 2>&1 ||
    { cat "$results/gadget.log"; echo "FAIL: the USB gadget"; exit 1; }
source "$here/../support/linux-scenarios.sh"
attemptKinds["rack"]=runUsbRackAttempt
attemptKinds["gadget-restart"]=runGadgetRestartAttempt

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
    : >"$log"
    startRawDevice rawdevice "$card" "$log"
    echo "    over USB:"
    probeRounds "$log" "$usbPortName"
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

# unplugAtLine PATTERN: copies standard input to $out/stdout.txt line by line as it
# comes, and unplugs the gadget at the first line that holds PATTERN. mawk, told
# to, takes each line as it comes; a shell loop falls seconds behind the trace.
unplugAtLine()
{
    local awk=(awk)
    command -v mawk >/dev/null && awk=(mawk -W interactive)
    # The controller is let go of at once, by the shell awk has at hand: a script's
    # start under emulation takes seconds.
    "${awk[@]}" -v pattern="$1" -v trace="$out/stdout.txt" -v at="$out/unplugged-at" \
        -v unplug="date +%T.%3N' unplugging nel0' >>$out/gadget.log; echo >/sys/kernel/config/usb_gadget/nel0/UDC" '
        { print >trace; fflush(trace) }
        !done && index($0, pattern) { done = 1; system(unplug "; date +%s.%N >" at) }'
}

# The host side's port has gone.
hostPortGone() { ! grep -q "\"$usbPortName\"" /proc/asound/seq/clients; }

# startProduct [PATTERN]: the product in a folder of its own with the case's file;
# its trace in $out/stdout.txt, its run log kept in the VM's own memory (written
# there quickly: the results folder's writes cross to the host one by one). With
# a PATTERN the gadget is unplugged the moment the trace shows a line holding it,
# and $out/unplugged-at says when.
startProduct()
{
    folder=$(ownerFolder "$app" NelSystemUpdater)
    state=$(mktemp -d)
    if [ $# -eq 0 ]; then
        (cd "$folder" && exec env XDG_STATE_HOME="$state" ./NelSystemUpdater >"$out/stdout.txt" 2>"$out/stderr.txt") &
    else
        (cd "$folder" && exec env XDG_STATE_HOME="$state" ./NelSystemUpdater \
            > >(unplugAtLine "$1") 2>"$out/stderr.txt") &
    fi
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
    log=$(ls -t "$state"/NelSystemUpdater/logs/*.log 2>/dev/null | head -n 1)
    [ -n "$log" ] || { fail "the product kept no log of its run"; return; }
    mv "$log" "$out/$1"
}

# shownWindowOf PID: as windowOf, once the window is mapped. The window is made
# before the check and shown after it; a long check leaves time to find it
# unmapped, where it has not yet its place on the screen.
shownWindowOf()
{
    window=$(xdotool search --onlyvisible --pid "$1" --name '^NEL System Updater$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || return 1
    local geometry
    geometry=$(xwininfo -id "$window" 2>/dev/null) || return 1
    winX=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    winY=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
}

# windowAfterCheck: the window is there and painted once the check is over.
windowAfterCheck()
{
    window=""
    waitFor $windowWaitS shownWindowOf "$product" || { fail "no window"; return 1; }
    # Just shown, the window may not yet sit in its frame.
    sleep 1
    shownWindowOf "$product" || { fail "the window went"; return 1; }
    shot="$out/after-check.png"
    waitForColour $windowWaitS targetDeviceCaption '#000000' || fail "the window was not painted"
}

# unplugTime: when the gadget was unplugged, from its log (HH:MM:SS.mmm).
unplugTime() { awk '/ unplugging / {print $1; exit}' "$out/gadget.log"; }

# logSecondsAfter TIME LOG: seconds from TIME (HH:MM:SS.mmm) to the log's last
# time-stamped line.
logSecondsAfter()
{
    awk -v from="$1" '
        function seconds(t,    p) { split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
        /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]+ / { last = $1 }
        END { printf "%.2f", seconds(last) - seconds(from) }' "$2"
}
attachments() { grep -c 'attached: ' "$out/emulator.log"; }
attachedAgain() { [ "$(attachments)" -ge 2 ]; }

# Unplugged in the middle of the file's one block (were it the second of two, the
# device would hold the first's new version and the next check would call it
# installed): the update must end within its own
# limits with a clear failure ("Failed to update!" in red, "exit"), nothing may hang,
# and the run's log says what happened. Plugged in again, a new run installs the
# whole file: the device's memory equals it byte for byte.
runUnplugDuringUpdate()
{
    startDevice
    startProduct "Now Updating...(10%)"
    windowAfterCheck || return
    checkShowedInstalledVersion || { fail "the device check showed no version"; return; }
    clickButton
    waitFor $outcomeWaitS traceHasOutcome || { fail "no outcome within ${outcomeWaitS}s"; return; }
    [ -s "$out/unplugged-at" ] || { fail "the update ended before it was unplugged"; return; }
    traceHas "textout: The update has been completed successfully!" && fail "success reported without the device"
    shot="$out/unplugged.png"
    waitForColour $paintWaitS statusLabel '#ff0000' || fail "the status line is not red after the unplug"
    endProduct
    waitFor $portWaitS hostPortGone || fail "the gadget did not unplug"
    keepRunLog unplugged-run.log
    mv "$out/stdout.txt" "$out/unplugged-stdout.txt"
    grep -q 'Failed to update!' "$out/unplugged-run.log" 2>/dev/null || fail "the run's log does not say the update failed"
    echo "    $name: the update's last line $(logSecondsAfter "$(unplugTime)" "$out/unplugged-run.log")s" \
        "after the unplug; the product, clicked on \"exit\", had ended $(secondsSince "$(cat "$out/unplugged-at")")s after it"

    "$gadget" plug 0 >>"$out/gadget.log" 2>&1 || fail "the gadget did not plug in again"
    waitFor $portWaitS attachedAgain || { fail "the emulator did not attach again"; return; }
    prioritiseDevice "$device"
    startProduct
    windowAfterCheck || return
    clickButton
    waitFor $outcomeWaitS traceHasOutcome || fail "no outcome of the new run within ${outcomeWaitS}s"
    shot="$out/outcome.png"
    waitForColour $paintWaitS statusLabel '#0000ff' || fail "the new run's status line is not blue"
    endProduct
    keepRunLog run.log
    stopDevice
    [ ${#problems[@]} -eq 0 ] && checkExpectation success
}

# Unplugged during the start-up check, with its ports open: the check ends within
# its limits with an E-code in red and only "exit"; the log says which.
runUnplugDuringCheck()
{
    startDevice
    # The ports are open once the file's name is traced; the device is asked once
    # the file is analysed, and holds its version answer back for 4.5 s of the
    # check's 5: the unplug comes before the identity answer or the version's.
    startProduct "[File] "
    windowAfterCheck || return
    [ -s "$out/unplugged-at" ] || { fail "the product never asked the device"; return; }
    local ended
    ended=$(secondsSince "$(cat "$out/unplugged-at")")
    checkShowedInstalledVersion && fail "the check showed a version of a device that was unplugged"
    shot="$out/outcome.png"
    # Where the window sits now: it was placed again once the check was over.
    windowGeometry
    waitForColour $paintWaitS statusLabel '#ff0000' || fail "the status line is not red"
    endProduct
    keepRunLog run.log
    local verdict
    verdict=$(grep -o 'Communication Error (E0[0-9])' "$out/run.log" 2>/dev/null | head -n 1)
    [ -n "$verdict" ] || fail "the run's log names no E-code"
    echo "    $name: the check ended $(logSecondsAfter "$(unplugTime)" "$out/run.log")s after the unplug" \
        "with ${verdict:-no E-code}; the window showed it ${ended}s after the unplug"
    waitFor $portWaitS hostPortGone || fail "the gadget did not unplug"
    "$gadget" plug 0 >>"$out/gadget.log" 2>&1 || fail "the gadget did not plug in again"
    stopDevice
}

# restartGadgetWithDevice: unbinds the gadget from its controller as soon as the
# emulator says its device restarts (it has acknowledged the update's last
# packet), and binds it again once the device is back: the host's card and its
# ports go and come back, as a real device's restart makes them.
restartGadgetWithDevice()
{
    waitFor "$outcomeWaitS" grep -qs '^restarting: ' "$out/emulator.log" || return
    "$gadget" unplug 0 >>"$out/gadget.log" 2>&1
    waitFor "$outcomeWaitS" grep -qs '^restarted: ' "$out/emulator.log" || return
    "$gadget" plug 0 >>"$out/gadget.log" 2>&1
}

# The window's whole update over a USB device that restarts after it: success
# in blue only once the device, back on its new card, answers again.
runGadgetRestartAttempt()
{
    restartGadgetWithDevice &
    local restarter=$!
    runWindowAttempt
    wait "$restarter"
    grep -q ' unplugging nel0' "$out/gadget.log" 2>/dev/null || fail "the gadget was never unbound"
    grep -q ' the host-side port is there' "$out/gadget.log" 2>/dev/null || fail "the gadget was not bound again"
    traceHas "textout: Waiting for the device to restart..." || fail "the product did not wait for the device"
}

# The gadget side's sequencer ports ("f_midi", one per plugged gadget), as port
# identifiers in the order of their clients: the order the gadgets were plugged.
gadgetPorts() { awk '/^Client/ && /"f_midi"/ {print $2 "-0"}' /proc/asound/seq/clients; }

# A rack on USB: a second gadget beside the first, each served by an emulator
# attached to its own gadget's port, both host-side ports named alike. nelupdate
# ports --json lists two keys, --device the second alone, and install --all
# updates both byte for byte (tests/support/rack.sh, whose settings are this
# function's own). The second gadget is unplugged again afterwards, so the
# scenarios after this one see one device.
runUsbRackAttempt()
{
    local rackSize=2 rackChosen=2 rackPortName="$usbPortName" rackAttachTo=()
    "$gadget" add 1 >>"$out/gadget.log" 2>&1 || { fail "the second gadget did not plug in"; return; }
    mapfile -t rackAttachTo < <(gadgetPorts)
    if [ ${#rackAttachTo[@]} = 2 ]; then
        mkdir -p "$out/one-device" "$out/all"
        rackOneDevice "$out/one-device"
        [ ${#problems[@]} -eq 0 ] && rackAll "$out/all"
        [ ${#problems[@]} -eq 0 ] && rackTiming
    else
        fail "gadget ports: ${rackAttachTo[*]:-none}, not two"
    fi
    "$gadget" unplug 1 >>"$out/gadget.log" 2>&1 || fail "the second gadget did not unplug"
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

mapfile -t names < <(caseNames "$@")
if [ $# -eq 0 ]; then
    tally runProbe probe-usb-round-trips probeUsbRoundTrips
fi
windowsNames=()
for name in "${names[@]}"; do
    case "$name" in
        windows-*) windowsNames+=("$name") ;;
        *)
            tally runUsbScenario "$name"
            [ -f "$results/$name/device.record" ] && "$here/record-times.sh" "$results/$name/device.record" | sed 's/^/    /'
            ;;
    esac
done
[ ${#windowsNames[@]} -eq 0 ] || runWindowsScenarios "${windowsNames[@]}"
closingCount
