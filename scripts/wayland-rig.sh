#!/bin/bash
# Headless Wayland test rig for Debian 12: sway 1.7 on the wlroots headless backend with the pixman
# renderer (no GPU, no input devices), Xwayland, a private session bus, PipeWire,
# xdg-desktop-portal 1.16 + xdg-desktop-portal-wlr 0.7 (Screenshot), swaybar as the tray host.
#
#   rig.sh install            the packages of scripts/deps/wayland.txt + the unprivileged rig user
#                             (root; once per machine)
#   rig.sh start [N]          dbus, sway with N headless outputs (default 2: 1920x1080 + 1280x1024
#                             at x=1920), PipeWire, portals. Writes $RIG/env.
#   rig.sh run CMD...         run CMD as the rig user inside the session (WAYLAND_DISPLAY, DISPLAY
#                             of Xwayland, session bus, SWAYSOCK); extra VAR=value words may lead
#   rig.sh grab OUTPUT FILE   grim one output (reliable; see note at cmd_grab)
#   rig.sh portal-shot        org.freedesktop.portal.Screenshot, interactive=false: prints URI + ms
#   rig.sh tray [LABEL]       list the tray items' dbusmenu entries; with LABEL, click the first
#                             entry whose label contains LABEL (how a test triggers a tray action)
#   rig.sh key ARGS...        wtype ARGS (with the delay that stops the first key being lost)
#   rig.sh selftest           start, check grim/portal/wtype/bindsym/Xwayland, stop
#   rig.sh stop               stop every process of the rig (by PID), remove $RIG and its /tmp files
#
# sway refuses to run as root ("Unable to drop root ... refusing to start") and dbus-daemon
# refuses a uid without a passwd entry, so everything runs as a dedicated system user (default
# kvwl, made by `install`). Every process of that uid belongs to the rig, which is how `stop`
# also finds what D-Bus activation, sway's `exec` (swaybar, swaybg) and Xwayland started.
set -u
RIG=${RIG:-/tmp/kestrova-wayland-rig}
RIG_USER=${RIG_USER:-kvwl}
RIG_UID=$(id -u "$RIG_USER" 2>/dev/null || echo none)
RIG_GID=$(id -g "$RIG_USER" 2>/dev/null || echo none)
RUN=$RIG/run            # XDG_RUNTIME_DIR, 0700, owned by the rig user
HOME_DIR=$RIG/home
# The outputs' wallpaper: a picture given by the caller, else one plain colour.
BG=${RIG_BG:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

ms() { date +%s%3N; }

as_user() {
    # shellcheck disable=SC2046
    ${RIG_EXEC:-} setpriv --reuid="$RIG_UID" --regid="$RIG_GID" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUN" LANG=C.UTF-8 \
        XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland \
        $( [ -f "$RIG/env" ] && cat "$RIG/env" ) "$@"
}

track() { echo "$1 $2" >> "$RIG/pids"; }

# bg_user NAME LOG CMD...: CMD in the background as the rig user; $! is CMD's own PID
# (the subshell execs setpriv, which execs env, which execs CMD).
bg_user() {
    local name=$1 log=$2; shift 2
    ( RIG_EXEC=exec; as_user "$@" ) > "$log" 2>&1 &
    track "$name" $!
}

wait_for() { # wait_for TIMEOUT_MS CMD...
    local deadline=$(( $(ms) + $1 )); shift
    until "$@"; do [ "$(ms)" -ge "$deadline" ] && return 1; sleep 0.05; done
}

bus_has() {
    as_user gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
gone() { ! alive "$1"; }

cmd_install() {
    # xdg-desktop-portal 1.16 exports Screenshot only beside an Access implementation, which
    # xdg-desktop-portal-gtk provides; wlr alone leaves the interface out.
    mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$HERE/deps/wayland.txt")
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
    done
    if ((${#missing[@]})); then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    id -u "$RIG_USER" > /dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$RIG_USER"
}

write_helper() {
    cat > "$RIG/helper.py" <<'PY'
#!/usr/bin/python3
"""portal-shot: Screenshot(interactive=false), waiting on the bus for the Response (the portal
drops a request whose sender has left the bus, so a one-shot `gdbus call` never gets an answer).
tray [LABEL]: list (or click) the dbusmenu entries of every registered StatusNotifierItem."""
import re, sys, time
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

def portal_shot(interactive=False, timeout_s=15):
    token = "rig%d" % (time.monotonic_ns() % 10**9)
    sender = bus.get_unique_name()[1:].replace(".", "_")
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
    loop, result = GLib.MainLoop(), {}
    def on_response(_c, _s, _p, _i, _n, params, _d):
        code, results = params.unpack()
        result.update(code=code, results=results, t=time.monotonic())
        loop.quit()
    bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                         "Response", handle, None, Gio.DBusSignalFlags.NONE, on_response, None)
    t0 = time.monotonic()
    bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.portal.Screenshot", "Screenshot",
                  GLib.Variant("(sa{sv})", ("", {"interactive": GLib.Variant("b", interactive),
                                                 "handle_token": GLib.Variant("s", token)})),
                  GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, -1, None)
    GLib.timeout_add(int(timeout_s * 1000), loop.quit)
    loop.run()
    if not result:
        print("response=none (timeout %d s)" % timeout_s); return 2
    print("response=%d uri=%s ms=%.0f" % (result["code"], result["results"].get("uri", ""),
                                         (result["t"] - t0) * 1000))
    return 0 if result["code"] == 0 else 1

def tray(label=None):
    items = bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                          "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                "RegisteredStatusNotifierItems")),
                          None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    for item in items:
        service, path = item.split("/", 1) if "/" in item else (item, "StatusNotifierItem")
        path = "/" + path
        get = lambda prop: bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)),
                                         None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        menu = get("Menu")
        _rev, layout = bus.call_sync(service, menu, "com.canonical.dbusmenu", "GetLayout",
                                     GLib.Variant("(iias)", (0, -1, [])), None,
                                     Gio.DBusCallFlags.NONE, 5000, None).unpack()
        entries = []
        def walk(node):
            ident, props, children = node
            if "label" in props: entries.append((ident, props["label"]))
            for c in children: walk(c)
        walk(layout)
        print("item %s id=%s title=%r menu=%s" % (item, get("Id"), get("Title"), menu))
        for ident, text in entries:
            print("  %d %s" % (ident, text.replace("\t", "  ")))
        if label:
            for ident, text in entries:
                if label in text:
                    bus.call_sync(service, menu, "com.canonical.dbusmenu", "Event",
                                  GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)),
                                  None, Gio.DBusCallFlags.NONE, 5000, None)
                    print("clicked %d %r" % (ident, text)); return 0
    return 1 if label else 0

