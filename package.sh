#!/usr/bin/env bash
# Builds the Debian package of Veltra into build-package/ (tests and benchmarks left out).
# Install it with:  sudo apt install ./build-package/veltra_*.deb
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVELTRA_BUILD_TESTS=OFF ${VELTRA_WERROR:+-DVELTRA_WERROR=$VELTRA_WERROR} >/dev/null
cmake --build build-package -j"${VELTRA_JOBS:-$(nproc)}"
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/veltra_*.deb
