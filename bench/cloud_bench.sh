#!/usr/bin/env bash
# Runs the upload-service benchmark (kestrova-cloud beside nginx with WebDAV PUT) in a test
# environment of its own; both servers are started and stopped by PID.
#   bench/cloud_bench.sh [build-dir] [rounds] [uploads-per-client] [clients]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
export KESTROVA_SOURCE_DIR=$root
exec "$root/scripts/test-env.sh" -- "$build/bench/cloud_bench" "${2:-5}" "${3:-10}" "${4:-20}"
