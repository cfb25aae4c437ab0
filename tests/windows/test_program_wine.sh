#!/usr/bin/env bash
# The packed Windows program, used as a person would under Wine: the tray icon and its menu, a
# full-screen capture by hotkey, a region chosen on the overlay, and uploads of both from the
# editor to the loopback HTTP fixture. Runs under scripts/test-env.sh --tray (Xvfb and a tray host).
#   tests/windows/test_program_wine.sh <cross build folder>
# Wine sees keys only while one of its own windows has the X focus (it grabs no keys globally), so
# the hotkeys are sent with a Wine notepad focused by the window manager.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: test_program_wine.sh <cross build folder>}" && pwd)
source "$root/scripts/wine-prefix.sh"
program=$(ls -d "$build"/kestrova-*-windows-x64 2>/dev/null | head -n 1)
[[ -f "$program/kestrova.exe" ]] || { echo "FAIL: no packed program in $build"; exit 1; }
[[ -n "${DISPLAY:-}" ]] || { echo "FAIL: no display"; exit 1; }
out=$build/program-test
rm -rf "$out"
mkdir -p "$out/store"

pids=()
cleanup() {
    wine_stop
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step=start
fail() {
    echo "FAIL ($step): $*"
    import -window root "$out/failed-$step.png" 2>/dev/null
    xwininfo -root -tree >"$out/failed-$step-windows.txt" 2>&1
    echo "screen and window tree kept in $out"
    exit 1
}
# wait_for <seconds> <command...>: polls the command until it succeeds, at most that long.
wait_for() {
    local limit=$1 start=$SECONDS
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS - start < limit)) || return 1
        sleep 0.2
    done
}
visible_windows() { xdotool search --onlyvisible --class "$1" 2>/dev/null; }
# The visible program window (of at least the given width) that is not in the list of known ones.
new_window() {  # new_window <min width> <known ids...>
    local min=$1 id width
    shift
    for id in $(visible_windows kestrova.exe); do
        [[ " $* " == *" $id "* ]] && continue
        width=$(xwininfo -id "$id" | sed -n 's/^ *Width: //p')
        ((width >= min)) && { echo "$id"; return 0; }
    done
    return 1
}
uploads() { cat "$out/store/requests.jsonl" 2>/dev/null | wc -l; }
# Compares an uploaded picture with a part of an X screenshot; Wine's GDI reads the same pixels, but
# notepad's caret may blink in between, so a few pixels may differ.
same_picture() {  # same_picture <uploaded png> <screenshot> <geometry WxH+X+Y>
    local differing
    convert "$2" -crop "$3" +repage "$out/expected.png" || return 1
    differing=$(compare -metric AE "$1" "$out/expected.png" null: 2>&1) || true
    echo "$(basename "$1") against $3 of $(basename "$2"): $differing pixels differ"
    [[ "$differing" =~ ^[0-9]+$ ]] && ((differing <= 64))
}
focus_notepad() {
    xdotool windowactivate --sync "$notepad" >/dev/null 2>&1
    wait_for 10 bash -c "[[ \$(xdotool getwindowfocus) == $notepad ]]"
}
upload_from_editor() {  # upload_from_editor <editor window> <uploads before>
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    wait_for 10 bash -c "[[ \$(xdotool getwindowfocus) == $1 ]]" || fail "the editor did not get the focus"
    xdotool key --clearmodifiers ctrl+u
    wait_for 60 bash -c "(( \$(cat '$out/store/requests.jsonl' 2>/dev/null | wc -l) > $2 ))" ||
        fail "no upload reached the server"
    uploaded=$out/store/$(tail -n 1 "$out/store/requests.jsonl" | python3 -c 'import json,sys; print(json.load(sys.stdin)["parts"][0]["filename"])')
    link=http://127.0.0.1:$port/files/$(basename "$uploaded")
    # The link goes to the clipboard, which Wine shares with X.
    wait_for 30 bash -c "[[ \$(xclip -o -selection clipboard 2>/dev/null) == '$link' ]]" ||
        fail "the clipboard does not hold the link $link (it holds: $(xclip -o -selection clipboard 2>&1 | head -c 200))"
}

# A dithered desktop, so that a capture of the wrong pixels cannot pass as right.
convert -size 1920x1080 gradient:'#000000-#ffffff' -fill white -pointsize 64 \
    -draw "text 200,300 'Kestrova under Wine'" -monochrome "$out/desktop.xbm" &&
    xsetroot -bitmap "$out/desktop.xbm" -fg '#2060c0' -bg '#ffcc40' || fail "cannot set the desktop picture"
