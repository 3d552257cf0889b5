#!/usr/bin/env bash
# Started with no display at all, the program says so in one line on standard
# error and exits non-zero instead of crashing.
set -u
binary="$1"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY "$binary" >/dev/null 2>"$errors"
code=$?

fail() { echo "FAIL: $*"; cat "$errors"; exit 1; }
[ "$code" -ne 0 ] || fail "exit code 0 without a display"
[ "$code" -lt 128 ] || fail "killed by signal $((code - 128))"
[ "$(grep -c . "$errors")" -eq 1 ] || fail "expected one line on standard error"
grep -q 'no display' "$errors" || fail "the line does not say that there is no display"
echo "PASS: exit code $code, $(cat "$errors")"
