#!/bin/sh
# clang-tidy (.clang-tidy) on every source of a build's compile database, in
# parallel; fails on any finding.
#
#   scripts/lint.sh [BUILD_DIR [JOBS]]      (default build/release, all cores)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${2:-$(nproc)}
[ -f "$build/compile_commands.json" ] || {
  echo "lint: no $build/compile_commands.json (configure the build first: make build)" >&2
  exit 1
}
# The compile commands are GCC's: clang-tidy's clang is told to pass over the
# warning options it does not know, and its own warnings are left to the
# build (GCC's), so that only the checks of .clang-tidy count. Only the findings are shown, without the
# per-file command lines, counts and colours.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -quiet -j "$jobs" -p "$build" \
  -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error >"$log" 2>&1 || status=$?
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -v -e '^clang-tidy' -e '^[0-9]* warnings\? generated\.$' -e '^[0-9]* warnings\? and [0-9]* errors\? generated\.$' \
    -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter=' || true
if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy found the above (.clang-tidy)" >&2
fi
exit "$status"
