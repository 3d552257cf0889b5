#!/usr/bin/env bash
# One copy per device across the users of the machine: a claim that root holds
# keeps nobody's copy out, and the other way round, and the claim ends with
# the process that held it. Needs root (to run as nobody); skipped otherwise.
#   device_lock_users_test.sh HOLDER
set -euo pipefail
holder="$1"

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "skipped: needs root and setpriv"
    exit 77
fi

identifier="lock-users-test-$$-$RANDOM"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT
# The holder must be readable and runnable by nobody wherever the build lives.
cp "$holder" "$work/holder"
chmod 755 "$work" "$work/holder"

# runAs USER ARGS...: the holder as root or as nobody.
runAs()
{
    local user="$1"
    shift
    if [ "$user" = nobody ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/holder" "$@"
    else
        "$work/holder" "$@"
    fi
}

# expectOrder FIRST SECOND: FIRST holds and SECOND is refused as held; once
# FIRST has ended, SECOND takes it.
expectOrder()
{
    local first="$1" second="$2"
    mkfifo "$work/stdin"
    runAs "$first" "$identifier" <"$work/stdin" >"$work/first.out" &
    local pid=$!
    exec 3>"$work/stdin"
    for _ in $(seq 100); do
        [ -s "$work/first.out" ] && break
        sleep 0.05
    done
    [ "$(cat "$work/first.out")" = "taken" ] || { echo "FAIL: $first's claim: $(cat "$work/first.out")"; exit 1; }

    local answer
    answer=$(runAs "$second" "$identifier" </dev/null || true)
    [ "$answer" = "held" ] || { echo "FAIL: $second while $first holds: $answer"; exit 1; }

    exec 3>&-
    wait "$pid"
    rm -f "$work/stdin"
    answer=$(runAs "$second" "$identifier" </dev/null || true)
    [ "$answer" = "taken" ] || { echo "FAIL: $second once $first ended: $answer"; exit 1; }
    echo "$first holds, $second refused, then takes it: passed"
}

expectOrder root nobody
expectOrder nobody root
