#!/bin/sh
# clang's thread-safety analysis, as the clang-tsa build runs it, refuses a
# lock taken in the wrong place: each case of thread_safety_wrong_lock.cpp
# fails to compile with the finding it should, and the file with every lock
# where it belongs compiles.
#
#   thread_safety_test.sh CLANGXX SOURCE_DIR
set -u

cxx=$1
source_dir=$2
file=$source_dir/tests/thread_safety_wrong_lock.cpp
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0

compile() {
  "$cxx" -std=c++20 -fsyntax-only -Wthread-safety -Werror -I"$source_dir" -DCASE="$1" "$file" \
    > "$out" 2>&1
}

if ! compile 0; then
  echo "every lock where it belongs, yet refused:" >&2
  cat "$out" >&2
  status=1
fi

# The case and a part of the finding it must give.
while read -r case finding; do
  if compile "$case"; then
    echo "case $case compiled: $finding was not found" >&2
    status=1
  elif ! grep -q -- "$finding" "$out" || ! grep -q -- "-Werror,-Wthread-safety" "$out"; then
    echo "case $case failed, but not with \"$finding\" of -Wthread-safety:" >&2
    cat "$out" >&2
    status=1
  fi
done <<'CASES'
1 writing variable 'count_' requires holding mutex 'mutex_' exclusively
2 acquiring mutex 'mutex_' that is already held
3 calling function 'add_held' requires holding mutex 'mutex_' exclusively
4 calling function 'wait' requires holding mutex 'mutex_' exclusively
5 mutex 'mutex_' is still held at the end of function
CASES
exit $status
