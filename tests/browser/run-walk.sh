#!/usr/bin/env bash
# Lays the site out from a build's programs as ./run.sh does, serves it with lighttpd on a
# free loopback port and walks it in headless Chromium; screenshots go to the artefact folder.
#
#   tests/browser/run-walk.sh <build-bin-dir> <artefact-dir>
# Exits 77 (skipped) when playwright-core (./test.sh runs npm ci here) or chromium is missing.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: tests/browser/run-walk.sh <build-bin-dir> <artefact-dir>" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
project="$(cd "$here/../.." && pwd)"
bin="$1"
out="$2"
chromium="${VELK_CHROMIUM:-/usr/bin/chromium}"

if [ ! -d "$here/node_modules/playwright-core" ]; then
    echo "playwright-core is not installed: run (cd tests/browser && npm ci) or ./test.sh" >&2
    exit 77
fi
if [ ! -x "$chromium" ]; then
    echo "chromium is not installed: scripts/install-deps.sh chromium" >&2
    exit 77
fi

work="$(mktemp -d /tmp/velk-browser.XXXXXX)"
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    # The deposit's background work may still write into the session for a moment.
    for _ in 1 2 3 4 5; do
        rm -rf "$work" 2>/dev/null && break
        sleep 1
    done
    return 0
}
trap cleanup EXIT

W="$work/site"
"$project/site/layout.sh" "$bin" "$W" >"$work/layout.log" 2>&1 || { cat "$work/layout.log" >&2; exit 1; }
port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();})')"
"$project/site/lighttpd-conf.sh" "$W" "$port" >"$W/lighttpd.conf"
# The web server hands its programs none of its own environment: a sanitizer build's programs
# get the sanitizer options of the test run here, less the leak scan at exit, which took a
# fifth of their time and whose reports would only reach this log (the CGI process tests
# check for leaks).
asan="${ASAN_OPTIONS:-}"
case "$asan" in *[!A-Za-z0-9_=:,./-]*) asan="" ;; esac
cat >>"$W/lighttpd.conf" <<CONF
\$HTTP["url"] =~ "^/cgi-bin/qarn-velk/" {
    setenv.add-environment = ( "ASAN_OPTIONS" => "${asan:+$asan:}detect_leaks=0" )
}
CONF
lighttpd -D -f "$W/lighttpd.conf" &
server=$!

rm -rf "$out"
mkdir -p "$out"
status=0
node "$here/walk.js" --base "http://127.0.0.1:$port" --site "$W" --out "$out" --chromium "$chromium" \
    --testdata "${VELK_TESTDATA_DIR:-$project/../shared/testdata}" || status=$?
if [ $status -ne 0 ] && [ -s "$W/logs/lighttpd-error.log" ]; then
    echo "--- server log" >&2
    tail -n 40 "$W/logs/lighttpd-error.log" >&2
fi
# What the programs wrote to standard error (a sanitizer's report among it) is in their own log.
if [ $status -ne 0 ] && [ -s "$W/logs/cgi-error.log" ]; then
    echo "--- the programs' log" >&2
    tail -n 40 "$W/logs/cgi-error.log" >&2
fi
exit $status
