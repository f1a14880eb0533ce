#!/bin/sh
# Builds the command of an earlier commit the way BUILD_DIR was built, for the
# benchmarks to time beside today's, and prints the path of its `duvak`.
#
#   bench/base_build.sh COMMIT [BUILD_DIR]
#
# The commit is checked out in a worktree of its own, build/bench-base/COMMIT
# (BENCH_BASE names another folder), apart from every build folder of the
# tree, and configured with BUILD_DIR's (default build/release) build type,
# compilers and flags; only the command is built, with BASE_JOBS (default 3)
# jobs. A build already there is reused: the worktree stays until removed
# with `git worktree remove`. What is built is told on standard error.
set -eu

[ $# -ge 1 ] || { echo "usage: bench/base_build.sh COMMIT [BUILD_DIR]" >&2; exit 2; }
build=${2:-build/release}
top=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$top" rev-parse --verify --short "$1^{commit}")
mkdir -p "${BENCH_BASE:-build/bench-base}"
tree=$(cd "${BENCH_BASE:-build/bench-base}" && pwd)/$commit
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "base_build: no $cache (build first)" >&2; exit 1; }

# cached NAME: the value of NAME in BUILD_DIR's cache, empty when unset.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }

if [ ! -x "$tree/build/cli/duvak" ]; then
  [ -d "$tree" ] || git -C "$top" worktree add --detach --quiet "$tree" "$commit" >&2
  echo "base_build: building $commit in $tree/build ($(cached CMAKE_BUILD_TYPE))" >&2
  cmake -Wno-dev --no-warn-unused-cli -S "$tree" -B "$tree/build" -G Ninja \
    -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
    -DCMAKE_C_COMPILER="$(cached CMAKE_C_COMPILER)" \
    -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
    -DCMAKE_C_FLAGS="$(cached CMAKE_C_FLAGS)" \
    -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(cached CMAKE_EXE_LINKER_FLAGS)" \
    -DDUVAK_TESTS=OFF -DDUVAK_BENCH=OFF >/dev/null
  cmake --build "$tree/build" --target duvak_command -j "${BASE_JOBS:-3}" >&2
fi
echo "$tree/build/cli/duvak"
