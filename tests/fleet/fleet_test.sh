#!/usr/bin/env bash
# A fleet of three stations updated by ansible-playbook over SSH, through the
# collection's nelupdate module, as an engineer's controller drives them.
#
# The controller and each station are network namespaces of their own, made
# here, joined by veth pairs with addresses given here: no address of the
# machine's own network is used, and nothing goes anywhere else. Each station
# runs its own sshd (its own config, host key and port) that lets in the key
# made here, and has a folder with a `nelupdate` that is nelupdate-emulated
# with a rack of two devices keeping their versions from one run to the next
# (station3's second device refuses the update's second packet). ansible-playbook
# runs with a config, inventory, known_hosts and ssh config of this test
# alone, never the user's ~/.ssh or ~/.ansible.
#
# Four runs of the collection's rollout playbook (the last of a playbook that
# updates every station at once):
#   1. first: the good devices change; station3 fails with its device's words,
#      and its failed device's log comes back to the controller;
#   2. second: nothing changes (station3's faulty device fails again);
#   3. check mode: nothing changes on a device, whose records show the
#      start-up check's requests and no packet; station3 would change;
#   then, with station3 first in the inventory, its failure in the canary
#   batch stops the rollout before any other station is touched;
#   4. station2's sshd stopped: station2 is unreachable, the others finish.
# Each run's PLAY RECAP is printed. Namespaces and processes go whatever happens.
#
# usage: fleet_test.sh NELUPDATE_EMULATED NLBTOOL COLLECTION_SOURCE
set -euo pipefail

emulated=$(realpath "$1")
nlbtool=$(realpath "$2")
collection=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

# How long an sshd may take to listen, and a connection to be made.
SSHD_START_TIMEOUT_S=20
SSH_CONNECT_TIMEOUT_S=10
FAULTY_STATION=station3

if [ "$(id -u)" -ne 0 ]; then
    echo "fleet test: needs root, for network namespaces and sshd" >&2
    exit 77
fi
for program in ansible-playbook ansible-galaxy ansible-doc /usr/sbin/sshd ssh-keygen ip; do
    command -v "$program" >/dev/null || { echo "fleet test: $program is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nel-fleet.XXXXXX")
# Names unique to this run: two runs of the suite side by side never meet.
tag="nf$$"
controllerNs="$tag-ctl"
namespaces=()
sshdPids=()
problems=()

fail() { problems+=("$*"); echo "FAIL: $*" >&2; }

