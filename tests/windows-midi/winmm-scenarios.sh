# Sourced by windows-scenarios.sh: the Windows input's own checks. Like every
# scenario, those of prepare-winmm-cases.sh run once: an answer lost on its way to
# the product fails them, and so does a start-up identity answer missed by all
# three requests (the line then says when the device's record shows it sent).
# NEL_WINDOWS_MIDI_INPUT=juce (passed to the product, a test knob) runs them on
# JUCE's own input instead, to show that they fail there.

inputUnderTest() { [ "${NEL_WINDOWS_MIDI_INPUT:-}" = juce ] && echo "JUCE's input" || echo "our input"; }

# The bytes the device sent unasked and the product heard, as the device's record has
# them; and, for each real-time byte, how many the product's trace passed by.
checkSentAndHeard()
{
    local line count byte passed
    while IFS= read -r line; do
        count=$(grep -c "^sent .* heard bytes=1 : $line"$'\r'"\?\$" "$out/device.record")
        [ "$count" -gt 0 ] || fail "the device's record shows no $line it sent and the product heard"
        echo "    $name: the device sent $count x $line, heard"
    done <"$case/sends"
    for byte in F8 FE; do
        count=$(grep -c "^sent .* bytes=1 : $byte"$'\r'"\?\$" "$out/device.record")
        passed=$(grep -c "^\[Receive\] \(PASSED\|STALE\) 1 bytes: $byte" "$out/stdout.txt")
        echo "    $name: $byte sent $count times, $passed in the product's trace"
    done
}

# A trace line that must be there whole: nothing of it lost, nothing after it.
checkExactLine()
{
    local line
    line=$(cat "$case/exact-line")
    tr -d '\r' <"$out/stdout.txt" | grep -qxF -- "$line" ||
        fail "no trace line of exactly ${#line} characters: ${line:0:60}..."
}

# runInputScenario NAME: runScenario's one start, with the input's own checks of
# what the device sent, and the input that ran it.
runInputScenario()
{
    local name="$1" started=$SECONDS
    scenarioNote=""
    runAttempt "$name"
    if [ ${#problems[@]} -eq 0 ]; then
        [ -f "$case/sends" ] && checkSentAndHeard
        [ -f "$case/exact-line" ] && checkExactLine
    elif missedStartUpIdentity; then
        failOnMissedStartUp
        echo "    $name: $(identityAnswerDelay)"
    fi
    echo "    $name: on $(inputUnderTest)"
    report "$name" "$started"
}

# How long the device took to send the start-up identity answer after the request
# (the record is not in time order: the first answer after the first request).
identityAnswerDelay()
{
    tr -d '\r' <"$out/device.record" | awk '
        $1 == "received" && $4 == "identity" && (asked == "" || $2 < asked) { asked = $2 }
        $1 == "sent" && $5 != "bytes=1" { sent[n++] = $2 }
        END { for (i = 0; i < n; i++) if (sent[i] >= asked && (best == "" || sent[i] < best)) best = sent[i]
              if (best != "") printf "the device answered after %.1f ms", best - asked
              else printf "the device sent no answer" }'
}

# The probe again, in the other ways the table of README shows: buffers handed
# back as JUCE's input does, and both ways under the answering device's traffic.
# Only the first way (ours, plain) decides; the others are for the table.
runProbeVariant()
{
    local label="$1" deviceMode="$2"
    shift 2
    out="$results/probe-$label"
    problems=()
    mkdir -p "$out"
    local started=$SECONDS
    "$answeringDevice" device "$devicePortName" $deviceMode >"$out/device.log" 2>&1 &
    local device=$!
    waitFor $portWaitS grep -q 'ready' "$out/device.log" || fail "the answering device's ports did not appear"
    startWine "$out" "$out/table.txt" "$out/stderr.txt" "$probeExe" "$devicePortName" "$@"
    local probe=$wineProcess
    waitFor $probeWaitS processEnded "$probe" || { fail "still running after ${probeWaitS}s"; kill "$probe"; }
    endWine
    kill "$device" 2>/dev/null
    wait "$device" 2>/dev/null
    echo "    probe, $label:"
    grep '^|' "$out/table.txt" | sed 's/^/    /'
    echo "    probe, $label: $(grep '^PASS\|^FAIL' "$out/table.txt" || echo "no verdict")"
    grep -q '^PASS: ' "$out/table.txt" || fail "not every message crossed byte-exact"
    scenarioNote=""
    report "probe-winmm-$label" "$started"
}

# Our way under traffic decides like the first probe; JUCE's way is shown, and
# expected to lose answers.
runProbeVariants()
{
    runProbeVariant traffic traffic traffic || return 1
    runProbeVariant juce-hand-back "" juce-hand-back >/dev/null
    sed -n '/^| /p' "$results/probe-juce-hand-back/table.txt" | sed 's/^/    juce-hand-back /'
    runProbeVariant juce-hand-back-traffic traffic juce-hand-back traffic >/dev/null
    sed -n '/^| /p' "$results/probe-juce-hand-back-traffic/table.txt" | sed 's/^/    juce-hand-back traffic /'
    return 0
}
