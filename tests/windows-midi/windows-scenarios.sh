#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh): the Windows program, unchanged,
# under Wine, whose MIDI driver (winealsa) puts WinMM on the VM's real ALSA sequencer.
#
#   windows-scenarios.sh BUILD_DIR EXE PROBE_EXE CASES_DIR [NAME...]
#
# BUILD_DIR is the Linux build (nel-device-emulator, nel-alsa-probe); EXE is
# NelSystemUpdater.exe; PROBE_EXE the WinMM SysEx probe; CASES_DIR the scenarios that
# tests/alsa/prepare-cases.sh wrote (system.nlb, emulator, expect, trace). WINEPREFIX
# names a prefix prepared on the host; the VM's overlay keeps it unchanged there.
# First the probe, then every scenario (or the named ones); each leaves its trace,
# the device's record and memory, the kernel's log and screenshots in
# $ALSA_VM_RESULTS/NAME. Prints one PASS or FAIL line each and exits non-zero when
# one failed.
set -u
build="$1"
exe="$2"
probeExe="$3"
cases="$4"
shift 4
results="${ALSA_VM_RESULTS:?runs inside the VM}"
: "${WINEPREFIX:?names the prepared Wine prefix}"
source "$(dirname "$0")/../alsa/device-checks.sh"
source "$(dirname "$0")/winmm-scenarios.sh"
emulator="$build/emulator/cli/nel-device-emulator"
answeringDevice="$build/tests/alsa/nel-alsa-probe"
readonly portName="NEL 2ch Audio Device"

# The VM runs code 5 to 30 times slower than the host, and Wine starts slowly there
# (20 to 45 s from start to window): these limits wait for Wine and the product,
# never shorten the product's own time limits.
readonly portWaitS=20
readonly windowWaitS=120
readonly checkWaitS=60
readonly outcomeWaitS=120
readonly paintWaitS=30
readonly exitWaitS=60
readonly probeWaitS=300

# A start whose device check missed its 10 ms identity limit (the VM's processors
# stall while Wine starts) is tried again, at most this many starts in all.
readonly maxAttempts=8

# The thread that Wine's MIDI driver runs (its name as the kernel keeps it, 15
# characters). Wine 8.0 leaves it running when a process exits, and it faults in
# the process's last moments; a run that ends so has done all its work.
readonly midiThreadName=winealsa_midi_n

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The kernel names the thread a fatal signal ends ("NAME/TID: potentially
# unexpected fatal signal 11."): that tells the driver's fault from any other.
echo 1 >/proc/sys/kernel/print-fatal-signals

Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >"$results/xvfb.log" 2>&1 &
export DISPLAY=:7
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$results/openbox.log" 2>&1 &
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
# One Wine server for every start: later starts take seconds, not half a minute.
wineserver -p
# Wine's desktop process (explorer.exe) ends with the last program that has a
# window, and every later start then starts it again beside the program: in the VM
# that stalled the device check's 10 ms identity exchange in most starts. Windows'
# own shell always runs; a minimised notepad keeps Wine's running.
wine start /min notepad.exe >"$results/notepad.log" 2>&1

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
traceHas() { grep -qF -- "$1" "$out/stdout.txt"; }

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
# when the kernel logged no fatal signal before the exit was asked for and after
# it only SIGSEGVs that ended the thread of this process that Wine's MIDI driver
# ran; the reasons go to $out/exit.txt.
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
    if [ -n "$(fatalSignals "$out/kernel-before-exit.log")" ]; then
        echo "a fatal signal came before the exit was asked for" >>"$out/exit.txt"
        return 1
    fi
    while read -r name tid signal rip; do
        if [ "$signal" != 11 ] || [ "$name" != "$midiThreadName" ] ||
            ! grep -qx "$tid $midiThreadName" "$out/threads.txt"; then
            echo "not the MIDI driver's thread of this process: $name/$tid" >>"$out/exit.txt"
            return 1
        fi
        echo "at 0x$rip: $(moduleAt "$out/maps.txt" "$rip")" >>"$out/exit.txt"
    done <<<"$faults"
    echo "accepted: SIGSEGV in $midiThreadName of this process, after the exit" >>"$out/exit.txt"
    echo "    exit code 139: $midiThreadName faulted at exit ($(grep '^at 0x' "$out/exit.txt" | head -n 1))"
}

