#!/usr/bin/env bash
# Builds every program in release mode and runs the command-line programs on the
# samples, printing what each did.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

bin="$build/bin"
shared="$(cd .. && pwd)/shared"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "built programs:"
{ ls "$bin" | grep -v -E '^(test_|bench_|fuzz_)' || true; } | sed 's/^/  /'
scripts/demo.sh "$bin" "$shared" "$out"
