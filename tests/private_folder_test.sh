#!/bin/sh
# The tests that run the command as nobody, with the command and the build's
# shared libraries in a folder that only its owner may enter, as they lie in
# a checkout made in such a folder (a home folder of mode 0700, a mktemp -d
# folder). Only root can run a command as another user: skipped otherwise.
#   private_folder_test.sh CLI_TESTS COMMAND BUILD_DIR
set -eu
tests=$1 command=$2 build=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: only root runs the command as another user"
  exit 77
fi
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 0700 "$private"
cp "$command" "$private/duvak"
# The libraries of the build the command loads, copied beside it.
ldd "$command" | awk -v build="$build/" 'index($3, build) == 1 { print $3 }' |
  while read -r library; do cp "$library" "$private/"; done

out=$private/tests.out
status=0
DUVAK_TEST_COMMAND="$private/duvak" LD_LIBRARY_PATH="$private" \
  "$tests" --gtest_filter='Unprivileged*.*' --gtest_brief=1 >"$out" 2>&1 || status=$?
cat "$out"
[ "$status" -eq 0 ] || exit "$status"
# A filter that selects nothing passes: at least one test must have run.
grep -Eq '^\[  PASSED  \] [1-9][0-9]* test' "$out" ||
  { echo "no test of an Unprivileged suite ran" >&2; exit 1; }