#==============================================================================
# The probe: SysEx of every size the protocol uses through WinMM, both ways,
# against an answering device on JUCE's virtual ports.
runProbe()
{
    out="$results/probe"
    problems=()
    mkdir -p "$out"
    local started=$SECONDS
    "$answeringDevice" device "$portName" >"$out/device.log" 2>&1 &
    local device=$!
    waitFor $portWaitS grep -q 'ready' "$out/device.log" || fail "the answering device's ports did not appear"

    dmesg -C
    startWine "$out" "$out/table.txt" "$out/stderr.txt" "$probeExe" "$portName"
    local probe=$wineProcess deadline=$((SECONDS + probeWaitS))
    # Its threads, sampled while it runs, to name the one a fault ends.
    while ! processEnded "$probe"; do
        recordThreads "$probe" "$out/threads.txt"
        cp "/proc/$probe/maps" "$out/maps.txt" 2>/dev/null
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
    windowTimes=()
    report probe-winmm 1 "$started"
}

#==============================================================================
# The scenarios: the product against nel-device-emulator.

findWindow() { window=$(xdotool search --onlyvisible --name '^NEL System Updater$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
checkFinished() { traceHas "PutTextMain1 (2:210): " || traceHas "[Receive] TIMEOUT"; }
traceHasOutcome()
{
    traceHas "textout: The update has been completed successfully!" || traceHas "Failed" ||
        traceHas "Error" || traceHas "Timeout..." || traceHas "Time out."
}

# The device check timed out on its identity request: no installed version was shown.
missedStartUpIdentity() { traceHas "[Receive] TIMEOUT" && ! traceHas "PutTextMain1 (2:210): "; }

windowGeometry()
{
    local geometry
    geometry=$(xwininfo -id "$window")
    winX=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    winY=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
}

# Clicks the window's one button (272,192, 80 x 32).
clickButton() { xdotool mousemove --window "$window" 312 208 click 1; }

# Wine 8.0's DXGI WaitForVBlank is a stub, so JUCE paints the window once and then
# never again: minimised and restored, it is painted afresh with its real state.
repaintWindow()
{
    xdotool windowminimize --sync "$window" 2>/dev/null || xdotool windowminimize "$window"
    sleep 1
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowmap "$window"
    windowGeometry
}

# waitForColour SECONDS X Y W H COLOUR: screenshots into $shot until that part of the
# window shows pixels of the colour.
waitForColour()
{
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        import -window root "$shot" 2>/dev/null
        [ "$(regionPixels "$shot" "$@")" -gt 0 ] && return 0
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.5
    done
}

report()
{
    local name="$1" attempts="$2" started="$3"
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS: $name (attempts: $attempts, $((SECONDS - started))s${windowTimes:+; start to window ${windowTimes[*]}})"
        return 0
    fi
    echo "FAIL: $name (attempts: $attempts, $((SECONDS - started))s${windowTimes:+; start to window ${windowTimes[*]}})"
    printf '    %s\n' "${problems[@]}"
    [ -f "$out/stdout.txt" ] && tail -n 15 "$out/stdout.txt" | sed 's/^/    | /'
    return 1
}

runScenario()
{
    local name="$1" attempt started=$SECONDS
    windowTimes=()
    for ((attempt = 1; attempt <= maxAttempts; attempt++)); do
        runAttempt "$name"
        [ ${#problems[@]} -eq 0 ] && break
        missedStartUpIdentity && [ "$attempt" -lt $maxAttempts ] || break
        echo "    $name: the device check's identity answer missed the 10 ms limit; starting again"
        rm -rf "$out.missed-$attempt"
        mv "$out" "$out.missed-$attempt"
    done
    report "$name" "$((attempt > maxAttempts ? maxAttempts : attempt))" "$started"
}

runAttempt()
{
    local name="$1"
    case="$cases/$name"
    out="$results/$name"
    problems=()
    rm -rf "$out"
    mkdir -p "$out"
    local expect
    expect=$(cat "$case/expect")

    mapfile -t deviceOptions <"$case/emulator"
    "$emulator" "${deviceOptions[@]}" --record "$out/device" >"$out/emulator.log" 2>&1 &
    local device=$!
    waitFor $portWaitS grep -q '^ready: ports' "$out/emulator.log" || fail "the emulator's ports did not appear"

    # The program in a folder of its own with its system file, as an owner keeps it.
    local folder
    folder=$(mktemp -d)
    cp "$exe" "$folder/NelSystemUpdater.exe"
    cp "$case/system.nlb" "$folder/system.nlb"
    dmesg -C
    startWine "$folder" "$out/stdout.txt" "$out/stderr.txt" ./NelSystemUpdater.exe
    local product=$wineProcess

    window=""
    shot="$out/outcome.png"
    local launched=$SECONDS
    if ! waitFor $windowWaitS findWindow; then
        fail "no window within ${windowWaitS}s"
    elif windowTimes+=("$((SECONDS - launched))s") && ! waitFor $checkWaitS checkFinished; then
        fail "the device check did not finish within ${checkWaitS}s"
    elif missedStartUpIdentity; then
        fail "the device check got no identity answer in time"
    else
        if [ "$expect" != installed ]; then
            # The trace line comes as the window takes the check's outcome.
            sleep 1
            clickButton
            waitFor $outcomeWaitS traceHasOutcome || fail "no outcome within ${outcomeWaitS}s"
        fi
        import -window root "$out/before-restore.png" 2>/dev/null
        repaintWindow
        waitForColour $paintWaitS 16 160 328 20 "$(expectedStatusColour "$expect")" ||
            fail "the status line is not $(expectedStatusColour "$expect")"
    fi
    # A failed or retried start is ended at once: its exit tells nothing more.
    if [ -n "$window" ] && [ ${#problems[@]} -eq 0 ]; then
        recordThreads "$product" "$out/threads.txt"
        cp "/proc/$product/maps" "$out/maps.txt" 2>/dev/null
        dmesg >"$out/kernel-before-exit.log"
        clickButton
        waitFor $exitWaitS processEnded "$product" || fail "still running ${exitWaitS}s after the click on exit"
    fi
    endWine
    local code=$wineCode

    kill -TERM "$device" 2>/dev/null
    wait "$device"
    [ -f "$out/device.record" ] || fail "the emulator wrote no record"
    rm -rf "$folder"

    if [ ${#problems[@]} -eq 0 ]; then
        checkExpectation "$expect"
        exitAccepted "$code" || fail "exit code $code ($(tail -n 1 "$out/exit.txt"))"
    fi
}

checkExpectation()
{
    local wanted="$out/expected-trace.txt" missing
    cp "$case/trace" "$wanted"
    # A success's last line comes after every other awaited line.
    [ "$1" = success ] && echo "textout: The update has been completed successfully!" >>"$wanted"
    checkOutcome "$1" "$out/outcome.png"
    missing=$(linesInOrder "$out/stdout.txt" "$wanted")
    [ -z "$missing" ] || fail "no trace line, in order: $missing"
}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for folder in "$cases"/*/; do names+=("$(basename "$folder")"); done
fi
passed=0
failed=0
# The probe first: it is also the VM's first Wine start, the slowest.
if runProbe; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
if runProbeVariants; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
for name in "${names[@]}"; do
    runner=runScenario
    [ -f "$cases/$name/once" ] && runner=runScenarioOnce
    if $runner "$name"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
wineserver -k
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
