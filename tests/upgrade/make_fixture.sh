#!/bin/sh
# Makes the fixture of the upgrade test: a demo payroll taken through a few
# runs by a build of the version before (schema 7), and what that build
# printed and stored for each step taken on it afterwards.
#
#   tests/upgrade/make_fixture.sh OLD_DUVAK tests/upgrade/v7
#
# writes OUT/payroll.sql (the database, as the sqlite3 shell dumps it) and
# OUT/NAME.out, OUT/NAME.err and OUT/NAME.msp (standard output and error,
# with the times masked as the test masks them, and the MSP rows after the
# step, as the sqlite3 shell lists them) for each step below,
# each taken on a fresh copy of the database. The test takes the same steps
# with today's command on the database upgraded from the dump and compares.
set -eu
old=${1:?usage: make_fixture.sh OLD_DUVAK OUT}
out=${2:?usage: make_fixture.sh OLD_DUVAK OUT}
command -v sqlite3 >/dev/null || { echo "make_fixture: needs the sqlite3 shell" >&2; exit 2; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mask() {
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/<time>/g' \
    -e 's/ in [0-9]+(\.[0-9]+)? s$/ in <seconds> s/'
}

db=$work/payroll.db
"$old" demo "$db" >/dev/null
# Run 1 settles January, which is closed; run 2 settles February, skipping
# loan 3002 for bad data, which is mended after; then a record that run 2
# rewrote (2002) and one it did not rewrite (1002) are edited by hand.
"$old" settle "$db" --period 2024-01 --quiet >/dev/null
"$old" close "$db" --period 2024-01 >/dev/null
sqlite3 "$db" "UPDATE MSP SET Fecha = 'not a date' WHERE N_PRESTAMO = '3002'"
"$old" settle "$db" --period 2024-02 --quiet >/dev/null 2>&1 || true
sqlite3 "$db" "UPDATE MSP SET Fecha = '2023-11-20' WHERE N_PRESTAMO = '3002';
  UPDATE MSP SET Cuota = Cuota + 1 WHERE N_PRESTAMO = '1002';
  UPDATE MSP SET I = I + 1 WHERE N_PRESTAMO = '2002'"
sqlite3 "$db" .dump >"$out/payroll.sql"

# step NAME ARGS...: the old command's output on a fresh copy, and MSP after.
step() {
  name=$1
  shift
  rm -f "$work/step.db"
  sqlite3 "$work/step.db" <"$out/payroll.sql"
  LANGUAGE= LC_ALL= LC_MESSAGES= LANG= "$old" "$@" >"$work/stdout" 2>"$work/stderr" || true
  mask <"$work/stdout" >"$out/$name.out"
  mask <"$work/stderr" >"$out/$name.err"
  sqlite3 "$work/step.db" "SELECT * FROM MSP ORDER BY N_PRESTAMO" >"$out/$name.msp"
}
step explain-closed explain "$work/step.db" --period 2024-01 --loan 1001 --format json
step explain-run explain "$work/step.db" --run 2 --loan 2002 --format json
step explain-current explain "$work/step.db" --period 2024-02 --loan 2002 --format json
step revert revert "$work/step.db" --run 2
step replace settle "$work/step.db" --period 2024-02 --replace --format csv
step close close "$work/step.db" --period 2024-02 --force
