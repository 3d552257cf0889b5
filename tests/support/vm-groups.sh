#!/usr/bin/env bash
# Runs inside the VM (tests/alsa/run-in-alsa-vm.sh), as scripts/test-vm's one
# command: the groups of scenarios of one boot (the ALSA, Windows MIDI and USB
# harnesses), one after the other, each started clean.
#
#   vm-groups.sh PLAN
#
# PLAN holds one group a line, each word quoted for the shell (printf %q): its
# name, its time limit in seconds, then its command. Each group runs in a
# session of its own with ALSA_VM_RESULTS=$ALSA_VM_RESULTS/NAME, its output
# between a heading and a closing line ("group NAME: exit code N, Ns"), which
# $ALSA_VM_RESULTS/groups.txt keeps too ("NAME CODE SECONDS"; ready.txt: the
# guest's uptime as the first began). A group that
# fails or runs out of its time does not keep the next from running.
#
# Once a group has ended, what it left is ended and said, so that the next one
# starts as the first did: Wine's server and programs, the processes of its
# session, any other process of the guest but this script's own line (an
# orphan of the group's: a server that left its session), USB gadgets, and the
# sequencer clients of programs (gone with their processes, awaited).
# Exits 0 only when every group did.
set -u
plan="$1"
results="${ALSA_VM_RESULTS:?runs inside the VM}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
gadgets=/sys/kernel/config/usb_gadget

# say TEXT: a line of this script's own, told from the groups' lines.
say() { echo "vm-groups: $*"; }

# sessionProcesses SID: the processes of that session, one a line.
sessionProcesses() { ps -e -o pid=,sid= | awk -v sid="$1" '$2 == sid { print $1 }'; }

# anyRuns PID...: one of them still runs (an ended one not yet reaped does not).
anyRuns()
{
    local pid
    for pid; do
        [ -e "/proc/$pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null && return 0
    done
    return 1
}

# endProcesses PID...: TERM, then KILL what still runs after 5 s.
endProcesses()
{
    [ $# -gt 0 ] || return 0
    kill -TERM "$@" 2>/dev/null
    local deadline=$((SECONDS + 5))
    while anyRuns "$@" && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    kill -KILL "$@" 2>/dev/null
    return 0
}

# In the guest alone, where nothing runs but what this script started, is any
# process beside this script's line a group's.
inGuest() { [ "$(cat /proc/sys/kernel/hostname)" = alsa-vm ]; }

# ownLine: this script and the processes it runs under, one a line.
ownLine()
{
    local pid=$$
    while [ "$pid" -gt 1 ]; do
        echo "$pid"
        pid=$(awk '/^PPid:/ {print $2}' "/proc/$pid/status")
    done
    echo 1
}

# strayProcesses: "PID ARGS" of every process in the guest that is neither a
# kernel thread, nor of this script's line, nor this listing's own.
strayProcesses()
{
    local list own
    list=$(mktemp)
    own=$(ownLine | tr '\n' ' ')
    ps -e -o pid=,ppid=,args= >"$list"
    awk -v self=$$ -v lister="$BASHPID" -v own="$own" '
        BEGIN { n = split(own, o, " "); for (i = 1; i <= n; i++) mine[o[i]] = 1 }
        !($1 in mine) && $1 != 2 && $2 != 2 && $1 != lister && $2 != lister && $2 != self { $2 = ""; print }' "$list"
    rm -f "$list"
}

# userClients: the sequencer clients of programs that are still listed.
userClients() { grep -E '^Client +[0-9]+ : ".*" \[User' /proc/asound/seq/clients 2>/dev/null; }

# endLeftovers NAME SESSION: ends what group NAME left, and says what it was.
endLeftovers()
{
    local name="$1" session="$2" stray
    if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null; then
        timeout 30 wineserver -k 2>/dev/null
    fi
    # shellcheck disable=SC2046 # one process number a word
    endProcesses $(sessionProcesses "$session")
    stray=""
    inGuest && stray=$(strayProcesses)
    if [ -n "$stray" ]; then
        say "left running by $name, ended:"
        sed 's/^/    /' <<<"$stray"
        # shellcheck disable=SC2046 # one process number a word
        endProcesses $(awk '{print $1}' <<<"$stray")
    fi
    if compgen -G "$gadgets/nel*" >/dev/null; then
        say "USB gadgets left by $name, removed: $(cd "$gadgets" && echo nel*)"
        "$here/../usb/usb-gadget.sh" remove || say "the gadgets could not all be removed"
    fi
    local deadline=$((SECONDS + 10))
    while [ -n "$(userClients)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
    [ -z "$(userClients)" ] || { say "sequencer clients still there after $name:"; userClients | sed 's/^/    /'; }
}

status=0
# How long the boot took: the guest's uptime as the groups begin.
cut -d' ' -f1 /proc/uptime >"$results/ready.txt"
: >"$results/groups.txt"
while IFS= read -r line; do
    [ -n "$line" ] || continue
    eval "words=($line)"
    name="${words[0]}" limit="${words[1]}"
    command=("${words[@]:2}")
    mkdir -p "$results/$name"
    say "group $name (at most ${limit}s)"
    started=$SECONDS
    # A session of its own (setsid needs no fork here: a job of a shell without job
    # control leads no process group), so that its processes are known by it.
    ALSA_VM_RESULTS="$results/$name" setsid timeout -k 15 "$limit" "${command[@]}" </dev/null &
    session=$!
    wait "$session"
    code=$?
    seconds=$((SECONDS - started))
    [ "$code" = 124 ] && say "group $name ran out of its ${limit}s"
    endLeftovers "$name" "$session"
    say "group $name: exit code $code, ${seconds}s"
    echo "$name $code $seconds" >>"$results/groups.txt"
    [ "$code" = 0 ] || status=1
done <"$plan"
exit "$status"
