# shellcheck shell=bash
# A desktop of a test's own: a virtual display with a window manager, so that
# windows have title bars and close buttons and no other test is disturbed.
# Xvfb picks the display number itself and takes it atomically, so tests that
# start side by side never share a display. The one way the project's scripts
# and tests start a display.

# The virtual screen's size: the product centres its window in it.
desktop_width=1280
desktop_height=1024

# start_display WORK_FOLDER: a virtual display alone; exports DISPLAY and sets
# desktop_xvfb. Returns non-zero when it does not come up.
start_display()
{
    local numberFile="$1/display"
    rm -f "$numberFile"
    desktop_folder="$1"
    # -noreset: an X server resets itself whenever its last client leaves,
    # and a client that connects while it resets is turned away. The probe
    # below is the first client, so the window manager started just after it
    # failed to open the display now and then, and on a display shared by
    # test programs a program that started as the last other one ended could
    # fail alike. Xvfb's lines "server already running" are its look for a
    # free number (-displayfd), not a clash: it goes on to the next number.
    Xvfb -displayfd 3 -screen 0 "${desktop_width}x${desktop_height}x24" -nolisten tcp -noreset 3>"$numberFile" >"$1/xvfb.log" 2>&1 &
    desktop_xvfb=$!
    for _ in $(seq 300); do [ -s "$numberFile" ] && break; sleep 0.1; done
    [ -s "$numberFile" ] || { desktop_says "Xvfb named no display within 30 s"; return 1; }
    DISPLAY=":$(tr -d '[:space:]' <"$numberFile")"
    export DISPLAY
    for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    desktop_says "display $DISPLAY took no client within 30 s"
    return 1
}

# desktop_says TEXT: why the desktop did not come up, on stderr, with whether
# the server or the manager had ended, so that a failed test tells which.
desktop_says()
{
    local state=""
    [ -n "${desktop_xvfb:-}" ] && ! kill -0 "$desktop_xvfb" 2>/dev/null && state+=" (Xvfb had ended)"
    [ -n "${desktop_wm:-}" ] && ! kill -0 "$desktop_wm" 2>/dev/null && state+=" (openbox had ended)"
    echo "desktop: $1$state" >&2
    local log
    for log in "$desktop_folder/xvfb.log" "$desktop_folder/openbox.log"; do
        [ -s "$log" ] && tail -n 5 "$log" | sed "s|^|desktop: $(basename "$log"): |" >&2
    done
    return 0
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
    openbox >"$1/openbox.log" 2>&1 &
    desktop_wm=$!
    # The manager may sit on a request it has already read until the display
    # says something new (see desktop_beat.py): under load, 3 in 100 starts
    # of the product then left its window unmapped.
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/desktop_beat.py" >"$1/beat.log" 2>&1 &
    desktop_beat=$!
    for _ in $(seq 300); do wmctrl -m >/dev/null 2>&1 && return 0; sleep 0.1; done
    desktop_says "no window manager on $DISPLAY within 30 s"
    return 1
}

