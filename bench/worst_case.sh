#!/usr/bin/env bash
# Times a whole bulletin run on the largest host KORVA accepts (4096 records,
# 4095 users, /LN:-1: every user in every column) beside cat copying as many
# bytes as the run reads and writes, and measures the run's peak memory.
#
# usage: bench/worst_case.sh [KORVA_BINARY]
#
# Without an argument the bench preset is configured and built first and
# build/bench/korva is timed. korva-make-host is taken from beside the
# binary unless KORVA_MAKE_HOST names it.
#
# KORVA_BENCH_RUNS    timed runs per command (default 100)
# KORVA_BENCH_TMPDIR  folder for the host directory and outputs (default
#                     $TMPDIR or /tmp); its file system decides what the
#                     bulletins' flush to disk costs: try /dev/shm to leave it
#                     out
#
# Goals: korva at most 2 times cat, peak resident set under 4 MiB.

set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${KORVA_BENCH_RUNS:-100}

if [ $# -gt 1 ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0"
  exit 2
fi

if [ $# -eq 1 ]; then
  korva=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  (cd "$repo" && cmake --preset bench >/dev/null && cmake --build --preset bench)
  korva=$repo/build/bench/korva
fi
make_host=${KORVA_MAKE_HOST:-$(dirname "$korva")/korva-make-host}
for tool in "$korva" "$make_host"; do
  if [ ! -x "$tool" ]; then
    echo "worst_case.sh: no executable $tool" >&2
    exit 1
  fi
done

# Tools the measurements prefer, installed where this is a Debian machine
# and we may; without them the loop below and no memory figure remain.
install_missing() {
  local command=$1 package=$2
  if ! command -v "$command" >/dev/null 2>&1 && [ "$(id -u)" = 0 ] &&
    command -v apt-get >/dev/null 2>&1; then
    apt-get install -y "$package" >/dev/null 2>&1 ||
      echo "worst_case.sh: could not install $package" >&2
  fi
}
install_missing hyperfine hyperfine
if [ ! -x /usr/bin/time ]; then install_missing /usr/bin/time time; fi

work=$(mktemp -d "${KORVA_BENCH_TMPDIR:-${TMPDIR:-/tmp}}/korva-worst.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$make_host" --worst 4096 "$work/host"

# Drive C is the host directory; the DD line puts the bulletins in its BULL
# folder. No console view, no screen capture, code page 437 output.
export GTPATH='C:' KORVA_DRIVE_C="$work/host" KORVA_CONSOLE=none
export KORVA_CHARSET=cp437
unset KORVA_SCREEN KORVA_HEAP

run_korva="'$korva' 7 /LN:-1"
if ! eval "$run_korva" >"$work/stdout" 2>"$work/stderr"; then
  echo "worst_case.sh: the run failed:" >&2
  cat "$work/stderr" >&2
  exit 1
fi

size() { stat -c %s "$1"; }
read_bytes=$(size "$work/host/USER.CTL")
written_bytes=$(($(size "$work/host/BULL/7.CBS") + $(size "$work/host/BULL/7") +
  $(size "$work/stdout")))
total_bytes=$((read_bytes + written_bytes))
# The same bytes for cat to copy: what korva read followed by what it wrote.
cat "$work/host/USER.CTL" "$work/host/BULL/7.CBS" "$work/host/BULL/7" \
  "$work/stdout" >"$work/bytes"

commands=(
  "$run_korva > '$work/stdout'"
  "$run_korva > /dev/null"
  "cat '$work/bytes' > '$work/cat.out'"
  "cat '$work/bytes' > '$work/cat.out' && sync '$work/cat.out'"
)
labels=(
  "korva, stdout to a file"
  "korva, stdout to /dev/null"
  "cat to a file"
  "cat to a file, then sync"
)
means=()

if command -v hyperfine >/dev/null 2>&1; then
  timer=hyperfine
  hyperfine --warmup 5 --runs "$runs" --export-csv "$work/times.csv" \
    "${commands[@]}" >&2
  # Rows follow the commands' order; the mean is in seconds.
  while IFS= read -r mean; do
    means+=("$mean")
  done < <(awk -F, 'NR > 1 { printf "%.3f\n", $(NF - 6) * 1000 }' \
    "$work/times.csv")
else
  timer="a shell loop (no hyperfine)"
  for command in "${commands[@]}"; do
    for _ in 1 2 3; do eval "$command"; done
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do eval "$command"; done
    end=$(date +%s%N)
    means+=("$(awk -v ns=$((end - start)) -v n="$runs" \
      'BEGIN { printf "%.3f", ns / n / 1e6 }')")
  done
fi

peak_kib=""
cat_peak_kib=""
if [ -x /usr/bin/time ]; then
  eval "/usr/bin/time -v -o '$work/rss' $run_korva > '$work/stdout'"
  peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/rss")
  /usr/bin/time -v -o "$work/rss" cat "$work/bytes" >"$work/cat.out"
  cat_peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' \
    "$work/rss")
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# "ok" when $1 is at most $2 (or below it, with a third word "below").
verdict() {
  awk -v v="$1" -v limit="$2" -v below="${3:-}" 'BEGIN {
    met = below == "below" ? v < limit : v <= limit
    print (met ? "ok" : "OVER")
  }'
}

file_ratio=$(ratio "${means[0]}" "${means[2]}")
null_ratio=$(ratio "${means[1]}" "${means[2]}")
echo
echo "Worst case: 4096 records, 4095 users, korva 7 /LN:-1"
echo "  host and outputs on $(df --output=fstype "$work" | tail -n 1) ($work)"
echo "  bytes read $read_bytes, written $written_bytes, cat copies $total_bytes"
echo "  timed with $timer, $runs runs each, mean wall time:"
for i in "${!labels[@]}"; do
  printf '    %-28s %8s ms\n' "${labels[$i]}" "${means[$i]}"
done
echo "  korva / cat, stdout to a file:   $file_ratio ($(verdict "$file_ratio" 2), goal at most 2)"
echo "  korva / cat, stdout /dev/null:   $null_ratio ($(verdict "$null_ratio" 2))"
echo "  korva / (cat then sync):         $(ratio "${means[0]}" "${means[3]}")"
echo "    (korva flushes both bulletins to disk before they replace the old"
echo "    ones; cat does not. KORVA_BENCH_TMPDIR=/dev/shm leaves the flush out.)"
if [ -n "$peak_kib" ]; then
  peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.2f", k / 1024 }')
  echo "  peak resident set: korva $peak_kib KiB ($peak_mib MiB, $(verdict "$peak_mib" 4 below), goal under 4 MiB), cat $cat_peak_kib KiB"
else
  echo "  peak resident set: not measured (no /usr/bin/time)"
fi
