#!/bin/sh
# Runs a command with a throw-away PostgreSQL server of its own:
#
#   scripts/with-pg-test-server.sh DIR COMMAND [ARGUMENTS]...
#
# starts the server in DIR (scripts/pg-test-server.sh), runs the command with
# DUVAK_TEST_PG naming it, and stops the server afterwards, also when the
# command fails or the run is interrupted. The command's exit status is kept.
set -u
dir=${1:?usage: with-pg-test-server.sh DIR COMMAND [ARGUMENTS]...}
shift
server="$(dirname "$0")/pg-test-server.sh"

trap '"$server" stop "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$server" start "$dir" || exit 1
DUVAK_TEST_PG=$("$server" conninfo "$dir")
export DUVAK_TEST_PG
"$@"
