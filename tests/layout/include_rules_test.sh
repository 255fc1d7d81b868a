#!/usr/bin/env bash
# Who may include whom. The library's internals (codec/) stay behind its
# public headers; the engine is plain C++ over the public interface; the
# programs and plugins reach the library only through include/ and engine/,
# and never call the older function interface (whorlkit/compat.h), save the
# viewer's debug page, whose in-memory stream entries are what it shows.
set -uo pipefail
root="${1:?source root}"
cd "$root" || exit 2
failures=0

# refuse FOLDERS PATTERN WHY [EXCEPTION-REGEX]
refuse() {
  local folders="$1" pattern="$2" why="$3" except="${4:-^$}"
  local hits
  hits=$(grep -rnE --include='*.c' --include='*.cpp' --include='*.h' "$pattern" $folders 2>/dev/null | grep -vE "$except")
  if [[ -n "$hits" ]]; then
    echo "$why:"
    echo "$hits" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

internal='#include\s*"(wsq|image|fax|ansi_nist|compat)/|#include\s*"malloc_buffer\.h"|#include\s*"wk_'
refuse "engine tools plugins app" "$internal" "codec-internal headers outside the library"
refuse "engine tools plugins app" '#include\s*[<"]whorlkit/(compat|wsq|image|fax)(/|\.h)' \
  "the older function interface used by a program" '^app/core/memory_stream\.cpp:'
refuse "engine tools" '#include\s*<Q|#include\s*"(core|app)/' "Qt or the viewer inside the engine or whorlconv"
refuse "engine" '#include\s*"(tools|plugins)/' "the engine depends on a program"
# The plugins and loaders reach the library through include/ and the engine
# alone; the gdk-pixbuf loader is C, without Qt.
refuse "plugins" '#include\s*"(app|core|tools|codec|tests|fuzz|bench)/' "a plugin reaching past include/ and engine/"
refuse "plugins/gdk-pixbuf" '#include\s*[<"](Q|engine/)' "Qt or the C++ engine inside the gdk-pixbuf loader"
# The WebAssembly module's exports bind the public interface only.
refuse "web" "$internal" "codec-internal headers in the WebAssembly exports"
refuse "web" '#include\s*[<"]whorlkit/compat' "the older function interface in the WebAssembly exports"
refuse "codec include" '#include\s*"(engine|app|tools|plugins)/' "the library depends on a program"
# The Python binding wraps the public interface alone: whorlkit.h and the
# headers it includes, not the older function interface, the engine or a program.
refuse "python" '#include\s*("|<whorlkit)' "the Python binding including more than the public interface" \
  '#include\s*["<]whorlkit(\.h|/(wk|ansi_nist)\.h)[">]'

# A page talks to the others through the main window's signals and slots,
# never through their widgets: it includes no other page and not the window
# (the Menu page's debug controls are built on the Menu page).
for page in app/*_page.cpp app/*_page.h; do
  own=$(basename "${page%.*}")
  allowed="\"$own.h\""
  [[ "$own" == debug_page ]] && allowed="\"($own|menu_page).h\""
  hits=$(grep -nE '#include\s*"([a-z0-9_]+_page|whorlview_main_form)\.h"' "$page" | grep -vE "$allowed" |
    sed "s|^|$page:|")
  if [[ -n "$hits" ]]; then
    echo "a page reaching into another page or the window:"
    echo "$hits" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
done

cmake_hits=$(grep -lE 'whorlkit_internal' engine/CMakeLists.txt tools/*/CMakeLists.txt tools/CMakeLists.txt \
  $(find plugins -name CMakeLists.txt) app/CMakeLists.txt 2>/dev/null)
if [[ -n "$cmake_hits" ]]; then
  echo "programs linked to the library's internal view:"
  echo "$cmake_hits" | sed 's/^/  /'
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures layout rule(s) broken"
  exit 1
fi
echo "layout rules kept"
