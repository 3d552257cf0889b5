# shellcheck shell=bash
# The scenarios' case folders (see tests/support/scenario-lib.sh for what each
# holds), for tests/alsa/prepare-cases.sh and tests/windows-midi/prepare-winmm-cases.sh.
# The caller sets $cases (where the folders go) and $makeFile (nel-alsa-case-file).

# addCase NAME EXPECT "BLOCKS BLOCK_SIZE VERSION" "TRACE LINE|..." DEVICE_OPTION...
# (a case may add marker files and a "sends" file afterwards: see scenarios.sh)
addCase()
{
    local name="$1" expect="$2" file="$3" trace="$4"
    shift 4
    mkdir -p "$cases/$name"
    # shellcheck disable=SC2086 # three words: blocks, block size, version
    "$makeFile" "$cases/$name/system.nlb" $file
    echo "$expect" >"$cases/$name/expect"
    tr '|' '\n' <<<"$trace" >"$cases/$name/trace"
    printf '%s\n' --system-file "$cases/$name/system.nlb" "$@" >"$cases/$name/emulator"
}
