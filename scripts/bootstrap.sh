#!/usr/bin/env bash
# Installs every Debian package Whorlview needs to build, test, fuzz and benchmark.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # codec dependencies
  libgif-dev libopenjp2-7-dev libpng-dev libjpeg62-turbo-dev libtiff-dev
  # viewer (ca-certificates: the update check verifies its server against them)
  qt6-base-dev qt6-image-formats-plugins libgl-dev ca-certificates
  # desktop integration checks and the Debian package (xdg-mime asks mimetype
  # from libfile-mimeinfo-perl outside a desktop session)
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl dpkg-dev
  # test-only: independent tools and codecs used as references, and a real X server
  libopenjp2-tools netpbm imagemagick python3-pil xvfb x11-apps xauth xdotool
  # test-only: the update check's throw-away CA and server certificates
  openssl
  # the Python package and its tests (Debian's interpreter, not another on PATH)
  python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest python3-setuptools
  python3-pip python3-wheel python3-dask python3-distributed
  # the Qt 5 image plugin and the gdk-pixbuf loader with their test tools
  qtbase5-dev libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin gir1.2-gdkpixbuf-2.0 python3-gi
  # the WebAssembly build and its browser test
  emscripten chromium
  # the aarch64 cross build and its tests under emulation
  g++-aarch64-linux-gnu qemu-user-static libc6-dev:arm64 libgtest-dev:arm64 libpng-dev:arm64
  libjpeg62-turbo-dev:arm64 libtiff-dev:arm64 libopenjp2-7-dev:arm64 libgif-dev:arm64
)

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
need_update=0

# The aarch64 build links Debian's arm64 libraries (multiarch).
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  need_update=1
fi

# The WebAssembly build compiles the format libraries from Debian's own sources.
sources=/etc/apt/sources.list.d/debian.sources
if [[ -f $sources ]] && grep -qx 'Types: deb' "$sources"; then
  $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  need_update=1
elif [[ -f /etc/apt/sources.list ]] && ! grep -q '^deb-src ' /etc/apt/sources.list; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee -a /etc/apt/sources.list >/dev/null
  need_update=1
fi

# Node.js 20 or newer drives the npm package's tests; Debian's own is older.
command -v node >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} || need_update)); then
  $SUDO apt-get update
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page's browser test drives Debian's chromium through puppeteer-core,
# installed from npm into a git-ignored folder of the tree (no browser download).
web_test_deps="$(cd "$(dirname "$0")/.." && pwd)/build/web-test-deps"
puppeteer_core=puppeteer-core@26.1.0
if [[ ! -f $web_test_deps/node_modules/puppeteer-core/package.json ]] ||
   ! grep -q '"version": "26.1.0"' "$web_test_deps/node_modules/puppeteer-core/package.json"; then
  mkdir -p "$web_test_deps"
  npm install --prefix "$web_test_deps" --no-save --no-audit --no-fund "$puppeteer_core"
fi
