#!/usr/bin/env bash
# Times a whole bulletin run on the largest host KORVA accepts (4096 records,
# 4095 users, /LN:-1: every user in every column) beside cat copying the same
# bytes, side by side, and prints medians of the pairs:
#
#   korva / cat            both on tmpfs (/dev/shm)
#   korva / (cat + sync)   both on disk, cat followed by sync of its copy
#                          (korva flushes both bulletins and their folder)
#   start-up               korva on a two-user host against cat /dev/null
#   instructions           korva's instruction count on the worst case
#                          (valgrind --tool=callgrind, stable on a busy host)
#   peak resident set      of the worst-case runs
#
# usage: bench/worst_case.sh [KORVA_BINARY]
#
# Without an argument the bench preset is configured and built first and
# build/bench/korva is timed. korva-make-host and korva-pair-timer are taken
# from beside the binary (the timer from the bench preset when it is not
# there, or from KORVA_PAIR_TIMER).
#
# KORVA_BENCH_ROUNDS  side-by-side rounds (default 61, at least 30)
# KORVA_BENCH_SHMDIR  tmpfs folder (default /dev/shm)
# KORVA_BENCH_DISKDIR disk folder (default $TMPDIR or /tmp)
#
# Goals: korva / cat at most 1.5, korva / (cat + sync) at most 1.2, peak
# resident set under 3 MiB.

set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=${KORVA_BENCH_ROUNDS:-61}

if [ $# -gt 1 ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,/^$/s/^# \{0,1\}//p' "$0"
  exit 2
fi
if [ "$rounds" -lt 30 ]; then
  echo "worst_case.sh: KORVA_BENCH_ROUNDS must be at least 30" >&2
  exit 2
fi

if [ $# -eq 1 ]; then
  korva=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  (cd "$repo" && cmake --preset bench >/dev/null && cmake --build --preset bench)
  korva=$repo/build/bench/korva
fi
tools=$(dirname "$korva")
make_host=${KORVA_MAKE_HOST:-$tools/korva-make-host}
timer=${KORVA_PAIR_TIMER:-$tools/korva-pair-timer}
# Only the bench preset builds the timer (static, without sanitizers).
if [ ! -x "$timer" ] && [ -z "${KORVA_PAIR_TIMER:-}" ]; then
  (cd "$repo" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target korva-pair-timer)
  timer=$repo/build/bench/korva-pair-timer
fi
for tool in "$korva" "$make_host" "$timer"; do
  if [ ! -x "$tool" ]; then
    echo "worst_case.sh: no executable $tool" >&2
    exit 1
  fi
done

shm=$(mktemp -d "${KORVA_BENCH_SHMDIR:-/dev/shm}/korva-worst.XXXXXX")
disk=$(mktemp -d "${KORVA_BENCH_DISKDIR:-${TMPDIR:-/tmp}}/korva-worst.XXXXXX")
trap 'rm -rf "$shm" "$disk"' EXIT

# The run as cron makes it: no console view (from a terminal the default
# view would draw the status display on it, for every round and under
# callgrind), no screen capture, code page 437 output; drive C is set per
# command.
export GTPATH='C:' KORVA_CONSOLE=none KORVA_CHARSET=cp437
unset KORVA_SCREEN KORVA_HEAP

# A host directory in $1 with $2 records, one run of korva on it, and the
# bytes that run read and wrote in $1/bytes, for cat to copy.
prepare() {
  local dir=$1 records=$2
  "$make_host" --worst "$records" "$dir/host"
  if ! KORVA_DRIVE_C="$dir/host" "$korva" 7 /LN:-1 >"$dir/stdout" \
    2>"$dir/stderr"; then
    echo "worst_case.sh: the run failed:" >&2
    cat "$dir/stderr" >&2
    exit 1
  fi
  cat "$dir/host/USER.CTL" "$dir/host/BULL/7.CBS" "$dir/host/BULL/7" \
    "$dir/stdout" >"$dir/bytes"
}
prepare "$shm" 4096
prepare "$disk" 4096
mkdir "$shm/small"
prepare "$shm/small" 3
bytes=$(stat -c %s "$shm/bytes")
if ! cmp -s "$shm/bytes" "$disk/bytes"; then
  echo "worst_case.sh: the runs on tmpfs and on disk differ" >&2
  exit 1
fi

"$timer" "$rounds" \
  "$shm/stdout" KORVA_DRIVE_C="$shm/host" "$korva" 7 /LN:-1 -- \
  "$shm/cat.out" cat "$shm/bytes" -- \
  "$disk/stdout" KORVA_DRIVE_C="$disk/host" "$korva" 7 /LN:-1 -- \
  "$disk/cat.out" cat "$disk/bytes" \&\& /dev/null sync "$disk/cat.out" -- \
  "$shm/small/stdout" KORVA_DRIVE_C="$shm/small/host" "$korva" 7 -- \
  /dev/null cat /dev/null >"$shm/times"

instructions="not measured (no valgrind)"
if command -v valgrind >/dev/null 2>&1; then
  KORVA_DRIVE_C="$shm/host" valgrind --tool=callgrind \
    --callgrind-out-file="$shm/callgrind.out" "$korva" 7 /LN:-1 \
    >"$shm/stdout" 2>"$shm/valgrind.log"
  instructions=$(awk '/^summary:/ { print $2 }' "$shm/callgrind.out")
  instructions=$(printf "%'d" "$instructions" 2>/dev/null || echo "$instructions")
fi

# Median of column expression $1 over the rounds (all lines but maxrss).
median() {
  awk -F'\t' "!/^maxrss/ { print $1 }" "$shm/times" | sort -g |
    awk '{ v[NR] = $1 } END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.3f\n", m
    }'
}
verdict() {
  awk -v v="$1" -v limit="$2" -v below="${3:-}" 'BEGIN {
    met = below == "below" ? v < limit : v <= limit
    print (met ? "ok" : "OVER")
  }'
}

