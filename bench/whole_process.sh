#!/usr/bin/env bash
# Whole-process time and peak memory of whorlconv beside OpenJPEG's tools on
# the same pixels, JPEG 2000 at the WSQ file's size. Prints a Markdown table;
# compare ratios within one run.
# Usage: bench/whole_process.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
conv="$build/tools/whorlconv/whorlconv"
make_print="$build/tests/support/make_fingerprint"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "seconds peak_MB" of one run, the best of three.
measure() {
  local best="" line
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>&1
    line=$(tail -n 1 "$work/time")
    if [[ -z "$best" ]] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
      best="$line"
    fi
  done
  awk -v l="$best" 'BEGIN { split(l, x); printf "%d ms, %.0f MB", x[1] * 1000, x[2] / 1024 }'
}

echo "| work | whorlconv | OpenJPEG's tools |"
echo "|---|---|---|"
for size in "1600 1500" "7559 4634"; do
  read -r w h <<<"$size"
  pgm="$work/print_${w}.pgm" wsq="$work/print_${w}.wsq" j2k="$work/print_${w}.j2k"
  "$make_print" "$w" "$h" "$pgm" >/dev/null
  "$conv" "$pgm" "$wsq"
  ratio=$(awk -v p="$(stat -c %s "$pgm")" -v c="$(stat -c %s "$wsq")" 'BEGIN { printf "%.2f", p / c }')
  opj_compress -i "$pgm" -o "$j2k" -r "$ratio" -I >/dev/null 2>&1
  if [[ "$w" == 1600 ]]; then
    echo "| \`whorlconv --info print.wsq\` | $(measure "$conv" --info "$wsq") | – |"
  fi
  echo "| WSQ → PGM, $w × $h | $(measure "$conv" "$wsq" "$work/out.pgm") | $(measure opj_decompress -i "$j2k" -o "$work/out_j2k.pgm") |"
  echo "| PGM → WSQ, $w × $h | $(measure "$conv" "$pgm" "$work/out.wsq") | $(measure opj_compress -i "$pgm" -o "$work/out.j2k" -r "$ratio" -I) |"
  # The thumbnailer decodes at the smallest reduced resolution whose longest
  # side is still 256 or more; JPEG 2000's counterpart drops as many levels.
  longest=$(( w > h ? w : h )) reduce=0
  while (( (longest + (2 << reduce) - 1) / (2 << reduce) >= 256 )); do reduce=$((reduce + 1)); done
  echo "| WSQ → 256 px thumbnail PNG, $w × $h | $(measure "$conv" --thumbnail 256 "$wsq" "$work/thumb.png") | $(measure opj_decompress -i "$j2k" -o "$work/thumb_j2k.pgm" -r "$reduce") |"
done
