#!/usr/bin/env bash
# The nlbtool binary: exit codes 0, 1 and 2, results on standard output,
# problems on standard error, nothing written when make fails.
set -u
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

expect()
{
    local want="$1" what="$2"
    shift 2
    "$tool" "$@" >out 2>err
    local got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $what: exit $got, expected $want"
        cat out err
        failures=$((failures + 1))
    fi
}

expect 0 "make a good file" make good.nlb --block name=DEV,pattern=1024
expect 0 "check a good file" check good.nlb
grep -q "accepted" out || { echo "FAIL: check result not on standard output"; failures=$((failures + 1)); }
[ -s err ] && { echo "FAIL: a good file printed to standard error"; failures=$((failures + 1)); }

expect 0 "make a broken file" make short.nlb --block dataSize=2048,pattern=1024
expect 1 "check a broken file" check short.nlb
grep -q "^short.nlb: block 1 at offset 0: Filesize Error(shorter than header parameter).$" err ||
    { echo "FAIL: the reader's message is not on standard error"; cat err; failures=$((failures + 1)); }

expect 2 "a missing file" check missing.nlb
[ "$(wc -l <err)" -eq 1 ] || { echo "FAIL: not a one-line error"; failures=$((failures + 1)); }
expect 2 "a bad option" info good.nlb --colour
expect 2 "make with a bad key" make bad.nlb --block nonsense=1
[ -e bad.nlb ] && { echo "FAIL: make wrote a file on failure"; failures=$((failures + 1)); }
expect 0 "help" --help
grep -q "Usage: nlbtool" out || { echo "FAIL: no usage text"; failures=$((failures + 1)); }

expect 0 "version" --version
grep -qE "^nlbtool [0-9]+\.[0-9]+\.[0-9]+$" out || { echo "FAIL: no version line"; cat out; failures=$((failures + 1)); }
mkdir folder
expect 2 "a folder as the output" make folder --block pattern=16
[ -d folder ] || { echo "FAIL: make replaced the folder"; failures=$((failures + 1)); }
[ "$(wc -l <err)" -eq 1 ] || { echo "FAIL: not a one-line error"; failures=$((failures + 1)); }
expect 2 "a name longer than its field" make long.nlb --block name=ABCDEFGHIJKLMNOPQ,pattern=16
[ -e long.nlb ] && { echo "FAIL: make wrote a file with a cut name"; failures=$((failures + 1)); }
grep -q "(see nlbtool --help)" err || { echo "FAIL: no hint"; cat err; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all nlbtool program checks passed"
exit "$failures"
