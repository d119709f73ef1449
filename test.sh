#!/usr/bin/env bash
# Builds Veltra with every test and runs them all headless through CTest.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh --tests
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRA_WERROR=$werror >/dev/null
cmake --build build-test -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure -j"$(nproc)" "$@"
