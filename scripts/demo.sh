#!/usr/bin/env bash
# Runs each built command-line program once on the samples and says what it did.
# Usage: scripts/demo.sh <bin dir> <shared dir> <scratch dir>
set -uo pipefail
bin=$1 shared=$2 out=$3

ran=0
# Each program appends its own demonstration below as it comes into being.

# pelorin: checks the shift loops of the test entry in both NMR-STAR versions.
if [ -x "$bin/pelorin" ]; then
    ran=$((ran + 1))
    for v in v3 v21; do
        "$bin/pelorin" --preserve-output "$out/preserved-$v.str" \
            "$shared/testdata/entry-15000-$v.str" >"$out/pelorin-$v.txt" 2>/dev/null
        echo "pelorin on entry-15000-$v.str: exit code $? (bits: 1 names mapped, 2 warnings," \
             "4 errors); report $(wc -l <"$out/pelorin-$v.txt") lines, preserved output" \
             "$(wc -c <"$out/preserved-$v.str") bytes"
    done
fi

[ "$ran" -gt 0 ] || echo "no command-line programs built yet"