openbox --sm-disable >"$out/openbox.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$root/scripts/servers/http_server.py" --port-file "$out/port" --store "$out/store" \
    >"$out/http.log" 2>&1 &
pids+=($!)
wait_for 30 test -s "$out/port" || fail "the HTTP fixture did not start"
port=$(cat "$out/port")

# The Wine user's own APPDATA, not the Unix one of the test environment.
unset APPDATA
step=prefix
wine_start "$build/program-prefix" "$out" || fail "no Wine prefix"
appdata=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming
[[ -d "$appdata" ]] || fail "the Wine user has no APPDATA folder ($appdata)"
rm -rf "$appdata/Kestrova"
mkdir -p "$appdata/Kestrova"
cat >"$appdata/Kestrova/settings.json" <<JSON
{"upload_servers": [{"id": "loopback", "name": "Loopback", "type": "http",
  "upload_url": "http://127.0.0.1:$port/upload/json", "response_url_key": "url"}],
 "active_server_id": "loopback", "tutorial_completed": true, "auto_copy_screenshot": false}
JSON

step=tray
(cd "$program" && QT_QPA_PLATFORM=windows exec wine kestrova.exe) >"$out/kestrova.out" 2>&1 &
pids+=($!)
# Wine's icon window sits a few levels below the tray host's panel. It docks first as a sliver
# and only then gets its size from the tray host.
icon_line() { xwininfo -root -tree | grep -A6 '"panel"' | grep explorer.exe | head -n 1; }
docked() {
    local size
    size=$(icon_line | grep -oE '[0-9]+x[0-9]+\+' | head -n 1)
    [[ -n "$size" ]] && (( ${size%%x*} >= 16 ))
}
wait_for 90 docked || fail "no tray icon was docked in the tray host"
# The menu is not clicked here: under Wine a right click on the docked icon opened it only when
# the machine was idle (3 of 4 runs under load saw no menu), and a test that depends on the load is
# no test. The menu's entries are tested on Linux; here the icon must dock and the hotkeys work.
echo "PASS tray icon docked"

step=notepad
wine notepad >"$out/notepad.out" 2>&1 &
pids+=($!)
wait_for 60 bash -c 'xdotool search --onlyvisible --name Notepad' || fail "notepad did not open"
notepad=$(xdotool search --onlyvisible --name Notepad | head -n 1)

# Sends a capture hotkey with notepad focused and does what the capture then asks for (a command),
# then uploads from the editor that opens. The X screen just before the key is in $screen.
capture() {  # capture <hotkey> <command...>
    local key=$1 editor
    shift
    focus_notepad || fail "notepad did not get the focus"
    known=$(visible_windows kestrova.exe | tr '\n' ' ')
    screen=$out/$step-screen.png
    import -window root "$screen"
    xdotool key --clearmodifiers "$key"
    "$@"
    wait_for 60 new_window 800 $known || fail "$key opened no editor"
    editor=$(new_window 800 $known)
    import -window root "$out/$step-editor.png"
    upload_from_editor "$editor" "$(uploads)"
}
choose_region() {
    wait_for 60 new_window 1900 $known || fail "Ctrl+Alt+5 opened no overlay"
    import -window root "$out/overlay.png"
    overlay=$(new_window 1900 $known)
    xdotool mousemove 300 200 mousedown 1 sleep 0.3 mousemove 600 400 sleep 0.3 mousemove 900 600 sleep 0.3 mouseup 1
    wait_for 30 bash -c "! xdotool search --onlyvisible --class kestrova.exe 2>/dev/null | grep -qx $overlay" ||
        fail "the overlay did not close after the drag"
}

step=fullscreen
capture ctrl+alt+6 true
same_picture "$uploaded" "$screen" 1920x1080+0+0 || fail "the uploaded full-screen capture is not the X screen"
echo "PASS Ctrl+Alt+6 opens an editor on the screen; its upload returned $link"

step=region
capture ctrl+alt+5 choose_region
size=$(identify -format '%wx%h' "$uploaded")
[[ "$size" == 601x401 || "$size" == 600x400 ]] || fail "the region capture is $size, not the dragged 600x400"
same_picture "$uploaded" "$screen" "$size+300+200" || fail "the uploaded region is not that part of the X screen"
echo "PASS Ctrl+Alt+5 and a drag open an editor on the region ($size); its upload returned $link"

kill -0 "${pids[2]}" 2>/dev/null || fail "kestrova.exe has exited"
echo "PASS kestrova.exe under Wine"
