#!/usr/bin/env bash
# Runs each built command-line program once on the samples and says what it did.
# Usage: scripts/demo.sh <bin dir> <shared dir> <scratch dir>
set -uo pipefail
bin=$1 shared=$2 out=$3

ran=0
# Each program appends its own demonstration below as it comes into being.

if [ -x "$bin/mavrost" ]; then
    echo "== mavrost qarn 30001 9 2: a data-bank identifier pool of three rows"
    "$bin/mavrost" qarn 30001 9 2
    ran=$((ran + 1))
fi
if [ -x "$bin/zintral" ]; then
    printf 'name\tvalue\ncaf\xe9\t1\n' >"$out/zintral-in.txt"
    echo "== zintral: a file with tabs and a Latin-1 byte, replying 'e' to the prompt"
    printf 'e\n' | "$bin/zintral" "$out/zintral-in.txt" "$out/zintral-out.txt"
    echo " (status $?)"
    cat "$out/zintral-out.txt"
    ran=$((ran + 1))
fi

if [ -x "$bin/dictcompile" ]; then
    sample="$(dirname "$0")/../data/sample/cif_qarn.dic"
    echo "== dictcompile: the sample DDL2 dictionary into a dictionary object file"
    "$bin/dictcompile" -o "$out/cif_qarn.dic.odb" "$sample"
    echo " (status $?)"
    ls -l "$out/cif_qarn.dic.odb" | awk '{print "  " $5 " bytes"}'
    ran=$((ran + 1))
fi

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

if [ -x "$bin/kolbrim" ]; then
    samples="$(dirname "$0")/../data/sample/kolbrim"
    kolbrim="$(cd "$bin" && pwd)/kolbrim"
    cp "$samples"/*.cif "$samples"/*.nmrif "$out/"
    echo "== kolbrim new-nmrif-to-pdbx: the sample interface entry into PDBx tables"
    (cd "$out" && "$kolbrim" new-nmrif-to-pdbx 2xyz nmrif-mapping.cif pdbx-mapping.cif \
        entry.nmrif entry-out.pdbx >/dev/null)
    echo " (status $?)"
    head -n 12 "$out/entry-out.pdbx"
    ran=$((ran + 1))
fi

[ "$ran" -gt 0 ] || echo "no command-line programs built yet"
