#!/usr/bin/env bash
# Configures and builds one preset (default: "default").
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
# "web": the WebAssembly npm package and page (build/web/npm, build/web/site).
if [[ $preset == web ]]; then
  exec bash web/build_web.sh
fi
if [[ $preset == aarch64 ]]; then
  # The cross build (build/aarch64: the library, whorlconv and the WSQ tests)
  # needs Debian's cross compiler, and its tests run under qemu; both come
  # from scripts/bootstrap.sh, with the arm64 libraries.
  for tool in aarch64-linux-gnu-g++ qemu-aarch64-static; do
    if ! command -v "$tool" >/dev/null; then
      echo "build.sh aarch64: $tool is missing (scripts/bootstrap.sh installs it)" >&2
      exit 1
    fi
  done
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
