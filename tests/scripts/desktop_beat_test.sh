#!/usr/bin/env bash
# A test's desktop keeps its window manager awake: the root window's beat
# property changes while the desktop runs, and the beat ends with the desktop,
# or by itself once its display has gone.
set -u
source "$(dirname "$0")/../support/desktop.sh"
work=$(mktemp -d)
cleanup()
{
    stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -s "$work/beat.log" ] && sed 's/^/beat.log: /' "$work/beat.log"; exit 1; }

beatValue() { xprop -root _NEL_DESKTOP_BEAT 2>/dev/null | awk '{print $NF}'; }
# awaitEnd PID: true once the process has ended, within 5 s.
awaitEnd() { for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

for ending in stop_desktop "display gone"; do
    start_desktop "$work" || fail "the virtual display or its window manager did not start"
    beat=$desktop_beat
    first=$(beatValue)
    sleep 1
    second=$(beatValue)
    [ -n "$first" ] && [ -n "$second" ] && [ "$first" != "$second" ] ||
        fail "the beat did not change the root window's property within a second: '$first', then '$second'"

    if [ "$ending" = stop_desktop ]; then
        stop_desktop
    else
        kill "$desktop_xvfb"
    fi
    awaitEnd "$beat" || fail "the beat still ran 5 s after its desktop ended ($ending)"
    stop_desktop
done
echo PASS
