#!/usr/bin/env bash
# The VM harnesses' scenario library (tests/support/scenario-lib.sh), without a
# VM: trace lines matched in order, a scenario's one start and what its line says
# of the start-up check, owners' folders, and the widgets' places on the screen.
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

# runScenario: a plain case's attempt stands in for a harness's; its one start
# ends as told: "missed" (no identity answer to any of the three requests),
# "missed-late" (the same, after a second and third request), "broken" (another
# fault), "again" (an answer to the third request, taken late), "ok" or "probe"
# (no product ran).
defaultAttempt=standInAttempt
standInAttempt()
{
    starts=$((starts + 1))
    case "$outcome" in
        missed) printf '%s\n' "[File] f" "[Receive] TIMEOUT" >"$out/stdout.txt" ;;
        missed-late) printf '%s\n' "[File] f" "[Send] IDENTITY again, request 2 of 3" "[Send] IDENTITY again, request 3 of 3" \
            "[Receive] TIMEOUT" >"$out/stdout.txt" ;;
        broken) printf '%s\n' "[File] f" "PutTextMain1 (2:210): 1.02" >"$out/stdout.txt"; fail "no outcome" ;;
        again) printf '%s\n' "[File] f" "[Send] IDENTITY again, request 2 of 3" "[Send] IDENTITY again, request 3 of 3" \
            "[Receive] LATE answer to the identity request, taken" "PutTextMain1 (2:210): 1.02" >"$out/stdout.txt" ;;
        ok) printf '%s\n' "[File] f" "PutTextMain1 (2:210): 1.02" >"$out/stdout.txt" ;;
        probe) : ;;
    esac
}
# "outcome | verdict | the line's requests and late answers (none without a
# product's trace) | problems": every
# scenario starts once, whatever its start showed.
while IFS='|' read -r outcome verdict counts awaited; do
    starts=0
    rm -rf "$results"
    mkdir -p "$results"
    runScenario s >"$work/output"
    line=$(grep -E '^(PASS|FAIL):' "$work/output")
    [[ "$line" == "$verdict: s ("*"s${counts:+; start-up identity requests: $counts})" ]] ||
        check "start '$outcome': '$line', not $verdict with $counts"
    [ "$starts" = 1 ] || check "start '$outcome': started $starts times"
    [ "${problems[*]:-}" = "$awaited" ] || check "start '$outcome': problems '${problems[*]:-}', not '$awaited'"
    [ -z "$(cd "$results" && ls -d s.* 2>/dev/null)" ] || check "start '$outcome': an earlier start's results kept"
    # Written in the guest's memory while it runs, in the shared folder after.
    [ "$outcome" = probe ] || [ -f "$results/s/stdout.txt" ] || check "start '$outcome': no results in $results/s"
    [ ! -e "$scratchResults/s" ] || check "start '$outcome': its results left in $scratchResults"
done <<ROWS
ok|PASS|1, late answers taken: 0|
again|PASS|3, late answers taken: 1|
missed|FAIL|1, late answers taken: 0|$missedAnswerProblem
missed-late|FAIL|3, late answers taken: 0|$missedAnswerProblem
broken|FAIL|1, late answers taken: 0|no outcome
probe|PASS||
ROWS
# A harness that said the miss itself is not told twice.
outcome=missed
runAttempt s
fail "$missedAnswerProblem"
failOnMissedStartUp
[ ${#problems[@]} = 1 ] || check "the miss said ${#problems[@]} times"

# runAttempt: the kind of a case is its marker file's, a plain case the default;
# "marked folder files | the kind that ran".
tellKind() { ranKind="$1"; }
rackKind() { tellKind rack; }
runnerKind() { tellKind runner; }
plainKind() { tellKind plain; }
attemptKinds=([rack]=rackKind [runner]=runnerKind)
defaultAttempt=plainKind
while IFS='|' read -r markers awaited; do
    rm -rf "$cases/kind"
    mkdir -p "$cases/kind"
    for marker in $markers; do touch "$cases/kind/$marker"; done
    ranKind=""
    runAttempt kind
    [ "$ranKind" = "$awaited" ] || check "runAttempt with '$markers': ran '$ranKind', not '$awaited'"
done <<'ROWS'
rack|rack
runner|runner
expect trace|plain
|plain
ROWS
attemptKinds=()

# Owners' folders: every start runs one kept copy of the program (the same file,
# so that its translated code serves the next start), and the system file put
# beside it never reaches the kept copy, even where a folder already had one.
keptPrograms="$work/kept"
mkdir -p "$work/program" "$cases/owner"
echo program >"$work/program/tool"
echo old >"$work/program/system.nlb"
echo case >"$cases/owner/system.nlb"
case="$cases/owner"
first=$(ownerFolder "$work/program/tool" tool)
second=$(ownerFolder "$work/program/tool" tool)
[ "$first/tool" -ef "$second/tool" ] || check "two owners' folders hold two copies of the program"
[ "$(cat "$second/tool")" = program ] || check "the program's copy is not the program"
whole=$(ownerFolder "$work/program")
[ "$(stat -c %h "$whole/tool")" = 2 ] || check "a folder's files are not linked to its kept copy"
[ "$(cat "$keptPrograms"/*/system.nlb)" = old ] || check "the case's system file written into the kept folder"
[ "$(cat "$whole/system.nlb")" = case ] || check "the owner's folder lacks the case's system file"
rm -rf "$first" "$second" "$whole"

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
