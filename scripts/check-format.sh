#!/bin/sh
# Fails, naming them, when tracked C++ sources differ from what clang-format
# (.clang-format) makes of them. `make format` rewrites them.
set -eu
cd "$(dirname "$0")/.."

differ=""
for f in $(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp'); do
  [ -f "$f" ] || continue
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    differ="$differ $f"
  fi
done
if [ -n "$differ" ]; then
  echo "not formatted as .clang-format says (run make format):" >&2
  for f in $differ; do echo "  $f" >&2; done
  exit 1
fi
