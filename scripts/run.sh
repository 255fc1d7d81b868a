#!/usr/bin/env bash
# Installs what is needed, builds, and shows the shipped sample fingerprint.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh default
bin=build/default/tools/whorlconv/whorlconv
out=build/default/sample-roundtrip
mkdir -p "$out"
"$bin" samples/fingerprint.pgm "$out/fingerprint.wsq"
"$bin" "$out/fingerprint.wsq" "$out/fingerprint.pgm"
"$bin" --info "$out/fingerprint.wsq"
