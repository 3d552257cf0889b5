#!/usr/bin/env bash
# scripts/lib.sh: nel_configure configures again when its options change (and
# only then), package installs wait for the package manager's lock, and
# nel_start_display keeps the caller's EXIT trap and stops its display at exit,
# and nel_compile fails under CI on a warning in our own code.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Stand-ins on PATH that log their command lines: cmake writes a build.ninja and
# a cache, as the real one does; apt-get and dpkg-query (which knows no package).
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$NEL_TEST_LOG"
while [ $# -gt 0 ]; do [ "$1" = -B ] && { touch "$2/build.ninja"; echo cache >>"$2/CMakeCache.txt"; }; shift; done
STUB
printf '#!/usr/bin/env bash\necho "apt-get $*" >>"$NEL_TEST_LOG"\n' >"$work/bin/apt-get"
printf '#!/usr/bin/env bash\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/usr/bin/env bash\necho "sudo $*" >>"$NEL_TEST_LOG"\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin"/*
export NEL_TEST_LOG="$work/log"

inLibrary() { PATH="$work/bin:$PATH" TMPDIR="$work" bash -c 'source "$1/scripts/lib.sh"; shift; "$@"' _ "$root" "$@"; }

# nel_configure: each row is "OPTIONS | whether cmake runs", in order on one folder.
build="$work/build"
mkdir -p "$build"
while IFS='|' read -r options runs; do
    : >"$NEL_TEST_LOG"
    # shellcheck disable=SC2086 # the row's options, split into words
    inLibrary nel_configure "$build" $options 2>/dev/null || fail "nel_configure $options failed"
    ran=$(grep -c '^cmake' "$NEL_TEST_LOG")
    case "$runs" in
        yes) [ "$ran" = 1 ] || fail "options '$options': cmake ran $ran times, not once" ;;
        no) [ "$ran" = 0 ] || fail "options '$options': unchanged, but cmake ran" ;;
    esac
    [ "$runs" = yes ] && [ "$(cat "$build/CMakeCache.txt")" != cache ] &&
        fail "options '$options': the earlier cache was kept"
done <<'ROWS'
-DNEL_SANITIZE=address|yes
-DNEL_SANITIZE=address|no
-DNEL_SANITIZE=thread|yes
|yes
|no
-DA=1 -DB=2|yes
-DB=2 -DA=1|yes
ROWS

# A failed configuration leaves no stamp: the next call tries again.
printf '#!/usr/bin/env bash\necho "cmake $*" >>"$NEL_TEST_LOG"\nexit 1\n' >"$work/bin/cmake"
inLibrary nel_configure "$build" -DC=3 >/dev/null 2>&1 && fail "a failing cmake did not fail nel_configure"
: >"$NEL_TEST_LOG"
inLibrary nel_configure "$build" -DC=3 >/dev/null 2>&1
[ "$(grep -c '^cmake' "$NEL_TEST_LOG")" = 1 ] || fail "after a failed configuration, the same options did not configure again"

# Installs: apt-get update and install both wait for the lock; download too, and
# is never run as root through sudo (it writes where it is run).
: >"$NEL_TEST_LOG"
inLibrary nel_install_packages nel-no-such-package >/dev/null 2>&1
for verb in update install; do
    grep -q "^apt-get -o DPkg::Lock::Timeout=600 $verb" "$NEL_TEST_LOG" ||
        fail "apt-get $verb does not wait for the lock: $(tr '\n' ';' <"$NEL_TEST_LOG")"
done
grep -q "install .*nel-no-such-package" "$NEL_TEST_LOG" || fail "the missing package was not installed"
: >"$NEL_TEST_LOG"
printf '#!/usr/bin/env bash\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/id"
inLibrary nel_apt_get download nel-package >/dev/null 2>&1
inLibrary nel_apt_get update >/dev/null 2>&1
[ "$(grep -c '^sudo .*download' "$NEL_TEST_LOG")" = 0 ] || fail "apt-get download ran through sudo"
grep -q '^sudo .*apt-get -o DPkg::Lock::Timeout=600 update' "$NEL_TEST_LOG" ||
    fail "apt-get update of a user did not run through sudo"
rm -f "$work/bin/id"

# nel_compile: under CI a warning in our own code fails the build; the
# framework's own warnings (its files under /usr/share/juce) never do, and
# outside CI a warning is shown but fails nothing. Each row is
# "CI | the build's warning line, or none | whether nel_compile succeeds".
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "[1/2] Building CXX object x.o"
[ -n "$NEL_TEST_WARNING" ] && printf '%s\n' "$NEL_TEST_WARNING" >&2
echo "[2/2] Linking CXX executable x"
STUB
chmod +x "$work/bin/cmake"
while IFS='|' read -r ci warning succeeds; do
    [ "$warning" = none ] && warning=""
    NEL_TEST_WARNING="$warning" CI="$ci" inLibrary nel_compile "$build" >/dev/null 2>&1
    status=$?
    case "$succeeds" in
        yes) [ "$status" = 0 ] || fail "CI='$ci', '$warning': nel_compile failed" ;;
        no) [ "$status" != 0 ] || fail "CI='$ci', '$warning': nel_compile succeeded" ;;
    esac
done <<'ROWS'
true|none|yes
true|../src/engine/SystemFileAnalysis.cpp:18:17: warning: output may be truncated [-Wstringop-truncation]|no
true|/work/x/src/app/Main.cpp:3:1: warning: unused variable 'a' [-Wunused-variable]|no
true|/usr/share/juce/modules/juce_graphics/native/juce_win32_Direct2DGraphicsContext.cpp:2:2: warning: #warning "DirectWrite not currently implemented with mingw..." [-Wcpp]|yes
true|/usr/share/juce/modules/juce_core/time/juce_Time.cpp:596:27: warning: macro "__DATE__" might prevent reproducible builds [-Wdate-time]|yes
|../src/engine/SystemFileAnalysis.cpp:18:17: warning: output may be truncated [-Wstringop-truncation]|yes
false|../src/engine/SystemFileAnalysis.cpp:18:17: warning: output may be truncated [-Wstringop-truncation]|yes
ROWS

# nel_start_display: the caller's trap (quotes and all) still runs at exit, and
# the display is gone after it.
cat >"$work/display.sh" <<SCRIPT
source "$root/scripts/lib.sh"
trap 'echo "the caller'\''s own" >"$work/trap-ran"' EXIT
nel_start_display || exit 1
echo "\$DISPLAY \$desktop_xvfb" >"$work/display"
xdpyinfo >/dev/null 2>&1 || echo "no display" >"$work/display"
SCRIPT
bash "$work/display.sh" || fail "nel_start_display failed"
[ "$(cat "$work/trap-ran" 2>/dev/null)" = "the caller's own" ] || fail "the caller's EXIT trap did not run"
read -r display xvfb <"$work/display"
[ "$display" != no ] && [ -n "${xvfb:-}" ] || fail "no display was started: $(cat "$work/display")"
# Ended, or a zombie that nobody reaps (the script that started it is gone).
running() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null); [ -n "$state" ] && [[ "$state" != Z* ]]; }
sleep 0.5
[ -n "${xvfb:-}" ] && running "$xvfb" && { fail "the display still runs after the script's exit"; kill "$xvfb"; }

[ "$failures" = 0 ] && echo "PASS"
[ "$failures" = 0 ]
