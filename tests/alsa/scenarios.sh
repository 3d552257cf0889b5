#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh): the product binary, unchanged,
# updates the emulated device through a real ALSA sequencer, as a user would do it.
#
#   scenarios.sh BUILD_DIR CASES_DIR [NAME...]
#
# CASES_DIR holds one folder per scenario, prepared on the host by scripts/test-vm
# (tests/alsa/prepare-cases.sh; tests/support/scenario-lib.sh lists its files and
# tests/support/linux-scenarios.sh its kinds). Before them, probes of the MIDI
# path alone (when no scenario is named).
# Every scenario leaves its trace, the device's record and memory and a screenshot in
# $ALSA_VM_RESULTS/NAME; the script prints one PASS or FAIL line per scenario and a
# closing count, and exits non-zero when one failed.
#
# Adding a scenario: a case of the window's whole update needs only an addCase line
# in prepare-cases.sh. A new way of running one (another device, another program)
# gets a marker file in its case folder and a function runKindAttempt that reports
# with fail, named for the marker in attemptKinds (tests/support/linux-scenarios.sh
# for both Linux harnesses, or here); the library gives the device (startDevice,
# stopDevice), the window (findWindow, clickButton, waitForColour) and the trace
# (traceHas, checkTrace).
set -u
build="$1"
cases="$2"
shift 2
results="${ALSA_VM_RESULTS:?runs inside the VM}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/linux-scenarios.sh"

# SysEx of the protocol's sizes between two JUCE programs on virtual ports: an
# identity request, a protocol 0 packet of 256 bytes, a 1024-byte packet, the
# largest preparation message; and the first exchange after the ports are reopened.
probeVirtualPorts()
{
    local log="$results/probes/virtual-ports.log"
    "$probe" device "$devicePortName" >"$log" 2>&1 &
    local device=$!
    hostRounds "$log" "$devicePortName" 9 200
    hostRounds "$log" "$devicePortName" 304 50
    hostRounds "$log" "$devicePortName" 1184 50
    hostRounds "$log" "$devicePortName" 1293 20
    hostRounds "$log" "$devicePortName" 9 30 reopen
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
}

# A kernel port (snd-virmidi's, as a USB MIDI device's) hands SysEx over in 256-byte
# pieces; the product's input must see each message whole.
probeKernelPort()
{
    local log="$results/probes/kernel-port.log" card device
    card=$(awk '/VirMIDI/ {print $1; exit}' /proc/asound/cards)
    [ -n "$card" ] || { echo "no snd-virmidi card" >"$log"; probeFailed=1; return; }
    : >"$log"
    startRawDevice rawdevice "$card" "$log"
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
    "$probe" device "$devicePortName" realtime >"$log" 2>&1 &
    local device=$!
    hostRounds "$log" "$devicePortName" 9 50 realtime
    hostRounds "$log" "$devicePortName" 1184 20 realtime
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null

    card=$(awk '/VirMIDI/ {print $1; exit}' /proc/asound/cards)
    [ -n "$card" ] || { echo "no snd-virmidi card" >>"$log"; probeFailed=1; return; }
    startRawDevice rawrealtime "$card" "$log"
    hostRounds "$log" "VirMIDI $card-0" 9 20 realtime
    hostRounds "$log" "VirMIDI $card-0" 1184 20 realtime
    hostRounds "$log" "VirMIDI $card-0" 1293 10 realtime
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
}

mapfile -t names < <(caseNames "$@")
if [ $# -eq 0 ]; then
    for probeName in virtual-ports kernel-port realtime-inside; do
        function=probe$(sed -E 's/(^|-)(.)/\U\2/g' <<<"$probeName")
        tally runProbe "probe-$probeName" "$function"
    done
fi
for name in "${names[@]}"; do
    tally runScenario "$name"
    # A device that restarts: how long the product waited for it, from its record.
    [ -f "$cases/$name/restarts" ] && [ -f "$results/$name/device.record" ] &&
        "$(dirname "${BASH_SOURCE[0]}")/../usb/record-times.sh" "$results/$name/device.record" |
        grep '^after the update' | sed 's/^/    /'
done
closingCount