cleanup()
{
    local pid ns
    for pid in "${sshdPids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # Whatever else still runs inside the namespaces made here (an sshd's
    # session, a station's nelupdate) goes with them.
    for ns in "${namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -9 "$pid" 2>/dev/null || true
        done
        ip netns del "$ns" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# waitFor SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
waitFor()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

#==============================================================================
# The network: a controller and three stations, each link a /30 of its own.

stationAddress() { echo "10.35.$1.2"; }
stationPort() { echo "$((2200 + $1))"; }

ip netns add "$controllerNs"
namespaces+=("$controllerNs")
ip -n "$controllerNs" link set lo up
for index in 1 2 3; do
    ns="$tag-s$index"
    ip netns add "$ns"
    namespaces+=("$ns")
    ip -n "$ns" link set lo up
    ip link add "$tag-c$index" netns "$controllerNs" type veth peer name "$tag-s$index" netns "$ns"
    ip -n "$controllerNs" addr add "10.35.$index.1/30" dev "$tag-c$index"
    ip -n "$controllerNs" link set "$tag-c$index" up
    ip -n "$ns" addr add "$(stationAddress "$index")/30" dev "$tag-s$index"
    ip -n "$ns" link set "$tag-s$index" up
done

#==============================================================================
# The stations: a host key, an sshd, a folder with its nelupdate.

ssh-keygen -q -t ed25519 -N '' -C "fleet test controller" -f "$work/controller-key"
cp "$work/controller-key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
: >"$work/known_hosts"
# The privilege separation folder sshd needs, as its package makes it at boot.
mkdir -p /run/sshd

"$nlbtool" make "$work/FW-1.05.nlb" \
    --block "name=STATION,block=MAIN,blockCode=1,version=1.05,productId=0x35:0x12:0x34,pattern=4096" \
    --block "name=STATION,block=SUB,blockCode=2,version=1.05,productId=0x35:0x12:0x34,blockOffset=4096,pattern=2048" \
    >/dev/null

for index in 1 2 3; do
    name="station$index"
    station="$work/$name"
    # Its files folder is the playbook's to make.
    mkdir -p "$station/records" "$station/tmp" "$station/state"
    # The devices are made for the file they will be given: what a real
    # station's devices are, the emulated ones learn from it.
    cp "$work/FW-1.05.nlb" "$station/device-layout.nlb"
    faults=""
    [ "$name" != "$FAULTY_STATION" ] || faults="--faulty 2 --fail-at packet --fail-packet 1"
    cat >"$station/nelupdate" <<EOF
#!/bin/sh
# $name's nelupdate: a rack of two emulated devices that keep their versions.
XDG_STATE_HOME="$station/state" exec "$emulated" --system-file "$station/device-layout.nlb" --rack 2 \\
    --state "$station/device-state" --record "$station/records/device" $faults -- "\$@"
EOF
    chmod 755 "$station/nelupdate"

    ssh-keygen -q -t ed25519 -N '' -C "$name" -f "$station/host-key"
    cat >"$station/sshd_config" <<EOF
ListenAddress $(stationAddress "$index"):$(stationPort "$index")
HostKey $station/host-key
PidFile $station/sshd.pid
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
    ip netns exec "$tag-s$index" /usr/sbin/sshd -D -e -f "$station/sshd_config" 2>"$station/sshd.log" &
    sshdPids+=($!)
    echo "[$(stationAddress "$index")]:$(stationPort "$index") $(cut -d' ' -f1-2 "$station/host-key.pub")" \
        >>"$work/known_hosts"
done

listening() { ip netns exec "$tag-s$1" ss -Hltn "sport = :$(stationPort "$1")" | grep -q LISTEN; }
for index in 1 2 3; do
    waitFor "$SSHD_START_TIMEOUT_S" listening "$index" ||
        { echo "station$index's sshd did not listen within $SSHD_START_TIMEOUT_S s: $(cat "$work/station$index/sshd.log")" >&2; exit 1; }
done

#==============================================================================
# The controller: the collection as its archive installs it, a config of its own.

mkdir -p "$work/home" "$work/ansible-tmp" "$work/collections" "$work/logs"
ansible-galaxy collection build "$collection" --output-path "$work" >"$work/galaxy.log" 2>&1 ||
    { cat "$work/galaxy.log" >&2; exit 1; }
archive=$(find "$work" -maxdepth 1 -name '*.tar.gz' | head -n 1)

cat >"$work/ssh_config" <<EOF
Host *
    User root
    IdentityFile $work/controller-key
    IdentitiesOnly yes
    UserKnownHostsFile $work/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    ConnectTimeout $SSH_CONNECT_TIMEOUT_S
    ControlMaster no
    ControlPath none
    BatchMode yes
EOF

{
    echo "[stations]"
    for index in 1 2 3; do
        station="$work/station$index"
        echo "station$index ansible_host=$(stationAddress "$index") ansible_port=$(stationPort "$index")" \
            "nelupdate_path=$station/nelupdate station_folder=$station/files ansible_remote_tmp=$station/tmp"
    done
} >"$work/inventory.ini"
# The same stations, the faulty one first: the canary of the rollout.
{
    echo "[stations]"
    grep '^station3 ' "$work/inventory.ini"
    grep -E '^station[12] ' "$work/inventory.ini"
} >"$work/inventory-canary.ini"

cat >"$work/ansible.cfg" <<EOF
[defaults]
inventory = $work/inventory.ini
collections_path = $work/collections
local_tmp = $work/ansible-tmp
interpreter_python = /usr/bin/python3
host_key_checking = True
retry_files_enabled = False
nocows = True
forks = 5
timeout = $SSH_CONNECT_TIMEOUT_S

[ssh_connection]
ssh_args = -F $work/ssh_config
pipelining = True
EOF

# Everything Ansible reads or writes, here.
export ANSIBLE_CONFIG="$work/ansible.cfg" ANSIBLE_HOME="$work/home" HOME="$work/home"
export ANSIBLE_COLLECTIONS_PATH="$work/collections" ANSIBLE_LOCAL_TEMP="$work/ansible-tmp"
export ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 PYTHONDONTWRITEBYTECODE=1

ansible-galaxy collection install --offline "$archive" -p "$work/collections" >>"$work/galaxy.log" 2>&1 ||
    { cat "$work/galaxy.log" >&2; exit 1; }
installed="$work/collections/ansible_collections/nelsystemupdater/fleet"
[ -f "$installed/playbooks/rollout.yml" ] || { echo "the archive holds no playbooks/rollout.yml" >&2; exit 1; }

# ansible-doc renders the module's documentation from the installed archive.
ansible-doc nelsystemupdater.fleet.nelupdate >"$work/ansible-doc.txt" 2>&1 || fail "ansible-doc: $(cat "$work/ansible-doc.txt")"
for text in "= file" "- all_devices" "- verify" "- timeout" "- nelupdate_path" "RETURN VALUES" "version_after" \
    "check mode"; do
    grep -qF -- "$text" "$work/ansible-doc.txt" || fail "ansible-doc shows no '$text'"
done

#==============================================================================
# The runs

# playbook NAME PLAYBOOK [ARGUMENTS...]: runs it from the controller's
# namespace; its output in $work/NAME.out, its exit code in $work/NAME.code;
# prints its PLAY RECAP.
playbook()
{
    local name="$1" book="$2" code=0 started=$SECONDS
    shift 2
    ip netns exec "$controllerNs" ansible-playbook "$book" -e "system_file=$work/FW-1.05.nlb" \
        -e "logs_folder=$work/logs" "$@" >"$work/$name.out" 2>&1 || code=$?
    echo "$code" >"$work/$name.code"
    echo "== $name (exit code $code, $((SECONDS - started)) s)"
    sed -n '/^PLAY RECAP/,$p' "$work/$name.out"
}

# recap NAME HOST: "ok=N changed=N unreachable=N failed=N" of HOST in run NAME.
recap()
{
    sed -n "s/^$2 *: *\(ok=[0-9]* *changed=[0-9]* *unreachable=[0-9]* *failed=[0-9]*\).*/\1/p" "$work/$1.out" |
        tr -s ' '
}

expectRecap()
{
    local name="$1" host="$2" expected="$3" got
    got=$(recap "$name" "$host")
    [ "$got" = "$expected" ] || fail "$name: $host's recap is '$got', expected '$expected'"
}

expectCode()
{
    [ "$(cat "$work/$1.code")" = "$2" ] || fail "$1: ansible-playbook's exit code $(cat "$work/$1.code"), expected $2"
}

# installedVersion STATION KEY: the MAIN block's version in the device's state.
installedVersion()
{
    sed -n 's/^block=0x01 version=//p' "$work/$1/device-state-$2" 2>/dev/null || true
}

# receivedSteps STATION KEY: the steps the device received, one a line, in order.
receivedSteps()
{
    awk '$1 == "received" { print $4 }' "$work/$1/records/device-$2.record" 2>/dev/null | uniq
}

rollout="$installed/playbooks/rollout.yml"

playbook first "$rollout"
expectCode first 2
# One station a batch, in the inventory's order. Each station: its folder
# made, the file copied, the module's task; station3 also fetches its failed
# device's log.
[ "$(grep -c '^PLAY \[Roll the system file' "$work/first.out")" = 3 ] || fail "first: not three batches of one station"
expectRecap first station1 "ok=3 changed=3 unreachable=0 failed=0"
expectRecap first station2 "ok=3 changed=3 unreachable=0 failed=0"
expectRecap first station3 "ok=3 changed=3 unreachable=0 failed=1"
grep -qF '"msg": "emu2: Failed to update! (Rx Status Error : Hardware Error)"' "$work/first.out" ||
    fail "first: station3 does not fail with its device's words"
for station in station1 station2 station3; do
    for key in emu1 emu2; do
        expected=1.05
        [ "$station/$key" != "$FAULTY_STATION/emu2" ] || expected=""
        [ "$(installedVersion "$station" "$key")" = "$expected" ] ||
            fail "first: $station's $key runs '$(installedVersion "$station" "$key")', expected '$expected'"
    done
done
fetched=$(find "$work/logs/station3" -name '*.log' 2>/dev/null | head -n 1)
if [ -z "$fetched" ]; then
    fail "first: the failed device's log did not come back to the controller"
elif ! grep -q 'Rx Status Error : Hardware Error' "$fetched"; then
    fail "first: the fetched log is not the failed device's: $(tail -n 3 "$fetched")"
fi
[ "$(find "$work/logs" -name '*.log' | wc -l)" = 1 ] || fail "first: logs fetched of devices that did not fail"

playbook second "$rollout"
expectCode second 2
expectRecap second station1 "ok=3 changed=0 unreachable=0 failed=0"
expectRecap second station2 "ok=3 changed=0 unreachable=0 failed=0"
expectRecap second station3 "ok=3 changed=1 unreachable=0 failed=1"
# The devices that had the version were asked and told nothing more.
for station in station1 station2; do
    for key in emu1 emu2; do
        [ "$(receivedSteps "$station" "$key" | tr '\n' ' ')" = "identity version " ] ||
            fail "second: $station's $key received: $(receivedSteps "$station" "$key" | tr '\n' ' ')"
    done
done

rm -f "$work"/station*/records/*
cp -r "$work/station1/device-state-emu1" "$work/state-before-check"
playbook check "$rollout" --check
expectCode check 0
expectRecap check station1 "ok=3 changed=0 unreachable=0 failed=0"
expectRecap check station2 "ok=3 changed=0 unreachable=0 failed=0"
expectRecap check station3 "ok=3 changed=1 unreachable=0 failed=0"
for station in station1 station2 station3; do
    for key in emu1 emu2; do
        [ "$(receivedSteps "$station" "$key" | tr '\n' ' ')" = "identity version " ] ||
            fail "check: $station's $key received: $(receivedSteps "$station" "$key" | tr '\n' ' ')"
    done
done
[ ! -e "$work/station3/device-state-emu2" ] || fail "check: station3's faulty device took an update"
cmp -s "$work/state-before-check" "$work/station1/device-state-emu1" || fail "check: station1's emu1 changed"

rm -f "$work"/station*/records/*
playbook canary "$rollout" -i "$work/inventory-canary.ini"
expectCode canary 2
expectRecap canary station3 "ok=3 changed=1 unreachable=0 failed=1"
grep -q '^station[12] ' <(sed -n '/^PLAY RECAP/,$p' "$work/canary.out") && fail "canary: the rollout went on after a failed canary"
[ -z "$(find "$work/station1/records" "$work/station2/records" -type f)" ] ||
    fail "canary: a station after the failed canary was asked"

kill "${sshdPids[1]}"
wait "${sshdPids[1]}" 2>/dev/null || true
playbook lost "$here/every-station.yml"
expectCode lost 4
expectRecap lost station1 "ok=1 changed=0 unreachable=0 failed=0"
expectRecap lost station2 "ok=0 changed=0 unreachable=1 failed=0"
expectRecap lost station3 "ok=0 changed=0 unreachable=0 failed=1"
grep -q 'fatal: \[station2\]: UNREACHABLE!' "$work/lost.out" || fail "lost: station2 not reported unreachable"

if [ ${#problems[@]} -gt 0 ]; then
    for name in first second check canary lost; do
        [ ! -f "$work/$name.out" ] || { echo "== $name's output"; cat "$work/$name.out"; }
    done
    echo "fleet test: ${#problems[@]} problem(s)" >&2
    exit 1
fi
echo "fleet test: every check passed"
