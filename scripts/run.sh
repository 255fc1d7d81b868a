#!/usr/bin/env bash
# Installs what is needed, builds, and shows the shipped sample fingerprint
# in the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh default
exec build/default/app/whorlview samples/fingerprint.wsq
