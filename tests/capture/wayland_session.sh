#!/usr/bin/env bash
# Runs the Wayland session test inside a headless sway session (scripts/wayland-rig.sh), once
# natively and once through Xwayland, and stops the session by its PIDs afterwards.
#   wayland_session.sh SOURCE_DIR TEST_BINARY
set -u
src=$1 binary=$2
rig=$src/scripts/wayland-rig.sh
missing() {
  if [[ -n "${CI:-}" ]]; then echo "FAIL: $1" >&2; exit 1; fi
  echo "SKIP: $1" >&2
  exit 77
}
[[ $(id -u) -eq 0 ]] || missing "the Wayland session runs sway as a system user of its own, which takes root to create and to switch to; run the suite as root"
for tool in sway grim swaymsg /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr \
            /usr/libexec/xdg-desktop-portal-gtk pipewire Xwayland; do
  command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed (scripts/install-deps.sh --test installs it)"
done
export RIG=/tmp/kestrova-wayland-rig-$$
bash "$rig" install >/dev/null || missing "the rig user could not be created"
trap 'bash "$rig" stop >/dev/null 2>&1' EXIT
bash "$rig" start 2 || { echo "FAIL: the Wayland session did not start" >&2; exit 1; }
# The rig's user cannot enter the build tree (a checkout under /root, say): it runs a copy.
cp "$binary" "$RIG/test_wayland_session"
cp "$src/scripts/servers/portal_error.py" "$RIG/portal_error.py"
mkdir -p "$RIG/home/appdata"
chown -R "$(id -u kvwl):$(id -g kvwl)" "$RIG/test_wayland_session" "$RIG/portal_error.py" "$RIG/home" "$RIG/out"
rc=0
for mode in xwayland native; do
  qpa=wayland
  [[ $mode == xwayland ]] && qpa=xcb
  echo "== $mode (QT_QPA_PLATFORM=$qpa)"
  # The rig starts programs with a clean environment; the sanitizer settings of the run go along.
  bash "$rig" run ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    KESTROVA_RIG="$RIG" APPDATA="$RIG/home/appdata" QT_QPA_PLATFORM=$qpa \
    "$RIG/test_wayland_session" "$mode" || rc=1
done
exit $rc
