#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test; runs the table and STAR library tests on a release build too; then builds the
# fuzz targets with clang and runs each briefly.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh lighttpd csh cvs curl gzip unzip gemmi python-is-python3 nodejs chromium
# The browser tests' one npm package, at the version package-lock.json pins.
(cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

jobs=$(nproc)
build=build-asan
# Line tables (-g1) are all a sanitizer's report needs for its file and line; full debug
# information took a sixth of the build's time.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DVELK_SANITIZE=ON -DVELK_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The readers, writers, strings and allocators once more as the release programs have them:
# the sanitizer build gives every small block and pool node plain storage, so only a release
# build tests the stores those programs use.
release=build-release-tests
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=OFF >/dev/null
cmake --build "$release" -j "$jobs" --target test_tables test_vorrant2
ctest --test-dir "$release" --output-on-failure -j "$jobs" -L library

scripts/run-fuzzers.sh "${FUZZ_SECONDS:-5}"
echo "all tests passed"
