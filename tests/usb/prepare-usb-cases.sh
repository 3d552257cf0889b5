#!/usr/bin/env bash
# Writes the USB MIDI scenarios into CASES_DIR, one folder each, in the form of
# tests/alsa/prepare-cases.sh (whose cases they start from):
#   prepare-usb-cases.sh BUILD_DIR CASES_DIR
# Every device is served on the USB gadget's end of the cable (--attach f_midi),
# so only the USB port carries the device's name. The Linux program's devices
# run as an instrument does, with timing clock and active sensing throughout.
set -euo pipefail
build="$1"
cases="$2"
here="$(cd "$(dirname "$0")" && pwd)"
readonly attach=(--attach f_midi)
readonly running=(--timing-clock 120 --active-sensing)

"$here/../alsa/prepare-cases.sh" "$build" "$cases/.from"

# copyCase FROM NAME: case FROM of prepare-cases.sh as NAME.
copyCase()
{
    rm -rf "${cases:?}/$2"
    cp -r "$cases/.from/$1" "$cases/$2"
    sed -i "s|^$cases/.from/$1/system.nlb\$|$cases/$2/system.nlb|" "$cases/$2/emulator"
}

# useCase FROM NAME DEVICE_OPTION...: case FROM as NAME, its device on the USB
# gadget with these options besides its own.
useCase()
{
    copyCase "$1" "$2"
    local name="$2"
    shift 2
    printf '%s\n' "${attach[@]}" "$@" >>"$cases/$name/emulator"
}

# sends: what the device's record must show it sent and the product heard.
runningCase()
{
    useCase "$@" "${running[@]}"
    printf '%s\n' F8 FE >"$cases/$2/sends"
}

runningCase protocol0-success protocol0-success
runningCase protocol1-deferred-1024 protocol1-deferred-1024
runningCase nelupdate-no-display nelupdate-no-display

# Unplugged while a 128 KB block is being sent (512 packets), then plugged in
# again for a new run (tests/usb/usb-scenarios.sh).
runningCase protocol0-success unplug-during-update
"$build/tests/alsa/nel-alsa-case-file" "$cases/unplug-during-update/system.nlb" 1 131072 1.10
touch "$cases/unplug-during-update/unplug"

# Unplugged while the start-up check waits for the version answer, which the
# device holds back for 4.5 s of the check's 5 s.
runningCase protocol0-success unplug-during-check --late-reply version --late-reply-ms 4500
touch "$cases/unplug-during-check/unplug"

# The device restarts after its update as a USB device does: once it has
# acknowledged the last packet, the gadget is unbound from its controller (the
# host's card and its ports go) and bound again once the device is back
# (tests/usb/usb-scenarios.sh, runGadgetRestartAttempt). The product waits,
# finds the device again by its port's name and asks it.
useCase restart-after-update gadget-restart-after-update
touch "$cases/gadget-restart-after-update/gadget-restart"

# A rack of two gadgets, each device attached to its own gadget's port
# (tests/usb/usb-scenarios.sh, runUsbRackAttempt).
copyCase rack usb-rack

# The Windows program under Wine, over the same USB port.
useCase protocol0-success windows-protocol0-success
useCase second-packet-refused windows-second-packet-refused

rm -rf "${cases:?}/.from"
