#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a few seconds on its
# seed corpus (fuzz/corpus/<target>/, copied so the seeds stay untouched).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
command -v clang++ >/dev/null || { echo "clang++ missing: fuzzers skipped"; exit 0; }

root=$(pwd)
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVELK_FUZZ=ON >/dev/null
targets=$(ninja -C "$build" -t targets all 2>/dev/null | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$build" -j "$(nproc)" --target $targets

export ASAN_OPTIONS=detect_leaks=1
for t in $targets; do
    work=$(mktemp -d)
    seeds="fuzz/corpus/${t#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
    echo "fuzzing $t for ${seconds}s"
    (cd "$work" && "$root/$build/bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=0 . >fuzz.log 2>&1) || {
        tail -n 60 "$work/fuzz.log"; rm -rf "$work"; echo "fuzz target $t failed"; exit 1; }
    rm -rf "$work"
done
