#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a bounded time
# (FUZZ_SECONDS each, default 60) on a scratch copy of its seed corpus.
# Fails when any target reports a crash, a sanitizer error, a timeout or a
# violated property; the input that did it is kept under build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets=(config caller numbers report strip row telnet utf8)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build/fuzz/fuzz-work
findings=build/fuzz/findings
mkdir -p "$work" "$findings"
# The table would run out of heap only with a smaller KORVA_HEAP.
unset KORVA_HEAP

failed=()
for name in "${targets[@]}"; do
  target="fuzz_$name"
  corpus="$work/$name"
  log="$work/$name.log"
  mkdir -p "$corpus"
  max_len=4096
  [ "$name" = report ] && max_len=32768
  status=0
  # New inputs go to the scratch corpus (first folder); the seeds stay as
  # committed.
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -artifact_prefix="$findings/$target-" \
    "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$target: ${runs:-?} executions, no finding"
  else
    echo "$target: FINDING after ${runs:-?} executions (status $status); log $log"
    grep -E "^(==[0-9]+==ERROR|property violated|SUMMARY|.*Test unit written)" "$log" | head -n 5 || true
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
