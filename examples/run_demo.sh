#!/usr/bin/env bash
# Runs the suite on the bundled example alignment.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
here=$(cd "$(dirname "$0")" && pwd)
fasta="$here/demo/demo.fasta"

echo "== makeorders: two random orderings of the 12 sequences"
"$bin/makeorders" 12 2 | tr -d '\b'
echo
echo "== ldpermtest: permutation test for recombination on $fasta"
"$bin/ldpermtest" "$fasta" 999
