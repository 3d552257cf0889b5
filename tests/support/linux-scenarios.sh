# shellcheck shell=bash
# The Linux product's ways of running a scenario in the VM, for the harnesses
# that run it (tests/alsa/scenarios.sh on virtual and kernel ports,
# tests/usb/usb-scenarios.sh over a USB gadget), on top of scenario-lib.sh:
# the window's whole update, two copies on one device, nelupdate without a
# display, the test rack (rack.sh), and the MIDI path's probes' common parts.
# The caller sets $build, $cases and $results; this starts the virtual desktop.
# Kinds of case (their marker files, see tests/alsa/prepare-cases.sh):
#   two-copies  two copies of the product on the device
#   rack        the test rack of rack.sh
#   runner      "nelupdate": the updater without a window
#   sends       (not a kind) bytes the device must have sent unasked and had
#               heard, one a line in hex (F8: timing clock, FE: active sensing)

nelSupport="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$nelSupport/scenario-lib.sh"
source "$nelSupport/rack.sh"

app="$build/src/NelSystemUpdater_artefacts/Debug/NelSystemUpdater"
emulator="$build/emulator/cli/nel-device-emulator"
probe="$build/tests/alsa/nel-alsa-probe"
seqsysex="$build/tests/alsa/seqsysex"

waitsFor linux
attemptKinds["two-copies"]=runTwoCopiesAttempt
attemptKinds["rack"]=runRackAttempt
attemptKinds["runner"]=runNelUpdateAttempt
defaultAttempt=runWindowAttempt

