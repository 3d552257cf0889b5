# A test rack in the VM (sourced by scenarios.sh, which sets $build, $emulator,
# $case, $out and portWaitS; waitFor and fail are the scenario library's): four nel-device-emulators whose
# ports all bear the device's name, each an ALSA sequencer client of its own.
#   1. nelupdate ports --json lists four devices, each keyed by its client;
#      nelupdate install --device (the third key) updates that device alone;
#   2. with four fresh devices, nelupdate install --all updates all four at once,
#      each byte for byte, and its JSON lines carry each device's key.
# Each step has four fresh emulators. A start-up identity answer that missed the
# product's 10 ms limit (E05 under emulation on a loaded host) is said, and the
# step's nelupdate runs once more on the same devices (see rackUntilAnswered). The
# time of the first --all on four devices against the one install of step 1 is
# printed and kept in timing.txt.
# shellcheck shell=bash

readonly rackSize=4
readonly rackAttempts=6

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

# rackNelUpdate DIR NAME ARGS...: nelupdate from a folder of its own with the case's
# file beside it, no display; JSON lines in DIR/NAME.json, the rest in DIR/NAME.txt,
# the exit code in rackCode and the seconds it took in rackSeconds.
rackNelUpdate()
{
    local dir="$1" name="$2" folder started
    shift 2
    folder=$(mktemp -d)
    cp "$build/tools/nelupdate" "$folder/nelupdate"
    cp "$case/system.nlb" "$folder/system.nlb"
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

# Step 1: the listing, then the third device alone.
rackOneDevice()
{
    local dir="$1" k third
    startRack "$dir"
    rackNelUpdate "$dir" ports ports --json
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
    rackUntilAnswered "$dir" device install --device "$third" --yes --json
    stopRack
    # The run that installed.
    rackOneSeconds=$rackSeconds
    [ "$rackCode" = 0 ] || fail "install --device $third: exit code $rackCode (run $rackRuns)"
    # Emulators are listed in the order they started: the third key is emulator 3.
    for k in $(seq "$rackSize"); do
        if [ "$k" = 3 ]; then
            rackMemoryOf "$dir" 3
        elif [ "$(rackReceived "$dir" "$k")" != 0 ]; then
            fail "install --device $third: emulator $k received $(rackReceived "$dir" "$k") messages"
        fi
    done
}

# Step 2: all four at once, then the last run of install --all must leave every
# device at the file's version, each installed in exactly one run.
rackAll()
{
    local dir="$1" k
    startRack "$dir"
    rackUntilAnswered "$dir" all install --all --yes --json
    stopRack
    rackAllSeconds=$rackFirstSeconds
    rackAllInstalled=$(grep -c '"event": "result", "device": "[0-9]*", "outcome": "installed"' "$dir/all-1.json")
    rackAllRuns=$rackRuns
    [ "$rackCode" = 0 ] || fail "install --all: exit code $rackCode (run $rackRuns)"
    for k in $(seq "$rackSize"); do rackMemoryOf "$dir" "$k"; done
    /usr/bin/python3 - "$dir" "$rackRuns" "$rackSize" <<'PYTHON' || fail "install --all's JSON lines: see all-*.json"
import json, sys
folder, runs, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
installed = {}
for run in range(1, runs + 1):
    lines = [json.loads(line) for line in open(f"{folder}/all-{run}.json")]
    summary = lines[-1]
    assert summary["event"] == "summary", summary
    keys = [d["device"] for d in summary["devices"]]
    assert len(keys) == size, summary
    assert all(l["device"] in keys for l in lines[:-1]), "a line without its device"
    for entry in summary["devices"]:
        own = [l for l in lines[:-1] if l["device"] == entry["device"]]
        assert own[0]["event"] == "check" and own[-1]["event"] == "result", (own[:1], own[-1:])
        assert own[-1]["outcome"] == entry["outcome"] and own[-1]["exitCode"] == entry["exitCode"], own[-1]
        if entry["outcome"] == "installed":
            installed[entry["device"]] = installed.get(entry["device"], 0) + 1
# The last run ends with every device at the file's version, each installed once.
assert summary["exitCode"] == 0, summary
assert all(d["outcome"] in ("installed", "alreadyInstalled") for d in summary["devices"]), summary
assert sorted(installed.values()) == [1] * size, installed
PYTHON
}

# rackUntilAnswered DIR NAME ARGS...: nelupdate ARGS as DIR/NAME-1, and again as
# NAME-2... while a device's start-up identity answer missed the product's 10 ms
# limit (E05), at most rackAttempts times, on the same devices: as a rack's owner
# would, for a device that has the version says so. The first run's time in
# rackFirstSeconds, the number of runs in rackRuns.
rackUntilAnswered()
{
    local dir="$1" name="$2"
    shift 2
    rackRuns=1
    rackNelUpdate "$dir" "$name-1" "$@"
    rackFirstSeconds=$rackSeconds
    while grep -q '"outcome": "E05"' "$dir/$name-$rackRuns.json" && [ "$rackRuns" -lt "$rackAttempts" ]; do
        echo "    rack $name: a device check's identity answer missed the 10 ms limit; once more"
        rackRuns=$((rackRuns + 1))
        rackNelUpdate "$dir" "$name-$rackRuns" "$@"
    done
}

runRackAttempt()
{
    mkdir -p "$out/one-device" "$out/all"
    rackOneDevice "$out/one-device"
    [ ${#problems[@]} -eq 0 ] || return
    rackAll "$out/all"
    [ ${#problems[@]} -eq 0 ] || return
    awk -v one="$rackOneSeconds" -v all="$rackAllSeconds" -v size="$rackSize" -v installedInRun="$rackAllInstalled" \
        -v runs="$rackAllRuns" 'BEGIN {
        printf "one install (--device): %.1f s\n", one
        printf "first --all on %d devices: %.1f s, %d of them installed in it", size, all, installedInRun
        if (runs > 1) printf " (the rest in %d more runs)", runs - 1
        if (installedInRun == size) printf "\nratio: %.2f\n", all / one
        else printf "\nratio: none (a first run with a missed answer updates fewer devices)\n"
    }' | tee "$out/timing.txt" | sed 's/^/    rack: /'
}
