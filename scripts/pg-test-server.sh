#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server for the tests, reachable only through a Unix socket in DIR.
#   pg-test-server.sh start DIR   makes the cluster in DIR/data, starts it, prints its URI
#   pg-test-server.sh stop DIR    stops it and removes DIR
#   pg-test-server.sh halt DIR    stops it at once, as a server that goes away, keeping DIR
#   pg-test-server.sh resume DIR  starts a halted one again
# initdb refuses to run as root: under root the cluster belongs to the user "nobody".
set -euo pipefail
bin=${VELTRA_PG_BIN:-/usr/lib/postgresql/15/bin}
[ $# -eq 2 ] || { echo "usage: $0 start|stop|halt|resume DIR" >&2; exit 2; }
cmd=$1
dir=$2

as_owner() {
    if [ "$(id -u)" = 0 ]; then
        (cd "$dir" && runuser -u nobody -- "$@")
    else
        (cd "$dir" && "$@")
    fi
}

case $cmd in
start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ "$(id -u)" = 0 ] && chown nobody "$dir"
    chmod 700 "$dir"
    # Trust is safe here: the socket lies in a folder only its owner (and root) may enter.
    as_owner "$bin/initdb" -D "$dir/data" -U veltra -A trust -E UTF8 --locale=C.UTF-8 \
        --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql://veltra@/postgres?host=$dir"
    ;;
stop)
    [ -d "$dir" ] || exit 0
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
halt)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null
    ;;
resume)
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
    ;;
*)
    echo "usage: $0 start|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
