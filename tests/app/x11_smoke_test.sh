#!/usr/bin/env bash
# Starts whorlview on a picture in a virtual X server, takes a screenshot of
# its window and checks that the picture's pixels are on screen. The
# screenshot stays in ARTIFACTS as whorlview_window.png.
# Usage: x11_smoke_test.sh WHORLVIEW SCREEN_CHECK PICTURE ARTIFACTS
set -euo pipefail
viewer=$1 checker=$2 picture=$3 artifacts=$4

if [[ "${WHORLVIEW_SMOKE_INSIDE:-}" != 1 ]]; then
  mkdir -p "$artifacts"
  export WHORLVIEW_SMOKE_INSIDE=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    bash "$0" "$viewer" "$checker" "$picture" "$artifacts"
fi

unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$artifacts/config"  # settings of this run only
screenshot="$artifacts/whorlview_window.png"
title="$(basename "$picture") - Tessarine Whorlview"
rm -f "$screenshot"

"$viewer" "$picture" &
viewer_pid=$!
trap 'kill "$viewer_pid" 2>/dev/null || true; wait "$viewer_pid" 2>/dev/null || true' EXIT

# The window may be mapped before the picture is painted: try for 20 s.
for attempt in $(seq 1 40); do
  sleep 0.5
  if ! kill -0 "$viewer_pid" 2>/dev/null; then
    echo "whorlview ended before its window was seen" >&2
    exit 1
  fi
  timeout 10 import -window "$title" "$screenshot" 2>/dev/null || continue
  if "$checker" "$picture" "$screenshot"; then
    echo "screenshot: $screenshot"
    exit 0
  fi
done
echo "no window \"$title\" showing the picture; last screenshot: $screenshot" >&2
exit 1
