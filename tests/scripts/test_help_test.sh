#!/usr/bin/env bash
# scripts/test --help prints the script's own usage and builds nothing; a
# wrong --sanitize is a usage error, before anything is built either.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (scripts/test --help): $*"; exit 1; }

for option in --help -h; do
    NEL_BUILD_DIR="$work/build" "$root/scripts/test" "$option" >"$work/out" 2>"$work/err" ||
        fail "$option exits $?"
    head -n 1 "$work/out" | grep -q '^Usage: scripts/test ' || fail "$option prints: $(head -n 1 "$work/out")"
    grep -q -- '--sanitize address' "$work/out" || fail "$option does not explain --sanitize"
    [ -s "$work/err" ] && fail "$option writes to stderr: $(cat "$work/err")"
    [ -e "$work/build" ] && fail "$option made a build folder"
done

for wrong in "--sanitize" "--sanitize memory"; do
    # shellcheck disable=SC2086
    NEL_BUILD_DIR="$work/build" "$root/scripts/test" $wrong >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || fail "'$wrong' exits $status, not 2"
    grep -q 'needs address or thread' "$work/err" || fail "'$wrong' says: $(cat "$work/err")"
    [ -e "$work/build" ] && fail "'$wrong' made a build folder"
done
echo "PASS: usage without a build, wrong sanitizers refused"
