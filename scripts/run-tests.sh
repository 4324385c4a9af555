#!/usr/bin/env bash
# Builds and runs every CTest test twice: a normal build and an ASan+UBSan build; then the Qt-free Windows
# layer cross-built with MinGW-w64 and run under Wine; then the fuzz targets briefly.
# Tests that need the credential vault get a private D-Bus session with an unlocked keyring.
set -euo pipefail
build=${1:-build}; asan=${2:-build-asan}; fuzz=${3:-build-fuzz}; jobs=${4:-$(nproc)}; fuzz_seconds=${5:-12}
win=${6:-build-win}
# Kept outside the clone and reused: a fresh prefix is about 700 MB and takes seconds to make.
wine_prefix=${ZORODI_WINEPREFIX:-$HOME/.cache/zorodi-wine}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORODI_WERROR=ON
cmake --build "$build" -j "$jobs"
cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DZORODI_WERROR=ON -DZORODI_SANITIZE=ON -DZORODI_BENCH=OFF
cmake --build "$asan" -j "$jobs"
windows_build_started=$SECONDS
cmake -S tests/windows -B "$win" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORODI_WINEPREFIX="$wine_prefix"
cmake --build "$win" -j "$jobs"
windows_build_seconds=$((SECONDS - windows_build_started))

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

# The Windows stage. Runs on one machine share the prefix and its wineserver, so they take turns.
windows_started=$SECONDS
wine_env=(env WINEPREFIX="$wine_prefix" LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
mkdir -p "$(dirname "$wine_prefix")"
exec 9>"$wine_prefix.lock"
flock 9
# The prefix is made before any test runs: tests started in parallel on a fresh prefix race to make it.
# Then a persistent session, whose helper processes start here: started by the first test, they would
# inherit its output pipe and keep ctest waiting for it until the time-out.
start_wine_session() {
    if [ ! -f "$wine_prefix/system.reg" ]; then
        "${wine_env[@]}" /usr/lib/wine/wine64 wineboot -i || return 1
        "${wine_env[@]}" /usr/lib/wine/wineserver -w
    fi
    # A session left by a hand-run Wine would end on its own in the middle of the tests.
    if ! "${wine_env[@]}" /usr/lib/wine/wineserver -p; then
        "${wine_env[@]}" /usr/lib/wine/wineserver -k || true
        "${wine_env[@]}" /usr/lib/wine/wineserver -w
        "${wine_env[@]}" /usr/lib/wine/wineserver -p || return 1
    fi
    "${wine_env[@]}" /usr/lib/wine/wine64 cmd /c exit 0
}
wine_log=$(mktemp)
if start_wine_session >"$wine_log" 2>&1; then
    run_suite "$win"
else
    cat "$wine_log" >&2
    echo "windows stage: FAILED, Wine cannot start (loader /usr/lib/wine/wine64, prefix $wine_prefix)" >&2
    status=1; failed=$((failed + 1))
fi
rm -f "$wine_log"
"${wine_env[@]}" /usr/lib/wine/wineserver -k 2>/dev/null || true
exec 9>&-
echo "windows stage: build ${windows_build_seconds} s, Wine and tests $((SECONDS - windows_started)) s"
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
