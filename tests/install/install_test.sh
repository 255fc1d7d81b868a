#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build="$1"
source="$2"
scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
# The library's own components: the test needs none of the programs.
for component in library development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

pc_dir=$(dirname "$(find "$prefix" -name whorlkit.pc | head -n 1)")
export PKG_CONFIG_PATH="$pc_dir"
libdir=$(pkg-config --variable=libdir whorlkit)

# Shared library through pkg-config.
cc ${CFLAGS:-} "$source/use_whorlkit.c" $(pkg-config --cflags --libs whorlkit) -o "$scratch/use_shared"
LD_LIBRARY_PATH="$libdir" "$scratch/use_shared"

# Static library through pkg-config.
cc ${CFLAGS:-} "$source/use_whorlkit.c" $(pkg-config --cflags whorlkit) "$libdir/libwhorlkit.a" \
   $(pkg-config --static --libs-only-l whorlkit | sed "s/-lwhorlkit//") -o "$scratch/use_static"
"$scratch/use_static"

# CMake package.
mkdir -p "$scratch/cmake_project"
cat > "$scratch/cmake_project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(use_whorlkit C CXX)
find_package(whorlkit REQUIRED)
add_executable(use_whorlkit "$source/use_whorlkit.c")
target_link_libraries(use_whorlkit PRIVATE whorlkit::whorlkit)
CMAKE
cmake -S "$scratch/cmake_project" -B "$scratch/cmake_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake_build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$scratch/cmake_build/use_whorlkit"

# The reentrant interface alone, through pkg-config.
cc ${CFLAGS:-} "$source/use_wk.c" $(pkg-config --cflags --libs whorlkit) -o "$scratch/use_wk"
LD_LIBRARY_PATH="$libdir" "$scratch/use_wk" "$scratch/use_wk.pgm"

# whorlkit.h declares none of the older names (compat_names_hidden.c
# declares each as a variable), and the check fails once compat.h adds them.
cc ${CFLAGS:-} "$source/compat_names_hidden.c" $(pkg-config --cflags --libs whorlkit) -o "$scratch/names_hidden"
LD_LIBRARY_PATH="$libdir" "$scratch/names_hidden"
if cc ${CFLAGS:-} -fsyntax-only -DWITH_COMPAT "$source/compat_names_hidden.c" $(pkg-config --cflags whorlkit) \
     2>/dev/null; then
  echo "compat_names_hidden.c builds with whorlkit/compat.h: the check sees no names" >&2
  exit 1
fi
