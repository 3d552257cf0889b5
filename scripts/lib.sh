# Shared by the project's scripts: package installation and the build.
# shellcheck shell=bash

NEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NEL_ROOT

# Build folders of several configurations share one compiler cache: JUCE's
# modules are then compiled once per configuration, not once per folder.
export CCACHE_BASEDIR="$NEL_ROOT"
export CCACHE_NOHASHDIR=1

# Packages every build needs.
NEL_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config ccache juce-modules-source
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev fonts-dejavu-core
    libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev)

# Packages the tests need besides: a virtual display, a window manager, clicks, screenshots.
NEL_TEST_PACKAGES=(xvfb openbox wmctrl xdotool x11-utils imagemagick)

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

    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    # Other builds on this machine may hold the package manager's lock: wait for it.
    local wait=(-o DPkg::Lock::Timeout=900)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" update -qq >/dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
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

# nel_configure DIR [cmake options...]: configures DIR unless it has been.
nel_configure()
{
    local dir="$1"
    shift
    [ -f "$dir/build.ninja" ] && return 0
    echo "Configuring $dir" >&2
    cmake -S "$NEL_ROOT" -B "$dir" -G Ninja "$@" >"$dir/nel-configure.log" 2>&1 || {
        cat "$dir/nel-configure.log"
        return 1
    }
}

# nel_compile DIR [TARGET...]: builds; shows each step as it goes (on a
# terminal, in one line that is rewritten) on standard error, then the
# compiler's warnings, or on failure the end of the build's output.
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

# Starts Xvfb on a display number it picks itself and exports DISPLAY; stops it
# when the script exits.
nel_start_display()
{
    local numberFile
    numberFile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
    NEL_XVFB_PID=$!
    trap 'kill "$NEL_XVFB_PID" 2>/dev/null' EXIT
    local tries
    for tries in $(seq 1 100); do
        [ -s "$numberFile" ] && break
        sleep 0.1
    done
    if [ ! -s "$numberFile" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$numberFile")"
    rm -f "$numberFile"
}
