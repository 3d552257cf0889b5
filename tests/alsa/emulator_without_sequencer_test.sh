#!/usr/bin/env bash
# nel-device-emulator where the system has no ALSA sequencer (as on this
# machine): its one message on standard error, exit code 3, nothing else,
# whether it would make ports of its own or attach to existing ones.
set -u
emulator="$1"
# A machine with a sequencer would serve the device until stopped.
[ -e /dev/snd/seq ] && { echo "this machine has an ALSA sequencer"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# expectAlone MESSAGE ARGUMENTS...: exit code 3 and only that message on standard error.
expectAlone()
{
    local expected="$1" code
    shift
    "$emulator" "$@" >"$work/out" 2>"$work/err"
    code=$?
    [ "$code" -eq 3 ] || { echo "FAIL ($*): exit $code, expected 3"; failures=$((failures + 1)); }
    [ "$(cat "$work/err")" = "$expected" ] ||
        { echo "FAIL ($*): standard error is not the one message:"; cat "$work/err"; failures=$((failures + 1)); }
    [ -s "$work/out" ] &&
        { echo "FAIL ($*): standard output is not empty:"; cat "$work/out"; failures=$((failures + 1)); }
}

expectAlone "nel-device-emulator: this system offers no virtual MIDI ports" --protocol 1
expectAlone "nel-device-emulator: this system offers no MIDI ports to attach to" --attach f_midi
[ "$failures" -eq 0 ] && echo "the emulator without a sequencer says so and exits with 3"
exit "$failures"
