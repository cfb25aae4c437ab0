#!/usr/bin/env bash
# Builds Kestrova's Windows dependencies from Debian 12 source packages with mingw-w64 (posix threads)
# into one prefix under the cache, keyed by this recipe, and prints that prefix. A later run with the
# same recipe finds the prefix complete and returns at once.
#   scripts/windows/deps.sh
# Contents: Qt 6 qtbase (Core, Gui, Widgets, Network, Test, Concurrent; the windows and offscreen
# platform plugins, the image format and style plugins) built with the host's Qt tools; OpenSSL
# (libcrypto), libssh, curl (Schannel TLS), libdeflate; nlohmann json's headers. zlib is Debian's
# libz-mingw-w64-dev.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$windows_dir/sources.sh"
source "$windows_dir/recipe.sh"

key=$(recipe_key)
prefix=$cache_root/$key
[[ -f "$prefix/.complete" ]] && { echo "$prefix"; exit 0; }

mkdir -p "$cache_root"
exec 8>"$cache_root/.lock"
flock -w 3600 8 || die "the cache $cache_root is locked by another build"
[[ -f "$prefix/.complete" ]] && { echo "$prefix"; exit 0; }

# What an earlier recipe or a cut-short build left: work folders and incomplete prefixes.
for old in "$cache_root"/work-* "$cache_root"/[0-9a-f]*; do
    [[ -d "$old" && ! -f "$old/.complete" ]] && rm -rf "$old"
done
work=$cache_root/work-$key
src_dir=$cache_root/sources
rm -rf "$prefix" "$work"
mkdir -p "$prefix/share/kestrova" "$work"
# Builds refer to the copy in the prefix: Qt's generated toolchain file chains to it by path, and the
# checkout that made the cache may be gone.
cp "$toolchain" "$prefix/share/kestrova/mingw-w64.cmake"
toolchain=$prefix/share/kestrova/mingw-w64.cmake
log "building the Windows dependencies into $prefix ($jobs jobs; logs in $work)"
started=$SECONDS
apt_private

# Qt takes the longest; the other libraries are built beside it.
(set -e; build_qt) &
qt=$!
(set -e; build_libraries) &
libraries=$!
wait $qt || die "Qt failed to build (logs in $work)"
wait $libraries || die "the libraries failed to build (logs in $work)"

touch "$prefix/.complete"
rm -rf "$work"
log "Windows dependencies built in $((SECONDS - started)) s"
echo "$prefix"
