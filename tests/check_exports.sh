#!/bin/sh
# A shared library exports the names given and nothing else.
# Usage: check_exports.sh LIBRARY NAME...
set -eu
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$symbols" != "$expected" ]; then
  echo "$(basename "$library") must export exactly: $(echo $expected)" >&2
  echo "it exports: $(echo $symbols)" >&2
  exit 1
fi
echo "$(basename "$library") exports: $(echo $symbols)"
