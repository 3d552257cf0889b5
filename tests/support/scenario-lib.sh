# shellcheck shell=bash
# The scenario library of the VM harnesses (tests/alsa/scenarios.sh and
# tests/usb/usb-scenarios.sh for the Linux product, through linux-scenarios.sh;
# tests/windows-midi/windows-scenarios.sh for the Windows one): what every
# scenario does alike, so that a harness holds only what its platform does
# differently.
#
# A harness sets $results (the shared results folder) and $cases, calls
# waitsFor with its programs' platform, and says how each kind of case runs:
# runAttempt NAME (defined here, once) calls beginAttempt NAME, then the
# function that attemptKinds names for the first marker file the case folder
# holds, or $defaultAttempt; each reports what went wrong with fail.
# runScenario NAME then runs it once and prints its PASS or FAIL line. A
# scenario is never started again: a start-up identity answer missed by all
# three of the check's requests fails it, and the line says so.
#
# A scenario's case folder ($case, made by tests/alsa/prepare-cases.sh):
#   system.nlb  emulator (nel-device-emulator's options, one a line)
#   expect      success | installed | failed
#   trace       lines the product's trace must hold, in this order
# Its results ($out): stdout.txt (the trace), the device's record and memory,
# screenshots.

nelSupport="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$nelSupport/desktop.sh"
source "$nelSupport/window-layout.sh"
source "$nelSupport/device-checks.sh"
source "$nelSupport/port-name.sh"

readonly successLine="textout: The update has been completed successfully!"

# waitsFor linux|wine: the harness's limits for its programs. The VM runs code 5
# to 30 times slower than the host, and Wine starts slowly there (20 to 45 s from
# start to window): these limits wait for the programs, never shorten the
# product's own time limits.
waitsFor()
{
    readonly portWaitS=20 paintWaitS=30
    case "$1" in
        linux) readonly windowWaitS=60 outcomeWaitS=90 exitWaitS=30 ;;
        wine) readonly windowWaitS=120 checkWaitS=60 outcomeWaitS=120 exitWaitS=60 probeWaitS=300 ;;
        *) echo "waitsFor: linux or wine, not '$1'" >&2; return 1 ;;
    esac
}

# waitFor SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
waitFor()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

fail() { problems+=("$*"); }
processEnded() { ! kill -0 "$1" 2>/dev/null; }
traceHas() { grep -qsF -- "$1" "$out/stdout.txt"; }
traceHasOutcome()
{
    traceHas "$successLine" || traceHas "Failed" || traceHas "Error" || traceHas "Timeout..." ||
        traceHas "Time out." || traceHas "textout: Sent, but the device has not answered since"
}

# The device check read the device's version: the window shows it.
checkShowedInstalledVersion() { traceHas "PutTextMain1 (2:210): "; }
# The device check is over: it read the device's version, or it ran out of time.
checkEnded() { checkShowedInstalledVersion || traceHas "[Receive] TIMEOUT"; }
# The device check timed out on its identity request: no installed version was shown.
missedStartUpIdentity() { traceHas "[Receive] TIMEOUT" && ! checkShowedInstalledVersion; }

# startVirtualDesktop: the display and window manager every scenario shares.
startVirtualDesktop()
{
    mkdir -p "$results/desktop"
    start_desktop "$results/desktop" || { echo "the virtual display or its window manager did not start" >&2; exit 1; }
}

#------------------------------------------------------------------------------
# One attempt

# Where a scenario writes while it runs: the guest's own memory. The results
# folder is shared with the host, and each write to it is served by the
# emulator's main loop, which can hold every virtual processor back for tens of
# milliseconds: the device's answers and the product's 10 ms waits with them.
scratchResults="${TMPDIR:-/tmp}/nel-scenario-results"

# beginAttempt NAME: sets $case and $out (emptied) and clears the problems.
beginAttempt()
{
    case="$cases/$1"
    out="$scratchResults/$1"
    problems=()
    rm -rf "$out" "${results:?}/$1"
    mkdir -p "$out"
}

