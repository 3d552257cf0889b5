#!/usr/bin/env bash
# windowOf PID finds the product's window of that process only: with the
# product's window open, a process without a window has none, though a
# search by title alone (or by process OR title) would hand over the product's.
#   window_of_test.sh PRODUCT_BINARY
set -u
source "$(dirname "$0")/../support/desktop.sh"
binary="$1"
work=$(mktemp -d)
cleanup()
{
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null
    [ -n "${other:-}" ] && kill "$other" 2>/dev/null
    stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

start_desktop "$work" || fail "the virtual display or its window manager did not start"
cp "$binary" "$work/NelSystemUpdater"
(cd "$work" && XDG_STATE_HOME="$work/state" exec ./NelSystemUpdater >"$work/out" 2>"$work/err") &
app=$!
sleep 600 &
other=$!

awaitWindowOf "$app" 300 || fail "no window of the product's process"
owner=$(xdotool getwindowpid "$window" 2>/dev/null)
[ "$owner" = "$app" ] || fail "the window found belongs to process $owner, not $app"

window=""
windowOf "$other" && fail "a process without a window was given window $window"
# The fault this guards against: the same search without --all.
[ -n "$(xdotool search --onlyvisible --pid "$other" --name '^NEL System Updater$' 2>/dev/null)" ] ||
    echo "note: this xdotool matches process AND title even without --all"
echo PASS
