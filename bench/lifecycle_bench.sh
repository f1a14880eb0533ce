#!/bin/sh
# Times the life of a stored run on generated payrolls: a first settle, a
# settle --replace of the whole period, a revert of that replace, and a close
# of the period, each on a fresh copy of a database where the period was
# settled once.
#
#   bench/lifecycle_bench.sh [BUILD_DIR] [LOANS...]
#
# BUILD_DIR defaults to build/release (make build); LOANS to 10000 100000.
# The payrolls and their copies live in BENCH_DATA (default
# build/bench-data); JOBS (default: the cores, at most 8) jobs settle; each
# measurement is the fastest of ROUNDS (default 3). Prints seconds and loans
# per second.
set -eu

build=${1:-build/release}
[ $# -gt 0 ] && shift
sizes=${*:-"10000 100000"}
duvak=$build/cli/duvak
data=${BENCH_DATA:-build/bench-data}
rounds=${ROUNDS:-3}
cores=$(nproc)
jobs=${JOBS:-$([ "$cores" -gt 8 ] && echo 8 || echo "$cores")}
period=2024-02
mkdir -p "$data"

# timed LABEL LOANS COMMAND...: the command's seconds, appended to the results.
timed() {
  label=$1 loans=$2
  shift 2
  /usr/bin/time -o "$data/time.txt" -f "%e" "$@" >/dev/null 2>&1
  printf '%s\t%s\t%s\n' "$label" "$loans" "$(cat "$data/time.txt")" >>"$data/lifecycle.txt"
}

fresh() {  # fresh FROM: a copy of FROM as run.db, written out
  rm -f "$data/run.db" "$data/run.db-wal" "$data/run.db-shm"
  cp "$1" "$data/run.db"
  sync "$data/run.db"
}

: >"$data/lifecycle.txt"
echo "machine: $(nproc) cores; $jobs jobs; fastest of $rounds"
for n in $sizes; do
  empty=$data/life-$n.db
  settled=$data/life-$n-settled.db
  replaced=$data/life-$n-replaced.db
  if [ ! -f "$settled" ]; then
    rm -f "$empty" "$settled" "$replaced"
    "$duvak" demo "$empty" --loans "$n" --seed 1 >/dev/null
    cp "$empty" "$settled"
    "$duvak" settle "$settled" --period "$period" --format csv --quiet --jobs "$jobs" >/dev/null
    cp "$settled" "$replaced"
    "$duvak" settle "$replaced" --period "$period" --format csv --quiet --jobs "$jobs" --replace >/dev/null 2>&1
  fi
  replace_run=$("$duvak" runs "$replaced" --format csv | awk -F, 'NR == 2 {print $1}')
  r=0
  while [ "$r" -lt "$rounds" ]; do
    fresh "$empty"
    timed "settle" "$n" "$duvak" settle "$data/run.db" --period "$period" --format csv --quiet --jobs "$jobs"
    fresh "$settled"
    timed "settle --replace" "$n" "$duvak" settle "$data/run.db" --period "$period" --format csv --quiet --jobs "$jobs" --replace
    fresh "$replaced"
    timed "revert" "$n" "$duvak" revert "$data/run.db" --run "$replace_run"
    fresh "$settled"
    timed "close" "$n" "$duvak" close "$data/run.db" --period "$period"
    r=$((r + 1))
  done
done
rm -f "$data/run.db" "$data/run.db-wal" "$data/run.db-shm"
awk -F '\t' '
  { key = $1 "\t" $2; if (!(key in best) || $3 < best[key]) best[key] = $3; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  END {
    printf "%-18s %9s %9s %12s\n", "command", "loans", "seconds", "loans/s"
    for (i = 1; i <= n; i++) { split(order[i], k, "\t"); s = best[order[i]]; printf "%-18s %9d %9.2f %12.0f\n", k[1], k[2], s, (s > 0 ? k[2] / s : 0) }
  }' "$data/lifecycle.txt"
