#!/usr/bin/env bash
# A system file in a folder whose names hold spaces, brackets and letters
# beyond ASCII, as an owner's downloads folder may: every program is given
# that path (or started beside the file) and must read the same file, name
# it unchanged, and write what it writes where it was told.
#   unicode_paths_test.sh tools NLBTOOL NELUPDATE_EMULATED EMULATOR
#   unicode_paths_test.sh window DEMO SHOTS_FOLDER
# tools: nlbtool make, check and info; nelupdate check and install against the
# emulated device, with the device's record, nelupdate's log and the folder
# beside it at such paths; nel-device-emulator's --system-file and --record.
# window: the demo started from such a folder, where the first system file is
# one of such a name: the window finds it, updates the device and logs its path.
set -u
scenario="$1"
shift

work=$(mktemp -d)
folder="$work/Mes fichiers ü ß 日本/fw v1.05 (1)"
file="$folder/Fïrmwäre 1.05 ✓.nlb"
mkdir -p "$folder"
cleanup()
{
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null
    [ "$scenario" = window ] && stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail()
{
    echo "FAIL ($scenario): $*"
    failures=$((failures + 1))
}
# A program that reads its arguments byte by byte stops at the framework's
# assertion and then names a path that does not exist.
no_garbling()
{
    grep -q 'JUCE Assertion' "$work/err" && fail "$1: an assertion on reading the command line"
    grep -qF 'Ã' "$work/out" "$work/err" && fail "$1: a path read byte by byte: $(grep -hF 'Ã' "$work/out" "$work/err" | head -n 1)"
}

case "$scenario" in
tools)
    nlbtool=$(realpath "$1")
    nelupdate=$(realpath "$2")
    emulator=$(realpath "$3")

    # nlbtool: the file made from data at such a path, then checked and listed.
    data="$folder/données ✓.bin"
    head -c 8192 /dev/urandom >"$data"
    "$nlbtool" make "$file" --block "name=SYNTH,block=MAIN,blockCode=1,version=1.05,productId=0x35:0x12:0x34,data=$data" \
        >"$work/out" 2>"$work/err" || fail "nlbtool make: exit $?: $(cat "$work/err")"
    no_garbling "nlbtool make"
    [ -f "$file" ] || fail "nlbtool make wrote no file at the path it was given"
    "$nlbtool" check "$file" >"$work/out" 2>"$work/err" || fail "nlbtool check: exit $?: $(cat "$work/out" "$work/err")"
    no_garbling "nlbtool check"
    grep -qxF "$file: 1 block, accepted" "$work/out" || fail "nlbtool check says: $(cat "$work/out")"
    "$nlbtool" info "$file" --json >"$work/out" 2>"$work/err" || fail "nlbtool info: exit $?: $(cat "$work/err")"
    no_garbling "nlbtool info"
    grep -q '"name": *"SYNTH"' "$work/out" || fail "nlbtool info lists no block SYNTH: $(head -c 300 "$work/out")"

    # nelupdate against the emulated device, the device made for the file at
    # such a path and its record written at another.
    record="$folder/appareil ✓"
    log="$folder/journal ✓.log"
    state="$work/state"
    run_nelupdate()
    {
        (cd "$work" && env -u DISPLAY XDG_STATE_HOME="$state" \
            "$nelupdate" --system-file "$file" --record "$record" "$@" >"$work/out" 2>"$work/err")
    }
    run_nelupdate -- check "$file" --json
    code=$?
    no_garbling "nelupdate check"
    [ "$code" = 0 ] || fail "nelupdate check: exit $code: $(tail -n 3 "$work/err")"
    grep -q '"verdict": "updateOffered"' "$work/out" || fail "nelupdate check offered no update: $(head -c 400 "$work/out")"

    rm -f "$record".*
    run_nelupdate -- install "$file" --yes --log "$log"
    code=$?
    no_garbling "nelupdate install"
    [ "$code" = 0 ] || fail "nelupdate install: exit $code: $(tail -n 3 "$work/out" "$work/err")"
    grep -qF "textout: The update has been completed successfully!" "$work/out" || fail "no success line from nelupdate install"
    [ -f "$log" ] || fail "nelupdate wrote no log at the path given to --log"
    grep -qxF "System file: $file" "$log" 2>/dev/null || fail "the log does not name the file as given: $(grep 'System file:' "$log" 2>/dev/null)"
    grep -qxF "System file SHA-256: $(sha256sum "$file" | cut -d' ' -f1)" "$log" 2>/dev/null ||
        fail "the log's SHA-256 is not the file's"
    [ -f "$record.record" ] || fail "the device wrote no record at the path given to --record"
    # What the device holds is the file's data, byte for byte.
    cmp -s "$record.memory.bin" "$data" || fail "the device's memory is not the file's data"

    # No FILE: nelupdate takes the folder beside it, one of such a name.
    rm -f "$record".*
    run_nelupdate --beside "$folder" -- install --yes
    code=$?
    no_garbling "nelupdate install beside"
    [ "$code" = 0 ] || fail "nelupdate install from the folder beside it: exit $code: $(tail -n 3 "$work/out" "$work/err")"
    grep -qF "[File] Fïrmwäre 1.05 ✓.nlb" "$work/out" || fail "nelupdate did not take the file beside it: $(head -n 1 "$work/out")"

    # nel-device-emulator: the device made for the file. Where the system has
    # no virtual MIDI ports it ends saying so (3), having read the file; where
    # it has, it serves until told to stop and then writes its record.
    "$emulator" --system-file "$file" --record "$record-emulator" >"$work/out" 2>"$work/err" &
    app=$!
    for _ in $(seq 100); do
        kill -0 "$app" 2>/dev/null || break
        grep -q '^ready:' "$work/out" && break
        sleep 0.1
    done
    if kill -0 "$app" 2>/dev/null; then
        grep -q '^ready:' "$work/out" || fail "nel-device-emulator neither ended nor was ready within 10 s"
        kill -TERM "$app"
        wait "$app"
        code=$?
        app=""
        [ "$code" = 0 ] || fail "nel-device-emulator: exit $code after the stop signal: $(cat "$work/err")"
        [ -f "$record-emulator.record" ] || fail "nel-device-emulator wrote no record at the path given to --record"
    else
        wait "$app"
        code=$?
        app=""
        if [ "$code" != 3 ] || ! grep -q 'offers no virtual MIDI ports' "$work/err"; then
            fail "nel-device-emulator: exit $code: $(cat "$work/err")"
        fi
    fi
    no_garbling "nel-device-emulator"
    ;;

