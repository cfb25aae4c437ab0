#!/usr/bin/env bash
# Runs every benchmark once, each in an environment of its own, and prints their figures.
#   bench/run_all.sh [build-dir]
# Build first with scripts/build.sh (benchmarks are built by default). The screen benchmarks
# start their own 4K Xvfb; the others run on the offscreen platform.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
export KESTROVA_SOURCE_DIR=$root
status=0
run() {
    echo "== $*"
    "$@" || status=1
}
for offscreen in bench_canvas bench_pointer bench_settings bench_region_selector; do
    run "$root/scripts/test-env.sh" -- "$build/bench/$offscreen"
done
run "$root/bench/run_capture.sh" "$build"
run "$build/bench/bench_editor"
run "$root/bench/run_overlay.sh" "$build"
run "$root/bench/upload_bench.sh" "$build"
run "$root/bench/cloud_bench.sh" "$build"
run "$root/bench/cli_bench.sh" "$build"
exit $status
