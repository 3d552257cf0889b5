# A test rack in the VM (sourced by scenarios.sh, which sets $build, $emulator,
# $case, $out, waitFor, portWaitS and fail): four nel-device-emulators whose
# ports all bear the device's name, each an ALSA sequencer client of its own.
#   1. nelupdate ports --json lists four devices, each keyed by its client;
#      nelupdate install --device (the third key) updates that device alone;
#   2. with four fresh devices, nelupdate install --all updates all four at once,
#      each byte for byte, and its JSON lines carry each device's key.
# Each step has four fresh emulators. A start-up identity answer that missed the
# product's 10 ms limit (E05 under emulation on a loaded host) is said and the
# step run again, at most four times in all. The time of --all on four devices
# against the one install of step 1 is printed and kept in timing.txt.
# shellcheck shell=bash

readonly rackSize=4
readonly rackAttempts=4

# startRack DIR: four emulators of the case's device recording into DIR/emu-N; their
# process numbers in rackDevices. Each starts once the one before has its ports, so
# that their sequencer clients, and so nelupdate's list, come in the same order.
startRack()
{
    local dir="$1" k
    mapfile -t deviceOptions <"$case/emulator"
    rackDevices=()
    for k in $(seq "$rackSize"); do
        mkdir -p "$dir/emu-$k"
        "$emulator" "${deviceOptions[@]}" --record "$dir/emu-$k/device" >"$dir/emu-$k/emulator.log" 2>&1 &
        rackDevices+=($!)
        waitFor "$portWaitS" grep -q '^ready: ports' "$dir/emu-$k/emulator.log" ||
            fail "emulator $k's ports did not appear"
    done
}

stopRack()
{
    local device
    for device in "${rackDevices[@]}"; do kill -TERM "$device" 2>/dev/null; done
    for device in "${rackDevices[@]}"; do wait "$device"; done
}

# rackNelUpdate DIR ARGS...: nelupdate from a folder of its own with the case's file
# beside it, no display; JSON lines in DIR/nelupdate.json, the rest in DIR/stderr.txt,
# the exit code in rackCode and the seconds it took in rackSeconds.
rackNelUpdate()
{
    local dir="$1" folder started
    shift
    folder=$(mktemp -d)
    cp "$build/tools/nelupdate" "$folder/nelupdate"
    cp "$case/system.nlb" "$folder/system.nlb"
    started=$(date +%s.%N)
    (cd "$folder" && exec env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \
        ./nelupdate "$@" >"$dir/nelupdate.json" 2>"$dir/stderr.txt")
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

# Step 1: the listing, then the third device alone.
rackOneDevice()
{
    local dir="$1" k third
    startRack "$dir"
    rackNelUpdate "$dir" ports --json
    cp "$dir/nelupdate.json" "$dir/ports.json"
    /usr/bin/python3 - "$dir/ports.json" "$rackSize" >"$dir/keys.txt" <<'PYTHON' || fail "ports --json: see ports.json"
import json, sys
ports = json.loads(open(sys.argv[1]).read())
devices = ports["devices"]
assert len(devices) == int(sys.argv[2]), devices
keys = [d["key"] for d in devices]
assert len(set(keys)) == len(keys), keys
for d in devices:
    # On ALSA a device is a sequencer client: both its ports are the client's.
    for side in ("input", "output"):
        assert d[side]["name"] == "NEL 2ch Audio Device", d
        assert d[side]["identifier"].split("-")[0] == d["key"], d
print("\n".join(keys))
PYTHON
    third=$(sed -n 3p "$dir/keys.txt")
    [ -n "$third" ] || { stopRack; return; }
    rackNelUpdate "$dir" install --device "$third" --yes --json
    stopRack
    rackOneSeconds=$rackSeconds
    rackMissed=0
    grep -q '"outcome": "E05"' "$dir/nelupdate.json" && { rackMissed=1; return; }
    [ "$rackCode" = 0 ] || fail "install --device $third: exit code $rackCode"
    # Emulators are listed in the order they started: the third key is emulator 3.
    for k in $(seq "$rackSize"); do
        if [ "$k" = 3 ]; then
            rackMemoryOf "$dir" 3
        elif [ "$(rackReceived "$dir" "$k")" != 0 ]; then
            fail "install --device $third: emulator $k received $(rackReceived "$dir" "$k") messages"
        fi
    done
}

# Step 2: all four at once.
rackAll()
{
    local dir="$1" k
    startRack "$dir"
    rackNelUpdate "$dir" install --all --yes --json
    stopRack
    rackAllSeconds=$rackSeconds
    rackMissed=0
    grep -q '"outcome": "E05"' "$dir/nelupdate.json" && { rackMissed=1; return; }
    [ "$rackCode" = 0 ] || fail "install --all: exit code $rackCode"
    for k in $(seq "$rackSize"); do rackMemoryOf "$dir" "$k"; done
    /usr/bin/python3 - "$dir/nelupdate.json" "$rackSize" <<'PYTHON' || fail "install --all's JSON lines: see nelupdate.json"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
summary = lines[-1]
assert summary["event"] == "summary" and summary["exitCode"] == 0, summary
keys = [d["device"] for d in summary["devices"]]
assert len(keys) == int(sys.argv[2]), summary
assert all(d["outcome"] == "installed" and d["exitCode"] == 0 for d in summary["devices"]), summary
for key in keys:
    own = [l for l in lines[:-1] if l["device"] == key]
    assert own[0]["event"] == "check" and own[0]["verdict"] == "updateOffered", own[:1]
    assert own[-1]["event"] == "result" and own[-1]["outcome"] == "installed", own[-1:]
assert all(l["device"] in keys for l in lines[:-1])
PYTHON
}

# rackStep NAME FUNCTION: one step in $out/NAME, tried again after a missed start-up answer.
rackStep()
{
    local name="$1" attempt
    for attempt in $(seq "$rackAttempts"); do
        rm -rf "${out:?}/$name"
        mkdir -p "$out/$name"
        "$2" "$out/$name"
        [ "$rackMissed" = 1 ] || return 0
        echo "    rack $name: a device check's identity answer missed the 10 ms limit; trying again"
        mv "$out/$name" "$out/$name.missed-$attempt"
    done
    fail "rack $name: the identity answer missed the limit $rackAttempts times"
}

runRackAttempt()
{
    case="$cases/$1"
    out="$results/$1"
    problems=()
    rm -rf "$out"
    mkdir -p "$out"
    rackMissed=0
    rackStep one-device rackOneDevice
    [ ${#problems[@]} -eq 0 ] || return
    rackStep all rackAll
    [ ${#problems[@]} -eq 0 ] || return
    awk -v one="$rackOneSeconds" -v all="$rackAllSeconds" -v size="$rackSize" 'BEGIN {
        printf "one install (--device): %.1f s\n--all on %d devices: %.1f s\nratio: %.2f\n", one, size, all, all / one
    }' | tee "$out/timing.txt" | sed 's/^/    rack: /'
}
