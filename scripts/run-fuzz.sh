#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a few seconds on its seed corpus.
set -euo pipefail
build=${1:-build-fuzz}; jobs=${2:-$(nproc)}; seconds=${3:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORODI_FUZZ=ON \
    -DZORODI_BENCH=OFF -DZORODI_FUZZ_ONLY=ON
cmake --build "$build" -j "$jobs" --target zorodi_fuzzers
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/corpus/$name"
    [ -d "$seeds" ] || seeds=""
    echo "== $name for ${seconds}s"
    # Crash inputs land in the build folder, not in the source tree.
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
            -artifact_prefix="$build/$name-" \
            "$corpus" $seeds >"$build/$name.log" 2>&1; then
        tail -n 60 "$build/$name.log"
        status=1
    else
        tail -n 1 "$build/$name.log"
    fi
done
exit $status
