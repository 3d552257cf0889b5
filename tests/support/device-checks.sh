# What a real-MIDI scenario checks of the emulated device and of the final
# screenshot (sourced by scenario-lib.sh, which sets $case, $out, $winX, $winY
# and defines fail and traceHas).
# shellcheck shell=bash

# regionPixels FILE X Y W H COLOUR: how many pixels of about the colour that part of
# the window shows in the screenshot.
regionPixels()
{
    convert "$1" -crop "$4x$5+$(($2 + winX))+$(($3 + winY))" +repage -alpha off -fuzz 10% \
        -fill white +opaque "$6" -fill black -opaque "$6" -colorspace gray \
        -format '%[fx:int((1-mean)*w*h+0.5)]' info: 2>/dev/null || echo 0
}

# Pixels of about the colour in the status line.
statusPixels()
{
    # shellcheck disable=SC2046 # four words: x, y, width, height
    regionPixels "$1" $(layoutBounds statusLabel) "$2"
}

expectedStatusColour()
{
    case "$1" in
        success) echo '#0000ff' ;;
        failed) echo '#ff0000' ;;
        *) echo '#000000' ;;
    esac
}

# The block data of a system file, block by block, each 256-byte header dropped:
# writes block-N.bin and block-N.offset for every block into the folder given.
splitBlocks()
{
    local file="$1" dir="$2" offset=0 size index=0 total
    total=$(stat -c %s "$file")
    while [ "$offset" -lt "$total" ]; do
        size=$(od -An -t u4 -j $((offset + 60)) -N 4 "$file" | tr -d ' ')
        tail -c +$((offset + 257)) "$file" | head -c "$size" >"$dir/block-$index.bin"
        od -An -t u4 -j $((offset + 56)) -N 4 "$file" | tr -d ' ' >"$dir/block-$index.offset"
        offset=$((offset + 256 + size))
        index=$((index + 1))
    done
}

# The device's software area holds every block's data at the block's offset,
# byte for byte.
checkMemory()
{
    local blocks="$out/blocks" part offset memory="$out/device.memory.bin"
    [ -f "$memory" ] || { fail "the emulator wrote no memory"; return; }
    mkdir -p "$blocks"
    splitBlocks "$case/system.nlb" "$blocks"
    for part in "$blocks"/block-*.bin; do
        offset=$(cat "${part%.bin}.offset")
        tail -c +$((offset + 1)) "$memory" | head -c "$(stat -c %s "$part")" | cmp -s - "$part" ||
            fail "the device's memory at $offset differs from $(basename "$part" .bin) of the file"
    done
}

# After a refused packet the device holds the packets it accepted, byte for byte,
# and nothing after them (its erased value, 0xFF).
checkAcceptedPackets()
{
    local blocks="$out/blocks" memory="$out/device.memory.bin" packetSize accepted kept
    [ -f "$memory" ] || { fail "the emulator wrote no memory"; return; }
    mkdir -p "$blocks"
    splitBlocks "$case/system.nlb" "$blocks"
    packetSize=$(awk 'previous == "--packet-size" {print; exit} {previous = $0}' "$case/emulator")
    accepted=$(grep -c '^received .* data code=0x06 .* status=0 ' "$out/device.record")
    kept=$((accepted * packetSize))
    [ "$accepted" -gt 0 ] || fail "the device accepted no packet"
    head -c "$kept" "$blocks/block-0.bin" >"$blocks/accepted.bin"
    head -c "$kept" "$memory" | cmp -s - "$blocks/accepted.bin" ||
        fail "the device's memory differs from the $accepted packet(s) it accepted"
    [ "$(tail -c +$((kept + 1)) "$memory" | tr -d '\377' | wc -c)" = 0 ] ||
        fail "the device's memory holds data after the packets it accepted"
}

# checkOutcome EXPECT SCREENSHOT: what the device holds and the status line shows
# for the awaited outcome (success, installed or failed); needs traceHas.
checkOutcome()
{
    local shot="$2"
    case "$1" in
        success)
            traceHas "textout: The update has been completed successfully!" || fail "no success line"
            checkMemory
            [ "$(statusPixels "$shot" '#0000ff')" -gt 0 ] || fail "the status line is not blue"
            ;;
        installed)
            traceHas "needs update" && fail "the check found an update needed"
            grep -q 'code=0x04' "$out/device.record" && fail "a block was started"
            [ "$(statusPixels "$shot" '#ff0000')" = 0 ] || fail "the status line is red"
            [ "$(statusPixels "$shot" '#000000')" -gt 0 ] || fail "the status line shows no black text"
            ;;
        failed)
            traceHas "textout: The update has been completed successfully!" && fail "reported success"
            checkAcceptedPackets
            [ "$(statusPixels "$shot" '#ff0000')" -gt 0 ] || fail "the status line is not red"
            ;;
    esac
}