ms() { median "\$$1 / 1000"; }
shm_ratio=$(median '$1 / $2')
disk_ratio=$(median '$3 / $4')
start_extra=$(median '($5 - $6) / 1000')
start_ratio=$(median '$5 / $6')
peak_kib=$(awk -F'\t' '/^maxrss/ { print ($2 > $4 ? $2 : $4) }' "$shm/times")
cat_peak_kib=$(awk -F'\t' '/^maxrss/ { print $3 }' "$shm/times")
peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.2f", k / 1024 }')

echo
echo "Worst case: 4096 records, 4095 users, korva 7 /LN:-1; cat copies $bytes bytes"
echo "  tmpfs: $shm ($(df --output=fstype "$shm" | tail -n 1))," \
  "disk: $disk ($(df --output=fstype "$disk" | tail -n 1))"
echo "  $rounds side-by-side rounds, medians (wall time from spawn to exit):"
printf '    %-34s %8s ms\n' \
  "korva, tmpfs" "$(ms 1)" \
  "cat, tmpfs" "$(ms 2)" \
  "korva, disk" "$(ms 3)" \
  "cat then sync, disk" "$(ms 4)" \
  "korva 7, two users, tmpfs" "$(ms 5)" \
  "cat /dev/null" "$(ms 6)"
echo "  korva / cat, tmpfs:            $shm_ratio ($(verdict "$shm_ratio" 1.5), goal at most 1.5)"
echo "  korva / (cat + sync), disk:    $disk_ratio ($(verdict "$disk_ratio" 1.2), goal at most 1.2)"
echo "  start-up, korva - cat /dev/null: $start_extra ms (ratio $start_ratio)"
echo "  instructions, korva (callgrind): $instructions"
echo "  peak resident set: korva $peak_kib KiB ($peak_mib MiB," \
  "$(verdict "$peak_mib" 3 below), goal under 3 MiB), cat $cat_peak_kib KiB"
