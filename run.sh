#!/usr/bin/env bash
# Builds Veltra and starts it on ./data (made with empty tables and the default templates when missing).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target veltra veltra-db
if [ ! -e data/Fatura.db ]; then
    ./build/tools/veltra-db init data
fi
cd data
exec ../build/app/veltra "$@"
