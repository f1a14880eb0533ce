#!/bin/sh
# browser_test.sh DUVAK WORKDIR [big]: the run report and the schedule chart
# opened in headless Chromium as a person opens them, from files: a
# screenshot of each is taken and checked (no error in the console, the
# chart's bars drawn on the screen, the loan count shown equal to the run's),
# in English and in Spanish;
# with "big", the report of a 100 000-loan run too.
set -eu
duvak=$1 dir=$2 big=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Opens the file in a window of SIZE: its screenshot in NAME.png, the page as the script left it
# in NAME.dom, the browser's log in NAME.log.
browse() {
  sandbox=""
  [ "$(id -u)" -eq 0 ] && sandbox=--no-sandbox
  timeout 60 chromium --headless $sandbox --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$dir/profile-$2" --enable-logging=stderr --v=0 \
    --window-size="$3" --hide-scrollbars --screenshot="$dir/$2.png" --dump-dom \
    "file://$dir/$1" > "$dir/$2.dom" 2> "$dir/$2.log" ||
    fail "chromium could not open $1 (see $dir/$2.log)"
  [ -s "$dir/$2.png" ] || fail "no screenshot of $1"
  if grep -E 'CONSOLE|Uncaught' "$dir/$2.log" > "$dir/$2.console"; then
    fail "console messages opening $1: $(cat "$dir/$2.console")"
  fi
}

# The page's report of itself, from its body's attributes.
attribute() { sed -n "s/.*<body[^>]* $2=\"\\([^\"]*\\)\".*/\\1/p" "$1" | head -1; }
shown() { sed -n "s/.*id=\"$2\">\\([^<]*\\)<.*/\\1/p" "$1" | head -1; }

check_report() {  # NAME DB RUN
  dom=$dir/$1.dom
  [ "$(attribute "$dom" data-ready)" = yes ] || fail "$1: the page's script did not finish"
  [ "$(attribute "$dom" data-errors)" = 0 ] || fail "$1: errors in the page"
  drawn=$(attribute "$dom" data-bars-drawn)
  [ "${drawn:-0}" -gt 0 ] || fail "$1: no bar of the chart drawn"
  settled=$("$duvak" runs "$2" --format csv | awk -F, -v run="$3" '$1 == run { print $5 }')
  [ "$(shown "$dom" loans-settled)" = "$settled" ] ||
    fail "$1: the page shows $(shown "$dom" loans-settled) loans settled, the run $settled"
  set -- $(python3 "$here/png_colours.py" "$dir/$1.png" 1f5fa8)
  [ "$1" -gt 50 ] || fail "the screenshot shows no bars of the chart"
}

"$duvak" demo pay.db > /dev/null
"$duvak" settle pay.db --period 2024-01 --quiet > /dev/null
"$duvak" report pay.db --run 1 -o run.html
browse run.html run 1000,900
check_report run pay.db 1
grep -q '<details><summary>Loan 3001' run.dom || fail "run: no explanation of the traced loan 3001"

"$duvak" schedule pay.db --loan 1003 --svg chart.svg > /dev/null
browse chart.svg chart 900,460
set -- $(python3 "$here/png_colours.py" "$dir/chart.png" 1f5fa8 e08a1e 222222)
[ "$1" -gt 200 ] || fail "the schedule chart shows no capital bars"
[ "$2" -gt 20 ] || fail "the schedule chart shows no interest bars"
[ "$3" -gt 100 ] || fail "the schedule chart shows no balance line"

# The same page and chart in Spanish: the page's language, its headings and
# the chart's labels as the browser has them.
"$duvak" report pay.db --run 1 --lang es -o run-es.html
browse run-es.html run-es 1000,900
check_report run-es pay.db 1
for text in '<html lang="es">' '<h2>Totales por concepto</h2>' '<h2>Préstamos</h2>' \
  'placeholder="Buscar en los préstamos"' '<th>Empleado</th>' '<details><summary>Préstamo 3001'; do
  grep -qF "$text" run-es.dom || fail "run-es: no $text in the page"
done

"$duvak" schedule pay.db --loan 1003 --svg chart-es.svg --lang es > /dev/null
browse chart-es.svg chart-es 900,460
set -- $(python3 "$here/png_colours.py" "$dir/chart-es.png" 1f5fa8 e08a1e 222222)
[ "$1" -gt 200 ] || fail "the Spanish schedule chart shows no capital bars"
[ "$2" -gt 20 ] || fail "the Spanish schedule chart shows no interest bars"
[ "$3" -gt 100 ] || fail "the Spanish schedule chart shows no balance line"
for text in '>Descuentos por periodo<' '>Saldo después del periodo<' '>Abono a capital<'; do
  grep -qF "$text" chart-es.dom || fail "chart-es: no $text in the chart"
done

if [ "$big" = big ]; then
  "$duvak" demo big.db --loans 100000 > /dev/null
  "$duvak" settle big.db --period 2024-02 --quiet --format csv > /dev/null || [ $? -eq 3 ]
  "$duvak" report big.db --run 1 -o big.html
  browse big.html big 1000,900
  check_report big big.db 1
  grep -q 'id="cut"' big.dom || fail "big: the page does not say how its table is cut"
fi
echo "ok"
