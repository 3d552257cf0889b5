#!/usr/bin/env bash
# Writes the real-MIDI scenarios into CASES_DIR, one folder each (see scenarios.sh):
#   prepare-cases.sh BUILD_DIR CASES_DIR
set -euo pipefail
build="$1"
cases="$2"
makeFile="$build/tests/alsa/nel-alsa-case-file"

# addCase NAME EXPECT "BLOCKS BLOCK_SIZE VERSION" "TRACE LINE|..." DEVICE_OPTION...
source "$(dirname "$0")/../support/case-folders.sh"

addCase protocol0-success success "2 4096 1.10" \
    "PutTextMain1 (2:210): 1.02 (needs update)|Now Updating...(100%)" \
    --installed-version 1.02 --protocol 0 --packet-size 256

# Each data packet is 1024 bytes packed to 1171, with frame, number and checksum 1184
# bytes on the wire: larger than the 256-byte pieces of kernel ports.
addCase protocol1-deferred-1024 success "2 8192 1.10" \
    "Now Updating...(Transmitting 50%)|Now Updating...(Writing 100%)" \
    --installed-version 1.02 --protocol 1 --packet-size 1024 --deferred-writing

addCase already-installed installed "1 4096 1.10" \
    "PutTextMain1 (2:210): 1.10" \
    --installed-version 1.10 --protocol 0 --packet-size 256

addCase second-packet-refused failed "1 4096 1.10" \
    "textout: Rx Status Error : Hardware Error" \
    --installed-version 1.02 --protocol 0 --packet-size 256 --fail-at packet --fail-packet 1

# A running instrument: timing clock at 120 beats a minute (every 20.8 ms) and
# active sensing every 300 ms, from before the start-up check to after the last
# packet; the update must pass them by and install every byte.
addCase clock-and-sensing success "2 4096 1.10" \
    "PutTextMain1 (2:210): 1.02 (needs update)|Now Updating...(100%)" \
    --installed-version 1.02 --protocol 0 --packet-size 256 --timing-clock 120 --active-sensing
printf '%s\n' F8 FE >"$cases/clock-and-sensing/sends"

# Two copies of the product on one device (scenarios.sh, runTwoCopiesAttempt): the
# second sends nothing and says so; the first then updates the device.
addCase two-copies success "2 4096 1.10" \
    "PutTextMain1 (2:210): 1.02 (needs update)|Now Updating...(100%)" \
    --installed-version 1.02 --protocol 0 --packet-size 256
touch "$cases/two-copies/two-copies"

# nelupdate, the updater without a window, with no display at all: the same
# device as protocol0-success, the file beside nelupdate (see runNelUpdateAttempt).
addCase nelupdate-no-display success "2 4096 1.10" \
    "PutTextMain1 (2:210): 1.02 (needs update)|Now Updating...(100%)" \
    --installed-version 1.02 --protocol 0 --packet-size 256
echo nelupdate >"$cases/nelupdate-no-display/runner"

# The device restarts after its update: the emulator's virtual ports go for 3 s
# once it has acknowledged the last packet, and are made anew. The window waits
# for it, asks it again on its new ports, and only then says success in blue.
addCase restart-after-update success "2 4096 1.10" \
    "Now Updating...(100%)|textout: Waiting for the device to restart...|[Verify] ASKING |[Verify] MAIN1: the device runs 1.10|[Verify] MAIN2: the device runs 1.10" \
    --installed-version 1.02 --protocol 0 --packet-size 256 --restarts-after-update 3000
touch "$cases/restart-after-update/restarts"

# A device that acknowledges every packet and keeps its old version: the window
# asks it again and says so in red ("Failed to update! MAIN1 still runs 1.02.").
addCase keeps-old-version failed "1 4096 1.10" \
    "Now Updating...(100%)|[Verify] MAIN1: the device runs 1.02|textout: Failed to update! MAIN1 still runs 1.02." \
    --installed-version 1.02 --protocol 0 --packet-size 256 --keeps-old-version

# A test rack (scenarios.sh, rack-scenario.sh): four of protocol0-success's device
# at once, each named as the others, found by nelupdate by its key.
addCase rack success "2 4096 1.10" "" \
    --installed-version 1.02 --protocol 0 --packet-size 256
touch "$cases/rack/rack"
