#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh): the Windows program, unchanged,
# under Wine, whose MIDI driver (winealsa) puts WinMM on the VM's real ALSA sequencer.
#
#   windows-scenarios.sh BUILD_DIR EXE PROBE_EXE CASES_DIR [NAME...]
#
# BUILD_DIR is the Linux build (nel-device-emulator, nel-alsa-probe); EXE is
# NelSystemUpdater.exe; PROBE_EXE the WinMM SysEx probe, or - for none; CASES_DIR the scenarios that
# tests/alsa/prepare-cases.sh wrote (system.nlb, emulator, expect, trace). WINEPREFIX
# names a prefix prepared on the host; the VM's overlay keeps it unchanged there.
# NEL_ZIP_FOLDER names the unpacked owners' zip, for the cases run by its
# nelupdate.exe (those with a runner file).
# First the probe, then every scenario (or the named ones); each leaves its trace,
# the device's record and memory, the kernel's log and screenshots in
# $ALSA_VM_RESULTS/NAME. Prints one PASS or FAIL line each and exits non-zero when
# one failed.
#
# Adding a scenario: any case of prepare-cases.sh runs here when scripts/test-vm
# names it for this group (its default list holds the window's whole updates). A
# new way of running one gets a marker file in its case folder and a function
# runKindAttempt here that starts programs with startWine and reports with fail,
# named for the marker in attemptKinds; tests/support/scenario-lib.sh gives the
# device, the window and the trace.
set -u
build="$1"
exe="$2"
probeExe="$3"
cases="$4"
shift 4
results="${ALSA_VM_RESULTS:?runs inside the VM}"
: "${WINEPREFIX:?names the prepared Wine prefix}"
source "$(dirname "$0")/../support/scenario-lib.sh"
source "$(dirname "$0")/winmm-scenarios.sh"
# The rack's devices and nelupdate's runs (here: two devices, nelupdate.exe).
source "$(dirname "$0")/../support/rack.sh"
emulator="$build/emulator/cli/nel-device-emulator"
answeringDevice="$build/tests/alsa/nel-alsa-probe"

waitsFor wine
attemptKinds["rack"]=runZipRackAttempt
attemptKinds["runner"]=runZipNelUpdateAttempt
defaultAttempt=runWineWindowAttempt

# The thread that Wine's MIDI driver runs (its name as the kernel keeps it, 15
# characters). Wine 8.0 leaves it running when a process exits, and it faults in
# the process's last moments; a run that ends so has done all its work.
readonly midiThreadName=winealsa_midi_n

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The kernel names the thread a fatal signal ends ("NAME/TID: potentially
# unexpected fatal signal 11."): that tells the driver's fault from any other.
echo 1 >/proc/sys/kernel/print-fatal-signals

startVirtualDesktop
# One Wine server for every start: later starts take seconds, not half a minute.
wineserver -p
# Wine's desktop process (explorer.exe) ends with the last program that has a
# window, and every later start then starts it again beside the program: in the VM
# that stalled the device check's 10 ms identity exchange in most starts. Windows'
# own shell always runs; a minimised notepad keeps Wine's running.
wine start /min notepad.exe >"$results/notepad.log" 2>&1

# startWine FOLDER STDOUT STDERR PROGRAM ARGS...: starts a Windows program in FOLDER
# and sets wineProcess to its process. A GUI program's standard output under Wine is
# the Unix one it was started with, so the redirection catches the trace. The exit
# code is kept for endWine; the shell's own words on a fault stay out of the output.
startWine()
{
    local folder="$1" stdout="$2" stderr="$3"
    shift 3
    rm -f "$out/wine.pid" "$out/wine.code"
    (
        cd "$folder" || exit
        wine "$@" >"$stdout" 2>"$stderr" &
        echo $! >"$out/wine.pid"
        wait $!
        echo $? >"$out/wine.code"
    ) 2>/dev/null &
    wineLauncher=$!
    waitFor 10 test -s "$out/wine.pid"
    wineProcess=$(cat "$out/wine.pid")
}

# endWine: ends the program if it still runs; sets wineCode to its exit code.
endWine()
{
    kill "$wineProcess" 2>/dev/null
    wait "$wineLauncher"
    wineCode=$(cat "$out/wine.code" 2>/dev/null || echo "unknown")
}

# Every thread of a running process, "TID NAME", added to FILE.
recordThreads()
{
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(cat "$task/comm" 2>/dev/null)"
    done >>"$2" 2>/dev/null
    sort -u -o "$2" "$2"
}

# recordMaps PID FILE: the process's memory map, copied to FILE when it is
# whole: a process being torn down lists only part of it, Wine's own code
# gone first, and that copy would leave a fault inside that code unnamed.
recordMaps()
{
    local maps
    maps=$(cat "/proc/$1/maps" 2>/dev/null) || return 0
    grep -q '/x86_64-unix/ntdll\.so$' <<<"$maps" && printf '%s\n' "$maps" >"$2"
    return 0
}

# descendants PID: the processes started by PID and by those, one a line.
descendants()
{
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}

# The fatal signals in a kernel log, one line each: "NAME TID SIGNAL RIP". The
# kernel writes "potentially unexpected fatal signal N.", then the thread's
# "PID: TID Comm: NAME" and its registers.
fatalSignals()
{
    awk 'match($0, /potentially unexpected fatal signal [0-9]+/) {
             signal = substr($0, RSTART + 36, RLENGTH - 36); pending = 1; next }
         pending && match($0, /PID: [0-9]+ Comm: [^ ]+/) {
             split(substr($0, RSTART, RLENGTH), w, " "); tid = w[2]; name = w[4]; next }
         pending && match($0, /RIP: [0-9a-f]+:0x[0-9a-f]+/) {
             rip = substr($0, RSTART, RLENGTH); sub(/.*:0x/, "", rip)
             print name, tid, signal, rip; pending = 0 }' "$1"
}

