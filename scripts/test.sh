#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh            the whole suite in build/
#   scripts/test.sh --asan     the suite built with AddressSanitizer + UBSan in build-asan/
#   extra arguments after those go to ctest (for example -L canvas)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --test
build=$root/build
cmake_args=(-DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON)
ctest_args=()
if [[ "${1:-}" == "--asan" ]]; then
  shift
  build=$root/build-asan
  cmake_args=(-DKESTROVA_TESTS=ON -DKESTROVA_SANITIZE=ON -DKESTROVA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  # The Windows layer is cross-compiled and runs under Wine: no sanitizer there.
  ctest_args=(-LE win32)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
"$root/scripts/build.sh" "$build" "${cmake_args[@]}"
cd "$build"
ctest --output-on-failure --parallel "$(( $(nproc) > 8 ? 8 : $(nproc) ))" "${ctest_args[@]}" "$@"