if __name__ == "__main__":
    if sys.argv[1] == "portal-shot": sys.exit(portal_shot("--interactive" in sys.argv))
    if sys.argv[1] == "tray": sys.exit(tray(sys.argv[2] if len(sys.argv) > 2 else None))
PY
}

cmd_start() {
    local outputs=${1:-2} t0 t1
    [ -e "$RIG/pids" ] && { echo "rig already running ($RIG/pids)"; return 1; }
    [ "$RIG_UID" = none ] && { echo "no user $RIG_USER: run '$0 install' first"; return 1; }
    mkdir -p "$RUN" "$HOME_DIR/.config/xdg-desktop-portal-wlr" "$RIG/logs" "$RIG/out"
    chmod 0700 "$RUN"
    : > "$RIG/pids"; : > "$RIG/env"
    cat > "$RIG/sway.conf" <<EOF
output HEADLESS-1 resolution 1920x1080 position 0 0
output HEADLESS-2 resolution 1280x1024 position 1920 0
$( [ -n "$BG" ] && [ -f "$BG" ] && echo "output * bg $BG fill" || echo "output * bg #2d4a6b solid_color")
xwayland enable
exec env | grep -E '^(DISPLAY|WAYLAND_DISPLAY|SWAYSOCK)=' > $RUN/sway-child.env
# swaybar is the StatusNotifierItem host (QSystemTrayIcon shows here).
bar {
    position top
    status_command while date +%T; do sleep 5; done
    tray_output *
}
# A desktop shortcut, the way a user binds one on Wayland.
bindsym Ctrl+Alt+5 exec touch $RUN/bindsym-fired
EOF
    # xdpw: screencast output chosen without a chooser (Screenshot itself asks nothing).
    printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n' \
        > "$HOME_DIR/.config/xdg-desktop-portal-wlr/config"
    write_helper
    chown -R "$RIG_UID:$RIG_GID" "$RIG"
    chmod 0755 "$RIG"

    t0=$(ms)
    as_user dbus-daemon --session --fork --address="unix:path=$RUN/bus" \
        --print-pid=1 > "$RIG/bus.pid" 2> "$RIG/logs/dbus.log"
    [ -s "$RIG/bus.pid" ] || { cat "$RIG/logs/dbus.log"; return 1; }
    track dbus "$(cat "$RIG/bus.pid")"
    echo "DBUS_SESSION_BUS_ADDRESS=unix:path=$RUN/bus" >> "$RIG/env"

    bg_user sway "$RIG/logs/sway.log" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS="$outputs" sway -c "$RIG/sway.conf"
    wait_for 15000 test -s "$RUN/sway-child.env" ||
        { echo "sway did not come up"; tail "$RIG/logs/sway.log"; return 1; }
    t1=$(ms)
    cat "$RUN/sway-child.env" >> "$RIG/env"
    echo "sway up in $((t1 - t0)) ms: $(tr '\n' ' ' < "$RUN/sway-child.env")"

    # D-Bus-activated helpers (portal-gtk, kglobalaccel, ...) see the session's display too.
    as_user dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK \
        XDG_CURRENT_DESKTOP XDG_SESSION_TYPE XDG_RUNTIME_DIR
    # xdpw 0.7 quits at start-up without PipeWire ("pipewire: couldn't connect to context ...
    # failed to initialize screencast"), although Screenshot does not use PipeWire.
    bg_user pipewire "$RIG/logs/pipewire.log" pipewire
    wait_for 5000 test -S "$RUN/pipewire-0" || echo "pipewire socket missing"
    # Started by hand (not D-Bus activated) so that we own their PIDs. The backend must own its
    # name first: the frontend exports Screenshot only if it found the backend when it started.
    bg_user xdpw "$RIG/logs/xdpw.log" /usr/libexec/xdg-desktop-portal-wlr -l DEBUG
    wait_for 5000 bus_has org.freedesktop.impl.portal.desktop.wlr ||
        { echo "xdpw did not start"; tail -3 "$RIG/logs/xdpw.log"; }
    bg_user xdp "$RIG/logs/xdp.log" /usr/libexec/xdg-desktop-portal -v
    wait_for 10000 bus_has org.freedesktop.portal.Desktop || echo "portal frontend not on the bus"
    echo "portals up in $(( $(ms) - t1 )) ms after sway"
}

