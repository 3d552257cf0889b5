# shellcheck shell=bash
# A desktop of a test's own: a virtual display with a window manager, so that
# windows have title bars and close buttons and no other test is disturbed.
# Xvfb picks the display number itself and takes it atomically, so tests that
# start side by side never share a display.

# start_desktop WORK_FOLDER: exports DISPLAY; sets desktop_xvfb and desktop_wm.
# Returns non-zero when the display or the window manager does not come up.
start_desktop()
{
    local numberFile="$1/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
    desktop_xvfb=$!
    for _ in $(seq 100); do [ -s "$numberFile" ] && break; sleep 0.1; done
    [ -s "$numberFile" ] || return 1
    export DISPLAY=":$(tr -d '[:space:]' <"$numberFile")"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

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
