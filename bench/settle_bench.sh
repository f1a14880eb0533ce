#!/bin/sh
# Times `duvak settle` on generated payrolls against the floor, the same
# ledger and rates statements replayed through the SQLite C API.
#
#   bench/settle_bench.sh [BUILD_DIR] [LOANS...]
#
# BUILD_DIR defaults to build/release (make build); LOANS to 10000 100000
# 1000000. For each size it generates a payroll (kept in BENCH_DATA, default
# build/bench-data), and measures: the floor (up to 100000 loans: its input
# is the run's JSON; each statement shape prepared once, and, for
# comparison, every statement prepared), one job with the cache off, one job
# with it on, and
# JOBS jobs (default: the cores, at most 8), each on a fresh copy of the
# database, writing csv; then one job and JOBS jobs at 100000 loans with a
# ledger ten times larger, once by each loan's own rows and once by rows of
# other loans. Each measurement is taken ROUNDS times (default
# 3), the runs of one size taken in turn, and the fastest is shown: on a
# machine shared with other work the fastest is the least disturbed. Prints
# seconds, loans per second, the ratio to the floor, the microseconds per
# loan and the peak resident memory, and how many times as fast JOBS jobs
# are as one job.
#
# With BASE=COMMIT (for example BASE=562f9d9) every run is also taken with
# the command of that commit, built the same way (bench/base_build.sh), on
# the payroll its own generator makes with the same seed (in
# BENCH_DATA/base-COMMIT), the two in turn in every round; each line then
# also shows the commit's seconds and memory and the ratio of today's
# seconds to its. On a machine shared with other work the figures are
# noisy: compare the ratios of one run, not figures of different runs.
set -eu