# moduleAt MAPS ADDRESS: the file mapped at a hexadecimal address in a process's
# /proc/PID/maps.
moduleAt()
{
    awk -v at="$2" 'function value(h,   i, v) { v = 0; for (i = 1; i <= length(h); i++)
                                                    v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
                                                return v }
        { split($1, range, "-"); if (value(range[1]) <= value(at) && value(at) < value(range[2])) {
              print ($6 == "" ? "anonymous memory" : $6); exit } }' "$1"
}

# exitAccepted CODE: a Wine process's exit code is accepted when it is 0, or 139
# when the kernel logged no fatal signal before the exit was asked for (where the
# scenario kept that log) and otherwise only SIGSEGVs that ended the thread of
# this process that Wine's MIDI driver ran; the reasons go to $out/exit.txt.
exitAccepted()
{
    local code="$1" faults tid name signal rip
    [ "$code" = 0 ] && return 0
    dmesg >"$out/kernel.log" 2>/dev/null
    faults=$(fatalSignals "$out/kernel.log")
    {
        echo "exit code $code"
        echo "fatal signals logged by the kernel (thread, id, signal, address):"
        echo "${faults:-none}"
    } >"$out/exit.txt"
    [ "$code" = 139 ] && [ -n "$faults" ] || { echo "not the MIDI driver's fault at exit" >>"$out/exit.txt"; return 1; }
    if [ -f "$out/kernel-before-exit.log" ] && [ -n "$(fatalSignals "$out/kernel-before-exit.log")" ]; then
        echo "a fatal signal came before the exit was asked for" >>"$out/exit.txt"
        return 1
    fi
    local module
    while read -r name tid signal rip; do
        # The kernel's log names the thread. It was this process's when the
        # samples saw it (one taken as the thread was being made has no name
        # yet), or when it faulted inside Wine's own code as this process had
        # it mapped: the driver's thread of the last port opened may live
        # between two samples.
        module=$(moduleAt "$out/maps.txt" "$rip")
        if [ "$signal" != 11 ] || [ "$name" != "$midiThreadName" ] ||
            { ! grep -qE "^$tid( |\$)" "$out/threads.txt" && [[ "$module" != */wine/* ]]; }; then
            echo "not the MIDI driver's thread of this process: $name/$tid" >>"$out/exit.txt"
            return 1
        fi
        echo "at 0x$rip: $module" >>"$out/exit.txt"
    done <<<"$faults"
    echo "accepted: SIGSEGV in $midiThreadName of this process, after the exit" >>"$out/exit.txt"
    echo "    exit code 139: $midiThreadName faulted at exit ($(grep '^at 0x' "$out/exit.txt" | head -n 1))"
}

#==============================================================================
# The probe: SysEx of every size the protocol uses through WinMM, both ways,
# against an answering device on JUCE's virtual ports.
runWinMmProbe()
{
    out="$results/probe"
    problems=()
    mkdir -p "$out"
    local started=$SECONDS
    "$answeringDevice" device "$devicePortName" >"$out/device.log" 2>&1 &
    local device=$!
    waitFor $portWaitS grep -q 'ready' "$out/device.log" || fail "the answering device's ports did not appear"

    dmesg -C
    startWine "$out" "$out/table.txt" "$out/stderr.txt" "$probeExe" "$devicePortName"
    local probe=$wineProcess deadline=$((SECONDS + probeWaitS))
    # Its threads, sampled while it runs, to name the one a fault ends.
    while ! processEnded "$probe"; do
        recordThreads "$probe" "$out/threads.txt"
        recordMaps "$probe" "$out/maps.txt"
        # The kernel's log up to the table's verdict: no fault while messages moved.
        dmesg >"$out/kernel-now.log"
        grep -q '^PASS\|^FAIL' "$out/table.txt" || mv "$out/kernel-now.log" "$out/kernel-before-exit.log"
        [ $SECONDS -ge $deadline ] && { fail "still running after ${probeWaitS}s"; kill "$probe"; }
        sleep 0.5
    done
    endWine
    local code=$wineCode
    rm -f "$out/kernel-now.log"
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null

    grep -q '^PASS: ' "$out/table.txt" || fail "not every message crossed byte-exact"
    exitAccepted "$code" || fail "exit code $code ($(tail -n 1 "$out/exit.txt"))"
    grep '^|' "$out/table.txt" | sed 's/^/    /'
    scenarioNote=""
    report probe-winmm "$started"
}

#==============================================================================
# The scenarios: the product against nel-device-emulator.

# Wine 8.0's DXGI WaitForVBlank is a stub, so JUCE paints the window once and then
# never again: minimised and restored, it is painted afresh with its real state.
repaintWindow()
{
    xdotool windowminimize --sync "$window" 2>/dev/null || xdotool windowminimize "$window"
    sleep 1
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowmap "$window"
    windowGeometry
}

# The window's whole update under Wine: the device check, a click on "update"
# unless the device is up to date, the outcome in the repainted status line, a
# click on "exit" and Wine's exit code.
runWineWindowAttempt()
{
    local expect folder
    expect=$(cat "$case/expect")

    startDevice
    folder=$(ownerFolder "$exe" NelSystemUpdater.exe)
    dmesg -C
    startWine "$folder" "$out/stdout.txt" "$out/stderr.txt" ./NelSystemUpdater.exe
    local product=$wineProcess

    window=""
    shot="$out/outcome.png"
    local launched=$SECONDS
    if ! waitFor $windowWaitS findWindow; then
        fail "no window within ${windowWaitS}s"
    elif scenarioNote="${scenarioNote:-start to window} $((SECONDS - launched))s" && ! waitFor $checkWaitS checkEnded; then
        fail "the device check did not finish within ${checkWaitS}s"
    elif missedStartUpIdentity; then
        fail "$missedAnswerProblem"
    else
        if [ "$expect" != installed ]; then
            # The trace line comes as the window takes the check's outcome.
            sleep 1
            clickButton
            waitFor $outcomeWaitS traceHasOutcome || fail "no outcome within ${outcomeWaitS}s"
        fi
        import -window root "$out/before-restore.png" 2>/dev/null
        repaintWindow
        waitForColour $paintWaitS statusLabel "$(expectedStatusColour "$expect")" ||
            fail "the status line is not $(expectedStatusColour "$expect")"
    fi
    # A failed start is ended at once: its exit tells nothing more.
    if [ -n "$window" ] && [ ${#problems[@]} -eq 0 ]; then
        recordThreads "$product" "$out/threads.txt"
        recordMaps "$product" "$out/maps.txt"
        dmesg >"$out/kernel-before-exit.log"
        clickButton
        waitFor $exitWaitS processEnded "$product" || fail "still running ${exitWaitS}s after the click on exit"
    fi
    endWine
    local code=$wineCode

    stopDevice
    rm -rf "$folder"

    if [ ${#problems[@]} -eq 0 ]; then
        checkOutcome "$expect" "$out/outcome.png"
        checkTrace "$expect"
        exitAccepted "$code" || fail "exit code $code ($(tail -n 1 "$out/exit.txt"))"
    fi
}

# nelupdate.exe as a factory line runs it: from the unpacked zip (the folder
# $NEL_ZIP_FOLDER), with the system file beside it, `install --yes --json`.
# It must end with exit code 0 (or Wine's MIDI driver's fault after its
# result, as the window's runs accept), the device holding the file, and JSON
# lines that say so.
runZipNelUpdateAttempt()
{
    : "${NEL_ZIP_FOLDER:?names the unpacked zip}"
    startDevice

    local folder
    folder=$(ownerFolder "$NEL_ZIP_FOLDER")
    dmesg -C
    startWine "$folder" "$out/nelupdate.json" "$out/stdout.txt" ./nelupdate.exe install --yes --json
    # Wine's start, then the whole update: the window's two limits together.
    local limit=$((windowWaitS + outcomeWaitS))
    local deadline=$((SECONDS + limit))
    # Its threads, and the kernel's log until its result is out, sampled while
    # it runs: they tell Wine's MIDI driver's fault at exit (exitAccepted)
    # from any other.
    while ! processEnded "$wineProcess"; do
        recordThreads "$wineProcess" "$out/threads.txt"
        recordMaps "$wineProcess" "$out/maps.txt"
        grep -q '"event": "result"' "$out/nelupdate.json" || dmesg >"$out/kernel-before-exit.log"
        [ $SECONDS -ge $deadline ] && { fail "nelupdate.exe still runs after ${limit}s"; break; }
        # Often: the driver's thread of the last port opened lives only briefly.
        sleep 0.1
    done
    endWine
    local code=$wineCode
    stopDevice
    rm -rf "$folder"
    missedStartUpIdentity && { fail "$missedAnswerProblem"; return; }

    exitAccepted "$code" || fail "nelupdate.exe's exit code $code ($(tail -n 1 "$out/exit.txt"))"
    checkMemory
    tr -d '\r' <"$out/nelupdate.json" >"$out/nelupdate-lines.json"
    /usr/bin/python3 - "$out/nelupdate-lines.json" <<'PYTHON' || fail "nelupdate.exe's JSON lines: see nelupdate.json"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
check = [l for l in lines if l["event"] == "check"]
assert len(check) == 1 and check[0]["verdict"] == "updateOffered", check
assert check[0]["file"].lower().endswith("system.nlb"), check
result = lines[-1]
assert (result["event"], result["outcome"], result["exitCode"]) == ("result", "installed", 0), result
PYTHON
}

# nelupdate.exe from the owners' zip on a rack of two devices alike (two emulators
# whose virtual ports bear the same name; WinMM lists them in the order they
# started and the backend pairs the n-th input with the n-th output): `install
# --all --yes --json` updates both at once, each byte for byte, and its summary
# line names both as installed with exit code 0 (nelupdate.exe's own exit code as
# for one device: 0, or Wine's MIDI driver's fault after its summary).
runZipRackAttempt()
{
    : "${NEL_ZIP_FOLDER:?names the unpacked zip}"
    local dir="$out/all" folder started rackSize=2
    mkdir -p "$dir"
    startRack "$dir"
    folder=$(ownerFolder "$NEL_ZIP_FOLDER")
    dmesg -C
    started=$(date +%s.%N)
    startWine "$folder" "$out/nelupdate.json" "$out/stdout.txt" ./nelupdate.exe install --all --yes --json
    local limit=$((windowWaitS + 2 * outcomeWaitS))
    local deadline=$((SECONDS + limit))
    # Each device's child is a Wine process of its own that opened the ports,
    # and its MIDI driver's thread faults as it exits, while the others may
    # still update: the threads and maps of the parent and of every child tell
    # that fault (exitAccepted) from any other. Wine starts a process by a
    # double fork, so the children are not the parent's descendants: they
    # are found by their name too. Whether each child's work was done, the
    # summary says.
    local pid
    while ! processEnded "$wineProcess"; do
        for pid in $({ echo "$wineProcess"; descendants "$wineProcess"; pgrep -x nelupdate.exe; } | sort -u); do
            recordThreads "$pid" "$out/threads.txt"
            recordMaps "$pid" "$out/maps-$pid.txt"
        done
        [ $SECONDS -ge $deadline ] && { fail "nelupdate.exe --all still runs after ${limit}s"; break; }
        sleep 0.1
    done
    endWine
    cat "$out/maps-$wineProcess.txt" "$out"/maps-*.txt >"$out/maps.txt" 2>/dev/null
    rackAllSeconds=$(awk -v start="$started" -v end="$(date +%s.%N)" 'BEGIN { printf "%.2f", end - start }')
    stopRack
    rm -rf "$folder"
    tr -d '\r' <"$out/nelupdate.json" >"$out/nelupdate-lines.json"
    rackFailOnMissedAnswers "$out/nelupdate-lines.json"
    exitAccepted "$wineCode" || fail "nelupdate.exe --all's exit code $wineCode ($(tail -n 1 "$out/exit.txt"))"
    local k
    for k in $(seq "$rackSize"); do rackMemoryOf "$dir" "$k"; done
    rackSummaryRight "$out/nelupdate-lines.json" || fail "nelupdate.exe --all's JSON lines: see nelupdate.json"
    echo "    $name: install --all on $rackSize devices took ${rackAllSeconds}s under Wine"
}

mapfile -t names < <(caseNames "$@")
# The probe first: it is also the VM's first Wine start, the slowest.
# A PROBE_EXE of "-" runs the scenarios alone.
if [ "$probeExe" != - ]; then
    tally runWinMmProbe
    tally runProbeVariants
fi
for name in "${names[@]}"; do
    runner=runScenario
    [ -f "$cases/$name/input-check" ] && runner=runInputScenario
    tally $runner "$name"
    # A device that restarts: how long the program waited for it, from its record.
    [ -f "$cases/$name/restarts" ] && [ -f "$results/$name/device.record" ] &&
        "$(dirname "${BASH_SOURCE[0]}")/../usb/record-times.sh" "$results/$name/device.record" |
        grep '^after the update' | sed 's/^/    /'
done
wineserver -k
closingCount
