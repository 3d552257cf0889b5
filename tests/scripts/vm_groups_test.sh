#!/usr/bin/env bash
# The VM's group runner (tests/support/vm-groups.sh), without a VM, on stand-in
# groups: each runs whatever the one before did (failed, left a process behind,
# ran out of its time), each has its own results folder, what a group left in its
# session is ended before the next starts, and the exit code tells a failure.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/results"
# leaves: a process of the first group's session that outlives the group.
cat >"$work/plan" <<PLAN
$(printf '%q ' failing 60 bash -c "sleep 300 & echo \$! >$work/left.pid; echo PASS: a; echo FAIL: b; exit 3")
$(printf '%q ' passing 60 bash -c 'ls -A "$ALSA_VM_RESULTS" >/dev/null && touch "$ALSA_VM_RESULTS/kept" && echo PASS: c')
$(printf '%q ' hanging 2 sleep 300)
$(printf '%q ' last 60 true)
PLAN
ALSA_VM_RESULTS="$work/results" env -u WINEPREFIX bash "$root/tests/support/vm-groups.sh" "$work/plan" >"$work/output" 2>&1
code=$?

[ "$code" != 0 ] || check "exit code 0 although groups failed"
# "group | its exit code": every group ran, in the plan's order.
while IFS='|' read -r group awaited; do
    got=$(awk -v g="$group" '$1 == g {print $2}' "$work/results/groups.txt")
    [ "$got" = "$awaited" ] || check "group $group: exit code '$got', not '$awaited'"
    grep -q "^vm-groups: group $group: exit code $awaited, " "$work/output" || check "no closing line of group $group"
done <<'ROWS'
failing|3
passing|0
hanging|124
last|0
ROWS
[ "$(awk '{print $1}' "$work/results/groups.txt" | tr '\n' ' ')" = "failing passing hanging last " ] ||
    check "groups out of order: $(tr '\n' ' ' <"$work/results/groups.txt")"
grep -q '^FAIL: b$' "$work/output" || check "a group's own lines are not in the output"
[ -f "$work/results/passing/kept" ] || check "a group's results are not in its own folder"
pid=$(cat "$work/left.pid" 2>/dev/null)
if [ -z "$pid" ]; then
    check "the first group did not start its process"
elif kill -0 "$pid" 2>/dev/null; then
    check "the process the first group left still runs"
    kill "$pid"
fi
grep -q "ran out of its 2s" "$work/output" || check "a group out of its time is not said"

# Where the groups run alone and ended clean, the runner says nothing more and exits 0.
printf '%q ' only 60 true >"$work/plan"
echo >>"$work/plan"
rm -rf "$work/results" && mkdir -p "$work/results"
ALSA_VM_RESULTS="$work/results" env -u WINEPREFIX bash "$root/tests/support/vm-groups.sh" "$work/plan" >"$work/output" 2>&1 ||
    check "exit code non-zero after a group that passed"
[ "$(grep -vc '^vm-groups: group only' "$work/output")" = 0 ] || check "lines beside the group's: $(cat "$work/output")"

[ "$failures" = 0 ] && echo "PASS"
[ "$failures" = 0 ]