build=${1:-build/release}
[ $# -gt 0 ] && shift
sizes=${*:-"10000 100000 1000000"}
duvak=$build/cli/duvak
floor=$build/bench/settle_floor
data=${BENCH_DATA:-build/bench-data}
rounds=${ROUNDS:-3}
cores=$(nproc)
jobs=${JOBS:-$([ "$cores" -gt 8 ] && echo 8 || echo "$cores")}
period=2024-02
mkdir -p "$data"
results=$data/results.txt
base=${BASE:-}
if [ -n "$base" ]; then
  base_duvak=$("$(dirname "$0")/base_build.sh" "$base" "$build")
  base_data=$data/base-$(git -C "$(dirname "$0")" rev-parse --short "$base^{commit}")
  mkdir -p "$base_data"
fi

# generated LOANS LEDGER_ROWS [PAID_OFF_ROWS]: the path of the payroll, with
# LEDGER_ROWS ledger rows per loan and PAID_OFF_ROWS rows of loans paid off
# before (default 0); with BASE, the base's payroll is generated too, by its
# own command, beside it in its folder.
generated() {
  generate "$duvak" "$data" "$@"
  [ -z "$base" ] || generate "$base_duvak" "$base_data" "$@" >/dev/null
}

# generate DUVAK FOLDER LOANS LEDGER_ROWS [PAID_OFF_ROWS]: generated's payroll
# in FOLDER by DUVAK.
generate() {
  paid_off=${5:-0}
  db=$2/pay-$3-$4.db
  [ "$paid_off" -eq 0 ] || db=$2/pay-$3-$4-paid-off-$paid_off.db
  if [ ! -f "$db" ]; then
    /usr/bin/time -f "generate $3 loans, $4 + $paid_off ledger rows each: %e s, %M KB (${2##*/})" \
      "$1" demo "$db" --loans "$3" --ledger-rows "$4" --paid-off-ledger-rows "$paid_off" --seed 1 >/dev/null
  fi
  echo "$db"
}

# settle DB LABEL ARGS...: one timed run on a copy of DB, added to the
# results as "LABEL<tab>seconds<tab>KB"; with BASE, then the same run of the
# base's command on its payroll, as "base:LABEL<tab>seconds<tab>KB".
settle() {
  db=$1 label=$2
  shift 2
  timed "$duvak" "$db" "$label" "$@"
  [ -z "$base" ] || timed "$base_duvak" "$base_data/${db##*/}" "base:$label" "$@"
}

# timed DUVAK DB LABEL ARGS...: settle's run by DUVAK.
timed() {
  command=$1 copied=$2 line=$3
  shift 3
  cp "$copied" "$data/run.db"
  # The copy is written out first: the run's commit would otherwise wait for
  # the whole file copied just before it, which no real run does.
  sync "$data/run.db"
  /usr/bin/time -o "$data/time.txt" -f "%e %M" \
    "$command" settle "$data/run.db" --period "$period" --format csv --quiet "$@" >/dev/null
  read -r seconds kb <"$data/time.txt"
  printf '%s\t%s\t%s\n' "$line" "$seconds" "$kb" >>"$results"
  rm -f "$data/run.db" "$data/run.db-wal" "$data/run.db-shm"
}

# floor DB: the floor's seconds for the run's statements (each shape
# prepared once, its literals bound), added to the results, and those of the
# same statements each prepared as written ("floor, each prepared").
floor() {
  "$duvak" settle "$1" --period "$period" --format json --dry-run --quiet --jobs "$jobs" >"$data/run.json" 2>/dev/null
  for how in "" --prepare-each; do
    seconds=$("$floor" "$1" "$period" $how <"$data/run.json" |
      awk '{ for (i = 1; i < NF; ++i) if ($i == "seconds") print $(i + 1) }')
    printf '%s\t%s\t\n' "floor${how:+, each prepared}" "$seconds" >>"$results"
  done
  rm -f "$data/run.json"
}

# report LOANS: the fastest of each measurement in the results, in the order
# first taken, against the floor and the one-job run with the cache on; with
# BASE, beside each the base's fastest, its memory and today's seconds over
# the base's.
report() {
  awk -F '\t' -v n="$1" -v jobs="$jobs" '
    !($1 in best) { order[++count] = $1; best[$1] = $2; kb[$1] = $3; next }
    { if ($2 < best[$1]) best[$1] = $2; if ($3 > kb[$1]) kb[$1] = $3 }
    function mb(l) { return kb[l] != "" ? sprintf("%6.1f MB", kb[l] / 1024) : "         " }
    # speedups PREFIX SUFFIX: how many times as fast JOBS jobs are as one job.
    function speedups(p, suffix,   i, l, one, many, kind) {
      one = best[p "1 job, cache on"]; many = best[p jobs " jobs, cache on"]
      if (one > 0 && many > 0)
        printf "%8d  %d jobs are %.2f times as fast as one job (fastest of each)%s\n", n, jobs, one / many, suffix
      for (i = 1; i <= count; ++i) {
        l = order[i]
        if (substr(l, 1, length(p)) != p || (p == "" && l ~ /^base:/) || l !~ / 1 job$/) continue
        kind = substr(l, length(p) + 1, length(l) - length(p) - length(", 1 job"))
        many = best[p kind ", " jobs " jobs"]
        if (many > 0) printf "%8d  %s: %d jobs are %.2f times as fast as one job%s\n", n, kind, jobs, best[l] / many, suffix
      }
    }
    END {
      f = ("floor" in best) ? best["floor"] : 0
      for (i = 1; i <= count; ++i) {
        l = order[i]; s = best[l]
        if (l ~ /^base:/) continue
        ratio = (f > 0 && l != "floor") ? sprintf("x floor %5.2f", s / f) : "             "
        b = ""
        if (("base:" l) in best)
          b = sprintf("  | base %8.2f s  %s  x base %5.2f", best["base:" l], mb("base:" l), best["base:" l] > 0 ? s / best["base:" l] : 0)
        printf "%8d  %-32s %8.2f s %9.0f loans/s  %s  %s  %6.1f us/loan%s\n", n, l, s, n / s, ratio, mb(l), s * 1e6 / n, b
      }
      speedups("", "")
      speedups("base:", " (base)")
    }' "$results"
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo); fastest of $rounds"
[ -z "$base" ] || echo "base: $(git -C "$(dirname "$0")" log -1 --format='%h %s' "$base" | cut -c1-72)"
echo "   loans  run                               seconds"
for n in $sizes; do
  db=$(generated "$n" 4)
  : >"$results"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    if [ "$n" -le 100000 ]; then
      floor "$db"
      settle "$db" "1 job, cache off" --jobs 1 --no-cache
      settle "$db" "1 job, cache on" --jobs 1
    fi
    settle "$db" "$jobs jobs, cache on" --jobs "$jobs"
  done
  report "$n"
done
# A ledger ten times larger: each loan's own rows, which the procedure reads
# and sums; or other loans' rows (of loans paid off before), which no
# statement of the period reads.
own=$(generated 100000 40)
others=$(generated 100000 4 36)
: >"$results"
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  settle "$own" "ledger x10 own rows, 1 job" --jobs 1
  settle "$own" "ledger x10 own rows, $jobs jobs" --jobs "$jobs"
  settle "$others" "ledger x10 other loans, 1 job" --jobs 1
  settle "$others" "ledger x10 other loans, $jobs jobs" --jobs "$jobs"
done
report 100000
rm -f "$results"
