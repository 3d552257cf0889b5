#!/usr/bin/env bash
# USB MIDI devices made of the kernel's gadget MIDI function, inside the VM of
# tests/alsa/run-in-alsa-vm.sh (modules "dummy_hcd num=N;libcomposite;usb_f_midi;
# snd-usb-audio", configfs mounted). Each gadget has one MIDI function with one
# input and one output port and is plugged into its own dummy_udc.I: the host side
# then sees a USB device bound to snd-usb-audio, sequencer port $usbPortName
# (tests/support/port-name.sh); the gadget side gets a card "f_midi" whose
# sequencer port "f_midi" is the device's end of the cable.
#
#   usb-gadget.sh make [N]     makes N gadgets (default 1), nel0 .. nel<N-1>, and plugs them in
#   usb-gadget.sh add I       makes gadget nelI (a rack's next device) and plugs it in
#   usb-gadget.sh unplug [I]   unbinds gadget I (default 0) from its controller
#   usb-gadget.sh plug [I]     binds it again
#   usb-gadget.sh remove       unplugs and removes every gadget
# plug and unplug return once the host side's sequencer port has come or gone
# (at most $usbGadgetWaitS seconds, default 30), each step's time on standard
# output; non-zero when it did not.
set -u

readonly gadgets=/sys/kernel/config/usb_gadget
readonly waitS="${usbGadgetWaitS:-30}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/port-name.sh" || exit 1
readonly productName="$devicePortName"

die() { echo "usb-gadget: $*" >&2; exit 1; }

# The host side's ports of that product, one a line, from the sequencer's own list.
hostPorts() { grep -c "Port .*: \"$productName MIDI" /proc/asound/seq/clients 2>/dev/null; }

# waitForHostPorts COUNT: until that many host-side ports are listed.
waitForHostPorts()
{
    local deadline=$((SECONDS + waitS))
    until [ "$(hostPorts)" = "$1" ]; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

makeGadget()
{
    local index="$1" dir="$gadgets/nel$1"
    mkdir -p "$dir" || die "cannot make $dir (is configfs mounted, libcomposite loaded?)"
    # Test identifiers, one product id per gadget.
    echo 0xfff0 >"$dir/idVendor"
    printf '0x%04x\n' $((0x4e40 + index)) >"$dir/idProduct"
    echo 0x0100 >"$dir/bcdDevice"
    echo 0x0200 >"$dir/bcdUSB"
    mkdir -p "$dir/strings/0x409"
    echo "NEL Test Devices" >"$dir/strings/0x409/manufacturer"
    echo "$productName" >"$dir/strings/0x409/product"
    printf 'NEL-TEST-%04d\n' "$index" >"$dir/strings/0x409/serialnumber"
    mkdir -p "$dir/functions/midi.usb0" || die "no MIDI function (is usb_f_midi loaded?)"
    echo 1 >"$dir/functions/midi.usb0/in_ports"
    echo 1 >"$dir/functions/midi.usb0/out_ports"
    mkdir -p "$dir/configs/c.1/strings/0x409"
    echo "MIDI" >"$dir/configs/c.1/strings/0x409/configuration"
    echo 100 >"$dir/configs/c.1/MaxPower"
    ln -s "$dir/functions/midi.usb0" "$dir/configs/c.1/"
}

plug()
{
    local before
    before=$(hostPorts)
    [ -e "/sys/class/udc/dummy_udc.$1" ] || die "no dummy_udc.$1 (dummy_hcd num= too small?)"
    echo "$(date +%T.%3N) plugging nel$1 in"
    echo "dummy_udc.$1" >"$gadgets/nel$1/UDC" || die "cannot bind nel$1"
    waitForHostPorts $((before + 1)) || die "no host-side port ${waitS}s after plugging nel$1 in"
    echo "$(date +%T.%3N) the host-side port is there"
}

unplug()
{
    local before
    before=$(hostPorts)
    echo "$(date +%T.%3N) unplugging nel$1"
    echo "" >"$gadgets/nel$1/UDC" || die "cannot unbind nel$1"
    echo "$(date +%T.%3N) unplugged nel$1"
    waitForHostPorts $((before - 1)) || die "the host-side port still there ${waitS}s after unplugging nel$1"
    echo "$(date +%T.%3N) the host-side port has gone"
}

removeAll()
{
    local dir
    for dir in "$gadgets"/nel*; do
        [ -d "$dir" ] || continue
        [ -n "$(cat "$dir/UDC")" ] && echo "" >"$dir/UDC"
        rm -f "$dir"/configs/c.1/midi.usb0
        rmdir "$dir"/configs/c.1/strings/0x409 "$dir"/configs/c.1 "$dir"/functions/midi.usb0 \
            "$dir"/strings/0x409 "$dir"
    done
}

case "${1:-}" in
    make)
        count="${2:-1}"
        for ((i = 0; i < count; i++)); do makeGadget "$i"; done
        for ((i = 0; i < count; i++)); do plug "$i"; done
        ;;
    add) makeGadget "${2:?which gadget}" && plug "$2" ;;
    plug) plug "${2:-0}" ;;
    unplug) unplug "${2:-0}" ;;
    remove) removeAll ;;
    *) sed -n '2,/^set -u/p' "$0" >&2; exit 2 ;;
esac
