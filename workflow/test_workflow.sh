#!/usr/bin/env bash
# Test of the multi-chain workflow on the bundled example:
#   1. a dry run with K = 3 plans three sampler jobs with distinct seeds that depend only on the
#      orderings (so they can run in parallel), and one job of every other step;
#   2. a real run with K = 2 short chains gives the pooled table (the same as hpdsummary over the two
#      chain files), the diagnostics of both chains (the same as chaindiag over them) and, when an
#      interpreter with matplotlib exists, the figure;
#   3. the raw form of the example (not ready for the sampler) stops the workflow at alnprep, with
#      its report;
#   4. a second dry run finds nothing left to do.
# Usage: workflow/test_workflow.sh <build-dir>
# Exit status: 0 pass, 1 fail, 77 skip (snakemake not installed).
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 <build-dir>"
    exit 1
fi
if ! command -v snakemake > /dev/null 2>&1; then
    echo "SKIP: snakemake is not installed (Debian: apt-get install snakemake)"
    exit 77
fi
build=$(cd "$1" && pwd) || exit 1
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
for program in vellaKor makeorders ldpermtest hpdsummary chaindiag alnprep; do
    [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is missing"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

fasta="$root/examples/demo/demo.fasta"
sites=$(awk '/^>/ { if (seen) exit; seen = 1; next } { n += length($0) } END { print n / 3 }' "$fasta")
settings=(alignment="$fasta" template="$root/workflow/template.ini" bin="$bin"
          plot_script="$root/tools/plot/plot_posterior.py" truth="$root/examples/demo/demo.truth.tsv"
          norders=2 seed=1000)
snake() {
    local dir=$1
    shift
    mkdir -p "$dir"
    snakemake -s "$root/workflow/Snakefile" --directory "$dir" "$@"
}

# ---- 1. Dry run with three chains ----
snake "$tmp/dry" -n -p --cores 3 --config "${settings[@]}" outdir="$tmp/dry/out" chains=3 \
    > "$tmp/dry.txt" 2>&1 || fail "dry run exited with status $?"
grep -Eq '^chain +3 ' "$tmp/dry.txt" || fail "dry run does not plan 3 chain jobs"
for rule in alnprep ldpermtest orders diagnostics posterior; do
    grep -Eq "^$rule +1 " "$tmp/dry.txt" || fail "dry run does not plan one $rule job"
done
seeds=$(grep -o -- '-seed -[0-9]*' "$tmp/dry.txt" | sort -u | wc -l)
[ "$seeds" -eq 3 ] || fail "dry run shows $seeds distinct seeds, not 3"
# The input of each chain job names no other chain: nothing orders them, so they run side by side.
awk '/^rule chain:/ { inchain = 1; next } inchain && /input:/ { print; inchain = 0 }' "$tmp/dry.txt" \
    > "$tmp/chain-inputs.txt"
[ "$(wc -l < "$tmp/chain-inputs.txt")" -eq 3 ] || fail "dry run lists $(wc -l < "$tmp/chain-inputs.txt") chain inputs"
if grep -q 'chain[0-9]*\.txt' "$tmp/chain-inputs.txt"; then fail "a chain job waits for another chain"; fi

# ---- 2. Real run with two short chains ----
out="$tmp/run/out"
snake "$tmp/run" --cores 2 --config "${settings[@]}" outdir="$out" chains=2 niter=1500 thinning=10 \
    burnin=500 permutations=99 > "$tmp/run.txt" 2>&1 || { cat "$tmp/run.txt"; fail "run exited with status $?"; }

[ -s "$out/ldpermtest.txt" ] || fail "no ldpermtest report"
[ "$(wc -l < "$out/orders.txt")" -eq 2 ] || fail "orders.txt does not hold one line per chain"
[ "$(sed -n 1p "$out/orders.txt")" != "$(sed -n 2p "$out/orders.txt")" ] || fail "the chains share their orderings"
for k in 1 2; do
    grep -q "^Setting seed for random number generator to -100$k\$" "$out/logs/chain$k.log" ||
        fail "chain $k did not run with seed -100$k"
    rows=$(($(wc -l < "$out/chain$k.txt") - 1))
    [ "$rows" -eq 151 ] || fail "chain $k has $rows rows, not 1 + 1500 / 10"
done
cmp -s "$out/chain1.txt" "$out/chain2.txt" && fail "the two chains are identical"

# The pooled table: both chains after the burn-in, one row per codon site.
"$bin/hpdsummary" 500 "$out/chain1.txt" "$out/chain2.txt" > "$tmp/posterior.tsv"
cmp -s "$out/posterior.tsv" "$tmp/posterior.tsv" || fail "posterior.tsv is not the table of both chains"
[ "$(($(wc -l < "$out/posterior.tsv") - 3))" -eq "$sites" ] || fail "posterior.tsv has no row per site ($sites)"

# The diagnostics: both chains, 101 rows each, every column, and a verdict line.
d="$out/diagnostics.txt"
"$bin/chaindiag" --burnin 500 --rhat 1.01 --ess 400 "$out/chain1.txt" "$out/chain2.txt" > "$tmp/diag.txt"
cmp -s "$d" "$tmp/diag.txt" || fail "diagnostics.txt is not chaindiag's report of both chains"
grep -q '^Diagnostics over 2 chains of 101 rows' "$d" || fail "diagnostics do not cover 2 chains of 101 rows"
for column in likelihood mu kappa nblocks nrblocks omega0 "omega$((sites - 1))" rho0 "rho$((sites - 2))"; do
    grep -Eq "^$column	[0-9.]+	[0-9]+	" "$d" || fail "no diagnostics for $column"
done
grep -q '^phi	-	-	constant$' "$d" || fail "phi (no indels) is not reported as constant"
[ "$(grep -Ec '^(omega|rho)[0-9]+	' "$d")" -eq $((2 * sites - 1)) ] || fail "not every omega and rho column is diagnosed"
grep -Eq '^all	all	[0-9]+	[0-9]+	0\.[0-9]{3}	' "$d" || fail "no acceptance table"
tail -n 1 "$d" | grep -Eq '^R-hat [0-9.]+ \([a-z0-9]+\), ESS [0-9]+ \([a-z0-9]+\): (converged|not converged: .+)$' ||
    fail "last line is no verdict: $(tail -n 1 "$d")"

# The figure, whenever an interpreter with matplotlib exists.
have_matplotlib=no
for python in python3 /usr/bin/python3; do
    if command -v "$python" > /dev/null 2>&1 && "$python" -c 'import matplotlib' > /dev/null 2>&1; then
        have_matplotlib=yes
    fi
done
if [ "$have_matplotlib" = yes ] && [ -f "$root/tools/plot/plot_posterior.py" ]; then
    [ "$(head -c 4 "$out/posterior.png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "posterior.png is not a PNG"
    grep -q '<svg' "$out/posterior.svg" || fail "posterior.svg is not an SVG"
else
    grep -q '^workflow: no figure: ' "$tmp/run.txt" || fail "no figure and no note why"
    [ -e "$out/posterior.png" ] && fail "a figure without matplotlib?"
    echo "note: no interpreter with matplotlib; the figure was not checked"
fi

# ---- 3. An alignment that is not ready stops the workflow with alnprep's report ----
snake "$tmp/raw" --cores 2 --config "${settings[@]}" alignment="$root/examples/demo/demo-raw.nex" \
    outdir="$tmp/raw/out" chains=2 > "$tmp/raw.txt" 2>&1 && fail "the workflow ran on an alignment that is not ready"
grep -q "terminal stop codons (standard code) (12)" "$tmp/raw.txt" || fail "the workflow does not show alnprep's report"
ls "$tmp/raw/out"/chain*.txt "$tmp/raw/out/ldpermtest.txt" > /dev/null 2>&1 && fail "steps ran after alnprep refused"

# ---- 4. Nothing left to do ----
snake "$tmp/run" -n --cores 2 --config "${settings[@]}" outdir="$out" chains=2 niter=1500 thinning=10 \
    burnin=500 permutations=99 > "$tmp/again.txt" 2>&1 || fail "second dry run exited with status $?"
grep -q 'Nothing to be done' "$tmp/again.txt" || fail "a finished run is planned again"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS: workflow (dry run of 3 chains, run of 2 chains, figure: $have_matplotlib)"
exit 0
