#!/bin/sh
# The library exports DUVAK and nothing else.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
if [ "$symbols" != "DUVAK" ]; then
  echo "expected DUVAK as the only exported symbol, got:" >&2
  echo "$symbols" >&2
  exit 1
fi
echo "exports: DUVAK"
