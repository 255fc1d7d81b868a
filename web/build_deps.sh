#!/usr/bin/env bash
# Builds the format libraries Whorlkit reads and writes through (zlib,
# libpng, libjpeg-turbo, OpenJPEG, libtiff, giflib) for WebAssembly from
# Debian's own source packages, into build/web/deps/prefix. Each library is
# built once: its stamp file skips it on later runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/web/deps"
prefix="$deps/prefix"
src="$deps/src"
jobs="${WHORLKIT_WEB_JOBS:-$(nproc)}"
mkdir -p "$src" "$prefix"

# apt-get source of the newest version the archive serves; a mirror that
# lacks the newest (security) sources gets the older versions tried in turn.
fetch() {
  local package=$1 dir=$2
  [[ -d $src/$dir ]] && return
  (
    cd "$src"
    if ! apt-get source -qq "$package" >/dev/null 2>&1; then
      local version
      for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -Vru); do
        apt-get source -qq "$package=$version" >/dev/null 2>&1 && break
      done
    fi
    # The unpacked folder carries the upstream version; give it a fixed name.
    local unpacked
    unpacked=$(find . -maxdepth 1 -type d -name "${package}-*" | head -n 1)
    [[ -n $unpacked ]] || { echo "apt-get source $package failed (is deb-src enabled?)" >&2; exit 1; }
    mv "$unpacked" "$dir"
  )
}

cmake_library() {
  local dir=$1
  shift
  [[ -f $deps/$dir.stamp ]] && return
  emcmake cmake -S "$src/$dir" -B "$deps/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DBUILD_SHARED_LIBS=OFF "$@" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" >"$deps/$dir.log" 2>&1 ||
    { tail -n 30 "$deps/$dir.log" >&2; exit 1; }
  cmake --build "$deps/build/$dir" -j "$jobs" >>"$deps/$dir.log" 2>&1 &&
    cmake --install "$deps/build/$dir" >>"$deps/$dir.log" 2>&1 ||
    { tail -n 30 "$deps/$dir.log" >&2; exit 1; }
  touch "$deps/$dir.stamp"
}

# zlib: Debian's source drops the Windows files its CMake list names, so its
# fifteen C files are compiled directly.
fetch zlib zlib
if [[ ! -f $deps/zlib.stamp ]]; then
  mkdir -p "$deps/build/zlib" "$prefix/lib" "$prefix/include"
  (
    cd "$deps/build/zlib"
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
      uncompr zutil; do
      emcc -O2 -DHAVE_UNISTD_H -c "$src/zlib/$f.c" -o "$f.o"
    done
    emar rcs "$prefix/lib/libz.a" ./*.o
  )
  cp "$src/zlib/zlib.h" "$src/zlib/zconf.h" "$prefix/include/"
  # libpng's and libtiff's pkg-config files name zlib.
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nName: zlib\nDescription: zlib\nVersion: 1.2.13\nLibs: -L${prefix}/lib -lz\nCflags: -I${prefix}/include\n' \
    "$prefix" >"$prefix/lib/pkgconfig/zlib.pc"
  touch "$deps/zlib.stamp"
fi

fetch libpng1.6 libpng
cmake_library libpng -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
  -DZLIB_ROOT="$prefix"

fetch libjpeg-turbo libjpeg-turbo
cmake_library libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF

fetch openjpeg2 openjpeg
cmake_library openjpeg -DBUILD_CODEC=OFF -DBUILD_STATIC_LIBS=ON -DOPJ_USE_THREAD=OFF

fetch tiff tiff
cmake_library tiff -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
  -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF -Dold-jpeg=OFF \
  -DZLIB_ROOT="$prefix"

# giflib has a plain Makefile; its library is eight C files.
fetch giflib giflib
if [[ ! -f $deps/giflib.stamp ]]; then
  mkdir -p "$deps/build/giflib"
  mkdir -p "$prefix/lib" "$prefix/include"
  (
    cd "$deps/build/giflib"
    for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
      emcc -O2 -c "$src/giflib/$f.c" -o "$f.o"
    done
    emar rcs "$prefix/lib/libgif.a" ./*.o
  )
  cp "$src/giflib/gif_lib.h" "$prefix/include/"
  touch "$deps/giflib.stamp"
fi
