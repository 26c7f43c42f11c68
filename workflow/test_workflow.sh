#!/usr/bin/env bash
# Test of the workflow on the bundled example:
#   1. a dry run with 2 groups of 3 chains plans the first round: six sampler jobs with distinct seeds
#      that depend only on the orderings (so they run side by side), and its diagnostics; with
#      heated_chains = 3 every chain job runs coupled chains;
#   2. a real run of 2 groups of 2 short chains in rounds of 500 iterations up to 1500 runs three
#      rounds (too short to converge) and says so: NOT CONVERGED on the first line of convergence.txt,
#      in the last line of the run, in the figure's title and in the column `converged` of the
#      tables; the chains run on control.ini, the template with CHANGE_INDEL = 0 (no gaps) and no
#      genetic code; rounds 2 and 3 continue the chains from their checkpoints (vellaKor -resume);
#      its chains are those of one straight run of 1500 iterations with the same seed and orderings,
#      byte for byte, and their logs hold their progress lines; the cost of an iteration is printed
#      after round 1; the pooled and per-group tables are hpdsummary's tidy tables over those chains
#      (read back by pandas and R when they are there), the diagnostics chaindiag's over the two
#      groups; the figure is drawn when an interpreter with matplotlib exists;
#   3. a second dry run finds nothing left to do; going on with a larger max_iter (--forcerun report
#      --rerun-triggers mtime) runs the one round more, whose chains are still those of a straight run;
#   4. with thresholds that any chain passes and the orderings fixed (CHANGE_ORDER = 0), the rounds
#      stop after the first, judged group by group;
#   5. the raw form of the example (not ready for the sampler) stops the workflow at alnprep, with
#      its report, before any other step;
#   6. require_converged: true fails an unconverged run, after writing its tables;
#   7. the same config run twice gives byte-identical orderings, tests, chains and tables (when
#      makeorders and ldpermtest take --seed);
#   8. an alignment with gaps keeps the indel move; genetic_code reaches alnprep and the control file.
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
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

fasta="$root/examples/demo/demo.fasta"
sites=$(awk '/^>/ { if (seen) exit; seen = 1; next } { n += length($0) } END { print n / 3 }' "$fasta")
settings=(alignment="$fasta" template="$root/workflow/template.ini" bin="$bin"
          plot_script="$root/tools/plot/plot_posterior.py" truth="$root/examples/demo/demo.truth.tsv"
          norders=2 seed=1000 permutations=99 thinning=10)
snake() {
    local dir=$1
    shift
    mkdir -p "$dir"
    snakemake -s "$root/workflow/Snakefile" --directory "$dir" "$@"
}

# ---- 1. Dry run: the first round of 2 groups of 3 chains ----
snake "$tmp/dry" -n -p --cores 3 --config "${settings[@]}" outdir="$tmp/dry/out" groups=2 chains=3 \
    > "$tmp/dry.txt" 2>&1 || fail "dry run exited with status $?"
grep -Eq '^chain +6 ' "$tmp/dry.txt" || fail "dry run does not plan 6 chain jobs"
for rule in alnprep ldpermtest orders diagnostics; do
    grep -Eq "^$rule +1 " "$tmp/dry.txt" || fail "dry run does not plan one $rule job"
done
seeds=$(grep -o -- '-seed -[0-9]*' "$tmp/dry.txt" | sort -u | wc -l)
[ "$seeds" -eq 6 ] || fail "dry run shows $seeds distinct seeds, not 6"
# The input of each chain job names no other chain: nothing orders them, so they run side by side.
awk '/^rule chain:/ { inchain = 1; next } inchain && /input:/ { print; inchain = 0 }' "$tmp/dry.txt" \
    > "$tmp/chain-inputs.txt"
[ "$(wc -l < "$tmp/chain-inputs.txt")" -eq 6 ] || fail "dry run lists $(wc -l < "$tmp/chain-inputs.txt") chain inputs"
if grep -q 'chain_[A-Z][0-9]' "$tmp/chain-inputs.txt"; then fail "a chain job waits for another chain"; fi
# heated_chains runs every chain as coupled chains; 1 (the default) adds nothing.
snake "$tmp/dry" -n -p --cores 3 --config "${settings[@]}" outdir="$tmp/dry/out" heated_chains=3 \
    > "$tmp/dry-heated.txt" 2>&1 || fail "dry run with heated_chains=3 exited with status $?"
