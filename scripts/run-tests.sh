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
scripts/with-test-session.sh ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1
scripts/with-test-session.sh ctest --test-dir "$asan" --output-on-failure -j "$jobs" || status=1
if [ -f fuzz/CMakeLists.txt ]; then
    scripts/run-fuzz.sh "$fuzz" "$jobs" "$fuzz_seconds" || status=1
fi
exit $status
