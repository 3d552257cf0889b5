#!/usr/bin/env bash
# Every test that runs a program writing a run log (ctest label run-log), run
# again with a fresh HOME and with XDG_STATE_HOME and LOCALAPPDATA unset: a
# test that leaves the log folder to the default would write into that HOME,
# as it would into a developer's own and push their real runs out of it.
#   fresh_home_test.sh CTEST BUILD_FOLDER NELUPDATE
set -u
ctest="$1"
build="$2"
nelupdate="$3"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (logs stay out of HOME): $*"; exit 1; }

# logs_in HOME: the run logs of any of the project's programs under HOME.
logs_in() { find "$1" -path '*NelSystemUpdater*' -name '*.log' 2>/dev/null; }

# The check can see a log: nelupdate with the default folder writes one there.
mkdir -p "$work/control" "$work/home"
env -u XDG_STATE_HOME -u LOCALAPPDATA HOME="$work/control" "$nelupdate" check --port "no such port" \
    >/dev/null 2>&1
[ -n "$(logs_in "$work/control")" ] || fail "nelupdate wrote no log into a fresh HOME: the check sees nothing"

count=$("$ctest" --test-dir "$build" -L run-log -N | grep -c 'Test *#')
[ "$count" -gt 0 ] || fail "no test has the label run-log"
env -u XDG_STATE_HOME -u LOCALAPPDATA HOME="$work/home" \
    "$ctest" --test-dir "$build" -L run-log -j 1 --timeout 120 --output-on-failure >"$work/ctest.out" 2>&1 || {
    tail -n 40 "$work/ctest.out"
    fail "the tests with the label run-log failed under a fresh HOME"
}

written=$(logs_in "$work/home")
[ -z "$written" ] || fail "logs written into HOME: $written"
echo "PASS: $count tests wrote no log into HOME"
