#!/usr/bin/env bash
# Runs the Windows test programs of a cross build (scripts/windows/build.sh --tests) under Wine,
# through the cross build's own ctest. Needs an X display (Wine's window system driver); the test
# programs themselves run offscreen.
#   scripts/windows/run-tests.sh <cross build folder> [ctest arguments...]
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$root/scripts/wine-prefix.sh"
build=$(cd "${1:?usage: run-tests.sh <cross build folder>}" && pwd)
shift
[[ -n "${DISPLAY:-}" ]] || die "DISPLAY is not set"
[[ -f "$build/CTestTestfile.cmake" ]] || die "$build holds no cross build with tests"
# The test programs load Qt, the libraries and the mingw-w64 runtime from where they were built.
prefix=$(sed -n 's/^KESTROVA_WINDOWS_ROOTS:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -d "$prefix/bin" ]] || die "$build names no dependency prefix"
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
WINEPATH=$(windows_path "$prefix/bin")
for dir in $(mingw_runtime_dirs); do WINEPATH+=";$(windows_path "$dir")"; done
export WINEPATH
export QT_PLUGIN_PATH=$(windows_path "$prefix/plugins")
trap wine_stop EXIT
trap 'exit 130' INT TERM
wine_start "$build/wine-prefix" "$build/wine-logs" || exit 1
# One at a time: the programs share the Wine user and so its APPDATA, where the settings live.
# Only the tests declared for Windows: the cross build also holds the Linux ones' commands.
ctest --test-dir "$build" --output-on-failure -L windows "$@"
