#!/usr/bin/env bash
# CI step after the normal build and tests (./test.sh, which must have run): the server tests
# against a throwaway PostgreSQL server, reachable only through a Unix socket in a temporary
# folder and stopped at the end whatever happens. With VELTRA_TEST_PG_URI set they never skip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests

build=${VELTRA_BUILD_DIR:-build-test}
jobs=${VELTRA_JOBS:-$(nproc)}
step() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "server tests: build"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target veltra-db test_pgserver test_serverconfig test_pgcursor test_pgsafety \
    test_pgwindows test_data test_invoices test_money test_entry test_efatura_windows test_cards \
    test_typed_text \
    test_pictures test_printing test_reports test_app

step "server tests: start PostgreSQL"
server=$(mktemp -d /tmp/veltra-pg.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$server"' EXIT
VELTRA_TEST_PG_URI=$(bash scripts/pg-test-server.sh start "$server")
# The tests of a server that goes away stop and start this one.
VELTRA_TEST_PG_DIR=$server
export VELTRA_TEST_PG_URI VELTRA_TEST_PG_DIR

step "server tests: run"
export QT_QPA_PLATFORM=offscreen
# Through the test programs themselves: their output names every case and a skip would show.
log=$server/tests.log
for t in test_serverconfig test_pgserver test_pgcursor test_pgwindows test_pgsafety; do
    "$build/tests/pg/$t" 2>&1 | tee -a "$log"
    [ "${PIPESTATUS[0]}" = 0 ] || exit 1
done
if grep -q '^SKIP' "$log"; then
    echo "server tests were skipped although a server runs" >&2
    exit 1
fi

step "server tests: the engine's and the windows' tests on the server store"
# The same tests as on the files, a fresh database each; only those about the table files
# themselves skip there.
for t in data/test_data invoices/test_invoices invoices/test_money invoices/test_entry \
    invoices/test_efatura_windows \
    cards/test_cards cards/test_typed_text cards/test_pictures reports/test_printing \
    reports/test_reports app/test_app; do
    engine=$server/$(basename "$t").log
    VELTRA_TEST_SERVER_STORE=1 "$build/tests/$t" 2>&1 | tee "$engine"
    [ "${PIPESTATUS[0]}" = 0 ] || exit 1
    if grep '^SKIP' "$engine" | grep -v 'about the table files themselves'; then
        echo "$t: tests were skipped on the server store" >&2
        exit 1
    fi
done
step "server tests: done"