cmd_run() { as_user "$@"; }

# A whole-layout `grim` (no -o) right after the picture changed returned the previous frame of
# the second output in 4 of 6 tries; one grim per output was right 9 of 9 times.
cmd_grab() { as_user grim -o "$1" "$2"; }

cmd_portal_shot() { as_user /usr/bin/python3 "$RIG/helper.py" portal-shot "$@"; }

cmd_tray() { as_user /usr/bin/python3 "$RIG/helper.py" tray "$@"; }

# wtype makes a fresh virtual keyboard and keymap per call; without -s the first key was lost
# 4 times in 4 (Qt received nothing for `wtype -k Escape`); with -s 150 it arrived 4 in 4.
cmd_key() { as_user wtype -s 150 "$@"; }

cmd_stop() {
    [ -f "$RIG/pids" ] || { echo "no rig at $RIG"; return 0; }
    local swaypid pid name
    # A clean exit lets sway remove Xwayland's lock file and sockets (/tmp/.X<n>-lock).
    as_user swaymsg exit > /dev/null 2>&1
    swaypid=$(awk '$1=="sway"{print $2}' "$RIG/pids")
    [ -n "$swaypid" ] && wait_for 3000 gone "$swaypid"
    tac "$RIG/pids" | while read -r name pid; do
        [ -n "$pid" ] && alive "$pid" && kill "$pid" && echo "stopped $name ($pid)"
    done
    sleep 0.3
    # Everything else under the rig's own uid was started by this rig: stop each by PID.
    for pid in $(ps -u "$RIG_UID" -o pid= 2>/dev/null); do
        alive "$pid" && echo "stopping $(ps -o comm= -p "$pid") ($pid)" && kill "$pid"
    done
    sleep 0.5
    for pid in $(ps -u "$RIG_UID" -o pid= 2>/dev/null); do
        alive "$pid" && kill -9 "$pid" && echo "killed $pid"
    done
    # xdpw 0.7 writes every portal screenshot to the fixed path /tmp/out.png.
    find /tmp -maxdepth 1 -uid "$RIG_UID" \( -name out.png -o -name '.X*-lock' \) -print -delete
    rm -rf "$RIG"
}

