#!/usr/bin/env bash
# nel-device-emulator where the system has no ALSA sequencer (as on this
# machine): its one message on standard error, exit code 3, nothing else.
set -u
emulator="$1"
# A machine with a sequencer would serve the device until stopped.
[ -e /dev/snd/seq ] && { echo "this machine has an ALSA sequencer"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$emulator" --protocol 1 >"$work/out" 2>"$work/err"
code=$?
failures=0
[ "$code" -eq 3 ] || { echo "FAIL: exit $code, expected 3"; failures=$((failures + 1)); }
expected="nel-device-emulator: this system offers no virtual MIDI ports"
[ "$(cat "$work/err")" = "$expected" ] ||
    { echo "FAIL: standard error is not the one message:"; cat "$work/err"; failures=$((failures + 1)); }
[ -s "$work/out" ] && { echo "FAIL: standard output is not empty:"; cat "$work/out"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "the emulator without a sequencer says so and exits with 3"
exit "$failures"
