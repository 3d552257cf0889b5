# A test rack in the VM (sourced by linux-scenarios.sh and by
# tests/windows-midi/windows-scenarios.sh, after scenario-lib.sh, which gives
# waitFor, fail, $devicePortName and portWaitS; the harness sets $build,
# $emulator, $case and $out): four nel-device-emulators whose ports all bear the
# device's name, each an ALSA sequencer client of its own.
#   1. nelupdate ports --json lists four devices, each keyed by its client;
#      nelupdate install --device (the chosen key) updates that device alone;
#   2. with four fresh devices, nelupdate install --all updates all four at once,
#      each byte for byte, and its JSON lines carry each device's key.
# Each step has four fresh emulators and runs nelupdate once: a device whose
# start-up check got no identity answer to any of its three requests (E05) fails
# the step, and the failure says so. The time of --all on four devices against the
# one install of step 1 is printed and kept in timing.txt.
# tests/usb/usb-scenarios.sh runs both steps on two USB gadgets, and the Windows
# harness step 2's devices for nelupdate.exe, each with the values below as its
# own locals.
# shellcheck shell=bash

# The rack's size, which of its devices is updated alone (its place in the list),
# and the name every port of the rack bears.
rackSize=4
rackChosen=3
rackPortName="$devicePortName"
rackAttachTo=()

# startRack DIR: $rackSize emulators of the case's device recording into DIR/emu-N;
# their process numbers in rackDevices. With rackAttachTo (a port identifier per
# emulator) each serves the existing port named so instead of ports of its own. Each starts once the one before has its ports, so
# that their sequencer clients, and so nelupdate's list, come in the same order.
startRack()
{
    local dir="$1" k
    mapfile -t deviceOptions <"$case/emulator"
    rackDevices=()
    for k in $(seq "$rackSize"); do
        mkdir -p "$dir/emu-$k"
        rackAttach=()
        [ "${#rackAttachTo[@]}" -gt 0 ] && rackAttach=(--attach "${rackAttachTo[$((k - 1))]}")
        "$emulator" "${deviceOptions[@]}" "${rackAttach[@]}" --record "$dir/emu-$k/device" >"$dir/emu-$k/emulator.log" 2>&1 &
        rackDevices+=($!)
        waitFor "$portWaitS" grep -q '^ready: ports' "$dir/emu-$k/emulator.log" ||
            fail "emulator $k's ports did not appear"
        prioritiseDevice "${rackDevices[-1]}"
    done
}

stopRack()
{
    local device
    for device in "${rackDevices[@]}"; do kill -TERM "$device" 2>/dev/null; done
    for device in "${rackDevices[@]}"; do wait "$device"; done
}

# rackNelUpdate DIR NAME ARGS...: nelupdate from a folder of its own with the case's
# file beside it, no display; JSON lines in DIR/NAME.json, the rest in DIR/NAME.txt,
# the exit code in rackCode and the seconds it took in rackSeconds.
rackNelUpdate()
{
    local dir="$1" name="$2" folder started
    shift 2
    folder=$(ownerFolder "$build/tools/nelupdate" nelupdate)
    started=$(date +%s.%N)
    (cd "$folder" && exec env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \
        ./nelupdate "$@" >"$dir/$name.json" 2>"$dir/$name.txt")
    rackCode=$?
    rackSeconds=$(awk -v start="$started" -v end="$(date +%s.%N)" 'BEGIN { printf "%.2f", end - start }')
    rm -rf "$folder"
}

# rackMemoryOf DIR K: checks emulator K's memory against the file, byte for byte.
rackMemoryOf()
{
    local out="$1/emu-$2"
    checkMemory
}

rackReceived()
{
    local count
    count=$(grep -c '^received ' "$1/emu-$2/device.record" 2>/dev/null)
    echo "${count:-0}"
}

