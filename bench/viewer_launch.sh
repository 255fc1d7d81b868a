#!/usr/bin/env bash
# The viewer from launch to the picture painted, 7559 x 4634 WSQ, against
# Qt's start-up of an empty window plus one decode of the same file. Whole
# processes, median of RUNS; prints the three times and c / (a + b).
#   a  whorlview --quit-after-paint             (empty window shown, then quit)
#   b  whorlconv big.wsq - --to pgm             (one decode; the output goes to /dev/null)
#   c  whorlview --quit-after-paint big.wsq     (the picture painted, then quit)
# Runs in one Xvfb server started for the whole script (its start-up counts in
# no run), or on Qt's offscreen platform when QT_QPA_PLATFORM=offscreen is set
# or Xvfb is missing.
# Usage: bench/viewer_launch.sh [BUILD_DIR] [RUNS]   (default build/default, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
runs="${2:-7}"
viewer="$build/app/whorlview"
conv="$build/tools/whorlconv/whorlconv"
make_print="$build/tests/support/make_fingerprint"
work="$(mktemp -d)"
server=""
cleanup() {
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"  # the user's settings stay untouched

if [[ "${QT_QPA_PLATFORM:-}" != offscreen ]] && command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  server=$!
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi

"$make_print" 7559 4634 "$work/big.pgm" >/dev/null
"$conv" "$work/big.pgm" "$work/big.wsq" >/dev/null

# The median of RUNS whole-process times of a command, in milliseconds.
median_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

empty=$(median_ms "$viewer" --quit-after-paint)
decode=$(median_ms "$conv" "$work/big.wsq" - --to pgm)
picture=$(median_ms "$viewer" --quit-after-paint "$work/big.wsq")
echo "platform: $QT_QPA_PLATFORM, median of $runs runs"
echo "a  empty window shown:            $empty ms"
echo "b  one decode (whorlconv):        $decode ms"
echo "c  launch to the picture painted: $picture ms"
awk -v a="$empty" -v b="$decode" -v c="$picture" 'BEGIN { printf "c / (a + b) = %.2f\n", c / (a + b) }'
