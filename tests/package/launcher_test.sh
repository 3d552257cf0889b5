#!/usr/bin/env bash
# The .deb's launcher (resources/linux/NelSystemUpdater.in), as the package
# configures it but with a stand-in for the product that prints its own
# command line: it starts the product with argv[0] in ~/NelSystemUpdater (the
# folder the window then takes its system file from), makes that folder when
# it is missing, leaves an owner's file in it alone, and passes its
# arguments on. Without HOME it refuses rather than use a folder of no one's.
#   launcher_test.sh LAUNCHER_TEMPLATE
set -u
template="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

sed 's|@NEL_PRODUCT_INSTALLED_PATH@|/bin/cat|' "$template" >"$work/launcher"
home="$work/home"
mkdir -p "$home"
run() { env -i HOME="$home" PATH=/usr/bin:/bin bash "$work/launcher" "$@"; }

commandLine=$(run /proc/self/cmdline | tr '\0' ' ')
[ "$commandLine" = "$home/NelSystemUpdater/NelSystemUpdater /proc/self/cmdline " ] ||
    fail "started as '$commandLine'"
[ -d "$home/NelSystemUpdater" ] || fail "no ~/NelSystemUpdater made"

printf 'x' >"$home/NelSystemUpdater/FW-1.20.nlb"
commandLine=$(run /proc/self/cmdline | tr '\0' ' ')
[ "$commandLine" = "$home/NelSystemUpdater/NelSystemUpdater /proc/self/cmdline " ] ||
    fail "with the folder there, started as '$commandLine'"
[ "$(ls -A "$home/NelSystemUpdater")" = FW-1.20.nlb ] || fail "the folder changed: $(ls -A "$home/NelSystemUpdater")"
[ "$(cat "$home/NelSystemUpdater/FW-1.20.nlb")" = x ] || fail "the owner's file changed"

if env -i PATH=/usr/bin:/bin bash "$work/launcher" /proc/self/cmdline >"$work/out" 2>"$work/err"; then
    fail "without HOME it started the product: $(tr '\0' ' ' <"$work/out")"
fi
grep -q 'HOME' "$work/err" || fail "without HOME it did not say so: $(cat "$work/err")"

[ $failures -eq 0 ] && echo "launcher: every check passed"
exit $((failures > 0))
