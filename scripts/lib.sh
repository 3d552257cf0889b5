# Shared by the project's scripts: package installation and the build.
# shellcheck shell=bash

NEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NEL_ROOT

# Build folders of several configurations share one compiler cache: JUCE's
# modules are then compiled once per configuration, not once per folder.
export CCACHE_BASEDIR="$NEL_ROOT"
export CCACHE_NOHASHDIR=1

# Packages every build needs (lld: the faster linker, cmake/NelLinker.cmake).
NEL_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config ccache lld juce-modules-source
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev fonts-dejavu-core
    libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev)

# Packages the tests need besides: a virtual display, a window manager, clicks, screenshots;
# for the fleet of stations, Ansible, an SSH server, network namespaces and pytest.
NEL_TEST_PACKAGES=(xvfb openbox wmctrl xdotool x11-utils imagemagick
    ansible-core openssh-server iproute2 python3-pytest)

# nel_apt_get ARGS...: apt-get that waits (up to ten minutes) for the package
# manager's lock instead of failing, as root (through sudo when needed) except
# for "download", which writes into the current folder. The project's own
# scripts also take one lock file in turn, so that two of them never race for
# the package lists.
nel_apt_get()
{
    local sudo=()
    [ "$(id -u)" -ne 0 ] && [ "${1:-}" != download ] && sudo=(sudo)
    flock "${TMPDIR:-/tmp}/alsa-vm-apt.lock" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Installs the named Debian packages that are missing; silent when none is.
nel_install_packages()
{
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}" >&2
    nel_apt_get update -qq >/dev/null
    nel_apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# nel_build DIR [cmake options...]: configures once, then builds every target
# incrementally.
nel_build()
{
    nel_configure "$@" && nel_compile "$1"
}

# nel_build_targets DIR TARGET...: configures once (with the defaults), then
# builds only TARGET and what it needs.
nel_build_targets()
{
    local dir="$1"
    shift
    nel_configure "$dir" && nel_compile "$dir" "$@"
}

# nel_configure DIR [cmake options...]: configures DIR unless it has been with
# these very options. A change of options configures afresh (a new cache), so
# that an option left out is gone too, not kept from the last time.
nel_configure()
{
    local dir="$1"
    shift
    local stamp="$dir/nel-configure.options" options
    options=$(printf '%q\n' "$@")
    [ -f "$dir/build.ninja" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$options" ] && return 0
    echo "Configuring $dir" >&2
    rm -f "$dir/CMakeCache.txt" "$stamp"
    cmake -S "$NEL_ROOT" -B "$dir" -G Ninja "$@" >"$dir/nel-configure.log" 2>&1 || {
        cat "$dir/nel-configure.log"
        return 1
    }
    printf '%s\n' "$options" >"$stamp"
}

# nel_compile DIR [TARGET...]: builds; shows each step as it goes (on a
# terminal, in one line that is rewritten) on standard error, then the
# compiler's warnings, or on failure the end of the build's output. Under CI
# (CI=true) a warning in our own code fails the build. The flags stay as they
# are (no -Werror), so the compiler cache's entries still match; the compiler
# cache replays a cached object's warnings, so they are seen either way.
nel_compile()
{
    local dir="$1"
    shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    if ! cmake --build "$dir" "${targets[@]}" 2>&1 | tee "$dir/nel-build.log" | nel_show_progress; then
        grep -v '^\[[0-9]*/[0-9]*\]' "$dir/nel-build.log" | tail -n 80
        return 1
    fi
    grep -A3 'warning:' "$dir/nel-build.log" || true
    if [ "${CI:-}" = true ] && nel_own_warnings "$dir/nel-build.log" | grep -q .; then
        echo "nel_compile: warnings in the project's own code fail the build under CI:" >&2
        nel_own_warnings "$dir/nel-build.log" >&2
        return 1
    fi
}

# nel_own_warnings LOG: the warning lines of LOG but those whose file is the
# framework's own source under /usr/share/juce (its #warning about DirectWrite
# under MinGW, its __DATE__ use): we build it but do not change it.
nel_own_warnings()
{
    grep 'warning:' "$1" | grep -v '^/usr/share/juce/' || true
}

# Ninja's step lines ("[12/345] Building CXX object ...") on standard error;
# the rest of its output stays in the log.
nel_show_progress()
{
    local line width=0
    if [ -t 2 ]; then
        width=$(tput cols 2>/dev/null || echo 80)
    fi
    local shown=false
    while IFS= read -r line; do
        [[ "$line" =~ ^\[[0-9]+/[0-9]+\] ]] || continue
        if [ "$width" -gt 0 ]; then
            printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2
            shown=true
        else
            printf '%s\n' "$line" >&2
        fi
    done
    [ "$shown" = true ] && printf '\r\033[K' >&2
    return 0
}

# nel_start_display: starts a virtual display (tests/support/desktop.sh) and
# exports DISPLAY; stops it when the script exits, after whatever the script's
# own EXIT trap does.
nel_start_display()
{
    source "$NEL_ROOT/tests/support/desktop.sh"
    NEL_DISPLAY_FOLDER=$(mktemp -d)
    start_display "$NEL_DISPLAY_FOLDER" || {
        echo "Xvfb did not start" >&2
        return 1
    }
    nel_on_exit 'stop_display; rm -rf "$NEL_DISPLAY_FOLDER"'
}

# nel_on_exit COMMAND: runs COMMAND when the script exits, after the EXIT trap
# already set (which stays).
nel_on_exit()
{
    local command="$1" previous="" printed
    printed=$(trap -p EXIT)
    # "trap -- 'COMMAND' EXIT", quoted for the shell: its third word.
    [ -n "$printed" ] && eval "set -- $printed" && previous="$3"
    # shellcheck disable=SC2064 # both commands are fixed now, as they are
    trap "${previous:+$previous; }$command" EXIT
}

# nel_prepare_wine_prefix PREFIX LOG: the Wine prefix of the VM's Windows runs,
# made once on the host and kept (about 15 s here, nearly two minutes inside
# the VM); the VM sees it read-only under its overlay, so it stays as made.
# Wine's sound driver is chosen outright: the VM has ALSA and nothing else.
# Serialised with other scripts that make it; exits when making it fails.
nel_prepare_wine_prefix()
{
    local prefix="$1" log="$2" stamp
    stamp="$(wine --version 2>/dev/null) audio=alsa"
    mkdir -p "$(dirname "$prefix")" "$(dirname "$log")"
    exec 8>"$(dirname "$prefix")/.wine-prefix.lock"
    flock 8
    if [ "$(cat "$prefix/nel-stamp" 2>/dev/null)" != "$stamp" ]; then
        echo "making the Wine prefix in $prefix"
        local fresh="$prefix.new"
        rm -rf "$fresh" "$prefix"
        (
            export WINEPREFIX="$fresh" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
            wineboot -i && wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f && wineserver -w
        ) >"$log" 2>&1 || { cat "$log"; exit 1; }
        echo "$stamp" >"$fresh/nel-stamp"
        mv "$fresh" "$prefix"
    fi
    exec 8>&-
}
