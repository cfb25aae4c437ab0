#!/usr/bin/env bash
# Builds Kestrova for Windows x86_64 on Debian 12 and packs the portable folder and its zip.
#   scripts/windows/build.sh [--tests] [build folder]       (default folder: build-windows)
# Installs what is missing (Debian packages only), builds the dependencies into the cache on the
# first run (scripts/windows/deps.sh; later runs reuse it), cross-compiles the program, and leaves
#   <build folder>/kestrova-<version>-windows-x64/  and  <build folder>/kestrova-<version>-windows-x64.zip
# --tests also builds the test programs that run on Windows (run them with scripts/windows/run-tests.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"
tests=OFF
targets=(kestrova)
if [[ "${1:-}" == "--tests" ]]; then
    tests=ON
    targets+=(windows_tests)
    shift
fi
build=${1:-$root/build-windows}
started=$SECONDS

"$root/scripts/install-deps.sh" --windows
prefix=$("$windows_dir/deps.sh")

# pkg-config must see the target's libraries only.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
step "$(mkdir -p "$build" && cd "$build" && pwd)/configure.log" \
    cmake -G Ninja -S "$root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" -DKESTROVA_WINDOWS_ROOTS="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=$tests -DKESTROVA_BENCH=OFF
build=$(cd "$build" && pwd)
step "$build/build.log" nice -n 10 cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
"$windows_dir/package.sh" "$build" "$prefix"
log "Windows build done in $((SECONDS - started)) s"