[ "$(grep -c -- '-heatedChains 3' "$tmp/dry-heated.txt")" -eq 4 ] ||
    fail "dry run with heated_chains=3 does not give its 4 chains -heatedChains 3"
if grep -q -- '-heatedChains' "$tmp/dry.txt"; then fail "heated_chains = 1 added -heatedChains"; fi

# ---- 2. Rounds up to the budget ----
out="$tmp/run/out"
run=(outdir="$out" groups=2 chains=2 round_iter=500 max_iter=1500)
snake "$tmp/run" -p --cores 4 --config "${settings[@]}" "${run[@]}" > "$tmp/run.txt" 2>&1 ||
    { cat "$tmp/run.txt"; fail "run exited with status $?"; }

[ -s "$out/ldpermtest.txt" ] || fail "no ldpermtest report"
[ "$(wc -l < "$out/orders.txt")" -eq 2 ] || fail "orders.txt does not hold one line per group"
[ "$(sed -n 1p "$out/orders.txt")" != "$(sed -n 2p "$out/orders.txt")" ] || fail "the groups share their orderings"
for r in 1 2 3; do
    [ -s "$out/rounds/diagnostics.r$r.tsv" ] || fail "no diagnostics of round $r"
done
[ -e "$out/rounds/diagnostics.r4.tsv" ] && fail "a round beyond max_iter"
# A chaindiag with --rule gives its own verdict line; an older one is judged here, over all chains.
rules=no
"$bin/chaindiag" --help 2>&1 | grep -q -- --rule && rules=yes
verdict='NOT CONVERGED: stopped at max_iter = 1500 after 3 rounds of 500 iterations (1500 per chain, 2 groups of 2 chains, burn-in 300): '
if [ "$rules" = yes ]; then
    verdict+=$(sed -n '1s/^NOT CONVERGED: //p' "$out/diagnostics.txt")
else
    verdict+='MCMC not converged within groups A, B'
fi
head -n 1 "$out/convergence.txt" | grep -qxF "$verdict" ||
    fail "convergence.txt does not say that the budget ended the rounds: $(head -n 1 "$out/convergence.txt")"
[ "$(tail -n 1 "$tmp/run.txt")" = "workflow: $verdict" ] || fail "the run's last line is not the verdict: $(tail -n 1 "$tmp/run.txt")"
grep -qxF "$verdict" "$out/verdict.txt" || fail "verdict.txt does not hold the verdict"
grep -Eq '^workflow: round 1: [0-9.e+-]+ ms per iteration of a chain .* reach max_iter = 1500 in ' "$tmp/run.txt" ||
    fail "no cost per iteration after round 1"
grep -qx "CHANGE_INDEL = 0" "$out/control.ini" || fail "control.ini keeps the indel move on an alignment without gaps"
grep -qi "^geneticCode" "$out/control.ini" && fail "control.ini names a genetic code by default"
grep -q -- "--code" "$tmp/run.txt" && fail "alnprep got --code by default"
grep -q '^Completed 1500 of 1500 iterations (100%)' "$out/logs/chain_A1.r3.log" || fail "the chain's log has no progress lines"
# Rounds 2 and 3 continue every chain from its checkpoint rather than starting it again.
for total in 1000 1500; do
    [ "$(grep -Ec -- "vellaKor -resume [^ ]*/chains/chain_[AB][12]\.txt\.ckpt -niter $total " "$tmp/run.txt")" -eq 4 ] ||
        fail "the round to $total iterations does not continue the 4 chains from their checkpoints"
done

files=()
seed=1000
for g in A B; do
    line=$([ "$g" = A ] && echo 1 || echo 2)
    for k in 1 2; do
        seed=$((seed + 1))
        f="$out/chains/chain_$g$k.txt"
        files+=("$f")
        rows=$(($(wc -l < "$f") - 1))
        [ "$rows" -eq 151 ] || fail "chain $g$k has $rows rows, not 1 + 1500 / 10"
        grep -q "^Setting seed for random number generator to -$seed\$" "$out/logs/chain_$g$k.r3.log" ||
            fail "chain $g$k did not run with seed -$seed"
        # The chain of the rounds is the chain of one run to 1500 iterations.
        "$bin/vellaKor" "$out/control.ini" -FASTA "$fasta" -outfile "$tmp/straight.txt" -seed -$seed \
            -norders 2 -orders $(sed -n "${line}p" "$out/orders.txt") -niter 1500 -thinning 10 -coutput false \
            -overwrite true > /dev/null 2>&1 || fail "straight run of chain $g$k failed"
        cmp -s "$f" "$tmp/straight.txt" || fail "chain $g$k of the rounds differs from a straight run"
    done
