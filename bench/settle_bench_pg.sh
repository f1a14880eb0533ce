#!/bin/sh
# Times `duvak settle` against a throw-away PostgreSQL server, beside SQLite
# on the same generated payroll.
#
#   bench/settle_bench_pg.sh [BUILD_DIR] [LOANS...]
#
# BUILD_DIR defaults to build/release (make build); LOANS to 10000 100000.
# The server is scripts/pg-test-server.sh's, in build/bench-pg (BENCH_PG),
# started here and stopped at the end, also when a run fails or is
# interrupted. For each size it generates the payroll twice, as a SQLite file
# (kept in build/bench-data, shared with settle_bench.sh) and as a database
# of the server (vacuumed and analysed), and times: SQLite with one job and
# with JOBS jobs (default: the cores, at most 8); PostgreSQL with one job
# (also with the cache off, up to 10000 loans), with JOBS jobs, and four
# processes at once (--shard K/4) with one and with two jobs each. Every run
# settles a fresh copy (a database created from the generated one as its
# template) and writes csv, which must hold the same entries as SQLite's.
# Prints seconds, loans per second, the ratio to SQLite's one-job seconds,
# the CPU seconds of the clients and of the server, the largest peak
# resident memory of the clients and the microseconds per loan. Beside them,
# in the same table, the floor (bench/settle_floor_pg: the ledger and rates
# statements of the run replayed through libpq, all their rows fetched), on
# one and on JOBS connections, and the distinct-statement floor (each
# different text once). Each PostgreSQL figure is the fastest of ROUNDS
# (default 3) rounds. At the end, the statements the server receives per
# loan, counted from its log for a run over 1000 loans.
#
# With BASE=COMMIT every PostgreSQL run is also taken with the command of
# that commit, built the same way (bench/base_build.sh), on the payroll its
# own generator makes with the same seed (a database of its own), the two in
# turn in every round; beside each line, the commit's fastest and today's
# seconds over its. Compare the ratios of one run, not figures of different
# runs: the machine may be shared with other work.
set -eu

build=${1:-build/release}
[ $# -gt 0 ] && shift
sizes=${*:-"10000 100000"}
duvak=${DUVAK:-$build/cli/duvak}
floor=$build/bench/settle_floor_pg
rounds=${ROUNDS:-3}
data=${BENCH_DATA:-build/bench-data}
server_dir=${BENCH_PG:-build/bench-pg}
cores=$(nproc)
jobs=${JOBS:-$([ "$cores" -gt 8 ] && echo 8 || echo "$cores")}
period=2024-02
ticks=$(getconf CLK_TCK)
server="$(dirname "$0")/../scripts/pg-test-server.sh"
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
for tool in "$duvak" "$floor"; do
  [ -x "$tool" ] || { echo "settle_bench_pg: no $tool (build first)" >&2; exit 1; }
done
mkdir -p "$data"
base_commit=${BASE:-}
base_duvak=""
[ -z "$base_commit" ] || base_duvak=$("$(dirname "$0")/base_build.sh" "$base_commit" "$build")

trap '"$server" stop "$server_dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$server" start "$server_dir" >/dev/null
# The server's keywords without the database, which each use names.
conninfo=$("$server" conninfo "$server_dir" | sed 's/ dbname=[^ ]*//')
socket=$(echo "$conninfo" | sed 's/.*host=\([^ ]*\).*/\1/')
cluster=${socket%/socket}

sql() { "$bindir/psql" -X -q -A -t -v ON_ERROR_STOP=1 "$conninfo dbname=postgres" -c "$1"; }

# The CPU seconds of the server's processes that have ended (a session's
# backend ends with its connection), as its postmaster counts them.
server_cpu() {
  awk -v t="$ticks" '{ printf "%.2f", ($16 + $17) / t }' "/proc/$(head -n 1 "$cluster/data/postmaster.pid")/stat"
}

# sqlite_payroll LOANS: the path of the SQLite payroll, generated when missing.
sqlite_payroll() {
  db=$data/pay-$1-4.db
  if [ ! -f "$db" ]; then
    "$duvak" demo "$db" --loans "$1" --ledger-rows 4 --seed 1 >/dev/null
  fi
  echo "$db"
}

# pg_payroll LOANS [COMMAND PREFIX]: generates the payroll into the database
# PREFIXLOANS (default pay_LOANS) with COMMAND (default today's).
pg_payroll() {
  target=${3:-pay_}$1
  sql "CREATE DATABASE $target"
  start=$(date +%s.%N)
  "${2:-$duvak}" demo "$conninfo dbname=$target" --loans "$1" --ledger-rows 4 --seed 1 >/dev/null
  "$bindir/psql" -X -q -v ON_ERROR_STOP=1 "$conninfo dbname=$target" -c "VACUUM ANALYZE"
  awk -v n="$1" -v s="$start" -v e="$(date +%s.%N)" -v d="$target" \
    'BEGIN { printf "generated %d loans in PostgreSQL (%s, with VACUUM ANALYZE): %.1f s\n", n, d, e - s }'
}

# line LOANS LABEL SECONDS BASE CLIENT_CPU SERVER_CPU KB: one line of the table.
line() {
  awk -v n="$1" -v l="$2" -v s="$3" -v b="$4" -v c="$5" -v p="$6" -v kb="$7" 'BEGIN {
    ratio = b > 0 ? sprintf("%.2f", s / b) : "-";
    printf "%8d  %-30s %8.2f s %8.0f loans/s  x sqlite %5s  cpu %6.2f + %6.2f s  %6.1f MB  %6.1f us/loan\n",
           n, l, s, n / s, ratio, c, p, kb / 1024, s * 1e6 / n }'
}

