#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the program, the desktop entry with its actions and
# picture types, the themed icons at their sizes, the autostart entry, and nothing of the sources.
#   test_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/kestrova-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $prefix/bin/kestrova ]] || fail "bin/kestrova missing"
desktop=$prefix/share/applications/kestrova.desktop
[[ -f $desktop ]] || fail "desktop entry missing"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
  desktop-file-validate "$prefix/share/kestrova/autostart/kestrova.desktop" || fail "autostart entry does not validate"
elif [[ -n "${CI:-}" ]]; then
  fail "desktop-file-validate is not installed (package desktop-file-utils)"
fi
grep -qx 'Exec=kestrova edit %F' "$desktop" || fail "Exec line"
grep -qx 'Actions=region;full;upload-region;' "$desktop" || fail "actions"
grep -q '^MimeType=image/png;image/jpeg;' "$desktop" || fail "MimeType"
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/kestrova.png
  [[ -f $icon ]] || fail "icon $size missing"
  # The PNG header holds width and height, 32-bit big-endian, at bytes 16..23.
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$icon")
  [[ "$w $h" == "$size $size" ]] || fail "icon $size is ${w}x$h"
done
[[ -f $prefix/share/kestrova/kestrova.ico ]] || fail "kestrova.ico missing"
[[ ! -e $prefix/share/kestrova/render_icons.cpp ]] || fail "a source file was installed"
# The autostart entry is offered, not enabled: nothing goes to an autostart folder by itself.
[[ -z "$(find "$prefix" -path '*xdg/autostart*' -o -path '*.config/autostart*')" ]] || fail "autostart enabled"
echo "install: ok"
