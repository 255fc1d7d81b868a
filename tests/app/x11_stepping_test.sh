#!/usr/bin/env bash
# In a virtual X server: starts whorlview on the middle one of three
# pictures, presses Right and waits for the caption of the next picture.
# Then shows the About page of the real window (whorlview_about_shot) and
# keeps its screenshot in ARTIFACTS as whorlview_about.png.
# Usage: x11_stepping_test.sh WHORLVIEW ABOUT_SHOT ARTIFACTS
set -euo pipefail
viewer=$1 about_shot=$2 artifacts=$3

if [[ "${WHORLVIEW_STEPPING_INSIDE:-}" != 1 ]]; then
  mkdir -p "$artifacts"
  export WHORLVIEW_STEPPING_INSIDE=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    bash "$0" "$viewer" "$about_shot" "$artifacts"
fi

unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$artifacts/config"  # settings of this run only
pictures="$artifacts/pictures"
rm -rf "$pictures"
mkdir -p "$pictures"
convert -size 64x48 xc:red "$pictures/a.png"
convert -size 48x64 xc:green "$pictures/b.png"
convert -size 80x40 xc:blue "$pictures/c.png"

pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done' EXIT

# The id of the window with this exact caption, within 20 s.
wait_for_window() {
  local caption=$1 id
  for attempt in $(seq 1 40); do
    id=$(xdotool search --name "^${caption//./\\.}\$" 2>/dev/null | head -n 1) || true
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.5
  done
  echo "no window \"$caption\"" >&2
  return 1
}

"$viewer" "$pictures/b.png" &
pids+=($!)
window=$(wait_for_window "b.png - Tessarine Whorlview")
timeout 10 xdotool windowfocus --sync "$window"
xdotool key Right
wait_for_window "c.png - Tessarine Whorlview" >/dev/null
echo "Right stepped from b.png to c.png"

screenshot="$artifacts/whorlview_about.png"
rm -f "$screenshot"
"$about_shot" &
pids+=($!)
about=$(wait_for_window "Tessarine Whorlview")
sleep 1  # let the page paint
timeout 10 import -window "$about" "$screenshot"
echo "About page screenshot: $screenshot"
