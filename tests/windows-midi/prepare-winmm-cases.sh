#!/usr/bin/env bash
# Writes the Windows input's own scenarios into CASES_DIR, beside those of
# tests/alsa/prepare-cases.sh, in the same layout (system.nlb, emulator, expect,
# trace), each with a file "once": it runs once, a lost answer is a failure.
#   prepare-winmm-cases.sh BUILD_DIR CASES_DIR
# Optional files: "sends" (bytes the device must have sent and had heard, as in
# tests/alsa/scenarios.sh) and "exact-line" (a trace line that must appear whole,
# nothing more and nothing less).
set -euo pipefail
build="$1"
cases="$2"
makeFile="$build/tests/alsa/nel-alsa-case-file"

source "$(dirname "$0")/../support/case-folders.sh"

# addInputCase: addCase's case, marked as one of the Windows input's own, whose
# line also says which input ran it.
addInputCase()
{
    addCase "$@"
    touch "$cases/$1/input-check"
}

updated="PutTextMain1 (2:210): 1.02 (needs update)|Now Updating...(100%)"

# A running instrument: timing clock at 120 beats a minute and active sensing,
# from before the start-up check to after the last packet.
addInputCase winmm-clock-and-sensing success "2 4096 1.10" "$updated" \
    --installed-version 1.02 --protocol 0 --packet-size 256 --timing-clock 120 --active-sensing
echo F8 >"$cases/winmm-clock-and-sensing/sends"

# The same, and a timing clock inside every identity, version, start and packet
# answer of the update (both blocks' identity answers) and the start-up check's
# version answer. The start-up identity answer stays plain: with a clock inside
# it missed its 10 ms limit in the VM on either input (see README).
addInputCase winmm-realtime-inside-answers success "2 4096 1.10" "$updated" \
    --installed-version 1.02 --protocol 0 --packet-size 256 --timing-clock 120 --active-sensing \
    --realtime-in-reply identity:0 --realtime-in-reply identity:1 --realtime-in-reply version \
    --realtime-in-reply start --realtime-in-reply packet
echo F8 >"$cases/winmm-realtime-inside-answers/sends"

# A refusal whose own text makes the answer longer than one 256-byte input buffer:
# 300 characters, each run of ten numbered, so that a piece lost or repeated shows.
text=""
for ((i = 0; i < 30; i++)); do text+=$(printf 'part %03d. ' "$i"); done
# The window's text is cut at 255 characters: the status prefix and the text's first 228.
shown="Rx Status Error(Exp) : 0x40${text:0:228}"
addInputCase winmm-long-status-text failed "1 4096 1.10" "textout: Rx Status Error(Exp) : 0x40part 000." \
    --installed-version 1.02 --protocol 0 --packet-size 256 --fail-at packet --fail-packet 1 \
    --fail-status 64 --fail-text "$text"
echo "textout: $shown" >"$cases/winmm-long-status-text/exact-line"

# The device restarts after its update (one block: a failure's check compares
# the packets accepted with the first block): the emulator's virtual ports go
# for 3 s and come back at their addresses. Under Wine the program does not reach them
# again (its opens of the returned ports do not succeed through Wine's MIDI
# driver), so it must wait the whole 30 s and end unverified in red: never the
# success, which the device did not confirm.
addCase wine-restart-after-update failed "1 8192 1.10" \
    "Now Updating...(100%)|textout: Waiting for the device to restart...|[Verify] NO ANSWER within 30 s|textout: Sent, but the device has not answered since: restart it." \
    --installed-version 1.02 --protocol 0 --packet-size 256 --restarts-after-update 3000
touch "$cases/wine-restart-after-update/restarts"
