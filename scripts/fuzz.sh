#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them for
# its share of the given number of seconds (default 60 in all). Findings are
# written to build/fuzz/findings; copy a crash into fuzz/regressions/TARGET to
# keep it as a test case.
set -euo pipefail
cd "$(dirname "$0")/.."
total_seconds="${1:-60}"
bash scripts/build.sh fuzz
mapfile -t targets < <(find build/fuzz/fuzz -maxdepth 1 -type f -name '*_fuzzer' -perm -u+x | sort)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets" >&2
  exit 1
fi
share=$(( total_seconds / ${#targets[@]} ))
(( share < 5 )) && share=5
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work="build/fuzz/work/$name"
  findings="build/fuzz/findings/$name"
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  [[ -d "fuzz/corpus/$name" ]] && cp -r "fuzz/corpus/$name/." "$work/"
  echo "== $name: ${share}s"
  if ! "$target" -max_total_time="$share" -rss_limit_mb=3072 -malloc_limit_mb=3072 \
        -artifact_prefix="$findings/" -print_final_stats=0 "$work" 2>"build/fuzz/$name.log"; then
    tail -n 60 "build/fuzz/$name.log" >&2
    status=1
  fi
done
exit $status