# same_entries EXPECTED FILES...: the entries of FILES, in any order, are those
# of EXPECTED.
same_entries() {
  expected=$1
  shift
  for f in "$@"; do tail -n +2 "$f"; done | LC_ALL=C sort >"$data/got.txt"
  tail -n +2 "$expected" | LC_ALL=C sort >"$data/expected.txt"
  if ! cmp -s "$data/got.txt" "$data/expected.txt"; then
    echo "settle_bench_pg: the entries differ from SQLite's ($*)" >&2
    exit 1
  fi
  rm -f "$data/got.txt" "$data/expected.txt"
}

# sqlite_settle DB LOANS LABEL BASE OUT ARGS...: one timed run on a copy of DB,
# its csv in OUT; prints the line and leaves the seconds in $seconds.
sqlite_settle() {
  db=$1 loans=$2 label=$3 one_job=$4 out=$5
  shift 5
  cp "$db" "$data/run.db"
  start=$(date +%s.%N)
  /usr/bin/time -o "$data/time.txt" -f "%U %S %M" \
    "$duvak" settle "$data/run.db" --period "$period" --format csv --quiet "$@" >"$out"
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
  read -r user system kb <"$data/time.txt"
  line "$loans" "$label" "$seconds" "$one_job" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" 0 "$kb"
  rm -f "$data/run.db" "$data/run.db-wal" "$data/run.db-shm"
}

# fastest LINE LINE: the line of fewer microseconds per loan.
fastest() {
  printf '%s\n%s\n' "$1" "$2" | awk 'NF { if (b == "" || $(NF - 1) + 0 < m) { b = $0; m = $(NF - 1) + 0 } } END { print b }'
}

# pg_settle LOANS LABEL BASE PROCESSES ARGS...: the fastest of ROUNDS rounds
# of pg_round; with BASE, of the base's too, each round taking both.
pg_settle() {
  best=""
  best_base=""
  round=1
  while [ "$round" -le "$rounds" ]; do
    best=$(fastest "$best" "$(run_duvak=$duvak template=pay_$1 pg_round "$@")")
    if [ -n "$base_commit" ]; then
      best_base=$(fastest "$best_base" "$(run_duvak=$base_duvak template=base_$1 pg_round "$@")")
    fi
    round=$((round + 1))
  done
  if [ -z "$base_commit" ]; then
    echo "$best"
  else
    echo "$best" | awk -v b="$best_base" '{ split(b, f, " "); n = split(b, g, " ");
      printf "%s  | base %6.1f us/loan  x base %5.2f\n", $0, g[n - 1], $(NF - 1) / g[n - 1] }'
  fi
}

# floor_line LOANS LABEL CONNECTIONS [--distinct]: the fastest of ROUNDS
# replays of the run's statements (in $data/run.json).
floor_line() {
  loans=$1 label=$2
  shift 2
  best=""
  round=1
  while [ "$round" -le "$rounds" ]; do
    got=$("$floor" "$conninfo dbname=pay_$loans" "$@" <"$data/run.json" | awk '{ print $6 }')
    best=$(awk -v a="$best" -v b="$got" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }')
    round=$((round + 1))
  done
  line "$loans" "$label" "$best" 0 0 0 0
}

