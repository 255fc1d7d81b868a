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
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
