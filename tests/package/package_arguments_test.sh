#!/usr/bin/env bash
# scripts/package's argument checks: each wrong command line ends with exit
# code 2, a message that names the fault and the usage, and no package
# folder made; --help prints the usage and exits 0.
#   package_arguments_test.sh SCRIPTS_PACKAGE
set -u
package="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir -p "$work/folder.nlb"
printf 'x' >"$work/fw.nlb"
printf 'x' >"$work/fw.txt"
printf 'x' >"$work/cert.pem"
printf 'x' >"$work/a-file"
dist="$work/dist"

# expectRefused MESSAGE ARGS...: exit code 2, MESSAGE and the usage on
# standard error, no dist folder.
expectRefused()
{
    local message="$1" code=0
    shift
    env -u NEL_SIGN_PASSWORD_FILE "$package" "$@" >"$work/out" 2>"$work/err" || code=$?
    if [ "$code" != 2 ] || ! grep -qF -- "$message" "$work/err" || ! grep -q '^usage: scripts/package' "$work/err" ||
        [ -e "$dist" ] || [ -s "$work/out" ]; then
        echo "FAIL: scripts/package $*: exit code $code, expected 2 and '$message'; it said:"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
    fi
    rm -rf "$dist"
}

expectRefused "--system-file needs a FILE" --system-file
expectRefused "--system-file needs a FILE" --system-file --dist "$dist"
expectRefused "--system-file needs a FILE" --system-file ""
expectRefused "--system-file /nonexistent/fw.nlb: no such file" --system-file /nonexistent/fw.nlb --dist "$dist"
expectRefused "--system-file $work/folder.nlb: is a folder, not a file" --system-file "$work/folder.nlb" --dist "$dist"
expectRefused "only takes a file whose name ends in .nlb" --system-file "$work/fw.txt" --dist "$dist"
expectRefused "--packet-size needs a number N" --system-file "$work/fw.nlb" --packet-size
expectRefused "--packet-size abc: not a number" --system-file "$work/fw.nlb" --packet-size abc --dist "$dist"
expectRefused "--packet-size applies only with --system-file" --packet-size 256 --dist "$dist"
expectRefused "--sign needs CERT and KEY" --sign "$work/cert.pem"
expectRefused "--sign needs CERT and KEY" --sign "$work/cert.pem" --dist "$dist"
expectRefused "--sign /nonexistent/key.pem: no such file" --sign "$work/cert.pem" /nonexistent/key.pem --dist "$dist"
expectRefused "--dist needs a folder DIR" --dist
expectRefused "--dist $work/a-file: is a file, not a folder" --dist "$work/a-file"
expectRefused "unknown argument '--bogus'" --bogus --dist "$dist"
expectRefused "unknown argument 'extra'" --dist "$dist" extra
# A file the user cannot read (root reads every file: only as another user).
if [ "$(id -u)" != 0 ]; then
    printf 'x' >"$work/locked.nlb"
    chmod 000 "$work/locked.nlb"
    expectRefused "--system-file $work/locked.nlb: cannot be read (permission denied)" \
        --system-file "$work/locked.nlb" --dist "$dist"
fi
# A passphrase for a signature that nobody asked for is a mistake in the call.
code=0
NEL_SIGN_PASSWORD_FILE="$work/a-file" "$package" --dist "$dist" >/dev/null 2>"$work/err" || code=$?
if [ "$code" != 2 ] || ! grep -qF "NEL_SIGN_PASSWORD_FILE is set, but not --sign" "$work/err" || [ -e "$dist" ]; then
    echo "FAIL: NEL_SIGN_PASSWORD_FILE without --sign: exit code $code; it said: $(cat "$work/err")"
    failures=$((failures + 1))
fi

code=0
"$package" --help >"$work/out" 2>"$work/err" || code=$?
if [ "$code" != 0 ] || ! grep -q '^usage: scripts/package' "$work/out" || ! grep -qF -- '--sign CERT KEY' "$work/out"; then
    echo "FAIL: scripts/package --help: exit code $code; it printed: $(cat "$work/out" "$work/err")"
    failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "PASS: every wrong command line refused" && exit 0
exit 1
