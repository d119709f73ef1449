#!/usr/bin/env bash
# Builds Veltra and starts it on ./var, its data directory (made with empty tables and the default
# templates when missing). ./data holds the sources of the table engine, so the shop's tables
# live apart from them.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target veltra veltra-db
datadir=var
if [ ! -d "$datadir" ]; then
    ./build/tools/veltra-db init "$datadir"
fi
cd "$datadir"
exec ../build/app/veltra "$@"
