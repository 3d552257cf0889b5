# shellcheck shell=bash
# The device's port name, for the harnesses: read from the product's own
# constant (the name every port of the device contains), so that the emulated
# devices, the USB gadget and the checks of the harnesses never name another.
#   devicePortName   what the device's virtual ports are named, and a USB gadget's product
#   usbPortName      snd-usb-audio's name of a USB device's first MIDI port

# Sourced once per shell: the names are read-only.
[ -n "${devicePortName:-}" ] && return 0

nelPortName()
{
    local names
    names=$(grep -rhoE '\bdevicePortName\b[^"]*"[^"]*"' "$(dirname "${BASH_SOURCE[0]}")/../../src" |
        sed -E 's/.*"([^"]*)"$/\1/' | sort -u)
    [ -n "$names" ] && [ "$(wc -l <<<"$names")" = 1 ] ||
        { echo "port-name.sh: no one devicePortName in src/ (found: ${names:-none})" >&2; return 1; }
    echo "$names"
}

devicePortName=$(nelPortName) || return 1
readonly devicePortName
readonly usbPortName="$devicePortName MIDI 1"
