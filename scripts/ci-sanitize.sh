#!/usr/bin/env bash
# CI steps after the normal build and tests (./test.sh, which must have run):
#   1. every test once more, built by clang with AddressSanitizer and UndefinedBehaviorSanitizer
#      in its own build directory; undefined behaviour stops the program, so a finding fails;
#   2. each fuzz target on its seed corpus for a while;
#   3. the crash harness of the normal build with many kills.
# VELTRA_JOBS (default: the processor count), VELTRA_FUZZ_SECONDS (20) and VELTRA_CRASH_KILLS
# (30) change the amounts; a failing fuzz input is kept in build-sanitize/fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests

jobs=${VELTRA_JOBS:-$(nproc)}
fuzz_seconds=${VELTRA_FUZZ_SECONDS:-20}
kills=${VELTRA_CRASH_KILLS:-30}
build=build-sanitize
werror=OFF
[ "${CI:-}" = true ] && werror=ON

step() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "sanitized build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVELTRA_FUZZ=ON -DVELTRA_WERROR="$werror" >/dev/null
cmake --build "$build" -j"$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Only third-party leaks are suppressed; the file says which.
export LSAN_OPTIONS=suppressions=$PWD/scripts/ci-lsan.supp:print_suppressions=0

step "sanitized tests"
(cd "$build" && ctest --output-on-failure -j"$jobs")

step "fuzzing, ${fuzz_seconds}s per target"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in template prepared expression filter picture csv xlsx address; do
    findings=$build/fuzz-findings/$target
    mkdir -p "$work/$target" "$findings"
    # New inputs go to the scratch directory: the committed corpus stays as it is.
    if ! "$build/tests/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$work/$target" "tests/fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
        tail -n 80 "$work/$target.log"
        echo "fuzz_$target found a failing input, kept in $findings/"
        exit 1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || true)
    echo "fuzz_$target: ${runs:-?} inputs, nothing found"
done

step "crash harness, $kills kills"
build-test/tests/crash/crash_harness --kills "$kills"
