#!/usr/bin/env bash
# The WebAssembly build: the format libraries (build_deps.sh), Whorlkit's
# static library and the module's exports, linked twice — as an ES module
# for the npm package (build/web/npm) and as a classic script for the page
# (build/web/site), which must open from file://. The wasm is embedded in
# each script, so either is one file to load and needs no fetch.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/web"
prefix="$out/deps/prefix"
jobs="${WHORLKIT_WEB_JOBS:-$(nproc)}"

for tool in emcc emcmake node; do
  command -v "$tool" >/dev/null || { echo "the web build needs $tool (Debian: emscripten, nodejs); run scripts/bootstrap.sh" >&2; exit 1; }
done
# Debian's emscripten runs its JavaScript tools with node, which finds their
# modules (acorn) in Debian's folder only when told.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"

bash "$root/web/build_deps.sh"

# WSQ arithmetic stays exact: the library's own -ffp-contract=off applies, and
# WebAssembly has no fused multiply-add or excess precision to begin with.
# The codec reports failures by C++ exceptions inside the library, so their
# catching is on.
flags="-msimd128 -fexceptions"
emcmake cmake -S "$root" -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DWHORLVIEW_BUILD_APP=OFF -DWHORLVIEW_BUILD_TESTS=OFF -DWHORLVIEW_BUILD_BENCH=OFF \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_PROJECT_INCLUDE="$root/cmake/WebAssembly.cmake" \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$out/lib.log" 2>&1 ||
  { tail -n 30 "$out/lib.log" >&2; exit 1; }
cmake --build "$out/lib" --target whorlkit_static -j "$jobs" >>"$out/lib.log" 2>&1 ||
  { tail -n 30 "$out/lib.log" >&2; exit 1; }

exports=$(sed -n 's/^EMSCRIPTEN_KEEPALIVE [^(]* \**\(wkw_[a-z_0-9]*\)(.*/_\1/p' "$root/web/whorlkit_web.c" | paste -sd,)
exports="$exports,_malloc,_free,_wk_version,_wk_status_message,_wk_ansi_nist_is_transaction"
exports="$exports,_wk_ansi_nist_record_count,_wk_ansi_nist_field_count,_wk_ansi_nist_close"
exports="$exports,_wk_ansi_nist_findings_free,_wk_ansi_nist_finding_count,_wk_ansi_nist_builder_new"
exports="$exports,_wk_ansi_nist_builder_free,_wk_ansi_nist_builder_set_bitrate,_wk_ansi_nist_builder_add_record"
exports="$exports,_wk_ansi_nist_builder_set_field,_wk_ansi_nist_builder_set_image_data"
link() {
  emcc -O3 $flags -I"$root/include" "$root/web/whorlkit_web.c" "$out/lib/codec/libwhorlkit.a" \
    -L"$prefix/lib" -lopenjp2 -ltiff -lpng16 -ljpeg -lgif -lz \
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sMODULARIZE=1 -sSINGLE_FILE=1 -sENVIRONMENT=web,worker \
    -sFILESYSTEM=0 -sEXPORTED_FUNCTIONS="$exports" \
    -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 "$@"
}
mkdir -p "$out/npm" "$out/site"
link -sEXPORT_ES6=1 -sEXPORT_NAME=createWhorlkitModule -o "$out/npm/whorlkit_wasm.js"
link -sEXPORT_NAME=createWhorlkitModule -o "$out/site/whorlkit_wasm.js"

version=$(sed -n 's/#define WHORLKIT_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)/\2/p' "$root/include/whorlkit/wk.h" | paste -sd.)
sed "s/@VERSION@/$version/" "$root/web/package.json.in" >"$out/npm/package.json"
{
  echo "import createWhorlkitModule from './whorlkit_wasm.js';"
  echo
  cat "$root/web/api.js"
  echo
  echo "// The module object of Whorlkit's calls, once the WebAssembly is compiled."
  echo "export async function init() {"
  echo "  return bindWhorlkit(await createWhorlkitModule());"
  echo "}"
} >"$out/npm/index.js"
cp "$root/web/index.d.ts" "$root/LICENSE" "$out/npm/"
cp "$root/web/api.js" "$root/web/site/index.html" "$root/web/site/page.js" "$root/web/site/page.css" "$out/site/"
