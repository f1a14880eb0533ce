#!/bin/sh
# console_browser_test.sh DUVAK WORKDIR: the web console in headless
# Chromium, driven through the DevTools protocol by puppeteer-core
# (tests/browser, installed by scripts/install-deps.sh from its lock file;
# here copied from the npm cache, offline), with Debian's Chromium: no
# browser is downloaded. An employee id holding a script is planted in the
# data; it must show as text and never run. Each page's screenshot is kept in
# WORKDIR and checked for the console's colours.
set -eu
duvak=$1 dir=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir"; mkdir -p "$dir"; cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$here/browser/package.json" "$here/browser/package-lock.json" "$here/browser/console.js" .
npm ci --offline --no-audit --no-fund > npm.log 2>&1 ||
  npm ci --prefer-offline --no-audit --no-fund > npm.log 2>&1 ||
  fail "puppeteer-core is not installed (scripts/install-deps.sh installs it): $(tail -3 npm.log)"

"$duvak" demo pay.db > /dev/null
"$duvak" settle pay.db --period 2024-01 --quiet > /dev/null
# Longer than MSP lets an employee id be, so planted in the stored entries.
sqlite3 pay.db "UPDATE TAB_N SET EMPLEADO = '<script>window.planted = 1</script><img src=x onerror=\"window.planted = 2\">' WHERE N_PRESTAMO = '2002'"

"$duvak" serve pay.db --port 0 > serve.out 2> serve.log &
serve=$!
trap 'kill $serve 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s serve.out ] && break; sleep 0.1; done
link=$(sed -n 's/^Sign in at //p' serve.out)
[ -n "$link" ] || fail "duvak serve printed no sign-in link: $(cat serve.log)"
timeout 240 node console.js "$link" "$dir" || fail "the console in the browser (screenshots in $dir)"

# The pages' header and the chart's bars on the screen.
set -- $(python3 "$here/png_colours.py" "$dir/01-runs.png" 1d2733)
[ "$1" -gt 500 ] || fail "the runs page's screenshot shows no header"
set -- $(python3 "$here/png_colours.py" "$dir/04-schedule.png" 1f5fa8)
[ "$1" -gt 200 ] || fail "the schedule's screenshot shows no bars of the chart"
kill $serve; wait $serve || true
echo "the console works in the browser"
