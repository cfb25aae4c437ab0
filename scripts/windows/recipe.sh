# The recipe of the Windows dependencies (sourced by deps.sh): how each one is fetched, configured
# and built into $prefix. Everything here decides what the prefix holds, so it is part of the
# cache key.

build_qt() {
    local src
    src=$(fetch_source qt6-base)
    # tabletevent: the +dfsg source drops wintab, and mingw-w64 has no wintab.h.
    # direct2d stays on: without it 6.4.2's qwindows plugin fails to link (QWindowsDirectWriteFontDatabase).
    # The bundled freetype stays on: without it the offscreen platform plugin is not built.
    step "$work/qt-configure.log" cmake -G Ninja -S "$src" -B "$work/qt" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF \
        -DFEATURE_direct2d=ON -DFEATURE_tabletevent=OFF -DFEATURE_network=ON \
        -DFEATURE_zstd=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_fontconfig=OFF \
        -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_png=ON -DFEATURE_jpeg=ON -DFEATURE_gif=ON -DFEATURE_ico=ON
    step "$work/qt-build.log" nice -n 10 cmake --build "$work/qt" --parallel "$jobs"
    step "$work/qt-install.log" cmake --install "$work/qt"
}

build_libdeflate() {
    local src
    src=$(fetch_source libdeflate)
    # A plain Makefile that recognises mingw from the compiler's target.
    step "$work/libdeflate-build.log" make -C "$src" -j"$jobs" CC="$triple-gcc-posix" AR="$triple-gcc-ar-posix" \
        libdeflatestatic.lib
    install -d "$prefix/lib/pkgconfig" "$prefix/include"
    install -m644 "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    install -m644 "$src/libdeflate.h" "$prefix/include/"
    local version
    version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libdeflate\nDescription: DEFLATE, zlib and gzip\nVersion: %s\nLibs: -L${libdir} -ldeflate\nCflags: -I${includedir}\n' \
        "$prefix" "$version" >"$prefix/lib/pkgconfig/libdeflate.pc"
}

build_openssl() {
    local src
    src=$(fetch_source openssl)
    (cd "$src" && step "$work/openssl-configure.log" ./Configure mingw64 --cross-compile-prefix="$triple-" \
        CC=gcc-posix CXX=g++-posix AR=gcc-ar-posix RANLIB=gcc-ranlib-posix \
        no-tests --prefix="$prefix" --libdir=lib shared)
    step "$work/openssl-build.log" nice -n 10 make -C "$src" -j"$jobs" build_libs
    step "$work/openssl-install.log" make -C "$src" install_dev
    install -d "$prefix/bin"
    cp -f "$src"/libcrypto-3-x64.dll "$src"/libssl-3-x64.dll "$prefix/bin/"
}

cmake_dep() {  # cmake_dep <name> <source> <options...>
    local name=$1 src=$2
    shift 2
    step "$work/$name-configure.log" cmake -G Ninja -S "$src" -B "$work/$name" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DKESTROVA_WINDOWS_ROOTS="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
    step "$work/$name-build.log" nice -n 10 cmake --build "$work/$name" --parallel "$jobs"
    step "$work/$name-install.log" cmake --install "$work/$name"
}

build_libssh() {
    local src
    src=$(fetch_source libssh)
    cmake_dep libssh "$src" -DOPENSSL_ROOT_DIR="$prefix" -DWITH_GSSAPI=OFF -DWITH_EXAMPLES=OFF \
        -DUNIT_TESTING=OFF -DWITH_SERVER=OFF -DWITH_ZLIB=ON -DWITH_NACL=OFF
}

build_curl() {
    local src
    src=$(fetch_source curl)
    # Schannel: Windows' own TLS and certificate store. SFTP goes through libssh directly.
    cmake_dep curl "$src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
        -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DENABLE_MANUAL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
}

stage_json() {
    # Header-only. Copied in, because pointing the cross build at the host's package would put
    # /usr/include on the mingw include path.
    install -d "$prefix/include" "$prefix/share/cmake"
    cp -r /usr/include/nlohmann "$prefix/include/"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

# OpenSSL comes before libssh, which is built on it.
build_libraries() {
    build_libdeflate
    build_openssl
    build_libssh
    build_curl
    stage_json
}
