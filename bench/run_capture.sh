#!/usr/bin/env bash
# Runs bench_capture on a private 4K Xvfb screen (the test environment's, so everything started
# is stopped by its PID), then Flameshot's full-screen capture to a file on the same screen when
# Flameshot is installed.
#   bench/run_capture.sh [BUILD_DIR] [picture.png]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

inside() {  # runs on the 4K display
    local bench=$1 picture=$2 rc start times=()
    "$bench" "$picture"
    rc=$?
    if command -v flameshot >/dev/null; then
        # The picture is still on the root: bench_capture put it there and nothing covers it.
        for i in 1 2 3; do
            start=$(date +%s%N)
            timeout 60 flameshot full -p "$KESTROVA_TEST_TMP/flameshot-$i.png" >/dev/null 2>&1 &
            wait $!
            times+=($(( ($(date +%s%N) - start) / 1000000 )))
        done
        printf '%-44s runs %s ms\n' "flameshot full -p FILE (process start incl.)" "${times[*]}"
    else
        echo "flameshot: not installed, no comparison"
    fi
    return $rc
}

if [[ "${1:-}" == --inside ]]; then
    inside "$2" "$3"
    exit $?
fi

build=${1:-$root/build}
picture=${2:-$root/../shared/bench/ref4k.png}
bench=$build/bench_capture
[[ -x "$bench" ]] || bench=$build/bench/bench_capture
[[ -x "$bench" ]] || { echo "bench_capture not built in $build" >&2; exit 1; }
exec "$root/scripts/test-env.sh" --x11 --size 3840x2160 -- "$0" --inside "$bench" "$picture"
