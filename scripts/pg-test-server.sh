#!/bin/sh
# A throw-away PostgreSQL server for the tests, in a directory of the build.
#
#   scripts/pg-test-server.sh start DIR   creates a cluster in DIR and starts it
#   scripts/pg-test-server.sh stop DIR    stops it and removes DIR
#   scripts/pg-test-server.sh conninfo DIR  prints the keywords to reach it
#
# The server listens only on a Unix socket in DIR/socket (no TCP port), so it
# meets no other server on the machine. When the server's user cannot reach
# DIR (a build under /root), the cluster goes into a new directory under /tmp
# instead, named in DIR/location. Its superuser is "postgres", trusted
# on that socket; the role "duvak_pw" logs in with a password, for the tests
# that check no password is shown. Run as root, the server runs as the
# unprivileged system user "postgres" (created when missing).
set -eu

action=${1:?usage: pg-test-server.sh start|stop|conninfo DIR}
dir=${2:?usage: pg-test-server.sh start|stop|conninfo DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
port=54329

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "pg-test-server: no PostgreSQL server installed (Debian package postgresql)" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# Where the cluster lives: DIR, or the directory DIR/location names.
base() {
  if [ -f "$dir/location" ]; then cat "$dir/location"; else echo "$dir"; fi
}

case "$action" in
  start)
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      useradd --system --no-create-home --shell /usr/sbin/nologin postgres
    fi
    # A server left running by an interrupted run is stopped first.
    "$0" stop "$dir"
    if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$dir"; then
      mktemp -d /tmp/duvak-pg-test.XXXXXX > "$dir/location"
    fi
    b=$(base)
    mkdir -p "$b/data" "$b/socket" "$b/log"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$b" "$b/data" "$b/socket" "$b/log"; fi
    dir=$b
    as_server "$bindir/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=reject >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    # The password role logs in with scram; everyone else is trusted.
    as_server sh -c "printf 'local all duvak_pw scram-sha-256\nlocal all all trust\n' > '$dir/data/pg_hba.conf'"
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir/socket' -p $port -c max_connections=200 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
      start >/dev/null || { cat "$dir/log/server.log" >&2; exit 1; }
    "$bindir/psql" -q -h "$dir/socket" -p $port -U postgres -d postgres -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE duvak_pw LOGIN PASSWORD 'Secret-pw-4711'" >/dev/null
    echo "PostgreSQL test server on $dir/socket, port $port"
    ;;
  stop)
    b=$(base)
    if [ -f "$b/data/postmaster.pid" ]; then
      as_server "$bindir/pg_ctl" -D "$b/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$b/data" "$b/socket" "$b/log"
    if [ "$b" != "$dir" ]; then rm -rf "$b" "$dir/location"; fi
    ;;
  conninfo)
    echo "host=$(base)/socket port=$port user=postgres dbname=postgres"
    ;;
  *)
    echo "usage: pg-test-server.sh start|stop|conninfo DIR" >&2
    exit 2
    ;;
esac
