#!/bin/sh
# Times `duvak settle` on generated payrolls against the floor, the same
# ledger and rates statements replayed through the SQLite C API.
#
#   bench/settle_bench.sh [BUILD_DIR] [LOANS...]
#
# BUILD_DIR defaults to build/release (make build); LOANS to 10000 100000
# 1000000. For each size it generates a payroll (kept in build/bench-data),
# and measures: the floor (up to 100000 loans: its input is the run's JSON),
# one job with the cache off, one job with it on, and JOBS jobs (default: the
# cores, at most 8), each on a fresh copy of the database, writing csv; then
# one job at 100000 loans with a ledger ten times larger. Prints seconds,
# loans per second, the ratio to the floor and the peak resident memory.
set -eu

build=${1:-build/release}
[ $# -gt 0 ] && shift
sizes=${*:-"10000 100000 1000000"}
duvak=$build/cli/duvak
floor=$build/bench/settle_floor
data=${BENCH_DATA:-build/bench-data}
cores=$(nproc)
jobs=${JOBS:-$([ "$cores" -gt 8 ] && echo 8 || echo "$cores")}
period=2024-02
mkdir -p "$data"

generated() {  # generated LOANS LEDGER_ROWS: the path of the payroll
  db=$data/pay-$1-$2.db
  if [ ! -f "$db" ]; then
    /usr/bin/time -f "generate $1 loans, $2 ledger rows each: %e s, %M KB" \
      "$duvak" demo "$db" --loans "$1" --ledger-rows "$2" --seed 1 >/dev/null
  fi
  echo "$db"
}

# settle DB LOANS LABEL FLOOR ARGS...: one timed run on a copy of DB.
settle() {
  db=$1 loans=$2 label=$3 floor_s=$4
  shift 4
  cp "$db" "$data/run.db"
  /usr/bin/time -o "$data/time.txt" -f "%e %M" \
    "$duvak" settle "$data/run.db" --period "$period" --format csv --quiet "$@" >/dev/null
  read -r seconds kb <"$data/time.txt"
  awk -v n="$loans" -v l="$label" -v s="$seconds" -v kb="$kb" -v f="$floor_s" 'BEGIN {
    ratio = f > 0 ? sprintf("%.2f", s / f) : "-";
    printf "%8d  %-22s %8.2f s %9.0f loans/s  x floor %5s  %6.1f MB  %.1f us/loan\n",
           n, l, s, n / s, ratio, kb / 1024, s * 1e6 / n }'
  rm -f "$data/run.db" "$data/run.db-wal" "$data/run.db-shm"
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "   loans  run                     seconds"
for n in $sizes; do
  db=$(generated "$n" 4)
  floor_s=0
  if [ "$n" -le 100000 ]; then
    "$duvak" settle "$db" --period "$period" --format json --dry-run --quiet --jobs "$jobs" >"$data/run.json"
    floor_s=$("$floor" "$db" "$period" <"$data/run.json" | awk '{print $6}')
    rm -f "$data/run.json"
    awk -v n="$n" -v s="$floor_s" 'BEGIN { printf "%8d  %-22s %8.2f s %9.0f loans/s\n", n, "floor", s, n / s }'
  fi
  if [ "$n" -le 100000 ]; then
    settle "$db" "$n" "1 job, cache off" "$floor_s" --jobs 1 --no-cache
    settle "$db" "$n" "1 job, cache on" "$floor_s" --jobs 1
  fi
  settle "$db" "$n" "$jobs jobs, cache on" "$floor_s" --jobs "$jobs"
done
db=$(generated 100000 40)
settle "$db" 100000 "ledger x10, 1 job" 0 --jobs 1
settle "$db" 100000 "ledger x10, $jobs jobs" 0 --jobs "$jobs"
