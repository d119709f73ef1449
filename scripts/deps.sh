#!/usr/bin/env bash
# Installs the Debian packages Veltra needs to build, test, package and run, when they are
# missing. With --tests also the tools only the tests use (LibreOffice writes the workbooks the
# import is tested on; the e-invoice is validated by GİB's schemas and schematron and its QR code
# read back), which running the program never needs.
set -euo pipefail
pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6sql6-sqlite libgl-dev
      libsqlite3-dev sqlite3 libxlsxwriter-dev libzip-dev zlib1g-dev libqrencode-dev fonts-dejavu-core fonts-liberation2 poppler-utils unzip xvfb xauth
      dpkg-dev file man-db desktop-file-utils appstream lintian
      clang-14 libclang-rt-14-dev llvm-14
      qt6-translations-l10n
      libpq-dev postgresql)
if [ "${1:-}" = --tests ]; then
    pkgs+=(libreoffice-calc-nogui libxml2-utils xsltproc libsaxonhe-java default-jre-headless zbar-tools)
fi
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=
    [ "$(id -u)" = 0 ] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