done
cmp -s "${files[0]}" "${files[1]}" && fail "the two chains of group A are identical"

# The tables: all chains pooled, and each group's, after the burn-in (a fifth of 1500): hpdsummary's
# tidy table, then the columns the workflow adds (interval ends at a prior bound, the verdict).
# The workflow's columns (interval ends at a prior bound, the verdict) left out, by name.
without_added() {
    awk -F '\t' -v OFS='\t' 'NR == 1 { for (i = 1; i <= NF; i++) keep[i] = $i !~ /^(omega_at_bound|rho_at_bound|converged)$/ }
        { line = ""; for (i = 1; i <= NF; i++) if (keep[i]) line = line (line == "" ? "" : OFS) $i; print line }' "$1"
}
"$bin/hpdsummary" --tidy --params "$tmp/parameters.tsv" 300 "${files[@]}" > "$tmp/posterior.tsv"
cmp -s <(without_added "$out/posterior.tsv") <(without_added "$tmp/posterior.tsv") || fail "posterior.tsv is not the tidy table of all chains"
cmp -s "$out/parameters.tsv" "$tmp/parameters.tsv" || fail "parameters.tsv is not hpdsummary's --params table"
"$bin/hpdsummary" --tidy 300 "${files[0]}" "${files[1]}" > "$tmp/posterior_A.tsv"
cmp -s <(without_added "$out/posterior_A.tsv") <(without_added "$tmp/posterior_A.tsv") || fail "posterior_A.tsv is not the tidy table of group A"
[ "$(($(wc -l < "$out/posterior.tsv") - 1))" -eq "$sites" ] || fail "posterior.tsv has no row per site ($sites)"
[ "$(head -n 1 "$out/posterior.tsv")" = "$(printf 'site\tcodon\tomega\tomega_lower\tomega_upper\tp_omega_above_1\tomega_at_bound\trho\trho_lower\trho_upper\trho_at_bound\tconverged')" ] ||
    fail "posterior.tsv's heading: $(head -n 1 "$out/posterior.tsv")"
[ "$(tail -n +2 "$out/posterior.tsv" | awk -F '\t' '{ print $NF }' | sort -u)" = FALSE ] ||
    fail "the column converged is not FALSE in every row"
# The template's priors are log-uniform on [0.01, 100] and [0.001, 10]: every end is marked.
awk -F '\t' 'NR > 1 && ($7 !~ /^(lower|upper|both|none)$/ || ($11 !~ /^(lower|upper|both|none)$/ && $8 != "NA")) { bad = 1 } END { exit bad }' \
    "$out/posterior.tsv" || fail "omega_at_bound or rho_at_bound holds other words than lower, upper, both, none"
awk -F '\t' 'NR > 1 && $9 != "NA" && ($9 <= 0.001096478) != ($11 ~ /^(lower|both)$/) { bad = 1 } END { exit bad }' \
    "$out/posterior.tsv" || fail "a rho interval's lower end at the prior's bound 0.001 is not marked lower, or another is"
# What users load: pandas and R read the table with their defaults, one heading row, a row per site.
if /usr/bin/python3 -c 'import pandas' > /dev/null 2>&1; then
    got=$(/usr/bin/python3 -c 'import pandas, sys; t = pandas.read_table(sys.argv[1]); print(len(t), t["p_omega_above_1"].dtype, t["converged"].dtype, t["site"].iloc[-1])' "$out/posterior.tsv")
    [ "$got" = "$sites float64 bool $((sites - 1))" ] || fail "pandas reads posterior.tsv as: $got"
