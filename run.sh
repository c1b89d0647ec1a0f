#!/usr/bin/env bash
# Builds every program in release mode, lays the demonstration deposition site out in a
# working folder and serves it with lighttpd on 127.0.0.1 at a free port until Ctrl-C.
#
#   ./run.sh            serve the site from ./site-run (sessions kept between runs)
#   ./run.sh --demo     only run the command-line programs on the samples, as before
# VELK_SITE_DIR chooses another working folder, VELK_PORT a fixed port.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh lighttpd csh cvs gzip unzip gemmi python-is-python3

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
bin="$build/bin"

if [ "${1:-}" = "--demo" ]; then
    shared="$(cd .. && pwd)/shared"
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    echo "built programs:"
    { ls "$bin" | grep -v -E '^(test_|bench_|fuzz_)' || true; } | sed 's/^/  /'
    scripts/demo.sh "$bin" "$shared" "$out"
    exit 0
fi

site_dir="${VELK_SITE_DIR:-$PWD/site-run}"
site/layout.sh "$bin" "$site_dir"

port="${VELK_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')}"
site/lighttpd-conf.sh "$site_dir" "$port" > "$site_dir/lighttpd.conf"

echo
echo "Deposition site: http://127.0.0.1:$port/qarn-velk/index.html"
echo "(logs in $site_dir/logs/: the server's in lighttpd-error.log, the programs' in cgi-error.log;"
echo " press Ctrl-C to stop)"
# lighttpd stays in the foreground as this process, so Ctrl-C stops it and nothing is left.
exec lighttpd -D -f "$site_dir/lighttpd.conf"