stop_desktop()
{
    [ -n "${desktop_beat:-}" ] && kill "$desktop_beat" 2>/dev/null
    [ -n "${desktop_wm:-}" ] && kill "$desktop_wm" 2>/dev/null
    [ -n "${desktop_xvfb:-}" ] && kill "$desktop_xvfb" 2>/dev/null
    desktop_beat=""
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
# 2 when the time ran out; then says on stderr which windows the process had.
awaitWindowOf()
{
    window=""
    for _ in $(seq "$2"); do
        windowOf "$1" && return 0
        kill -0 "$1" 2>/dev/null || { windowsOf "$1"; return 1; }
        sleep 0.1
    done
    windowsOf "$1"
    return 2
}

# awaitPlacedWindow FINDER...: runs the command FINDER (which sets $window)
# every tenth of a second until the window it finds has the product's size,
# 360x240, and its place in the middle of the screen (within the height of a
# title bar), or ten seconds have gone. On a loaded machine the window manager
# can map the window before it has read the window's size and place, so the
# first look may see a 128x128 window, or the window at its size in the top
# left corner; the window takes back its size, then its place, as it first
# paints. Sets window_x, window_y, window_width and window_height (the client
# area) and window_centre_x, window_centre_y from the last look; false when
# the window never had both.
awaitPlacedWindow()
{
    local geometry
    for _ in $(seq 100); do
        if "$@"; then
            geometry=$(xwininfo -id "$window" 2>/dev/null)
            window_width=$(awk '/Width:/ {print $2}' <<<"$geometry")
            window_height=$(awk '/Height:/ {print $2}' <<<"$geometry")
            window_x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
            window_y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
            window_centre_x=$((window_x + window_width / 2))
            window_centre_y=$((window_y + window_height / 2))
            local off_x=$((window_centre_x - desktop_width / 2)) off_y=$((window_centre_y - desktop_height / 2))
            [ "$window_width" = 360 ] && [ "$window_height" = 240 ] &&
                [ ${off_x#-} -le 2 ] && [ ${off_y#-} -le 40 ] && return 0
        fi
        sleep 0.1
    done
    return 1
}

# windowsOf PID: every window of that process, shown or not, with its title,
# whether it is mapped and its size, and whether the display's programs still
# run, on stderr: what a wait for a window that ran out had to go on.
windowsOf()
{
    local state="" id
    [ -n "${desktop_xvfb:-}" ] && ! kill -0 "$desktop_xvfb" 2>/dev/null && state+=" (Xvfb had ended)"
    [ -n "${desktop_wm:-}" ] && ! kill -0 "$desktop_wm" 2>/dev/null && state+=" (openbox had ended)"
    kill -0 "$1" 2>/dev/null || state+=" (the process had ended)"
    echo "desktop: windows of process $1 on $DISPLAY$state:" >&2
    for id in $(xdotool search --all --pid "$1" 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null |
            awk -v id="$id" '/xwininfo: Window id:/ {sub(/.*id: [^ ]* /, ""); name=$0}
                /Map State:/ {map=$3} /Width:/ {w=$2} /Height:/ {h=$2}
                END {printf "desktop:   %s %s %s %sx%s\n", id, name, map, w, h}' >&2
        # Whether a window manager ever took the window on (it sets WM_STATE).
        xprop -id "$id" WM_STATE _NET_WM_STATE 2>/dev/null | sed 's/^/desktop:     /' >&2
    done
    # Where each of its threads and the window manager's were: a message
    # thread asleep in poll with its window unmapped differs from one held up
    # in the program, and a manager busy from one waiting.
    local task pid
    for pid in "$1" ${desktop_wm:-}; do
        for task in /proc/"$pid"/task/*; do
            [ -r "$task/stat" ] || continue
            echo "desktop:   $pid's thread $(cut -d' ' -f2,3 <"$task/stat") in $(cat "$task/wchan" 2>/dev/null)" >&2
        done
    done
    echo "desktop:   top-level windows: $(xwininfo -root -children 2>/dev/null | grep -c '^ *0x')" >&2
    # The program's threads' stacks, where a debugger may look: asleep in the
    # message loop differs from waiting to write to the display.
    if command -v gdb >/dev/null && kill -0 "$1" 2>/dev/null; then
        timeout 20 gdb -p "$1" -batch -ex 'thread apply all bt 12' 2>/dev/null |
            grep -E '^(Thread|#)' | cut -c1-160 | sed 's/^/desktop:     /' >&2
    fi
    return 0
}

# await_exit PID: waits up to 10 s for the program PID (a child of this shell)
# to end after it was asked to; returns 1 while it still runs, else sets
# exit_code to its exit code. A window asked to close must be gone well within
# that: the product honours a close request within a second.
await_exit()
{
    local pid=$1
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && return 1
    # shellcheck disable=SC2034 # read by the caller
    exit_code=0
    # shellcheck disable=SC2034 # read by the caller
    wait "$pid" || exit_code=$?
}

# await_line FILE PID TEXT [TENTHS]: true once FILE holds the line TEXT
# (default 30 s); false sooner once the program PID (unless empty) has ended
# without writing it.
await_line()
{
    local file=$1 pid=$2 text=$3
    for _ in $(seq "${4:-300}"); do
        grep -qF -- "$text" "$file" && return 0
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            grep -qF -- "$text" "$file"
            return
        fi
        sleep 0.1
    done
    return 1
}