fi
if command -v Rscript > /dev/null 2>&1; then
    got=$(Rscript -e 'a <- commandArgs(TRUE); t <- read.delim(a[1]); u <- read.table(a[1], header = TRUE); cat(nrow(t), class(t$converged), is.numeric(t$p_omega_above_1), identical(t, u), "\n")' "$out/posterior.tsv" 2>&1)
    [ "$got" = "$sites logical TRUE TRUE " ] || fail "R reads posterior.tsv as: $got"
fi

# The diagnostics: all chains together (they sample the orderings) and the two groups compared, in one
# call of a chaindiag with --rule (its per-chain state between rounds changes nothing in the report);
# with an older one, the call by group (121 rows each, the site table, the verdicts).
d="$out/diagnostics.txt"
if [ "$rules" = yes ]; then
    "$bin/chaindiag" --burnin 300 --rule mcse --rhat 1.01 --ess 400 --p-high 0.95 --p-low 0.5 --group A "${files[0]}" \
        "${files[1]}" --group B "${files[2]}" "${files[3]}" --tsv "$tmp/diag.tsv" > "$tmp/diag.txt"
    cmp -s "$d" "$tmp/diag.txt" || fail "diagnostics.txt is not chaindiag's report of the two groups"
    cmp -s "$out/diagnostics.tsv" "$tmp/diag.tsv" || fail "diagnostics.tsv is not chaindiag's table"
else
    "$bin/chaindiag" --burnin 300 --rhat 1.01 --ess 400 --p-high 0.95 --p-low 0.5 --group A "${files[0]}" "${files[1]}" \
        --group B "${files[2]}" "${files[3]}" --tsv "$tmp/diag.tsv" > "$tmp/diag.txt"
    cmp -s "$d" "$tmp/diag.txt" || fail "diagnostics.txt is not chaindiag's report of the two groups"
    cmp -s "$out/diagnostics.tsv" "$tmp/diag.tsv" || fail "diagnostics.tsv is not chaindiag's table"
    grep -q '^Diagnostics within group B over 2 chains of 121 rows' "$d" || fail "diagnostics do not cover group B"
    [ "$(grep -Ec '^[0-9]+	[0-9.]+	[0-9.]+	[0-9.]+	.*	(agree|ordering-sensitive)$' "$d")" -eq "$sites" ] ||
        fail "the site table has no row per site"
    tail -n 4 "$d" | head -n 1 | grep -Eq '^group A: R-hat [0-9.]+ \([a-z0-9]+\), ESS [0-9.]+ \([a-z0-9]+\): MCMC (converged|not converged: .+)$' ||
        fail "no verdict of group A"
    tail -n 1 "$d" | grep -Eq '^(orderings agree|ordering-sensitive at sites? [0-9, -]+): ' || fail "no verdict on the orderings"
fi
[ -e "$out/sensitive_sites.txt" ] || fail "no list of ordering-sensitive sites"

# The figure, whenever an interpreter with matplotlib exists.
have_matplotlib=no
for python in python3 /usr/bin/python3; do
    if command -v "$python" > /dev/null 2>&1 && "$python" -c 'import matplotlib' > /dev/null 2>&1; then
        have_matplotlib=yes
    fi
