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

# "T ms, M MB" for `measure OUTPUT COMMAND...`: the mean wall time of seven
# runs and the peak resident memory of one run before them. perf stat times
# the process itself where it is installed; otherwise the shell's microsecond
# clock does, which adds the shell's own fork and exec (about 2 ms here).
# /usr/bin/time resolves only 10 ms, so it gives the memory alone. OUTPUT
# (empty for none) is removed before every run: each run writes a new file,
# as a tree conversion does. Replacing a file instead adds the file system's
# work on the old one to both programs (3 to 4 ms for 2.4 MB on ext4 here,
# by rename or by truncation alike).
measure() {
  local ms output="$1"
  shift
  local remove=true
  [[ -n "$output" ]] && remove="rm -f $output"
  $remove
  # The memory run first, so that the timed runs find the files cached.
  /usr/bin/time -o "$work/time" -f "%M" "$@" >/dev/null 2>&1
  if command -v perf >/dev/null && perf stat -r 1 true >/dev/null 2>&1; then
    ms=$(perf stat -r 7 --pre "$remove" "$@" 2>&1 >/dev/null |
      awk '/seconds time elapsed/ { printf "%.1f", $1 * 1000 }')
  else
    local total=0 start end
    for _ in 1 2 3 4 5 6 7; do
      $remove
      start=$EPOCHREALTIME
      "$@" >/dev/null 2>&1
      end=$EPOCHREALTIME
      total=$(awk -v t="$total" -v a="$start" -v b="$end" 'BEGIN { print t + (b - a) * 1000 }')
    done
    ms=$(awk -v t="$total" 'BEGIN { printf "%.1f", t / 7 }')
  fi
  awk -v t="$ms" -v m="$(tail -n 1 "$work/time")" 'BEGIN { printf "%s ms, %.0f MB", t, m / 1024 }'
}

# One table row: the work, then both measurements and OpenJPEG's time over ours.
row() {
  local ours="$2" theirs="$3"
  awk -v w="$1" -v a="$ours" -v b="$theirs" \
    'BEGIN { printf "| %s | %s | %s | %.2f× |\n", w, a, b, (b + 0) / (a + 0) }'
}

echo "| work | whorlconv | OpenJPEG's tools | OpenJPEG ÷ whorlconv |"
echo "|---|---|---|---|"
for size in "1600 1500" "7559 4634"; do
  read -r w h <<<"$size"
  pgm="$work/print_${w}.pgm" wsq="$work/print_${w}.wsq" j2k="$work/print_${w}.j2k"
  "$make_print" "$w" "$h" "$pgm" >/dev/null
  "$conv" "$pgm" "$wsq"
  ratio=$(awk -v p="$(stat -c %s "$pgm")" -v c="$(stat -c %s "$wsq")" 'BEGIN { printf "%.2f", p / c }')
  opj_compress -i "$pgm" -o "$j2k" -r "$ratio" -I >/dev/null 2>&1
  if [[ "$w" == 1600 ]]; then
    echo "| \`whorlconv --info print.wsq\` | $(measure "" "$conv" --info "$wsq") | – | |"
  fi
  row "WSQ → PGM, $w × $h" "$(measure "$work/out.pgm" "$conv" "$wsq" "$work/out.pgm")" \
    "$(measure "$work/out_j2k.pgm" opj_decompress -i "$j2k" -o "$work/out_j2k.pgm")"
  row "PGM → WSQ, $w × $h" "$(measure "$work/out.wsq" "$conv" "$pgm" "$work/out.wsq")" \
    "$(measure "$work/out.j2k" opj_compress -i "$pgm" -o "$work/out.j2k" -r "$ratio" -I)"
  # The thumbnailer decodes at the smallest reduced resolution whose longest
  # side is still 256 or more; JPEG 2000's counterpart drops as many levels.
  longest=$(( w > h ? w : h )) reduce=0
  while (( (longest + (2 << reduce) - 1) / (2 << reduce) >= 256 )); do reduce=$((reduce + 1)); done
  row "WSQ → 256 px thumbnail PNG, $w × $h" "$(measure "$work/thumb.png" "$conv" --thumbnail 256 "$wsq" "$work/thumb.png")" \
    "$(measure "$work/thumb_j2k.pgm" opj_decompress -i "$j2k" -o "$work/thumb_j2k.pgm" -r "$reduce")"
done