# Step 1: the listing, then the chosen device alone.
rackOneDevice()
{
    local dir="$1" k chosen
    startRack "$dir"
    rackNelUpdate "$dir" ports ports --json
    /usr/bin/python3 - "$dir/ports.json" "$rackSize" "$rackPortName" >"$dir/keys.txt" <<'PYTHON' ||
import json, sys
ports = json.loads(open(sys.argv[1]).read())
devices = ports["devices"]
assert len(devices) == int(sys.argv[2]), devices
keys = [d["key"] for d in devices]
assert len(set(keys)) == len(keys), keys
for d in devices:
    # On ALSA a device is a sequencer client: both its ports are the client's.
    for side in ("input", "output"):
        assert d[side]["name"] == sys.argv[3], d
        assert d[side]["identifier"].split("-")[0] == d["key"], d
print("\n".join(keys))
PYTHON
        fail "ports --json: see ports.json"
    chosen=$(sed -n "${rackChosen}p" "$dir/keys.txt")
    [ -n "$chosen" ] || { stopRack; return; }
    rackNelUpdate "$dir" device install --device "$chosen" --yes --json
    stopRack
    rackOneSeconds=$rackSeconds
    rackFailOnMissedAnswers "$dir/device.json"
    [ "$rackCode" = 0 ] || fail "install --device $chosen: exit code $rackCode"
    # Emulators are listed in the order they started (on USB: their gadgets were
    # plugged): the chosen key is the chosen emulator's.
    for k in $(seq "$rackSize"); do
        if [ "$k" = "$rackChosen" ]; then
            rackMemoryOf "$dir" "$k"
        elif [ "$(rackReceived "$dir" "$k")" != 0 ]; then
            fail "install --device $chosen: emulator $k received $(rackReceived "$dir" "$k") messages"
        fi
    done
}

# rackFailOnMissedAnswers JSON: a device whose start-up check missed its identity
# answer to all three requests (E05) fails the step, and says so.
rackFailOnMissedAnswers()
{
    local missed
    missed=$(grep -c '"outcome": "E05"' "$1")
    [ "$missed" = 0 ] || fail "$missedAnswerProblem: $missed device(s) in $(basename "$1")"
}

# rackSummaryRight JSON: install --all's lines of $rackSize devices, each behind
# its key, from its check to its result, and a summary of them all installed.
rackSummaryRight()
{
    /usr/bin/python3 - "$1" "$rackSize" <<'PYTHON'
import json, sys
size = int(sys.argv[2])
lines = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
summary = lines[-1]
assert summary["event"] == "summary", summary
keys = [d["device"] for d in summary["devices"]]
assert len(keys) == size and len(set(keys)) == size, summary
assert all(l["device"] in keys for l in lines[:-1]), "a line without its device"
for entry in summary["devices"]:
    own = [l for l in lines[:-1] if l["device"] == entry["device"]]
    assert own and own[0]["event"] == "check" and own[-1]["event"] == "result", (own[:1], own[-1:])
    assert own[-1]["outcome"] == entry["outcome"] and own[-1]["exitCode"] == entry["exitCode"], own[-1]
    assert (entry["outcome"], entry["exitCode"]) == ("installed", 0), entry
assert summary["exitCode"] == 0, summary
PYTHON
}

# Step 2: all at once; every device installed byte for byte, each in this one run.
rackAll()
{
    local dir="$1" k
    startRack "$dir"
    rackNelUpdate "$dir" all install --all --yes --json
    stopRack
    rackAllSeconds=$rackSeconds
    rackFailOnMissedAnswers "$dir/all.json"
    [ "$rackCode" = 0 ] || fail "install --all: exit code $rackCode"
    for k in $(seq "$rackSize"); do rackMemoryOf "$dir" "$k"; done
    rackSummaryRight "$dir/all.json" || fail "install --all's JSON lines: see all.json"
}

# rackTiming: --all against one install, printed and kept in timing.txt.
rackTiming()
{
    awk -v one="$rackOneSeconds" -v all="$rackAllSeconds" -v size="$rackSize" 'BEGIN {
        printf "one install (--device): %.1f s\n", one
        printf "--all on %d devices: %.1f s\nratio: %.2f\n", size, all, all / one
    }' | tee "$out/timing.txt" | sed 's/^/    rack: /'
}

runRackAttempt()
{
    mkdir -p "$out/one-device" "$out/all"
    rackOneDevice "$out/one-device"
    [ ${#problems[@]} -eq 0 ] || return
    rackAll "$out/all"
    [ ${#problems[@]} -eq 0 ] && rackTiming
}
