# Shared settings of the Windows build scripts (sourced, not run).
#   KESTROVA_WINDOWS_CACHE   cache root (default ~/.cache/kestrova-windows)
#   KESTROVA_WINDOWS_JOBS    parallel jobs (default: the machine's core count)
windows_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$windows_dir/../.." && pwd)
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
jobs=${KESTROVA_WINDOWS_JOBS:-$(nproc)}
cache_root=${KESTROVA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrova-windows}

log() { echo "== $(date -u +%T) $*" >&2; }
die() { echo "windows: $*" >&2; exit 1; }

# Runs a step with its output in a log file; on failure shows the log's end.
step() {  # step <log> <command...>
    local out=$1 start=$SECONDS
    shift
    if ! "$@" >"$out" 2>&1; then
        echo "windows: failed: $* (log: $out)" >&2
        tail -n 40 "$out" >&2
        return 1
    fi
    log "$(basename "$out" .log): $((SECONDS - start)) s"
}

# The dependency prefix is keyed by everything that decides its contents: the recipe, the toolchain
# file and the cross compiler and host Qt tools it was built with.
recipe_key() {
    {
        cat "$windows_dir/recipe.sh" "$windows_dir/sources.sh" "$toolchain"
        "$triple-g++-posix" --version | head -n 1
        dpkg-query -W -f='${Version}\n' qt6-base-dev-tools
    } | sha256sum | cut -c1-16
}

# Where the mingw-w64 compiler keeps its runtime DLLs (libstdc++, libgcc_s) and winpthread's.
mingw_runtime_dirs() {
    dirname "$("$triple-g++-posix" -print-libgcc-file-name)"
    echo "/usr/$triple/lib"
}
