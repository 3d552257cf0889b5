# shellcheck shell=bash
# A desktop of a test's own: a virtual display with a window manager, so that
# windows have title bars and close buttons and no other test is disturbed.
# Xvfb picks the display number itself and takes it atomically, so tests that
# start side by side never share a display. The one way the project's scripts
# and tests start a display.

# start_display WORK_FOLDER: a virtual display alone; exports DISPLAY and sets
# desktop_xvfb. Returns non-zero when it does not come up.
start_display()
{
    local numberFile="$1/display"
    rm -f "$numberFile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
    desktop_xvfb=$!
    for _ in $(seq 300); do [ -s "$numberFile" ] && break; sleep 0.1; done
    [ -s "$numberFile" ] || return 1
    export DISPLAY=":$(tr -d '[:space:]' <"$numberFile")"
    for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# start_desktop WORK_FOLDER: start_display, then a window manager; sets
# desktop_wm besides.
start_desktop()
{
    start_display "$1" || return 1
    # The window manager must be up before a program's first window: JUCE
    # looks up the manager's properties once, and a window made before it
    # came never hears a close request. Under a loaded machine it may take a
    # while.
    openbox >/dev/null 2>&1 &
    desktop_wm=$!
    for _ in $(seq 300); do wmctrl -m >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

stop_desktop()
{
    [ -n "${desktop_wm:-}" ] && kill "$desktop_wm" 2>/dev/null
    [ -n "${desktop_xvfb:-}" ] && kill "$desktop_xvfb" 2>/dev/null
    desktop_wm=""
    desktop_xvfb=""
}

stop_display() { stop_desktop; }

# windowOf PID: the product's visible window of that process, in $window.
# xdotool ORs its conditions unless told --all: without it, any window of that
# title (another copy's) would do.
windowOf()
{
    window=$(xdotool search --all --onlyvisible --pid "$1" --name '^NEL System Updater$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
}

# awaitWindowOf PID TENTHS: windowOf, tried every tenth of a second for up to
# TENTHS tries while the process runs. Returns 1 when the process ended first,
# 2 when the time ran out.
awaitWindowOf()
{
    window=""
    for _ in $(seq "$2"); do
        windowOf "$1" && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.1
    done
    return 2
}
