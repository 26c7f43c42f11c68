#!/usr/bin/env bash
# Recovery test of the sampler on data with a known truth: simgene simulates a few genes of 12
# sequences x 80 codons with a strongly selected block (omega 8 on codons 30-49, 0.2 elsewhere), the
# sampler runs one short chain on each, and hpdsummary pools it after the burn-in. The test fails
# when the posterior probability of positive selection does not single out the block:
#   - in every replicate, the mean P(omega > 1) over the block is at least 0.7, and at least 0.4 above
#     the mean over the other sites;
#   - over the replicates, at most 5% of the sites outside the block have P(omega > 1) > 0.95.
# About 15 s; the CTest label `recovery` keeps it out of `make test` (`make recovery` runs it).
# Usage: tests/calibration/recovery_test.sh <build-dir>
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 <build-dir>"
    exit 1
fi
bin=$(cd "$1" && pwd)/bin
for program in simgene vellaKor hpdsummary; do
    [ -x "$bin/$program" ] || { echo "FAIL: $bin/$program is missing"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

cat > chain.ini << 'INI'
OMEGA_MODEL = variable
RHO_MODEL = variable
oblock = 20
rblock = 20
muPrior = inverse
muParam = 0.001, 10
kappaPrior = inverse
kappaParam = 0.1, 100
omegaPrior = inverse
omegaParam = 0.01, 100
rhoPrior = inverse
rhoParam = 0.001, 10
norders = 1
niter = 10000
thinning = 20
coutput = false
overwrite = true
INI

failures=0
false_positives=0
outside_sites=0
for rep in 1 2 3; do
    "$bin/simgene" -n 12 -L 80 --theta 0.15 --kappa 2 --omega 0.2,30-49:8 --rho 0.05 --seed $((100 + rep)) \
        -o "rep$rep" > "rep$rep.sim.log" || { echo "FAIL: simgene, replicate $rep"; cat "rep$rep.sim.log"; exit 1; }
    "$bin/vellaKor" chain.ini -FASTA "rep$rep.fasta" -outfile "rep$rep.chain.txt" -seed -$((200 + rep)) \
        > "rep$rep.chain.log" 2>&1 || { echo "FAIL: vellaKor, replicate $rep"; tail -5 "rep$rep.chain.log"; exit 1; }
    "$bin/hpdsummary" 3000 "rep$rep.chain.txt" > "rep$rep.summary.tsv" ||
        { echo "FAIL: hpdsummary, replicate $rep"; exit 1; }
    # Column 5 of the site rows (those that begin with a site number) is P(omega > 1); the truth
    # table says which sites are selected.
    verdict=$(awk -F'\t' '
        FNR == NR { if (FNR > 1) selected[$1] = ($2 > 1); next }
        $1 ~ /^[0-9]+$/ {
            if (selected[$1]) { inside += $5; ni++ } else { outside += $5; no++; if ($5 > 0.95) fp++ }
        }
        END {
            # A table without a row per site (a constant omega model), or a truth without both kinds
            # of site, cannot show the block.
            if (ni == 0 || no == 0 || ni + no != length(selected)) { print "nan nan 0 0 FAIL"; exit }
            a = inside / ni; b = outside / no
            printf "%.3f %.3f %d %d %s\n", a, b, fp + 0, no, (a >= 0.7 && a - b >= 0.4) ? "ok" : "FAIL"
        }' "rep$rep.truth.tsv" "rep$rep.summary.tsv")
    read -r inside outside fp no status <<< "$verdict"
    echo "replicate $rep: mean P(omega > 1) $inside in the selected block, $outside elsewhere;" \
         "$fp of $no other sites above 0.95: $status"
    [ "$status" = ok ] || failures=$((failures + 1))
    false_positives=$((false_positives + fp))
    outside_sites=$((outside_sites + no))
done
if [ $((false_positives * 20)) -gt "$outside_sites" ]; then
    echo "FAIL: $false_positives of $outside_sites unselected sites have P(omega > 1) > 0.95 (more than 5%)"
    failures=$((failures + 1))
fi
if [ $failures -gt 0 ]; then
    echo "FAIL: the sampler did not recover the selected block"
    exit 1
fi
echo "PASS"
