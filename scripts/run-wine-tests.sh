#!/usr/bin/env bash
# Builds every tests/win32/test_*.cpp with mingw-w64 against the whole Qt-free Win32 layer (every
# *_win32.cpp of the source folders) and runs each under Wine. Fails when a test does not build,
# exits non-zero, or hangs.
#   scripts/run-wine-tests.sh [OUT_DIR]      (default: $KESTROVA_BINARY_DIR/win32, else build/win32)
# Needs an X display (DISPLAY): GDI reads the real screen. The Wine prefix is kept in OUT_DIR so
# only the first run pays for its boot; the wineserver is started here and stopped by its PID.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-${KESTROVA_BINARY_DIR:-$root/build}/win32}
cxx=${KESTROVA_MINGW_CXX:-x86_64-w64-mingw32-g++}
run_timeout=${KESTROVA_WINE_TEST_TIMEOUT:-120}

[[ -n "${DISPLAY:-}" ]] || { echo "run-wine-tests: DISPLAY is not set" >&2; exit 1; }
# A missing tool fails under CI and is a skip (77, for ctest) elsewhere.
require() {  # require PROGRAM PACKAGE
  command -v "$1" >/dev/null && return 0
  echo "run-wine-tests: $1 is missing: apt-get install $2, or scripts/install-deps.sh --test" >&2
  [[ -n "${CI+set}" ]] && exit 1
  exit 77
}
require "$cxx" g++-mingw-w64-x86-64
require wine "wine wine64"
mkdir -p "$out/obj" "$out/prefix"
out=$(cd "$out" && pwd)

# One run at a time per output folder: the prefix and the objects are shared.
exec 9>"$out/.lock"
flock -w 600 9 || { echo "run-wine-tests: $out is locked by another run" >&2; exit 1; }

mapfile -t layer < <(find "$root"/{app,settings,capture,canvas,editor,upload,dialogs,onboarding} \
  -maxdepth 1 -name '*_win32.cpp' 2>/dev/null | sort)
mapfile -t tests < <(find "$root/tests/win32" -maxdepth 1 -name 'test_*.cpp' | sort)
((${#tests[@]})) || { echo "run-wine-tests: no tests in tests/win32" >&2; exit 1; }

flags=(-std=c++20 -O2 -static -I"$root")
libs=(-lcrypt32 -lgdi32 -luser32)
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
build_failed=0

compile() {  # compile <source> <output> [objects...]; writes <output>.log and <output>.rc
    local src=$1 dst=$2
    shift 2
    rm -f "$dst"
    if [[ "$dst" == *.o ]]; then
        "$cxx" "${flags[@]}" -c "$src" -o "$dst" >"$dst.log" 2>&1
    else
        "$cxx" "${flags[@]}" "$src" "$@" -o "$dst" "${libs[@]}" >"$dst.log" 2>&1
    fi
    echo $? >"$dst.rc"
}

# Compiles <sources> into <outputs> at most $jobs at a time; reports and counts the failures.
compile_all() {  # compile_all <dir> <suffix> <objects to link or ""> <sources...>
    local dir=$1 suffix=$2 link=$3 src dst running=0 bad=0
    shift 3
    for src in "$@"; do
        dst=$dir/$(basename "${src%.cpp}")$suffix
        # shellcheck disable=SC2086
        compile "$src" "$dst" $link &
        if ((++running >= jobs)); then wait -n; ((running--)); fi
    done
    wait
    for src in "$@"; do
        dst=$dir/$(basename "${src%.cpp}")$suffix
        if [[ "$(cat "$dst.rc" 2>/dev/null)" != 0 ]]; then
            echo "BUILD FAILED: $src"; cat "$dst.log"; bad=1
        fi
    done
    return $bad
}

# The layer once, then each test linked against it.
objects=()
for src in "${layer[@]}"; do objects+=("$out/obj/$(basename "${src%.cpp}").o"); done
compile_all "$out/obj" .o "" "${layer[@]}" || exit 1
compile_all "$out" .exe "${objects[*]}" "${tests[@]}" || build_failed=1
exes=()
for src in "${tests[@]}"; do exes+=("$out/$(basename "${src%.cpp}").exe"); done

source "$root/scripts/wine-prefix.sh"
# A known colour on the X root, for tests that check that GDI reads the real screen.
export KESTROVA_ROOT_COLOR=ff0000
xsetroot -solid "#$KESTROVA_ROOT_COLOR" 2>/dev/null || unset KESTROVA_ROOT_COLOR

trap wine_stop EXIT
trap 'exit 130' INT TERM
wine_start "$out/prefix" "$out" || exit 1

passed=0 failed=0
for exe in "${exes[@]}"; do
    name=$(basename "$exe" .exe)
    [[ -f "$exe" ]] || { echo "FAIL $name (did not build)"; ((failed++)); continue; }
    # In the background so that a TERM from the harness is handled at once, not after the test.
    timeout -k 10 "$run_timeout" wine "$exe" >"$out/$name.out" 2>&1 </dev/null &
    wait $!
    rc=$?
    sed "s/^/  [$name] /" "$out/$name.out"
    if ((rc == 0)); then
        echo "PASS $name"; ((passed++))
    else
        echo "FAIL $name (exit $rc$( ((rc == 124)) && echo ', timed out'))"; ((failed++))
    fi
done
echo "$passed passed, $failed failed"
((failed == 0 && build_failed == 0))
