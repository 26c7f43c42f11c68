#!/usr/bin/env bash
# Runs examples/run_demo.sh (what "make demo" runs) on a scratch copy of the example with a short
# chain, and checks that every stage ran: the ldpermtest verdict, the sampler's final line, a table
# of 150 site rows after the burn-in of a tenth of the run, and the figure (or, without matplotlib,
# the installation hint) with the paths the script reports.
#
# Usage: test_demo.sh <build-folder>
# Exit status: 0 pass, 1 fail.
set -u

build=${1:?usage: test_demo.sh <build-folder>}
build=$(cd "$build" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/demo.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/examples" "$root/tools" "$scratch/"
mkdir -p "$scratch/build"
ln -s "$build/bin" "$scratch/build/bin"
# 1000 iterations instead of the demo's 40000; the burn-in follows (100).
sed -i 's/^niter = .*/niter = 1000/' "$scratch/examples/demo/demo.ini"

# From another folder and with no argument: the script finds its tree and its build folder.
# DEMO_NO_INSTALL: a test installs no packages.
out=$(cd / && DEMO_NO_INSTALL=1 bash "$scratch/examples/run_demo.sh" 2>&1)
status=$?

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() {
    grep -qF -- "$1" <<<"$out" || fail "output lacks: $1"
}

[ "$status" -eq 0 ] || fail "run_demo.sh exit status $status"
expect "Detectable levels of recombination were found in your sequences,"
expect "Completed 1000 of 1000 in "
expect "== hpdsummary: pooled posterior after a burn-in of 100 iterations"
expect "Posterior table: $scratch/build/demo/demo.summary.tsv"

table="$scratch/build/demo/demo.summary.tsv"
rows=$(grep -cE '^[0-9]+'$'\t' "$table" 2>/dev/null || echo 0)
[ "$rows" -eq 150 ] || fail "the table has $rows site rows, expected 150"
last=$(grep -E '^[0-9]+'$'\t' "$table" | tail -n 1 | cut -f1)
[ "$last" = 149 ] || fail "the last site row is '$last', expected 149"
samples="$scratch/build/demo/demo.out.txt"
lines=$(wc -l <"$samples")
[ "$lines" -eq 27 ] || fail "$samples has $lines lines, expected 27 (heading and rows 0, 40, ..., 1000)"

if grep -qF "No Python 3 with matplotlib found" <<<"$out"; then
    expect "apt-get install python3-matplotlib"
else
    expect "Figure:          $scratch/build/demo/demo-figure.png"
    expect "sites plotted: 150"
    [ -s "$scratch/build/demo/demo-figure.png" ] || fail "no PNG figure"
    [ -s "$scratch/build/demo/demo-figure.svg" ] || fail "no SVG figure"
fi

if [ "$failures" -ne 0 ]; then
    echo "---- output of run_demo.sh (last 30 lines) ----"
    tail -n 30 <<<"$out"
    exit 1
fi
echo "PASS"
exit 0
