#!/usr/bin/env bash
# The command lines of nel-device-emulator and the demo, as a user types them:
# --help, --version (the project's version), --opt=value, and a one-line error
# with a hint and exit code 2.
#   tool_command_lines_test.sh VERSION EMULATOR DEMO
set -u
version="$1"
emulator="$2"
demo="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run WANT_EXIT PROGRAM ARGS...: the exit code, with output and errors in $work.
run()
{
    local want="$1"
    shift
    "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" -eq "$want" ] || { fail "$(basename "$1") ${*:2}: exit $got, expected $want"; cat "$work/out" "$work/err"; }
}

for program in "$emulator" "$demo"; do
    name=$(basename "$program")
    run 0 "$program" --help
    for option in --help --version --installed-version --protocol --fail-at --timing-clock --active-sensing \
        --realtime-in-reply --late-reply --reply-twice; do
        grep -q -- "$option" "$work/out" || fail "$name --help does not list $option"
    done
    run 0 "$program" --version
    [ "$(cat "$work/out")" = "$name $version" ] || fail "$name --version: $(cat "$work/out")"

    for arguments in "--protocol 2" "--protocol=2" "--bogus" "--fail-at" "--late-reply nowhere"; do
        # shellcheck disable=SC2086 # the words of one command line
        run 2 "$program" $arguments
        [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name $arguments: not one line: $(cat "$work/err")"
        grep -q "^$name: .*(see $name --help)$" "$work/err" || fail "$name $arguments: no hint: $(cat "$work/err")"
        [ -s "$work/out" ] && fail "$name $arguments: wrote to standard output"
    done
done

# A value joined with = is read: the emulator goes on to look for the system's
# ports (there are none here), the demo judges the block size it was given.
if [ ! -e /dev/snd/seq ]; then
    run 3 "$emulator" --protocol=1 --timing-clock=120 --late-reply=packet:2
fi
run 2 "$demo" --block-size=1000
grep -q "multiple of the packet size" "$work/err" || fail "the demo did not read --block-size=1000"

[ "$failures" -eq 0 ] && echo "the tools' command lines behave"
exit "$failures"
