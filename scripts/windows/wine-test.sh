#!/usr/bin/env bash
# Runs one Windows test program of the cross build under Wine, on Qt's offscreen platform, in a
# fresh working folder and with no Kestrova folder left in the Wine user's APPDATA (Wine sets
# APPDATA itself, so it cannot be pointed elsewhere). Started by ctest in the cross build;
# run-tests.sh provides the Wine prefix and the display.
#   scripts/windows/wine-test.sh <test.exe> [test arguments...]
set -uo pipefail
exe=$1
shift
: "${WINEPREFIX:?wine-test: run through scripts/windows/run-tests.sh}"
tmp=$(mktemp -d /tmp/kestrova-wine-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Kestrova"
# Unix paths reach the Windows side through drive Z:, the root of the Unix file system.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
export QT_QPA_PLATFORM=offscreen KESTROVA_TEST_TMP=$tmp
cd "$tmp"
# QTest writes nothing to a redirected standard output under Wine: the report goes to a file.
timeout -k 10 "${KESTROVA_WINE_TEST_TIMEOUT:-280}" wine "$exe" -o "$(windows_path "$tmp/report.txt"),txt" "$@" \
    >"$tmp/wine.out" 2>&1 </dev/null &
wait $!
rc=$?
cat "$tmp/report.txt" 2>/dev/null
grep -v '^[0-9a-f]*:fixme:' "$tmp/wine.out"
((rc == 124)) && echo "wine-test: $(basename "$exe") timed out"
exit $rc
