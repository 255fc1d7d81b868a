#!/usr/bin/env bash
# Builds the WebAssembly package and page (scripts/build.sh web) and runs
# their tests: Node's test runner over the npm package and the page in
# headless Chromium, both checked against whorlconv ($WHORLCONV).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
missing=()
for tool in emcc emcmake node; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[[ -x ${CHROMIUM:-/usr/bin/chromium} ]] || missing+=(chromium)
if ((${#missing[@]})); then
  echo "FAIL: the web tests need ${missing[*]} (Debian packages emscripten, nodejs, chromium): run scripts/bootstrap.sh" >&2
  exit 1
fi
bash "$root/scripts/build.sh" web
node --test "$root/tests/web/package.test.mjs" "$root/tests/web/page.test.mjs"
