#!/bin/sh
# A C host built against the build tree exactly as the host interface's
# reference (docs/host.md) says: its compile line, with BUILD the build
# folder and host.c the sources of examples/c, run from outside the tree
# with no LD_LIBRARY_PATH, passes the whole-call table.
# Usage: build_tree_host_test.sh SOURCE_DIR BUILD_DIR C_COMPILER
set -eu
source=$1 build=$(cd "$2" && pwd -P) compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

line=$(grep -m1 '^cc -std=c99 -IBUILD/generated ' "$source/docs/host.md") || {
  echo "docs/host.md gives no compile line for the build tree" >&2
  exit 1
}
sources=$(printf '%s ' "$source"/examples/c/*.c)
command=$(printf '%s\n' "$line" | sed -e "s| host\.c | HOST_SOURCES |" -e "s|BUILD|$build|g" \
  -e "s|HOST_SOURCES|$sources-o $work/host|" -e "s|^cc |$compiler -Wall -Wextra -Werror |")
echo "$command"
(cd "$work" && sh -c "$command") || {
  echo "the reference's compile line failed" >&2
  exit 1
}
cd "$work"
env -u LD_LIBRARY_PATH "$work/host" "$source/tests/whole_call_cases.txt"