# keepResults: a scenario's results, once it has run, into the shared folder.
keepResults()
{
    [[ "$out" == "$scratchResults"/* ]] || return 0
    cp -a "$out" "$results/" && rm -rf "$out"
    out="$results/${out##*/}"
}

# prioritiseDevice PID: every thread of an emulated device at round-robin
# real-time priority in the guest. Under software emulation a device that shares
# a vCPU with the product, Wine or the window manager may answer tens of
# milliseconds late, which a device with its own processor never does; at this
# priority it gets the processor as soon as a request arrives. JUCE gives each
# of its threads its own policy at start, so the threads are set once they run
# (again after an attach, whose input thread is new). Outside the VM, where chrt
# may not be allowed, it does nothing.
prioritiseDevice()
{
    command -v chrt >/dev/null || return 0
    # What each thread got, beside the scenario's results.
    chrt -a -r -p 10 "$1" >/dev/null 2>&1 && chrt -a -p "$1" >>"$out/device-priority.txt" 2>&1
    return 0
}

# startDevice: nel-device-emulator ($emulator) with the case's options, its record
# in $out/device; sets $device and waits for its ports (of its own, or the one
# it is told to --attach to, a USB gadget's end).
startDevice()
{
    local options
    mapfile -t options <"$case/emulator"
    "$emulator" "${options[@]}" --record "$out/device" >"$out/emulator.log" 2>&1 &
    device=$!
    if ! waitFor "$portWaitS" grep -q '^ready: ports' "$out/emulator.log"; then
        if printf '%s\n' "${options[@]}" | grep -qx -- --attach; then
            fail "the emulator did not attach to its port"
        else
            fail "the emulator's ports did not appear"
        fi
    fi
    prioritiseDevice "$device"
}

# stopDevice: ends the emulator, which then writes its record and memory.
stopDevice()
{
    kill -TERM "$device" 2>/dev/null
    wait "$device"
    [ -f "$out/device.record" ] || fail "the emulator wrote no record"
}

# Every start runs the same copy of a program, kept in the guest's memory and linked
# into each owner's folder: software emulation translates a program's code as it
# first runs and keeps the translation for those same pages, so a fresh copy for each
# start had all its code translated again while the start-up check waited, and held
# every virtual processor back (a device's answer 18 ms late).
keptPrograms="${TMPDIR:-/tmp}/nel-scenario-programs"

# ownerCopy SOURCE TARGET: TARGET made a link to the kept copy of SOURCE (a file, or
# a folder whose files are linked one by one).
ownerCopy()
{
    local kept
    # Named by the source's path, size and time, so that a program built again is
    # kept again.
    kept="$keptPrograms/$(stat -c '%n %s %Y' "$1" | md5sum | cut -c1-16)"
    if [ ! -e "$kept" ]; then
        mkdir -p "$keptPrograms" && cp -a "$1" "$kept.tmp" && mv "$kept.tmp" "$kept" || return 1
    fi
    if [ -d "$kept" ]; then
        mkdir -p "$2" && cp -al "$kept/." "$2/"
    else
        ln -f "$kept" "$2"
    fi
}

# ownerFolder PROGRAM NAME: a new folder holding PROGRAM as NAME and the case's
# system file beside it, as an owner keeps them; prints its path.
# ownerFolder FOLDER: the same with every file of FOLDER (an unpacked zip).
ownerFolder()
{
    local folder
    folder=$(mktemp -d)
    if [ -d "$1" ]; then ownerCopy "$1" "$folder"; else ownerCopy "$1" "$folder/$2"; fi
    # Never written through a link into the kept copy.
    cp --remove-destination "$case/system.nlb" "$folder/system.nlb"
    echo "$folder"
}

#------------------------------------------------------------------------------
# The window

# windowGeometry: the place of $window on the screen, in winX and winY.
windowGeometry()
{
    local geometry
    geometry=$(xwininfo -id "$window")
    winX=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    winY=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
}

# findWindow: the product's visible window, whichever process shows it (under
# Wine the process is not the one started), in $window with its geometry.
findWindow()
{
    window=$(xdotool search --onlyvisible --name '^NEL System Updater$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && windowGeometry
}

# findWindowOf PID: the window of that process only, with its geometry.
findWindowOf() { windowOf "$1" && windowGeometry; }

# Clicks the window's one button.
clickButton()
{
    local x y
    read -r x y <<<"$(layoutCentre updateButton)"
    xdotool mousemove --window "$window" "$x" "$y" click 1
}

# waitForColour SECONDS WIDGET COLOUR: screenshots into $shot until the widget's
# part of the window shows pixels of the colour.
waitForColour()
{
    local deadline=$((SECONDS + $1)) bounds
    bounds=$(layoutBounds "$2") || return 1
    while :; do
        # The window may be placed again after it was found (its frame comes
        # once it is shown), so where it sits is read again at every look.
        if [ -n "${window:-}" ] && xwininfo -id "$window" >/dev/null 2>&1; then
            windowGeometry
        fi
        import -window root "$shot" 2>/dev/null
        # shellcheck disable=SC2086 # four words: x, y, width, height
        [ "$(regionPixels "$shot" $bounds "$3")" -gt 0 ] && return 0
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.5
    done
}

#------------------------------------------------------------------------------
# The trace

# linesInOrder TRACE EXPECTED: prints the first line of EXPECTED that TRACE does not
# hold after the lines before it (each a part of a trace line); prints nothing when
# TRACE holds them all in that order. Other lines between them do not matter.
linesInOrder()
{
    awk 'FILENAME == ARGV[1] { if ($0 != "") wanted[count++] = $0; next }
         next_ < count && index($0, wanted[next_]) > 0 { next_++ }
         END { if (next_ < count) print wanted[next_] }' "$2" "$1"
}

# checkTrace EXPECT: the case's trace lines are in the trace in their order; after a
# success, the success line comes after all of them.
checkTrace()
{
    local wanted="$out/expected-trace.txt" missing
    cp "$case/trace" "$wanted" 2>/dev/null || : >"$wanted"
    [ "$1" = success ] && echo "$successLine" >>"$wanted"
    missing=$(linesInOrder "$out/stdout.txt" "$wanted")
    [ -z "$missing" ] || fail "no trace line, in order: $missing"
}

#------------------------------------------------------------------------------
# The runs

# startUpRequests: how many identity requests the start-up checks of this
# scenario needed at most (1, 2 or 3), from every trace in $out.
startUpRequests()
{
    local most
    most=$(grep -rhoa 'IDENTITY again, request [23] of 3' "$out" 2>/dev/null | awk '{print $4}' | sort -n | tail -n 1)
    echo "${most:-1}"
}

# lateAnswersTaken: how many late answers to an earlier identity request the
# checks took, from every trace in $out.
lateAnswersTaken() { grep -rhoa 'LATE answer to the identity request, taken' "$out" 2>/dev/null | grep -c .; }

# report NAME STARTED: the scenario's PASS or FAIL line with its time and the
# identity requests its start-up check needed ($scenarioNote, when set, is added),
# and on failure its problems and the trace's end.
report()
{
    local name="$1" verdict=PASS
    keepResults
    [ ${#problems[@]} -eq 0 ] || verdict=FAIL
    local checks=""
    # A product's trace names the file it checked: that run had a start-up check.
    grep -rqsaF '[File] ' "$out" &&
        checks="; start-up identity requests: $(startUpRequests), late answers taken: $(lateAnswersTaken)"
    echo "$verdict: $name ($((SECONDS - $2))s$checks${scenarioNote:+; $scenarioNote})"
    [ "$verdict" = PASS ] && return 0
    printf '    %s\n' "${problems[@]}"
    [ -f "$out/stdout.txt" ] && tail -n 15 "$out/stdout.txt" | sed 's/^/    | /'
    return 1
}

# The failure said when a start-up check got no identity answer to any of its
# three requests.
readonly missedAnswerProblem="the start-up check got no identity answer to any of its three requests"

# failOnMissedStartUp: a start that missed the start-up answer fails with that
# problem, once; the scenario is not started again.
failOnMissedStartUp()
{
    missedStartUpIdentity || return 0
    [[ " ${problems[*]:-} " == *"$missedAnswerProblem"* ]] || fail "$missedAnswerProblem"
}

# The kinds of case: a marker file in the case folder, and the function that runs
# a case holding it (one start, after beginAttempt); a harness adds its own.
# A case without a marker runs $defaultAttempt.
declare -gA attemptKinds=()
defaultAttempt=""

# runAttempt NAME: the one start of a scenario, by its kind.
runAttempt()
{
    beginAttempt "$1"
    local marker
    for marker in "${!attemptKinds[@]}"; do
        [ -f "$case/$marker" ] && { "${attemptKinds[$marker]}"; return; }
    done
    "${defaultAttempt:?the harness names the attempt of a plain case}"
}

# runScenario NAME: runAttempt NAME, once, and its PASS or FAIL line.
runScenario()
{
    local name="$1" started=$SECONDS
    scenarioNote=""
    runAttempt "$name"
    failOnMissedStartUp
    report "$name" "$started"
}

# caseNames NAME...: the names given, or every case folder's.
caseNames()
{
    local folder
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; return; fi
    for folder in "$cases"/*/; do basename "$folder"; done
}

# tally COMMAND...: runs COMMAND (a scenario or a probe, which prints its PASS or
# FAIL line) and counts it in $passed or $failed.
passed=0
failed=0
tally()
{
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# closingCount: the harness's last line; true when nothing failed and something ran.
closingCount()
{
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
}