# The window's whole update: the device check, a click on "update" unless the
# device is up to date, the outcome in the status line's colour, a click on "exit".
runWindowAttempt()
{
    local expect folder product
    expect=$(cat "$case/expect")

    startDevice
    folder=$(ownerFolder "$app" NelSystemUpdater)
    (cd "$folder" && exec ./NelSystemUpdater >"$out/stdout.txt" 2>"$out/stderr.txt") &
    product=$!

    window=""
    if waitFor $windowWaitS findWindow; then
        # Painted once the caption "Target Device:" shows.
        shot="$out/after-check.png"
        waitForColour $windowWaitS targetDeviceCaption '#000000' || fail "the window was not painted"
        shot="$out/outcome.png"
        if missedStartUpIdentity; then
            fail "$missedAnswerProblem"
            import -window root "$shot" 2>/dev/null
        elif [ "$expect" != installed ] && ! checkShowedInstalledVersion; then
            # The window then offers only "exit" and shows its E-code in red.
            fail "the device check failed: no installed version shown (see outcome.png)"
            import -window root "$shot" 2>/dev/null
        else
            if [ "$expect" != installed ]; then
                clickButton
                waitFor $outcomeWaitS traceHasOutcome || fail "no outcome within ${outcomeWaitS}s"
            fi
            waitForColour $paintWaitS statusLabel "$(expectedStatusColour "$expect")" ||
                fail "the status line is not $(expectedStatusColour "$expect")"
        fi
        clickButton
        waitFor $exitWaitS processEnded "$product" || fail "still running ${exitWaitS}s after the click on exit"
    else
        fail "no window"
    fi
    kill "$product" 2>/dev/null
    wait "$product"
    local code=$?
    [ "$code" = 0 ] || fail "exit code $code"

    stopDevice
    rm -rf "$folder"
    [ ${#problems[@]} -eq 0 ] && checkExpectation "$expect"
}

# Two copies of the product on one device's ports: the first checks the device; the
# second, started while the first runs, must send nothing at all (the device's record
# holds only the first copy's messages) and show its notice in red with only "exit";
# the first then updates the device as if alone.
runTwoCopiesAttempt()
{
    local first second code firstFolder secondFolder
    startDevice
    firstFolder=$(ownerFolder "$app" NelSystemUpdater)
    secondFolder=$(ownerFolder "$app" NelSystemUpdater)
    (cd "$firstFolder" && exec ./NelSystemUpdater >"$out/stdout.txt" 2>"$out/stderr.txt") &
    first=$!
    window=""
    waitFor $windowWaitS findWindowOf "$first" || fail "no window of the first copy"
    shot="$out/first-after-check.png"
    [ -n "$window" ] && { waitForColour $windowWaitS targetDeviceCaption '#000000' || fail "the first window was not painted"; }
    # A missed start-up answer ends the check at once, and fails the scenario.
    waitFor $outcomeWaitS checkEnded || fail "the first copy's check showed no version"

    if [ ${#problems[@]} -eq 0 ] && ! missedStartUpIdentity; then
        (cd "$secondFolder" && exec ./NelSystemUpdater >"$out/second-stdout.txt" 2>"$out/second-stderr.txt") &
        second=$!
        if waitFor $windowWaitS findWindowOf "$second"; then
            shot="$out/second.png"
            waitForColour $paintWaitS statusLabel '#ff0000' || fail "the second copy's status line is not red"
            [ -s "$out/second-stdout.txt" ] && fail "the second copy traced a check of the device"
            clickButton
            waitFor $exitWaitS processEnded "$second" || fail "the second copy did not quit on its one button"
        else
            fail "no window of the second copy"
        fi
        kill "$second" 2>/dev/null
        wait "$second"
        code=$?
        [ "$code" = 0 ] || fail "the second copy's exit code $code"

        # The first copy updates the device as if it were alone.
        findWindowOf "$first" || fail "the first copy's window is gone"
        shot="$out/outcome.png"
        clickButton
        waitFor $outcomeWaitS traceHasOutcome || fail "no outcome within ${outcomeWaitS}s"
        waitForColour $paintWaitS statusLabel '#0000ff' || fail "the first copy's status line is not blue"
        clickButton
        waitFor $exitWaitS processEnded "$first" || fail "the first copy still runs after the click on exit"
    fi
    kill "$first" 2>/dev/null
    wait "$first"
    code=$?
    [ "$code" = 0 ] || fail "the first copy's exit code $code"

    stopDevice
    rm -rf "$firstFolder" "$secondFolder"
    [ -f "$out/device.record" ] || return

    # One copy's requests: the check's identity requests (one, or up to three when
    # an answer is late) and its version request, then one of each for each of the
    # file's two blocks, then, once the update is over, the identity again (asked
    # as the check asks it) and each block's version.
    local identities versions expected
    identities=$(grep -c '^received .* identity ' "$out/device.record")
    versions=$(grep -c '^received .* version ' "$out/device.record")
    expected=$((1 + $(grep -c 'IDENTITY again, request' "$out/stdout.txt") + 2 + 1))
    [ "$identities" = "$expected" ] ||
        fail "the device received $identities identity requests, not the first copy's $expected"
    [ "$versions" = 5 ] || fail "the device received $versions version requests, not the first copy's 5"

    [ ${#problems[@]} -eq 0 ] && checkExpectation success
}

# A case with a "runner" file of "nelupdate": nelupdate install --yes --json with
# DISPLAY unset, the file beside it as the window would find it. Its trace (on
# standard error under --json) is kept where every scenario keeps its trace.
runNelUpdateAttempt()
{
    local folder code
    startDevice
    folder=$(ownerFolder "$build/tools/nelupdate" nelupdate)
    # Its code run once first, as a machine has it in memory: under software
    # emulation a binary's first run is translated as it goes, and that holds
    # every virtual processor back (the device's answer 30 ms late in the check).
    (cd "$folder" && exec env -u DISPLAY ./nelupdate ports >"$out/ports.txt" 2>&1)
    (cd "$folder" && exec env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \
        ./nelupdate install --yes --json >"$out/nelupdate.json" 2>"$out/stdout.txt")
    code=$?
    stopDevice
    rm -rf "$folder"
    missedStartUpIdentity && { fail "$missedAnswerProblem"; return; }

    [ "$code" = 0 ] || fail "nelupdate's exit code $code"
    checkMemory
    checkTrace installed
    # Every line one JSON object; the check offered the update, the result says installed.
    /usr/bin/python3 - "$out/nelupdate.json" <<'PYTHON' || fail "nelupdate's JSON lines: see nelupdate.json"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
check = [l for l in lines if l["event"] == "check"]
assert len(check) == 1 and check[0]["verdict"] == "updateOffered", check
assert check[0]["file"].endswith("/system.nlb"), check
result = lines[-1]
assert {k: result.get(k) for k in ("event", "outcome", "exitCode", "text", "reason")} == {
    "event": "result", "outcome": "installed", "exitCode": 0,
    "text": "The update has been completed successfully!", "reason": None}, result
assert "log" in result, result
progress = [l for l in lines if l["event"] == "progress"]
assert progress and progress[-1]["value"] == progress[-1]["range"], progress[-1:]
PYTHON
}

# checkExpectation EXPECT: the outcome (the device's memory, the status line), what
# the device sent unasked and the product heard, the trace.
checkExpectation()
{
    checkOutcome "$1" "$out/outcome.png"
    local line count
    if [ -f "$case/sends" ]; then
        while IFS= read -r line; do
            # One byte: nothing may follow it but the record's line end.
            count=$(grep -c "^sent .* heard bytes=1 : $line"$'\r'"\?\$" "$out/device.record")
            [ "$count" -gt 0 ] || fail "the device's record shows no $line it sent and the product heard"
            echo "    $name: the device sent $count x $line, heard"
        done <"$case/sends"
    fi
    checkTrace "$1"
}

# hostRounds LOG ARGS...: one nel-alsa-probe host run; its summary lines go to LOG
# and, shortened, to the output.
hostRounds()
{
    local log="$1"
    shift
    "$probe" host "$@" >>"$log" 2>&1 || probeFailed=1
    tail -n 2 "$log" | sed 's/^host: /    /'
}

# startRawDevice MODE CARD LOG: seqsysex answering on the card's raw MIDI device
# (MODE rawdevice or rawrealtime), in $device, once it has the device open. The
# kernel port is there before that, and a message it gets while nobody has the raw
# device open is dropped: the first round must not be sent before.
startRawDevice()
{
    "$seqsysex" "$1" "hw:$2,0" >>"$3" 2>&1 &
    device=$!
    waitFor "$portWaitS" grep -q "^rawdevice: hw:$2,0 ready" "$3" || { echo "the raw MIDI device did not open" >>"$3"; probeFailed=1; }
}

# runProbe NAME FUNCTION: a probe of the MIDI path (FUNCTION sets probeFailed on a
# fault) and its PASS or FAIL line.
runProbe()
{
    local name="$1" started=$SECONDS
    probeFailed=0
    "$2"
    if [ "$probeFailed" = 0 ]; then echo "PASS: $name ($((SECONDS - started))s)"; return 0; fi
    echo "FAIL: $name ($((SECONDS - started))s), see probes/ in the results"
    return 1
}

mkdir -p "$results/probes"
startVirtualDesktop
