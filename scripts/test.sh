#!/usr/bin/env bash
# The whole test run: packages, optimised build, every unit and GUI test,
# the fuzz targets' replays, and a short libFuzzer run of every target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh default
ctest --preset default -j "$(nproc)"
bash scripts/fuzz.sh "${WHORLVIEW_FUZZ_SECONDS:-60}"
