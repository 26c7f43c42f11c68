#!/usr/bin/env bash
# Test of the calibration workflow (workflow/calibrate/):
#   1. calibrate.py on a hand-made replicate of three sites, whose figures are known: omega covered
#      at 2 of 3 sites, rho on 1 of 2 intervals, AUC 1, power 1, false-positive rate 0, no gene
#      called, the selected site on top, the calls per rate and one rho upper end at the bound;
#      chaindiag's verdict read from its first line after any warnings;
#   2. the whole workflow on a tiny design (2 replicates of 6 x 20 codons, 2 short chains each, a
#      rate map and a control-file line of its own) writes the report, the per-site table, the
#      JSON and, with matplotlib, the figure; a second dry run finds nothing left to do;
#   3. tables.py runs a named design of a designs file with an extra control-file line and prints
#      its table.
# Usage: tests/calibration/test_calibrate.sh <build-dir>
# Exit status: 0 pass, 1 fail, 77 skip (no snakemake).
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 <build-dir>"
    exit 1
fi
build=$(cd "$1" && pwd) || exit 1
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_line() {  # file, exact line
    grep -qxF -- "$2" "$1" || fail "$1 lacks the line: $2"
}

# ---- 1. The figures of one known replicate ----
printf 'site\tomega\trho\trate\n0\t0.5\t1\t3\n1\t5\t1\t1\n2\t0.5\tNA\t1\n' > "$tmp/truth.tsv"
printf 'rhoPrior = inverse\nrhoParam = 0.001, 10\n# the last value counts\nrhoParam = 0.001, 2.2\n' > "$tmp/control.ini"
{
    printf 'heading\nSite\nheading\n'
    printf '0\t0.1\t0.4\t0.9\t0.1\t0.5\t1\t2\t\t0.01\t0.02\t0.03\t1\t2\t3\t0\t0\t0\n'
    printf '1\t2\t6\t10\t0.99\t0.1\t0.2\t0.3\n'
    printf '2\t0.6\t0.8\t0.9\t0.3\n'
} > "$tmp/rep1.tsv"
echo '{"settings": {"sequences": 4, "codons": 3, "kappa": 2}, "implied": {"theta": 0.1}}' > "$tmp/rep1.json"
python3 "$root/workflow/calibrate/calibrate.py" --truth "$tmp/truth.tsv" --summaries "$tmp/rep1.tsv" \
    --settings "$tmp/rep1.json" --reader "$root/tools/plot/plot_posterior.py" --control "$tmp/control.ini" \
    --out "$tmp/known" --no-figure \
    > "$tmp/known.log" 2>&1 || fail "calibrate.py exited with status $? ($(cat "$tmp/known.log"))"
report="$tmp/known.txt"
expect_line "$report" "chains: one chain per replicate, convergence not assessed (chains: 2 or more for chaindiag)"
# chaindiag's verdict is the first line after its warnings; the last line says something else.
printf 'CONVERGED: every quantity agrees\nMCMC not converged within group A\n' > "$tmp/rep1.diag.txt"
printf 'WARNING: a short chain\nNOT CONVERGED: mu\nMCMC converged within every group\n' > "$tmp/rep2.diag.txt"
printf 'WARNING: a short chain\nCONVERGED: every quantity agrees\nsite 3 not converged in group B\n' > "$tmp/rep3.diag.txt"
python3 "$root/workflow/calibrate/calibrate.py" --truth "$tmp/truth.tsv" --summaries "$tmp/rep1.tsv" "$tmp/rep1.tsv" "$tmp/rep1.tsv" \
    --settings "$tmp/rep1.json" "$tmp/rep1.json" "$tmp/rep1.json" \
    --diagnostics "$tmp/rep1.diag.txt" "$tmp/rep2.diag.txt" "$tmp/rep3.diag.txt" \
    --reader "$root/tools/plot/plot_posterior.py" --out "$tmp/verdicts" --no-figure > "$tmp/verdicts.log" 2>&1 ||
    fail "calibrate.py with diagnostics exited with status $? ($(cat "$tmp/verdicts.log"))"
