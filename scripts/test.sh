#!/usr/bin/env bash
# The whole test run: packages, optimised build, the aarch64 cross build,
# every unit and GUI test (the WSQ ones under qemu too), the fuzz targets'
# replays, and a short libFuzzer run of every target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh default
# The aarch64 cross build; its WSQ tests run under qemu as a test of the default build.
bash scripts/build.sh aarch64
ctest --preset default -j "$(nproc)"
bash scripts/fuzz.sh "${WHORLVIEW_FUZZ_SECONDS:-60}"