window)
    source "$(dirname "$0")/../support/desktop.sh"
    source "$(dirname "$0")/../support/window-layout.sh"
    demo=$(realpath "$1")
    shots="$2"
    mkdir -p "$shots"
    read -r button_x button_y <<<"$(layoutCentre updateButton)"
    options=(--reply-delay 5 --file-version 1.05)

    # The demo writes its sample file beside itself on start, before it looks
    # for a display: started without one, it leaves the file its device takes.
    mkdir -p "$work/sample"
    cp "$demo" "$work/sample/NelSystemUpdaterDemo"
    (cd "$work/sample" && env -u DISPLAY XDG_STATE_HOME="$work/sample-state" ./NelSystemUpdaterDemo "${options[@]}" \
        >/dev/null 2>&1)
    [ -f "$work/sample/NelDemoSystem.nlb" ] || { fail "the demo wrote no sample file"; exit 1; }
    # In name order, letter case aside, it comes before the demo's own.
    cp "$work/sample/NelDemoSystem.nlb" "$file"
    cp "$demo" "$folder/NelSystemUpdaterDemo"

    start_desktop "$work" || { fail "the virtual display or its window manager did not start"; exit 1; }
    (cd "$folder" && XDG_STATE_HOME="$work/state" exec ./NelSystemUpdaterDemo "${options[@]}" >"$work/out" 2>"$work/err") &
    app=$!
    awaitWindowOf "$app" 150 || { fail "no window titled 'NEL System Updater'"; tail -n 5 "$work/err"; exit 1; }
    await_line "$work/out" "$app" "[File] Fïrmwäre 1.05 ✓.nlb" || fail "the window did not take the file of such a name: $(head -n 1 "$work/out")"
    await_line "$work/out" "$app" "PutTextMain1 (2:210): 1.00 (needs update)" || { fail "no update offered"; exit 1; }
    # A click before the window takes input is lost, as it would be for a user.
    for _ in 1 2 3; do
        xdotool mousemove --window "$window" "$button_x" "$button_y" click 1
        await_line "$work/out" "$app" "Now Updating..." 50 && break
    done
    await_line "$work/out" "$app" "textout: The update has been completed successfully!" || fail "no success line"
    # The text comes while the update still runs (its log is written after
    # it), and a close request then is refused: the status line turns blue
    # once the update has ended.
    statusLineShows '#0000ff' 100 || fail "the status line did not turn blue at the update's end"
    import -window "$window" "$shots/unicode-folder-end.png" 2>/dev/null
    wmctrl -i -c "$window" || fail "close request not delivered"
    await_exit "$app" || fail "still running 10 s after the request to quit"
    app=""
    [ "$exit_code" = 0 ] || fail "exit code $exit_code after the request to quit"
    no_garbling "the demo"

    logs=("$work/state/NelSystemUpdaterDemo/logs"/*.log)
    [ -f "${logs[0]}" ] || fail "no run log"
    grep -qxF "System file: $file" "${logs[0]}" 2>/dev/null ||
        fail "the log does not name the file: $(grep 'System file:' "${logs[0]}" 2>/dev/null)"
    grep -qxF "Update: installed" "${logs[0]}" 2>/dev/null || fail "the log has no 'Update: installed'"
    ;;

*)
    fail "unknown scenario"
    ;;
esac

[ "$failures" = 0 ] && echo "PASS ($scenario): the path of spaces and letters beyond ASCII read alike everywhere"
[ "$failures" = 0 ]