done
if [ "$have_matplotlib" = yes ] && [ -f "$root/tools/plot/plot_posterior.py" ]; then
    [ "$(head -c 4 "$out/posterior.png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "posterior.png is not a PNG"
    grep -q -- "--title 'demo: NOT CONVERGED (stopped at max_iter), 1500 iterations per chain, 4 chains'" "$tmp/run.txt" ||
        fail "the figure's title does not give the gene, the verdict and the iterations"
    grep -q '<svg' "$out/posterior.svg" || fail "posterior.svg is not an SVG"
else
    grep -q '^workflow: no figure: ' "$tmp/run.txt" || fail "no figure and no note why"
    [ -e "$out/posterior.png" ] && fail "a figure without matplotlib?"
    echo "note: no interpreter with matplotlib; the figure was not checked"
fi

# ---- 3. Nothing left to do ----
snake "$tmp/run" -n --cores 4 --config "${settings[@]}" "${run[@]}" > "$tmp/again.txt" 2>&1 ||
    fail "second dry run exited with status $?"
grep -q 'Nothing to be done' "$tmp/again.txt" || fail "a finished run is planned again"

# ---- 3b. Going on past the budget, as convergence.txt says: one more round, the others kept ----
snake "$tmp/run" --cores 4 --forcerun report --rerun-triggers mtime --config "${settings[@]}" "${run[@]}" max_iter=2000 \
    > "$tmp/more.txt" 2>&1 || fail "going on to 2000 iterations: status $? $(tail -3 "$tmp/more.txt")"
[ "$(grep -c '^rule chain:\|^localrule chain:' "$tmp/more.txt")" -eq 4 ] || fail "going on ran other chain jobs than the 4 of round 4"
head -n 1 "$out/convergence.txt" | grep -q '^NOT CONVERGED: stopped at max_iter = 2000 after 4 rounds of 500 iterations' ||
    fail "after going on: $(head -n 1 "$out/convergence.txt")"
"$bin/vellaKor" "$out/control.ini" -FASTA "$fasta" -outfile "$tmp/straight.txt" -seed -1001 -norders 2 \
    -orders $(sed -n 1p "$out/orders.txt") -niter 2000 -thinning 10 -coutput false -overwrite true > /dev/null 2>&1
cmp -s "$out/chains/chain_A1.txt" "$tmp/straight.txt" || fail "chain A1 taken on to 2000 differs from a straight run"

# ---- 4. Converged after the first round ----
out4="$tmp/easy/out"
sed 's/^CHANGE_ORDER = .*/CHANGE_ORDER = 0/' "$root/workflow/template.ini" > "$tmp/fixed-orders.ini"
snake "$tmp/easy" --cores 4 --config "${settings[@]}" outdir="$out4" groups=2 chains=2 round_iter=500 \
    max_iter=100000 rhat=100 ess=1 plot=false template="$tmp/fixed-orders.ini" > "$tmp/easy.txt" 2>&1 ||
    { cat "$tmp/easy.txt"; fail "easy run exited with status $?"; }
head -n 1 "$out4/convergence.txt" | grep -Eqx 'CONVERGED after 1 round of 500 iterations \(500 per chain, 2 groups of 2 chains, burn-in 100\): (MCMC converged within every group|every varying column .*)' ||
    fail "the rounds did not stop at convergence: $(head -n 1 "$out4/convergence.txt")"
[ "$(tail -n +2 "$out4/posterior.tsv" | awk -F '\t' '{ print $NF }' | sort -u)" = TRUE ] ||
    fail "the column converged is not TRUE in every row of a converged run"
grep -q "^Judged each group of 2 chains on its own (the template keeps the orderings fixed" "$out4/convergence.txt" ||
    fail "convergence.txt does not say how the chains on fixed orderings were judged"
[ -e "$out4/rounds/diagnostics.r2.tsv" ] && fail "a second round after convergence"
grep -qx 'MCMC converged within every group' "$out4/diagnostics.txt" || fail "the diagnostics do not say converged"

# The same with two passing rounds asked for: the run goes on to the second round and stops there.
snake "$tmp/easy2" --cores 4 --config "${settings[@]}" outdir="$tmp/easy2/out" groups=2 chains=2 round_iter=500 \
    max_iter=100000 rhat=100 ess=1 plot=false template="$tmp/fixed-orders.ini" passing_rounds=2 \
    > "$tmp/easy2.txt" 2>&1 || { cat "$tmp/easy2.txt"; fail "easy run with passing_rounds=2 exited with status $?"; }
head -n 1 "$tmp/easy2/out/convergence.txt" | grep -q '^CONVERGED after 2 rounds of 500 iterations .*2 passing rounds in a row' ||
    fail "passing_rounds=2 did not stop after the second passing round: $(head -n 1 "$tmp/easy2/out/convergence.txt")"
[ -e "$tmp/easy2/out/rounds/diagnostics.r3.tsv" ] && fail "a third round after two passing rounds"

# ---- 5. An alignment that is not ready stops the workflow with alnprep's report ----
snake "$tmp/raw" --cores 2 --config "${settings[@]}" alignment="$root/examples/demo/demo-raw.nex" \
    outdir="$tmp/raw/out" > "$tmp/raw.txt" 2>&1 && fail "the workflow ran on an alignment that is not ready"
grep -q "terminal stop codons (standard code) (12)" "$tmp/raw.txt" || fail "the workflow does not show alnprep's report"
ls "$tmp/raw/out/chains" "$tmp/raw/out/ldpermtest.txt" "$tmp/raw/out/orders.txt" > /dev/null 2>&1 &&
    fail "steps ran after alnprep refused"

# ---- 6. require_converged: true fails a run that stops unconverged, after its tables ----
out6="$tmp/strict/out"
small=(groups=1 chains=2 round_iter=300 max_iter=300 plot=false)
snake "$tmp/strict" --cores 2 --config "${settings[@]}" outdir="$out6" "${small[@]}" require_converged=true \
    > "$tmp/strict.txt" 2>&1 && fail "an unconverged run with require_converged: true succeeded"
grep -q '^ERROR: workflow: NOT CONVERGED: stopped at max_iter = 300 .*(require_converged: true' "$tmp/strict.txt" ||
    fail "the failure does not say why: $(grep -m1 ERROR "$tmp/strict.txt")"
[ -s "$out6/posterior.tsv" ] || fail "require_converged left no table to look at"
[ -e "$out6/verdict.txt" ] && fail "verdict.txt written for a refused run"

# ---- 7. The same config twice: byte-identical results ----
if "$bin/makeorders" --help 2>&1 | grep -q -- --seed && "$bin/ldpermtest" --help 2>&1 | grep -q -- --seed; then
    for copy in 1 2; do
        # outdir relative to the working folder, so that the reports name the same files
        snake "$tmp/same$copy" --cores 2 --config "${settings[@]}" outdir=out "${small[@]}" \
            > "$tmp/same$copy.txt" 2>&1 || fail "repeat run $copy exited with status $?"
    done
    for f in orders.txt ldpermtest.txt chains/chain_A1.txt chains/chain_A2.txt diagnostics.txt diagnostics.tsv \
        convergence.txt posterior.tsv posterior_A.tsv parameters.tsv verdict.txt; do
        cmp -s "$tmp/same1/out/$f" "$tmp/same2/out/$f" || fail "the same config gave two different $f"
    done
else
    echo "note: makeorders or ldpermtest has no --seed; the repeat of one config was not checked"
fi

# ---- 8. Gaps keep the indel move; the genetic code is passed on ----
gapped="$tmp/gapped.fasta"
awk 'NR == 2 { $0 = "---" substr($0, 4) } { print }' "$fasta" > "$gapped"
snake "$tmp/gaps" "$tmp/gaps/out/control.ini" --cores 1 --config "${settings[@]}" alignment="$gapped" outdir="$tmp/gaps/out" \
    > "$tmp/gaps.txt" 2>&1 || fail "control.ini of a gapped alignment: status $? $(tail -3 "$tmp/gaps.txt")"
grep -q "^CHANGE_INDEL" "$tmp/gaps/out/control.ini" && fail "the indel move is switched off on an alignment with gaps"
if "$bin/alnprep" --help 2>&1 | grep -q -- --code; then
    # A gene of the vertebrate mitochondrial code (TGA read, AGA and AGG never written), which the
    # standard code would refuse.
    "$bin/simgene" -n 6 -L 40 --theta 0.2 --code 2 --seed 7 -o "$tmp/mito" > /dev/null ||
        fail "simgene --code 2 failed"
    snake "$tmp/code" "$tmp/code/out/control.ini" -p --cores 1 --config "${settings[@]}" alignment="$tmp/mito.fasta" \
        outdir="$tmp/code/out" genetic_code=2 \
        > "$tmp/code.txt" 2>&1 || fail "genetic_code=2: status $? $(tail -3 "$tmp/code.txt")"
    grep -q -- "alnprep --code 2 " "$tmp/code.txt" || fail "alnprep did not get --code 2"
    grep -qx "geneticCode = 2" "$tmp/code/out/control.ini" || fail "control.ini does not name genetic code 2"
else
    snake "$tmp/code" -n --cores 1 --config "${settings[@]}" outdir="$tmp/code/out" genetic_code=2 > "$tmp/code.txt" 2>&1 &&
        fail "genetic_code=2 accepted by a build whose alnprep has no --code"
    grep -q "genetic_code 2 needs alnprep --code" "$tmp/code.txt" || fail "no reason given for refusing genetic_code=2"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS: workflow (dry run of 6 chains, 3 rounds of 4 chains, figure: $have_matplotlib, stop at convergence, require_converged, repeat, gaps and code)"
exit 0
