#!/usr/bin/env bash
# Configures and builds Kestrova.
#   scripts/build.sh [build-dir] [cmake -D options...] [--target NAME]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
cmake_args=()
target=()
while (($#)); do
  case "$1" in
    --target) target=(--target "$2"); shift ;;
    *) cmake_args+=("$1") ;;
  esac
  shift
done
cmake -S "$root" -B "$build" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" "${target[@]}"
