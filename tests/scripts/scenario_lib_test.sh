#!/usr/bin/env bash
# The VM harnesses' scenario library (tests/support/scenario-lib.sh), without a
# VM: trace lines matched in order, the retry of a start whose device check got
# its start-up answer late, and the widgets' places on the screen.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { echo "FAIL: $*"; failures=$((failures + 1)); }
results="$work/results"
cases="$work/cases"
source "$root/tests/support/scenario-lib.sh"

# checkTrace: "EXPECT | case's trace lines | product's trace | the problem awaited".
mkdir -p "$cases/trace"
while IFS='|' read -r expect wanted trace awaited; do
    beginAttempt trace
    tr ';' '\n' <<<"$wanted" >"$case/trace"
    tr ';' '\n' <<<"$trace" >"$out/stdout.txt"
    checkTrace "$expect"
    [ "${problems[*]:-}" = "$awaited" ] || check "checkTrace $expect '$wanted' in '$trace': '${problems[*]:-}', not '$awaited'"
done <<ROWS
installed|a;b|x a y;b z|
installed|a;b|b;a|no trace line, in order: b
installed|a;a|a|no trace line, in order: a
installed|a;c|a;b|no trace line, in order: c
success|a|a;$successLine|
success|a|$successLine;a|no trace line, in order: $successLine
failed|a|a;$successLine|
installed||anything|
ROWS

# runScenario: runAttempt stands in for a harness's; each of its starts takes the
# next outcome of $outcomes: "missed" (the check's identity answer came late),
# "broken" (another fault) or "ok".
runAttempt()
{
    beginAttempt "$1"
    local outcome="${outcomes[$((starts++))]}"
    case "$outcome" in
        missed) echo "[Receive] TIMEOUT" >"$out/stdout.txt"; fail "the device check got no identity answer in time" ;;
        broken) echo "PutTextMain1 (2:210): 1.02" >"$out/stdout.txt"; fail "no outcome" ;;
        ok) echo "PutTextMain1 (2:210): 1.02" >"$out/stdout.txt" ;;
    esac
}
# "MAX_ATTEMPTS | outcomes | verdict | starts made | missed-N folders kept"
while IFS='|' read -r maxAttempts outcomeList verdict made kept; do
    read -ra outcomes <<<"$outcomeList"
    starts=0
    rm -rf "$results"
    mkdir -p "$results"
    line=$(runScenario s | grep -E '^(PASS|FAIL):')
    [[ "$line" == "$verdict: s (attempts: $made,"* ]] ||
        check "max $maxAttempts, starts '$outcomeList': '$line', not $verdict after $made"
    folders=$(cd "$results" && ls -d s.missed-* 2>/dev/null | tr '\n' ' ')
    [ "$folders" = "$kept" ] || check "max $maxAttempts, starts '$outcomeList': kept '$folders', not '$kept'"
done <<'ROWS'
4|ok|PASS|1|
4|missed missed ok|PASS|3|s.missed-1 s.missed-2 
4|missed missed missed missed|FAIL|4|s.missed-1 s.missed-2 s.missed-3 
2|missed missed|FAIL|2|s.missed-1 
4|broken ok|FAIL|1|
4|missed broken ok|FAIL|2|s.missed-1 
ROWS

# The widgets' places, from the file the window's layout is made of.
while IFS='|' read -r call awaited; do
    # shellcheck disable=SC2086 # the call's words
    got=$($call 2>/dev/null)
    [ "$got" = "$awaited" ] || check "$call: '$got', not '$awaited'"
done <<'ROWS'
layoutBounds updateButton|272 192 80 32
layoutCentre updateButton|312 208
layoutCrop statusLabel|328x20+16+160
layoutCrop updateButton 4|72x24+276+196
layoutBounds noSuchWidget|
ROWS
layoutBounds noSuchWidget 2>/dev/null && check "an unknown widget has bounds"

[ "$failures" = 0 ] && echo "PASS"
[ "$failures" = 0 ]
