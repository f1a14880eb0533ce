#!/bin/sh
# The layer check (check_layers.sh) on small trees laid out under the real
# table of docs/design.md: each case one file with one include, and whether
# the check must pass or fail, naming the file.
#
#   tests/check_layers_test.sh SOURCE_DIR
set -eu
root=${1:?usage: check_layers_test.sh SOURCE_DIR}
check="$root/tests/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | included | pass or fail
cases='
host/binding.cpp|support/text.hpp|pass
host/binding.cpp|sql/sql_connection.hpp|fail
host/zolt.hpp|refhost/reference_host.hpp|fail
host/zolt.hpp|settle/settle.hpp|fail
host/zolt.hpp|demo/demo_data.hpp|fail
host/zolt.hpp|cli/report.hpp|fail
host/zolt.hpp|deduction/duvak.hpp|fail
host/records.hpp|records_detail.hpp|pass
sql/sql_connection.cpp|host/records.hpp|fail
sql/sql_connection.cpp|refhost/schema.hpp|fail
sql/sqlite_connection.cpp|support/text.hpp|pass
deduction/capital.cpp|host/zolt.hpp|pass
deduction/capital.cpp|sql/sql_connection.hpp|fail
support/text.cpp|host/zolt.hpp|fail
refhost/schema.cpp|sql/sql_connection.hpp|pass
refhost/schema.cpp|deduction/procedure.hpp|fail
refhost/schema.cpp|settle/settle.hpp|fail
settle/settle.cpp|refhost/reference_host.hpp|pass
settle/settle.cpp|cli/report.hpp|fail
demo/demo_data.cpp|refhost/schema.hpp|fail
cli/main.cpp|settle/settle.hpp|pass
cli/main.cpp|cli/report.hpp|pass
tests/cli_test.cpp|cli/report.hpp|pass
bench/settle_floor.cpp|settle/settle.hpp|pass
host/binding.cpp|duvak/version.h|pass
tools/gen.cpp|support/text.hpp|fail
'

failures=0
n=0
echo "$cases" | while IFS='|' read -r file included expected; do
  [ -n "$file" ] || continue
  n=$((n + 1))
  tree="$work/$n"
  mkdir -p "$tree/docs" "$tree/$(dirname "$file")" "$tree/build/host"
  cp "$root/docs/design.md" "$tree/docs/design.md"
  printf '#pragma once\n\n#include <string>\n\n#include "%s"\n' "$included" >"$tree/$file"
  # A build folder's generated files are not layers.
  printf '#include "cli/report.hpp"\n' >"$tree/build/host/generated.h"
  status=0
  "$check" "$tree" "$tree/build" >"$tree/out" 2>&1 || status=$?
  got=pass
  [ "$status" -eq 0 ] || got=fail
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $file including $included: expected $expected, got $got" >&2
    sed 's/^/  /' "$tree/out" >&2
    echo x
  elif [ "$got" = fail ] && ! grep -q -e "^$file:" -e "^$(dirname "$file")/ holds" "$tree/out"; then
    echo "FAILED: $file including $included failed without naming it:" >&2
    sed 's/^/  /' "$tree/out" >&2
    echo x
  fi
done >"$work/failed"
count=$(echo "$cases" | grep -c '|')
failed=$(grep -c x "$work/failed" || true)
echo "$((count - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
