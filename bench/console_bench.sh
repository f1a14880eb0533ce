#!/bin/sh
# The web console's figures (a benchmark, never a test):
#   bench/console_bench.sh DUVAK [LOANS] [WORKDIR]
# On a generated payroll of LOANS loans (1 000 000 by default) with period
# 2024-01 settled: the time of a page of 100 entries of that run, alone
# (median and p95 of 200 pages in the middle of the run); then a settle of
# period 2024-02 alone, and again on a fresh copy while 50 readers page
# through the 2024-01 run: their p95, and how much longer the settle took.
# Figures on a shared machine move with its load: compare within one run.
set -eu
duvak=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
loans=${2:-1000000}
dir=${3:-/tmp/duvak-console-bench}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"

"$duvak" demo pay.db --loans "$loans" > /dev/null
"$duvak" settle pay.db --period 2024-01 --quiet > /dev/null || [ $? -eq 3 ]
cp pay.db pristine.db

"$duvak" serve pay.db --port 0 > serve.out 2> serve.log &
serve=$!
trap 'kill $serve 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s serve.out ] && break; sleep 0.1; done
link=$(sed -n 's/^Sign in at //p' serve.out)
base=${link%%/signin*}
cookie=$(curl -s -o /dev/null -D - "$link" | sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p' | tr -d '\r')

percentiles() {  # the median and the p95 of the times on standard input
  sort -n | awk '{ t[NR] = $1 } END { printf "median %.1f ms, p95 %.1f ms (%d requests)\n", t[int(NR * 0.5) + 1], t[int(NR * 0.95) + 1], NR }'
}

seq=$(sqlite3 pay.db "SELECT MAX(Seq) / 2 FROM TAB_N WHERE Run = 1")
for i in $(seq 200); do
  curl -s -o /dev/null -w '%{time_total}\n' -H "Cookie: $cookie" "$base/run?id=1&after=$((seq + i * 100))"
done | awk '{ print $1 * 1000 }' > page.times
echo "a page of 100 entries of a $loans-loan run: $(percentiles < page.times)"

settle_time() {  # seconds to settle 2024-02 on DB
  start=$(date +%s.%N)
  "$duvak" settle "$1" --period 2024-02 --quiet > /dev/null || [ $? -eq 3 ]
  echo "$(date +%s.%N) - $start" | bc
}
cp pristine.db alone.db
alone=$(settle_time alone.db)
# The settle under readers runs on the database the console serves.
kill $serve; wait $serve 2>/dev/null || true
cp pristine.db pay.db
rm -f serve.out pay.db-wal pay.db-shm
"$duvak" serve pay.db --port 0 > serve.out 2> serve.log &
serve=$!
for _ in $(seq 100); do [ -s serve.out ] && break; sleep 0.1; done
link=$(sed -n 's/^Sign in at //p' serve.out)
base=${link%%/signin*}
cookie=$(curl -s -o /dev/null -D - "$link" | sed -n 's/^Set-Cookie: \([^;]*\);.*/\1/p' | tr -d '\r')
touch reading
python3 "$here/console_readers.py" "$base" "$cookie" 1 50 --while reading > readers.times &
readers=$!
sleep 1
loaded=$(settle_time pay.db)
rm reading
wait $readers
echo "50 readers while period 2024-02 settles: $(percentiles < readers.times)"
echo "the settle alone: ${alone} s; with the readers: ${loaded} s ($(echo "scale=1; ($loaded - $alone) * 100 / $alone" | bc) % longer)"