cmd_selftest() {
    local fail=0 t0 ok
    cmd_start 2 || return 1
    # 1. grim against a known picture, pixel-exact, on each output.
    local bg=$BG
    if [ -z "$bg" ] || [ ! -f "$bg" ]; then
        bg=$RIG/out/bg.png
        convert -size 3200x1080 gradient:'#204080-#e0a030' -swirl 300 -depth 8 PNG24:"$bg"
    fi
    convert "$bg" -crop 1920x1080+0+0 +repage "$RIG/out/ref1.png"
    convert "$bg" -crop 1280x1024+1920+0 +repage "$RIG/out/ref2.png"
    chmod 644 "$RIG/out/"*.png; chown "$RIG_UID" "$RIG/out"
    as_user swaymsg bar bar-0 mode invisible > /dev/null
    as_user swaymsg output HEADLESS-1 bg "$RIG/out/ref1.png" center > /dev/null
    as_user swaymsg output HEADLESS-2 bg "$RIG/out/ref2.png" center > /dev/null
    sleep 0.7
    for o in 1 2; do
        t0=$(ms); cmd_grab HEADLESS-$o "$RIG/out/grim$o.png"
        ok=$(compare -metric AE "$RIG/out/ref$o.png" "$RIG/out/grim$o.png" null: 2>&1)
        echo "grim HEADLESS-$o: $(( $(ms) - t0 )) ms, differing pixels: $ok"
        [ "$ok" = 0 ] || fail=1
    done
    # 2. the Screenshot portal (whole layout).
    t0=$(ms); out=$(cmd_portal_shot); echo "portal: $out (wall $(( $(ms) - t0 )) ms)"
    case $out in response=0\ uri=file://*) ;; *) fail=1 ;; esac
    if [ -f /tmp/out.png ]; then
        convert /tmp/out.png -crop 1280x1024+1920+0 +repage "$RIG/out/p2.png"
        echo "portal image $(identify -format '%wx%h' /tmp/out.png), output 2 differing pixels:" \
            "$(compare -metric AE "$RIG/out/ref2.png" "$RIG/out/p2.png" null: 2>&1)"
    fi
    # 3. a key press through wtype reaches a sway bindsym (a desktop shortcut).
    rm -f "$RUN/bindsym-fired"
    cmd_key -M ctrl -M alt -k 5 -m alt -m ctrl
    if wait_for 2000 test -e "$RUN/bindsym-fired"; then echo "bindsym Ctrl+Alt+5: fired"
    else echo "bindsym Ctrl+Alt+5: NOT fired"; fail=1; fi
    # 4. Xwayland answers.
    as_user xdpyinfo 2>/dev/null | grep -E 'dimensions' || { echo "Xwayland: no answer"; fail=1; }
    cmd_stop > /dev/null
    echo "selftest: $([ $fail = 0 ] && echo PASS || echo FAIL)"
    return $fail
}

case "${1:-}" in
    install) cmd_install ;;
    start) shift; cmd_start "$@" ;;
    run) shift; cmd_run "$@" ;;
    grab) shift; cmd_grab "$@" ;;
    portal-shot) shift; cmd_portal_shot "$@" ;;
    tray) shift; cmd_tray "$@" ;;
    key) shift; cmd_key "$@" ;;
    selftest) cmd_selftest ;;
    stop) cmd_stop ;;
    *) sed -n 2,22p "$0"; exit 2 ;;
esac
