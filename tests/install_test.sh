#!/bin/sh
# The library as another project gets it, from this build:
#  1. cmake --install into a fresh prefix: the libraries with their SONAME,
#     the headers, the command, the CMake package and duvak.pc, and no file
#     that names a path of the build tree;
#  2. the C host of examples/c built against that prefix with find_package
#     and with pkg-config, each running the whole-call table;
#  3. the source tree taken in by add_subdirectory in a Release build, which
#     builds the two libraries and no test or benchmark.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -eu
source=$1 build=$2 work=$3
cases=$source/tests/whole_call_cases.txt
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
fail() {
  echo "install test: $1" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for f in include/duvak/host.h include/duvak/duvak.h include/duvak/version.h \
  include/duvak/binding.hpp lib/cmake/duvak/duvakConfig.cmake lib/pkgconfig/duvak.pc bin/duvak; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
soname=$(readelf -d "$prefix"/lib/libduvak.so | awk '/SONAME/ { print $NF }')
[ "$soname" = "[libduvak.so.$(sed -n 's/.*DUVAK_VERSION "\([0-9]*\.[0-9]*\).*/\1/p' \
  "$prefix/include/duvak/version.h")]" ] || fail "libduvak.so has the SONAME $soname"
if grep -rlF "$(cd "$build" && pwd -P)" "$prefix"; then
  fail "the installed files above name the build tree"
fi
version=$(sed -n 's/.*DUVAK_VERSION "\(.*\)"/\1/p' "$prefix/include/duvak/version.h")
[ "$(env -u LD_LIBRARY_PATH "$prefix/bin/duvak" --version)" = "duvak $version" ] ||
  fail "the installed command does not run or does not say version $version"

# find_package
cmake -S "$source/examples/c" -B "$work/c-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/c-cmake.log" || fail "configuring examples/c failed: $work/c-cmake.log"
cmake --build "$work/c-cmake" > "$work/c-cmake-build.log" ||
  fail "building examples/c failed: $work/c-cmake-build.log"
"$work/c-cmake/run_cases" "$cases" > "$work/c-cmake-run.log" ||
  fail "the C host built with find_package failed: $work/c-cmake-run.log"

# pkg-config
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs duvak) ||
  fail "pkg-config does not find duvak"
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror -o "$work/run_cases_pc" "$source"/examples/c/*.c $flags ||
  fail "building the C host with pkg-config's flags ($flags) failed"
LD_LIBRARY_PATH=$prefix/lib "$work/run_cases_pc" "$cases" > "$work/pc-run.log" ||
  fail "the C host built with pkg-config failed: $work/pc-run.log"

# add_subdirectory
mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C CXX)
add_subdirectory("$source" duvak)
add_executable(run_cases "$source/examples/c/run_cases.c" "$source/examples/c/memory_host.c")
target_link_libraries(run_cases PRIVATE duvak::host duvak::duvak)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  > "$work/consumer.log" || fail "add_subdirectory: configuring failed: $work/consumer.log"
targets=$(cmake --build "$work/consumer/build" --target help)
for t in duvak_tests duvak_whole_call_tests duvak_procedure_bench duvak_command; do
  echo "$targets" | grep -q "^$t:" && fail "add_subdirectory builds $t"
done
cmake --build "$work/consumer/build" > "$work/consumer-build.log" ||
  fail "add_subdirectory: building failed: $work/consumer-build.log"
"$work/consumer/build/run_cases" "$cases" > "$work/consumer-run.log" ||
  fail "the C host built with add_subdirectory failed: $work/consumer-run.log"
echo "installed, found by find_package and pkg-config, and taken in by add_subdirectory"
