#!/usr/bin/env bash
# Runs bench_capture on a private 4K Xvfb screen, and Flameshot's full-screen capture to a file on
# the same screen when Flameshot is installed. Everything started here is stopped by its PID.
#   bench/run_capture.sh [BUILD_DIR] [picture.png]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
picture=${2:-$root/../shared/bench/ref4k.png}
bench=$build/bench_capture
[[ -x "$bench" ]] || bench=$build/bench/bench_capture
[[ -x "$bench" ]] || { echo "bench_capture not built in $build" >&2; exit 1; }

tmp=$(mktemp -d /tmp/kestrova-bench.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR=$tmp/run HOME=$tmp

for n in $(seq 450 600); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 3840x2160x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
    xpid=$!
    for _ in $(seq 100); do
        [[ -e /tmp/.X11-unix/X$n ]] && break
        kill -0 "$xpid" 2>/dev/null || break
        sleep 0.05
    done
    if [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "$xpid" 2>/dev/null; then
        pids+=("$xpid"); export DISPLAY=:$n; break
    fi
    kill "$xpid" 2>/dev/null
done
[[ -n "${DISPLAY:-}" ]] || { echo "no Xvfb display could be started" >&2; exit 1; }

"$bench" "$picture"
rc=$?

if command -v flameshot >/dev/null; then
    # The picture is still on the root: bench_capture put it there and nothing has covered it.
    times=()
    for i in 1 2 3; do
        start=$(date +%s%N)
        timeout 60 flameshot full -p "$tmp/flameshot-$i.png" >/dev/null 2>&1 &
        wait $!
        times+=($(( ($(date +%s%N) - start) / 1000000 )))
    done
    printf '%-44s runs %s ms\n' "flameshot full -p FILE (process start incl.)" "${times[*]}"
else
    echo "flameshot: not installed, no comparison"
fi
exit $rc
