#!/usr/bin/env bash
# Runs each built command-line program once on the samples and says what it did.
# Usage: scripts/demo.sh <bin dir> <shared dir> <scratch dir>
set -uo pipefail
bin=$1 shared=$2 out=$3

ran=0
# Each program appends its own demonstration below as it comes into being.

[ "$ran" -gt 0 ] || echo "no command-line programs built yet"
