#!/bin/sh
# Captures what a build of the command prints and stores, so that a change
# meant to keep behaviour can be shown to keep it byte for byte:
#
#   scripts/capture-outputs.sh DUVAK OUT [LOANS]
#
# runs the command DUVAK over the demo payroll and over a generated payroll of
# LOANS loans (default 20000; seed 7) through a month-end: settle in every
# format, dry runs, runs, show, trace, explain and schedule of loans (both
# also in Spanish), the run report (also in Spanish), close (also refused for
# two reasons at once, and forced), replace and revert, with every table of
# the database dumped after each step that writes. Each command's standard
# output, standard error and exit code go into a file of their own under OUT. The
# run's start and change times and the summary's elapsed seconds are replaced
# by fixed marks, so that two captures differ only where the command does.
# Then
#
#   scripts/capture-outputs.sh old/duvak before
#   scripts/capture-outputs.sh new/duvak after
#   diff -r before after
#
# says whether anything changed.
set -eu
duvak=${1:?usage: capture-outputs.sh DUVAK OUT [LOANS]}
out=${2:?usage: capture-outputs.sh DUVAK OUT [LOANS]}
loans=${3:-20000}
case $duvak in /*) ;; *) duvak=$(pwd)/$duvak ;; esac
command -v sqlite3 >/dev/null || { echo "capture-outputs: needs the sqlite3 shell" >&2; exit 2; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Times that change from run to run.
mask() {
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?Z/<time>/g' \
    -e 's/[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC/<time>/g' \
    -e 's/ in [0-9]+(\.[0-9]+)? s/ in <seconds> s/g' \
    -e "s#$work#<work>#g"
}

# run NAME ARGS...: the command's output, errors and exit code in OUT/NAME.*,
# in English whatever the environment asks; in_spanish NAME ARGS...: the
# same with LANG=es_CO.UTF-8.
run() {
  name=$1
  shift
  status=0
  LANGUAGE= LC_ALL= LC_MESSAGES= LANG=${capture_lang:-} "$duvak" "$@" >"$work/stdout" \
    2>"$work/stderr" </dev/null || status=$?
  mask <"$work/stdout" >"$out/$name.out"
  mask <"$work/stderr" >"$out/$name.err"
  echo "$status" >"$out/$name.status"
}
in_spanish() {
  capture_lang=es_CO.UTF-8
  run "$@"
  capture_lang=
}

# dump NAME DB: every table and view of the database, rows in key order.
dump() {
  sqlite3 "$2" .dump | mask >"$out/$1.dump"
}

# loans DB [N]: the first N loan numbers (all by default).
loans_of() {
  sqlite3 "$1" "SELECT N_PRESTAMO FROM MSP ORDER BY N_PRESTAMO LIMIT ${2:--1}"
}

# The demo payroll through a month-end.
run demo.init demo d.db
dump demo.0.initial d.db
for f in table csv json jsonl; do
  run demo.dry.$f settle d.db --period 2024-01 --format "$f" --dry-run
done
run demo.settle settle d.db --period 2024-01 --format json
dump demo.1.settled d.db
run demo.runs runs d.db
for f in table csv json; do run demo.runs.$f runs d.db --format "$f"; done
for f in table csv json jsonl; do run demo.show.$f show d.db --run 1 --format "$f"; done
run demo.trace.last trace d.db --last
run demo.trace.run trace d.db --run 1 --loan 1003
for loan in $(loans_of d.db); do
  for f in text json; do
    run demo.explain.period.$loan.$f explain d.db --period 2024-01 --loan "$loan" --format "$f"
    run demo.explain.run.$loan.$f explain d.db --run 1 --loan "$loan" --format "$f"
    in_spanish demo.explain.period.$loan.$f.es explain d.db --period 2024-01 --loan "$loan" \
      --format "$f"
    in_spanish demo.explain.run.$loan.$f.es explain d.db --run 1 --loan "$loan" --format "$f"
  done
  for f in table csv json; do
    run demo.schedule.$loan.$f schedule d.db --loan "$loan" --format "$f"
  done
  run demo.schedule.$loan.svg schedule d.db --loan "$loan" --svg "$work/chart.svg"
  mask <"$work/chart.svg" >"$out/demo.schedule.$loan.svg"
  in_spanish demo.schedule.$loan.table.es schedule d.db --loan "$loan"
  in_spanish demo.schedule.$loan.svg.es schedule d.db --loan "$loan" --svg "$work/chart.svg"
  mask <"$work/chart.svg" >"$out/demo.schedule.$loan.es.svg"
done
run demo.report report d.db --run 1 -o "$work/page.html"
mask <"$work/page.html" >"$out/demo.report.html"
in_spanish demo.report.es report d.db --run 1 -o "$work/page.html"
mask <"$work/page.html" >"$out/demo.report.es.html"
run demo.replace settle d.db --period 2024-01 --replace --format csv
dump demo.2.replaced d.db
run demo.revert revert d.db --run 2
dump demo.3.reverted d.db
run demo.resettle settle d.db --period 2024-01 --format csv
run demo.close close d.db --period 2024-01
dump demo.4.closed d.db
run demo.settle2 settle d.db --period 2024-02 --format table
run demo.close2 close d.db --period 2024-02
dump demo.5.closed2 d.db
run demo.runs.end runs d.db
run demo.explain.closed explain d.db --period 2024-01 --loan 1003
run demo.refused.close close d.db --period 2024-01
run demo.refused.revert revert d.db --run 99
run demo.refused.period settle d.db --period 1999-01

# A period that cannot be closed for two reasons at once (a later period
# settled from its loans, and loans without a result), then closed with
# --force over the one loan left without a result.
run demo.two.init demo e.db
run demo.two.settle settle e.db --period 2024-01 --loan 1003 --loan 2001 --format csv
run demo.two.next settle e.db --period 2024-02 --loan 1003 --format csv
run demo.two.refused.close close e.db --period 2024-01
in_spanish demo.two.refused.close.es close e.db --period 2024-01
run demo.two.refused.force close e.db --period 2024-01 --force
run demo.two.revert revert e.db --run 2
for loan in 1001 1002 2002 3001; do
  run demo.two.settle.$loan settle e.db --period 2024-01 --loan "$loan" --format csv
done
run demo.two.close close e.db --period 2024-01 --force
dump demo.two.closed e.db

# A generated payroll, settled with several jobs and with one.
run gen.init demo g.db --loans "$loans" --seed 7
# Projected before the payroll holds runs: each period of a projection
# settles and closes a copy of the whole payroll.
for loan in $(loans_of g.db 20); do
  run gen.schedule.$loan schedule g.db --loan "$loan" --format csv --periods 24
done
run gen.dry.csv settle g.db --period 2024-01 --format csv --dry-run --jobs 1
run gen.settle.csv settle g.db --period 2024-01 --format csv --jobs 4
dump gen.1.settled g.db
run gen.show.json show g.db --run 1 --format json
run gen.show.table show g.db --run 1 --format table
run gen.replace.jsonl settle g.db --period 2024-01 --replace --format jsonl --jobs 3
run gen.runs runs g.db
for loan in $(loans_of g.db 100); do
  run gen.explain.$loan explain g.db --run 2 --loan "$loan"
  run gen.explain.$loan.json explain g.db --period 2024-01 --loan "$loan" --format json
done
run gen.report report g.db --run 2 -o "$work/page.html"
mask <"$work/page.html" >"$out/gen.report.html"
run gen.close close g.db --period 2024-01
dump gen.2.closed g.db
run gen.settle2 settle g.db --period 2024-02 --format csv --jobs 4
dump gen.3.settled2 g.db
run gen.revert revert g.db --run 3
dump gen.4.reverted g.db
echo "captured into $out" >&2
