#!/usr/bin/env bash
# Runs the Windows test programs of a cross build (scripts/windows/build.sh --tests) under Wine,
# through the cross build's own ctest. Needs an X display (Wine's window system driver); the test
# programs themselves run offscreen.
#   scripts/windows/run-tests.sh <cross build folder> [ctest arguments...]
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$root/scripts/wine-prefix.sh"
build=${1:?usage: run-tests.sh <cross build folder>}
shift
[[ -n "${DISPLAY:-}" ]] || die "DISPLAY is not set"
[[ -f "$build/CTestTestfile.cmake" ]] || die "$build holds no cross build with tests"
trap wine_stop EXIT
trap 'exit 130' INT TERM
wine_start "$build/wine-prefix" "$build/wine-logs" || exit 1
# Several programs share the prefix and its server; Wine starts slowly, so four at a time.
ctest --test-dir "$build" --output-on-failure --parallel 4 "$@"
