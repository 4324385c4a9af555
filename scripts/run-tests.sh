#!/usr/bin/env bash
# Builds and runs every CTest test twice: a normal build and an ASan+UBSan build; then the fuzz targets briefly.
# Tests that need the credential vault get a private D-Bus session with an unlocked keyring.
set -euo pipefail
build=${1:-build}; asan=${2:-build-asan}; fuzz=${3:-build-fuzz}; jobs=${4:-$(nproc)}; fuzz_seconds=${5:-12}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORODI_WERROR=ON
cmake --build "$build" -j "$jobs"
cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DZORODI_WERROR=ON -DZORODI_SANITIZE=ON -DZORODI_BENCH=OFF
cmake --build "$asan" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
passed=0; failed=0
run_suite() {
    local dir=$1 log
    log=$(mktemp)
    scripts/with-test-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=1
    # "100% tests passed, 0 tests failed out of 25"
    local line total bad
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -z "$line" ]; then
        status=1; failed=$((failed + 1))
    else
        bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((passed + total - bad)); failed=$((failed + bad))
        [ "$bad" -eq 0 ] || status=1
    fi
    rm -f "$log"
}
run_suite "$build"
run_suite "$asan"
if [ -f fuzz/CMakeLists.txt ]; then
    if scripts/run-fuzz.sh "$fuzz" "$jobs" "$fuzz_seconds"; then
        echo "fuzz targets: clean"
    else
        status=1; failed=$((failed + 1)); echo "fuzz targets: FAILED"
    fi
fi
echo
echo "tests: $passed passed, $failed failed"
exit $status
