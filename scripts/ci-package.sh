#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, unpacks it into a scratch folder and
# runs what it installs from there: veltra-db on a new directory (with the templates from
# the package's share folder), and veltra offscreen on a new data directory, ended by
# SIGTERM as a session end would, which must leave a checked copy and no lock behind.
set -euo pipefail
cd "$(dirname "$0")/.."
VELTRA_WERROR=ON ./package.sh >/dev/null
deb=$(ls -t build-package/veltra_*.deb | head -n1)
scratch=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "ci-package: $*" >&2; exit 1; }

echo "ci-package: lintian"
lintian --fail-on error "$deb"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share
desktop-file-validate "$share/applications/tr.com.norvexa.veltra.desktop"
appstreamcli validate --no-net "$share/metainfo/tr.com.norvexa.veltra.metainfo.xml"
for page in veltra veltra-db; do
    man -l "$share/man/man1/$page.1.gz" >/dev/null || fail "manual page $page(1) does not read"
done
for size in 16 22 24 32 48 64 128 256; do
    file "$share/icons/hicolor/${size}x${size}/apps/tr.com.norvexa.veltra.png" |
        grep -q "$size x $size" || fail "icon of $size pixels missing"
done

db=$root/usr/bin/veltra-db
app=$root/usr/bin/veltra
export QT_QPA_PLATFORM=offscreen
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share
mkdir -p "$HOME"

echo "ci-package: veltra-db init from the unpacked package"
# Marked, so that the copy shows it came from the package and not from the source tree.
cp "$share/veltra/templates/Rapor.frf" "$scratch/Rapor.frf.orig"
echo " " >>"$share/veltra/templates/Rapor.frf"
"$db" init "$scratch/made" >/dev/null
cmp -s "$share/veltra/templates/Rapor.frf" "$scratch/made/Rapor.frf" ||
    fail "init did not take the templates from share/veltra"
cp "$scratch/Rapor.frf.orig" "$share/veltra/templates/Rapor.frf"
"$db" check "$scratch/made" >/dev/null || fail "the made directory does not check"

# Starts the unpacked veltra in $1 with the rest as arguments, waits for its data directory
# $2 to hold its tables, then ends it with SIGTERM; the exit status must be 0.
run_and_terminate() {
    local cwd=$1 data=$2
    shift 2
    (cd "$cwd" && exec "$app" "$@") >"$scratch/app.log" 2>&1 &
    pid=$!
    # Until it handles SIGTERM itself (bit 15 of SigCgt) and its data directory is made.
    for _ in $(seq 100); do
        caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
        if [ -n "$caught" ] && (( (16#$caught >> 14) & 1 )) &&
            [ -f "$data/Ayar.db" ] && [ -f "$data/Rapor.frf" ]; then
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    sleep 1
    kill -TERM "$pid" 2>/dev/null || true
    local rc=0
    wait "$pid" || rc=$?
    pid=
    [ "$rc" = 0 ] || { cat "$scratch/app.log" >&2; fail "veltra $* ended with $rc"; }
    [ ! -e "$data/.veltra.lock" ] || fail "veltra left its lock in $data"
    local copies
    copies=$(find "$data/yedek" -mindepth 1 -maxdepth 1 -type d -name '20*' | wc -l)
    [ "$copies" = 1 ] || fail "expected one copy in $data/yedek, found $copies"
    "$db" check "$(find "$data/yedek" -mindepth 1 -maxdepth 1 -type d -name '20*')" >/dev/null ||
        fail "the copy in $data/yedek does not check"
}

echo "ci-package: veltra --data on a new folder"
run_and_terminate "$scratch" "$scratch/new" --data "$scratch/new"

echo "ci-package: veltra started outside a data directory"
mkdir -p "$scratch/elsewhere"
run_and_terminate "$scratch/elsewhere" "$XDG_DATA_HOME/veltra"
[ -z "$(ls "$scratch/elsewhere")" ] || fail "veltra made files in a folder without tables"

echo "ci-package: copies listed and restored"
"$db" backups "$scratch/new" | grep -q " 0 invoices " || fail "backups does not list the copy"
copy=$(find "$scratch/new/yedek" -mindepth 1 -maxdepth 1 -type d -name '20*')
"$db" restore "$copy" "$scratch/new" >/dev/null || fail "restore failed"
"$db" check "$scratch/new" >/dev/null || fail "the restored directory does not check"
echo "ci-package: all well"
