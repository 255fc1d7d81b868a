#!/usr/bin/env bash
# Configures and builds one preset (default: "default").
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
# "web": the WebAssembly npm package and page (build/web/npm, build/web/site).
if [[ $preset == web ]]; then
  exec bash web/build_web.sh
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
