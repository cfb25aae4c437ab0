#!/usr/bin/env bash
# Runs one test command in an environment of its own and tears everything down by PID.
#   scripts/test-env.sh [--x11] [--tray] [--keyring] [--size WxH] -- command [args...]
# Always: fresh APPDATA, HOME and XDG_RUNTIME_DIR (0700) under a temporary folder, so no test
# ever touches the real settings or keyring. Without --x11 the Qt platform is offscreen.
#   --x11      a private Xvfb (default 1920x1080x24, -noreset) on a free display number
#   --tray     also a tray host (trayer) on that display
#   --keyring  a private D-Bus session with an unlocked gnome-keyring Secret Service
# A piece that is not installed ends the run before the test: with status 1 under CI (CI set), so
# that a missing install step cannot pass unseen, and otherwise with 77, which ctest reports as
# a skip. Either way the message names the piece and its package.
set -uo pipefail
x11=0 tray=0 keyring=0 size=1920x1080
while (($#)); do
  case "$1" in
    --x11) x11=1 ;;
    --tray) tray=1 x11=1 ;;
    --keyring) keyring=1 ;;
    --size) size=$2; shift ;;
    --) shift; break ;;
    *) echo "test-env: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
(($#)) || { echo "test-env: no command" >&2; exit 2; }

require() {  # require PROGRAM PACKAGE WHAT
  command -v "$1" >/dev/null && return 0
  echo "test-env: $3 is missing ($1): apt-get install $2, or scripts/install-deps.sh --test" >&2
  [[ -n "${CI+set}" ]] && exit 1
  exit 77
}
if ((x11)); then
  require Xvfb xvfb "the X server for tests (Xvfb)"
  require xdotool xdotool "the X input tool"
fi
((tray)) && require trayer trayer "the system tray host"
if ((keyring)); then
  require dbus-daemon dbus "the D-Bus daemon"
  require dbus-send dbus "the D-Bus client"
  require gnome-keyring-daemon gnome-keyring "the Secret Service (gnome-keyring)"
  require secret-tool libsecret-tools "the Secret Service client (secret-tool)"
fi

tmp=$(mktemp -d /tmp/kestrova-test.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$tmp/home" "$tmp/appdata" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$tmp/home APPDATA=$tmp/appdata XDG_RUNTIME_DIR=$tmp/run KESTROVA_TEST_TMP=$tmp
unset DBUS_SESSION_BUS_ADDRESS

if ((x11)); then
  # A display number of our own: the lock file of X is the arbiter between parallel tests.
  # Parallel runs take display numbers one at a time; Xvfb's own lock alone lets two runs
  # believe they got the same display.
  exec {alloc_fd}>/tmp/kestrova-xvfb-alloc.lock
  flock -w 60 "$alloc_fd"
  for n in $(seq 100 400); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 {alloc_fd}>&- &
    xpid=$!
    # Two runs may pick the same number at once: the display is ours only if the lock names
    # our server (the loser exits, but its socket check would see the winner's socket).
    ours() { [[ -e /tmp/.X11-unix/X$n && "$(tr -d ' \n' </tmp/.X$n-lock 2>/dev/null)" == "$xpid" ]]; }
    for _ in $(seq 100); do
      ours && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.05
    done
    if ours && kill -0 "$xpid" 2>/dev/null; then
      pids+=("$xpid")
      export DISPLAY=:$n
      break
    fi
    kill "$xpid" 2>/dev/null
  done
  flock -u "$alloc_fd"
  exec {alloc_fd}>&-
  [[ -n "${DISPLAY:-}" ]] ||
    { echo "test-env: no Xvfb display could be started:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  export QT_QPA_PLATFORM=xcb
  # Without a bus address, D-Bus clients on an X display autolaunch a session bus (dbus-launch),
  # which is nobody's child here and outlives the run. An address where no bus listens makes them
  # fail at once instead; --keyring replaces it with a real bus below.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/run/no-session-bus
  if ((tray)); then
    trayer --edge top --align right --widthtype request --height 24 >"$tmp/trayer.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
      xdotool search --classname trayer >/dev/null 2>&1 && break
      sleep 0.05
    done
  fi
else
  unset DISPLAY
  export QT_QPA_PLATFORM=offscreen
fi

if ((keyring)); then
  # The bus and the keyring are started here, each in the foreground, so that both are stopped by
  # their PIDs also when this run is cut short (a bus session wrapper would leave them behind).
  bus=$tmp/run/bus
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" >"$tmp/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -S "$bus" ]] && break; sleep 0.05; done
  [[ -S "$bus" ]] || { echo "test-env: the D-Bus session did not start" >&2; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus
  # The daemon must be unlocked before first use, or its prompter waits for a display.
  echo -n kestrova-test | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$tmp/keyring.log" 2>&1 &
  pids+=($!)
  ready=0
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
         grep -q 'boolean true'; then
      ready=1
      break
    fi
    sleep 0.05
  done
  ((ready)) || { echo "test-env: the Secret Service did not start" >&2; cat "$tmp/keyring.log" >&2; exit 1; }
fi

"$@" &
pids+=($!)
wait "${pids[-1]}"
exit $?
