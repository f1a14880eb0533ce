#!/bin/sh
# The public headers on targets and standards other than the build's own:
#   i386 COMPILER SOURCE_DIR   host.h's layout checks hold for 32-bit x86 Linux
#                              (COMPILER -m32), as they do for 32-bit Windows;
#                              skipped (exit 77), saying why, where no 32-bit
#                              C library is installed (scripts/install-deps.sh
#                              installs gcc-multilib);
#   cxx COMPILER SOURCE_DIR    the C++ interfaces compile as C++17 and C++20
#                              with every warning, and a C++14 compile stops
#                              with the message that asks for C++17.
set -eu
mode=$1 compiler=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strict="-Wall -Wextra -Werror -pedantic -fsyntax-only -I$source"

case $mode in
i386)
  printf '#include <stdint.h>\n#include <stddef.h>\n' > "$work/probe.c"
  if ! "$compiler" -m32 -fsyntax-only "$work/probe.c" 2> "$work/probe.log"; then
    echo "skipped: $compiler -m32 finds no 32-bit C library headers (install gcc-multilib):"
    cat "$work/probe.log"
    exit 77
  fi
  # shellcheck disable=SC2086
  "$compiler" -m32 -std=c99 $strict "$source/tests/c_headers_check.c"
  # shellcheck disable=SC2086
  "$compiler" -m32 -std=c11 $strict "$source/tests/c_headers_check.c"
  echo "duvak/host.h: the layout checks hold for i386 Linux (C99 and C11)"
  ;;
cxx)
  printf '#include "host/binding.hpp"\n' > "$work/consumer.cpp"
  for standard in c++17 c++20; do
    # shellcheck disable=SC2086
    "$compiler" -std=$standard $strict "$work/consumer.cpp"
  done
  # shellcheck disable=SC2086
  if "$compiler" -std=c++14 $strict "$work/consumer.cpp" 2> "$work/cxx14.log"; then
    echo "the C++ interfaces compile as C++14: the C++17 check is gone" >&2
    exit 1
  fi
  grep -q "needs C++17 or later" "$work/cxx14.log" || {
    echo "a C++14 compile fails without saying that C++17 is needed:" >&2
    cat "$work/cxx14.log" >&2
    exit 1
  }
  echo "the C++ interfaces: C++17 and C++20 compile; C++14 is told that C++17 is needed"
  ;;
*)
  echo "usage: header_targets_test.sh i386|cxx COMPILER SOURCE_DIR" >&2
  exit 2
  ;;
esac
