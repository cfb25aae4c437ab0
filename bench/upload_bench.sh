#!/usr/bin/env bash
# Runs the upload benchmark in a test environment of its own (fresh HOME, so the SSH known-hosts
# list and the servers' scratch files are throw-away). The benchmark starts and stops the local
# servers itself (scripts/servers/*), by PID.
#   bench/upload_bench.sh [build-dir] [rounds for the picture] [rounds for 64 MB] [picture]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
export KESTROVA_SOURCE_DIR=$root
exec "$root/scripts/test-env.sh" -- "$build/bench/upload_bench" "${2:-7}" "${3:-3}" ${4:+"$4"}