# pg_round LOANS LABEL BASE PROCESSES ARGS...: PROCESSES runs of run_duvak at
# once (each its shard when more than one) on a fresh copy of the database
# template.
pg_round() {
  loans=$1 label=$2 sqlite_seconds=$3 processes=$4
  shift 4
  sql "CREATE DATABASE run TEMPLATE $template"
  cpu_before=$(server_cpu)
  start=$(date +%s.%N)
  pids=""
  k=1
  while [ "$k" -le "$processes" ]; do
    shard=""
    [ "$processes" -gt 1 ] && shard="--shard=$k/$processes"
    /usr/bin/time -o "$data/time-$k.txt" -f "%U %S %M" \
      "$run_duvak" settle "$conninfo dbname=run" --period "$period" --format csv --quiet ${shard:+"$shard"} "$@" \
      >"$data/pg-$k.csv" &
    pids="$pids $!"
    k=$((k + 1))
  done
  for pid in $pids; do
    wait "$pid" || { echo "settle_bench_pg: a settle of $label failed" >&2; exit 1; }
  done
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
  sql "DROP DATABASE run"
  cpu_server=$(awk -v a="$cpu_before" -v b="$(server_cpu)" 'BEGIN { print b - a }')
  client=$(cat "$data"/time-*.txt | awk '{ c += $1 + $2; if ($3 > kb) kb = $3 } END { print c, kb }')
  line "$loans" "$label" "$seconds" "$sqlite_seconds" "${client% *}" "$cpu_server" "${client#* }"
  outputs=$(k=1; while [ "$k" -le "$processes" ]; do echo "$data/pg-$k.csv"; k=$((k + 1)); done)
  # shellcheck disable=SC2086
  same_entries "$data/sqlite.csv" $outputs
  rm -f "$data"/pg-*.csv "$data"/time-*.txt
}

echo "machine: $cores cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "server: $(sql "SELECT version()" | cut -d, -f1), on a Unix socket;" \
  "$(sql "SELECT string_agg(name || '=' || setting || coalesce(unit, ''), ' ' ORDER BY name) FROM pg_settings
          WHERE name IN ('shared_buffers', 'work_mem', 'fsync', 'synchronous_commit', 'full_page_writes',
                         'max_connections', 'jit')")"
echo "cpu: seconds of the clients (user + system) + of the server's sessions"
[ -z "$base_commit" ] || echo "base: $(git -C "$(dirname "$0")" log -1 --format='%h %s' "$base_commit" | cut -c1-72)"
for n in $sizes; do
  db=$(sqlite_payroll "$n")
  pg_payroll "$n"
  [ -z "$base_commit" ] || pg_payroll "$n" "$base_duvak" base_
  echo "   loans  run                             seconds"
  sqlite_settle "$db" "$n" "SQLite, 1 job" 0 "$data/sqlite.csv" --jobs 1
  one_job=$seconds
  sqlite_settle "$db" "$n" "SQLite, $jobs jobs" "$one_job" "$data/sqlite-jobs.csv" --jobs "$jobs"
  same_entries "$data/sqlite.csv" "$data/sqlite-jobs.csv"
  rm -f "$data/sqlite-jobs.csv"
  # The statements of the run, for the floor.
  "$duvak" settle "$conninfo dbname=pay_$n" --period "$period" --format json --dry-run --quiet \
    --jobs "$jobs" >"$data/run.json" 2>/dev/null
  floor_line "$n" "floor, 1 connection" 1
  floor_line "$n" "floor, $jobs connections" "$jobs"
  floor_line "$n" "floor, distinct, 1 connection" 1 --distinct
  floor_line "$n" "floor, distinct, $jobs conns" "$jobs" --distinct
  rm -f "$data/run.json"
  if [ "$n" -le 10000 ]; then pg_settle "$n" "PostgreSQL, 1 job, cache off" "$one_job" 1 --jobs 1 --no-cache; fi
  if [ "$n" -le 100000 ]; then pg_settle "$n" "PostgreSQL, 1 job" "$one_job" 1 --jobs 1; fi
  pg_settle "$n" "PostgreSQL, $jobs jobs" "$one_job" 1 --jobs "$jobs"
  pg_settle "$n" "PostgreSQL, 4 shards x 1 job" "$one_job" 4 --jobs 1
  pg_settle "$n" "PostgreSQL, 4 shards x 2 jobs" "$one_job" 4 --jobs 2
  sql "DROP DATABASE pay_$n"
  [ -z "$base_commit" ] || sql "DROP DATABASE base_$n"
  rm -f "$data/sqlite.csv"
done

# The statements of one run with one job, from the server's log.
sql "CREATE DATABASE pay_1000"
"$duvak" demo "$conninfo dbname=pay_1000" --loans 1000 --ledger-rows 4 --seed 1 >/dev/null
log=$cluster/log/server.log
before=$(wc -l <"$log")
PGOPTIONS="-c log_statement=all" \
  "$duvak" settle "$conninfo dbname=pay_1000" --period "$period" --format csv --quiet --jobs 1 >/dev/null
echo "statements per loan (1000 loans, 1 job, from the server's log):"
tail -n +"$((before + 1))" "$log" | sed -n 's/.*LOG:  \(execute [^:]*\|statement\): //p' |
  sed -E "s/'[^']*'/?/g; s/[0-9]+/N/g" | cut -c1-72 | LC_ALL=C sort | uniq -c | sort -rn |
  awk '{ count = $1; $1 = ""; if (count >= 100) printf "%6.2f %s\n", count / 1000, $0; else rest += count }
       END { printf "%6.2f  (the others, per run rather than per loan)\n", rest / 1000 }'
