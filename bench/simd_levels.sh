#!/usr/bin/env bash
# WSQ decode and encode of a 1600 x 1500 print under each WHORLKIT_SIMD value,
# with OpenJPEG's decode and encode of the same pixels at the same size, in
# one run. Each figure is the least CPU time (ms) of REPEAT repetitions: on a
# busy machine the least is the one that waited least. Each level's process
# times OpenJPEG too, its repetitions interleaved with the WSQ ones, so that
# a ratio compares runs made under the same conditions; the OpenJPEG row is
# the least of all of them. Prints a Markdown table.
# Usage: bench/simd_levels.sh [BUILD_DIR] [REPEAT]   (default build/default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/default}/bench/whorlkit_bench"
repeat="${2:-9}"

# "NAME MS" lines: the least CPU time of each case matching $1.
least() {
  "$bench" --benchmark_filter="$1" --benchmark_repetitions="$repeat" --benchmark_enable_random_interleaving=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
      gsub(/"/, "", $1); sub(/\/1600\/1500$/, "", $1)
      if (!($1 in best) || $4 + 0 < best[$1]) best[$1] = $4 + 0
    } END { for (n in best) printf "%s %.2f\n", n, best[n] }'
}

declare -A ms
least_decode="" least_encode=""
echo "| WHORLKIT_SIMD | decode ms | encode ms | OpenJPEG decode ÷ WSQ decode | OpenJPEG encode ÷ WSQ encode |"
echo "|---|---|---|---|---|"
for level in scalar sse2 avx2 avx512; do
  while read -r name value; do ms[$name]=$value; done < \
    <(WHORLKIT_SIMD=$level least 'BM_(Wsq|OpenJpeg)(De|En)code/1600/1500$')
  awk -v l="$level" -v d="${ms[BM_WsqDecode]}" -v e="${ms[BM_WsqEncode]}" -v od="${ms[BM_OpenJpegDecode]}" \
      -v oe="${ms[BM_OpenJpegEncode]}" 'BEGIN { printf "| %s | %.2f | %.2f | %.2f× | %.2f× |\n", l, d, e, od / d, oe / e }'
  least_decode=$(awk -v a="$least_decode" -v b="${ms[BM_OpenJpegDecode]}" 'BEGIN { print (a == "" || b < a) ? b : a }')
  least_encode=$(awk -v a="$least_encode" -v b="${ms[BM_OpenJpegEncode]}" 'BEGIN { print (a == "" || b < a) ? b : a }')
done
awk -v d="$least_decode" -v e="$least_encode" 'BEGIN { printf "| OpenJPEG | %.2f | %.2f | | |\n", d, e }'