expect_line "$tmp/verdicts.txt" "chains: chaindiag finds them converged in 2 of 3 replicates (longer chains: raise niter)"
expect_line "$report" "omega: 95% HPD coverage 0.667 (2 of 3 site x replicate pairs); 1.000 at the selected sites, 0.500 elsewhere"
expect_line "$report" "rho: 95% HPD coverage 0.500 (1 of 2 interval x replicate pairs)"
expect_line "$report" "P(omega > 1): AUC 1.000 for the selected against the other sites"
expect_line "$report" "P(omega > 1) > 0.95: power 1.000 (1 of 1 selected), false-positive rate 0.000 (0 of 2 unselected)"
expect_line "$report" "genes with an unselected site at P(omega > 1) > 0.95: 0 of 1 replicates"
expect_line "$report" "genes with a selected site at P(omega > 1) > 0.95: 1 of 1 replicates"
expect_line "$report" "top sites: 1 of the 1 highest P(omega > 1) (the 1 highest of each replicate) are selected"
expect_line "$report" "rate 1 (1 unselected sites): 0 of 1 calls (0.000), mean P(omega > 1) 0.300, genes with a call 0 of 1"
expect_line "$report" "rate 3 (1 unselected sites): 0 of 1 calls (0.000), mean P(omega > 1) 0.100, genes with a call 0 of 1"
expect_line "$report" "rho: 95% HPD upper end at 90% or more of the prior's bound 2.2 on 1 of 2 intervals (median upper end 2)"
got=$(python3 -c "
import json
f = json.load(open('$tmp/known.json'))
print(f['fpr_calls'], f['genes_called'], f['top_sites'], f['rates']['3']['calls'], f['rho_upper_at_bound'],
      f['rho_upper_at_least_9'])")
[ "$got" = "[0, 2] [0, 1] [1, 1] [0, 1] [1, 2] [0, 2]" ] || fail "known.json: got '$got'"
# A prior without an upper bound has no bound to reach.
printf 'rhoPrior = inverse\nrhoParam = 0.001, 10\nrhoPrior = log_normal\nrhoParam = -2, 1.5\n' > "$tmp/lognormal.ini"
python3 "$root/workflow/calibrate/calibrate.py" --truth "$tmp/truth.tsv" --summaries "$tmp/rep1.tsv" \
    --settings "$tmp/rep1.json" --reader "$root/tools/plot/plot_posterior.py" --control "$tmp/lognormal.ini" \
    --out "$tmp/lognormal" --no-figure > /dev/null 2>&1 || fail "calibrate.py failed on a log_normal prior"
grep -q "prior's bound" "$tmp/lognormal.txt" && fail "a log_normal rho prior has no bound to report"
[ "$(wc -l < "$tmp/known.sites.tsv")" -eq 4 ] || fail "known.sites.tsv should have a heading and 3 rows"
# Ties count one half in the AUC.
got=$(python3 -c "
import sys
sys.path.insert(0, '$root/workflow/calibrate')
import calibrate
print(calibrate.auc([1, 2], [0, 2]), calibrate.auc([0.5], [0.5, 0.5]))")
[ "$got" = "0.625 0.5" ] || fail "auc: got '$got', expected '0.625 0.5'"

# ---- 2. The workflow on a tiny design ----
if ! command -v snakemake > /dev/null 2>&1; then
    echo "SKIP: snakemake is not installed (Debian: apt-get install snakemake)"
    [ $failures -eq 0 ] && exit 77
    exit 1
fi
out="$tmp/run"
settings=(bin="$build/bin" outdir="$out" template="$root/workflow/template.ini"
          reader="$root/tools/plot/plot_posterior.py" sequences=6 codons=20 omega="0.3,5-9:4"
          replicates=2 chains=2 niter=1000 thinning=10 burnin=200 rate="1,0-4:2" control_lines='["oblock = 5"]')
mkdir -p "$tmp/work"
snakemake -s "$root/workflow/calibrate/Snakefile" --directory "$tmp/work" --cores 2 --config "${settings[@]}" \
    > "$tmp/run.log" 2>&1 || { fail "workflow exited with status $?"; tail -20 "$tmp/run.log"; }
for f in calibration.txt calibration.sites.tsv calibration.json control.ini data/sim.rep1.fasta data/sim.rep2.json data/sim.truth.tsv \
         chains/rep2.chain2.txt posterior/rep1.tsv posterior/rep2.diagnostics.txt; do
    [ -s "$out/$f" ] || fail "$f was not written"
done
for start in "Calibration over 2 replicates of 6 sequences x 20 codons" "omega: 95% HPD coverage" \
             "rho: 95% HPD coverage" "P(omega > 1): AUC" "P(omega > 1) > 0.95: power" "chains: chaindiag finds"; do
    grep -q "^$start" "$out/calibration.txt" 2>/dev/null || fail "calibration.txt lacks a line starting '$start'"
done
[ "$(wc -l < "$out/calibration.sites.tsv")" -eq 21 ] || fail "calibration.sites.tsv should have 21 lines"
[ "$(tail -1 "$out/control.ini")" = "oblock = 5" ] || fail "control.ini does not end with the control line"
grep -q "^oblock = 30" "$out/control.ini" || fail "control.ini lost the template"
head -1 "$out/data/sim.truth.tsv" | grep -qx "site.omega.rho.rate" || fail "the truth has no rate column"
grep -q "^rate 2 (5 unselected sites): " "$out/calibration.txt" || fail "calibration.txt lacks the calls at rate 2"
if python3 -c 'import matplotlib' 2>/dev/null; then
    [ -s "$out/calibration.png" ] && [ -s "$out/calibration.svg" ] || fail "the figure was not drawn"
fi
snakemake -s "$root/workflow/calibrate/Snakefile" --directory "$tmp/work" -n --cores 2 --config "${settings[@]}" \
    > "$tmp/dry.log" 2>&1
grep -q "Nothing to be done" "$tmp/dry.log" || fail "a second dry run still has work to do"

# ---- 3. A named design through tables.py ----
cat > "$tmp/designs.yaml" <<YAML
defaults: {bin: "$build/bin", template: "$root/workflow/template.ini", reader: "$root/tools/plot/plot_posterior.py",
           replicates: 2, chains: 2, niter: 1000, thinning: 10, burnin: 200}
designs:
  tiny: {sequences: 6, codons: 20, omega: "1", rho: "0.1", seed: 3, control_lines: ["rblock = 5"]}
tables:
  neutral: [tiny]
YAML
mkdir -p "$tmp/work3"
(cd "$tmp/work3" && python3 "$root/workflow/calibrate/tables.py" neutral --designs "$tmp/designs.yaml" \
    --outroot "$tmp/tables" --label new --extra "oblock = 5" --cores 2) > "$tmp/tables.log" 2>&1 \
    || { fail "tables.py exited with status $?"; tail -20 "$tmp/tables.log"; }
grep -q "^| tiny | [0-9]* of 2 | " "$tmp/tables/new/neutral.md" 2>/dev/null || fail "neutral.md lacks the row of tiny"
grep -qxF 'Control-file lines added: `oblock = 5`' "$tmp/tables/new/neutral.md" 2>/dev/null \
    || fail "neutral.md does not name the added line"
[ "$(tail -2 "$tmp/tables/new/tiny/control.ini" | tr '\n' ' ')" = "rblock = 5 oblock = 5 " ] \
    || fail "the design's line, then the extra line, should end control.ini"

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS"
