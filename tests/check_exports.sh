#!/bin/sh
# A shared library exports the names given and nothing else, each under a
# symbol version (its exports.map).
# Usage: check_exports.sh LIBRARY NAME...
set -eu
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
# The exported functions and data, without the version nodes themselves.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" {print $3}' | sort)
symbols=$(echo "$exported" | sed 's/@.*//')
if [ "$symbols" != "$expected" ]; then
  echo "$(basename "$library") must export exactly: $(echo $expected)" >&2
  echo "it exports: $(echo $symbols)" >&2
  exit 1
fi
unversioned=$(echo "$exported" | grep -v '@@' || true)
if [ -n "$unversioned" ]; then
  echo "$(basename "$library") exports without a symbol version: $(echo $unversioned)" >&2
  exit 1
fi
echo "$(basename "$library") exports: $(echo $exported)"
