#!/usr/bin/env bash
# Runs bench_overlay on a private 4K Xvfb screen whose root shows the reference desktop (the
# test environment's, so everything started is stopped by its PID), then times Flameshot's
# region overlay on the same screen when Flameshot is installed.
#   bench/run_overlay.sh [BUILD_DIR] [picture.png] [normal runs] [warm runs]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

inside() {  # runs on the 4K display
    local bench=$1 picture=$2 normal=$3 warm=$4 rc start times=() pid
    # display sets the root background and exits with 1 even when it worked: compare a pixel.
    display -window root "$picture" 2>/dev/null
    local shown wanted
    shown=$(import -window root -crop 1x1+1000+1000 -depth 8 txt:- | tail -1 | awk '{print $3}')
    wanted=$(convert "$picture" -crop 1x1+1000+1000 -depth 8 txt:- | tail -1 | awk '{print $3}')
    [[ -n "$shown" && "$shown" == "$wanted" ]] ||
        { echo "cannot show $picture on the root ($shown, not $wanted)" >&2; return 1; }
    "$bench" "$normal" "$warm"
    rc=$?
    if command -v flameshot >/dev/null; then
        # From the command to its full-screen window being mapped; the overlay is then cancelled.
        for i in 1 2 3 4 5; do
            start=$(date +%s%N)
            flameshot gui >/dev/null 2>&1 &
            pid=$!
            timeout 20 xdotool search --sync --onlyvisible --class flameshot >/dev/null 2>&1
            times+=($(( ($(date +%s%N) - start) / 1000000 )))
            xdotool key Escape >/dev/null 2>&1
            wait "$pid" 2>/dev/null
            sleep 1
        done
        printf '%-46s runs %s ms\n' "flameshot gui -> window mapped" "${times[*]}"
    else
        echo "flameshot: not installed, no comparison (targets in absolute ms)"
    fi
    return $rc
}

if [[ "${1:-}" == --inside ]]; then
    shift
    inside "$@"
    exit $?
fi

build=${1:-$root/build}
picture=${2:-$root/../shared/bench/ref4k.png}
bench=$build/bench/bench_overlay
[[ -x "$bench" ]] || { echo "bench_overlay not built in $build" >&2; exit 1; }
exec "$root/scripts/test-env.sh" --x11 --size 3840x2160 -- "$0" --inside "$bench" "$picture" \
    "${3:-5}" "${4:-7}"
