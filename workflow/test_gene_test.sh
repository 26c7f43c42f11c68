#!/usr/bin/env bash
# The gene test of the workflow (`gene_test: N`) on the bundled example:
#   1. with gene_test = 3 (2 groups of 1 chain, two rounds of 300 iterations) every replicate is
#      simulated by simgene from its own row of the gene's chains after the burn-in (row
#      floor((r - 1/2) M / N) of the M pooled rows), with that row's mu and kappa, every omega capped
#      at 1 and its rho per interval, at the gene's size; it runs through the same rules (its own
#      alnprep check, estimate, orderings, chains as cluster jobs, diagnostics, table) for the gene's
#      600 iterations per chain, with the seeds of the documented rule; gene_test.txt and .json hold
#      the largest P(omega > 1) of the gene and of each replicate as their tables give them, the
#      p-value (1 + #{replicates at or above}) / (N + 1) and its Monte Carlo error, the posterior share
#      of draws with some site above 1 (counted from the chains) beside its prior probability;
#   2. the same config in another folder gives byte-identical replicates and results;
#   3. gene_test = 0 (the default) leaves every output of the gene as it is and writes no test;
#   4. a scan of two genes with gene_test = 2 and gene_test_iter = 200: the summary's gene_answer is
#      each gene's p-value, each replicate's chains run 200 iterations;
#   5. the prior probability that no site has omega > 1 against draws from the prior, for the
#      families and block models; settings that are not whole numbers of at least 0 refused.
# Usage: workflow/test_gene_test.sh <build-dir>
# Exit status: 0 pass, 1 fail, 77 skip (snakemake not installed).
set -u

build=$(cd "${1:?usage: test_gene_test.sh <build-dir>}" && pwd) || exit 1
command -v snakemake >/dev/null 2>&1 || { echo "SKIP: no snakemake (Debian: apt-get install snakemake)"; exit 77; }
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/testlib.sh"
scratch_dir "${TMPDIR:-/tmp}"
tmp=$scratch
bin="$build/bin"

fasta="$root/examples/demo/demo.fasta"
settings=(alignment="$fasta" template="$root/workflow/template.ini" bin="$bin" groups=2 chains=1 norders=2
          seed=1000 round_iter=300 max_iter=600 thinning=10 permutations=9 plot=false)
snake() {
    local dir=$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && snakemake -s "$root/workflow/Snakefile" "$@")
}

# ---- 1. Three replicates ----
snake "$tmp/a" --cores 4 --config "${settings[@]}" outdir=out gene_test=3 >"$tmp/a.txt" 2>&1 ||
    fail "gene_test=3: status $? $(grep -A12 'Error in rule' "$tmp/a.txt" | head -20)"
out="$tmp/a/out"
python3 - "$out" "$bin" <<'PY' || fail "the gene test's results"
import json, math, os, re, subprocess, sys
out, bin_ = sys.argv[1:3]
N, G, K, seed, burnin = 3, 2, 1, 1000, 120       # burn-in: 0.2 of the gene's 600 iterations
problems = []
def check(ok, what):
    if not ok:
        problems.append(what)

def table(path):
    with open(path) as f:
        names = f.readline().rstrip("\n").split("\t")
        return [dict(zip(names, line.rstrip("\n").split("\t"))) for line in f]

def largest(path):
    rows = table(path)
    best = max(float(r["p_omega_above_1"]) for r in rows)
    return best, next(int(r["site"]) for r in rows if float(r["p_omega_above_1"]) == best)

# The pooled rows after the burn-in, chain A1 then B1.
pooled = []
for chain in ("A1", "B1"):
    for row in table("%s/chains/chain_%s.txt" % (out, chain)):
        if float(row["iter"]) >= burnin:
            pooled.append((chain, row))
L = sum(1 for name in pooled[0][1] if re.fullmatch(r"omega\d+", name))
some = sum(1 for _, row in pooled if max(float(row["omega%d" % j]) for j in range(L)) > 1)

data = json.load(open(out + "/gene_test.json"))
observed, site = largest(out + "/posterior.tsv")
check(data["statistic"]["observed"] == observed and data["statistic"]["site"] == site,
      "observed %s at %s, the table's largest is %s at %s" % (data["statistic"]["observed"], data["statistic"]["site"], observed, site))
stats = []
for r in range(1, N + 1):
    rd = "%s/gene_test/rep%d" % (out, r)
    chain, row = pooled[int(math.floor((r - 0.5) * len(pooled) / N))]
    base = seed + r * G * K
    settings = json.load(open(rd + "/replicate.json"))["settings"]
    check(settings["seed"] == base, "replicate %d: simgene seed %s, not %d" % (r, settings["seed"], base))
    check((settings["sequences"], settings["codons"]) == (12, L), "replicate %d: size %s x %s" % (r, settings["sequences"], settings["codons"]))
    check(settings["mu"] == float(row["mu"]) and settings["kappa"] == float(row["kappa"]),
          "replicate %d: mu %s kappa %s, its row (%s iter %s) has %s %s" % (r, settings["mu"], settings["kappa"], chain, row["iter"], row["mu"], row["kappa"]))
    want = [min(1.0, float(row["omega%d" % j])) for j in range(L)]
    check(settings["omega"] == want, "replicate %d: omega is not its row's, capped at 1" % r)
    check(settings["rho"] == [float(row["rho%d" % j]) for j in range(L - 1)], "replicate %d: rho is not its row's" % r)
    for g, group in enumerate("AB"):
        log = open("%s/logs/chain_%s1.r1.log" % (rd, group)).read()
        check("random number generator to -%d\n" % (base + g * K + 1) in log, "replicate %d chain %s1: not seed -%d" % (r, group, base + g * K + 1))
        rows = table("%s/chains/chain_%s1.txt" % (rd, group))
        check(rows[-1]["iter"] == "600" and len(rows) == 61, "replicate %d chain %s1 ends at iter %s" % (r, group, rows[-1]["iter"]))
    check(os.path.exists(rd + "/alnprep.txt") and os.path.exists(rd + "/estimate.txt"), "replicate %d was not checked and estimated" % r)
    value, where = largest(rd + "/posterior.tsv")
    stats.append(value)
    rep = data["per_replicate"][r - 1]
    check(rep["statistic"] == value and rep["site"] == str(where) and rep["seed"] == base and rep["iter"] == row["iter"],
          "replicate %d in gene_test.json: %s" % (r, rep))
at = sum(1 for t in stats if t >= observed)
p = (1 + at) / (N + 1)
check(data["replicates"] == N and data["at_or_above"] == at, "at_or_above %s, not %d" % (data["at_or_above"], at))
check(abs(data["p_value"] - p) < 1e-12, "p-value %s, not (1 + %d) / %d" % (data["p_value"], at, N + 1))
check(abs(data["p_value_mcse"] - math.sqrt(p * (1 - p) / N)) < 1e-12, "Monte Carlo error %s" % data["p_value_mcse"])
check(data["replicate_iterations"] == 600 and data["gene_iterations"] == 600, "iterations %s, %s" % (data["replicate_iterations"], data["gene_iterations"]))
model = data["model"]
check(model["draws"] == len(pooled) and abs(model["posterior_some_site_above_1"] - some / len(pooled)) < 1e-12,
      "posterior share %s of %s draws, the chains give %d of %d" % (model["posterior_some_site_above_1"], model["draws"], some, len(pooled)))
# The template: omega log-uniform on [0.01, 100] (P(omega <= 1) = 1/2), oblock 30.
prior = 1 - 0.5 * (1 - 0.5 / 30) ** (L - 1)
check(abs(model["prior_some_site_above_1"] - prior) < 1e-9 and abs(model["prior_sites_above_1"] - L / 2) < 1e-9,
      "prior %s, %s; want %s, %s" % (model["prior_some_site_above_1"], model["prior_sites_above_1"], prior, L / 2))
text = open(out + "/gene_test.txt").read().splitlines()
first = "gene_test: demo: p = %.3g (Monte Carlo standard error %.2g, 3 replicates): the largest P(omega > 1) of any site, %.6g at codon %d, was reached or exceeded by %d of 3 genes simulated without positive selection" % (
    p, math.sqrt(p * (1 - p) / N), observed, site + 1, at)
check(text[0] == first, "gene_test.txt's first line: %s" % text[0])
fields = dict(line.split("\t", 1) for line in text if "\t" in line)
check(fields.get("p_value") == "%.4g" % p and fields.get("replicates") == "3", "gene_test.txt: p_value %s" % fields.get("p_value"))
if problems:
    sys.exit("\n".join(problems))
PY
# Replicate chains are jobs of the rule chain, which a cluster profile submits, with their own estimate.
grep -A8 '^rule chain:' "$tmp/a.txt" | grep -q 'wildcards: gd=out/gene_test/rep3, chain=B1, r=1' ||
    fail "the replicates' chains are not jobs of the rule chain"
[ "$(tail -n 2 "$tmp/a.txt" | head -n 1)" = "workflow: $(head -n 1 "$out/gene_test.txt")" ] ||
    fail "the run does not print the gene test before its verdict: $(tail -n 2 "$tmp/a.txt" | head -n 1)"
tail -n 1 "$tmp/a.txt" | grep -q '^workflow: NOT CONVERGED: stopped at max_iter = 600' || fail "the last line is not the verdict"

# ---- 2. The same config elsewhere: the same replicates and results ----
snake "$tmp/b" --cores 4 --config "${settings[@]}" outdir=out gene_test=3 >"$tmp/b.txt" 2>&1 ||
    fail "repeat: status $?"
for f in gene_test.txt gene_test.json gene_test/draws.tsv gene_test/rep1/replicate.fasta gene_test/rep3/replicate.fasta \
    gene_test/rep2/chains/chain_B1.txt gene_test/rep2/posterior.tsv; do
    cmp -s "$tmp/a/out/$f" "$tmp/b/out/$f" || fail "the same config gave two different $f"
done
cmp -s "$tmp/a/out/gene_test/rep1/replicate.fasta" "$tmp/a/out/gene_test/rep2/replicate.fasta" && fail "two replicates are the same gene"

# ---- 3. Off: the gene's results as they are, no test ----
snake "$tmp/off" --cores 4 --config "${settings[@]}" outdir=out >"$tmp/off.txt" 2>&1 || fail "gene_test off: status $?"
for f in chains/chain_A1.txt chains/chain_B1.txt orders.txt diagnostics.txt convergence.txt posterior.tsv posterior_A.tsv \
    parameters.tsv verdict.txt; do
    cmp -s "$tmp/a/out/$f" "$tmp/off/out/$f" || fail "the gene test changed the gene's $f"
done
ls "$tmp/off/out/gene_test"* >/dev/null 2>&1 && fail "gene_test 0 wrote a gene test"
grep -q 'gene_test' "$tmp/off.txt" && fail "gene_test 0 ran a job of the gene test"

# ---- 4. A scan: gene_answer is the p-value; gene_test_iter sets the replicates' iterations ----
mkdir -p "$tmp/scan/genes"
for i in 1 2; do
    "$bin/simgene" -n 6 -L 30 --theta 0.2 --rho 0.05 --omega "0.3,10-19:4" --seed "$i" -o "$tmp/scan/sim$i" >/dev/null ||
        fail "simgene $i"
    cp "$tmp/scan/sim$i.fasta" "$tmp/scan/genes/g$i.fasta"
done
snake "$tmp/scan" --cores 4 --config "${settings[@]}" alignment= genes=genes outdir=out round_iter=200 max_iter=200 \
    gene_test=2 gene_test_iter=100 >"$tmp/scan.txt" 2>&1 || fail "scan with gene_test: status $? $(grep -A12 'Error in rule' "$tmp/scan.txt" | head -20)"
for g in g1 g2; do
    want=$(python3 -c 'import json, sys; print("%.4g" % json.load(open(sys.argv[1]))["p_value"])' "$tmp/scan/out/$g/gene_test.json")
    got=$(awk -F '\t' -v g="$g" 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next } $1 == g { print $c["gene_answer"] }' "$tmp/scan/out/summary.tsv")
    [ -n "$want" ] && [ "$got" = "$want" ] || fail "$g: gene_answer $got, its gene test gives $want"
    [ "$(tail -n 1 "$tmp/scan/out/$g/gene_test/rep2/chains/chain_A1.txt" | cut -f 1)" = 100 ] ||
        fail "$g: gene_test_iter = 100 did not set the replicates' iterations"
done
grep -q '^workflow: gene_test: g1: p = ' "$tmp/scan.txt" || fail "the scan does not print the gene test of g1"
grep -q 'href="g2/gene_test.txt"' "$tmp/scan/out/summary.html" || fail "summary.html does not link the gene test"

# ---- 5. The prior of the event; a wrong setting ----
PYTHONPATH="$root/workflow" python3 - <<'PY' || fail "the prior probability that no site has omega > 1"
import math, random
import genetest
rng = random.Random(5)
draws = {"inverse": lambda a, b: math.exp(rng.uniform(math.log(a), math.log(b))), "uniform": rng.uniform,
         "gamma": lambda a, b: rng.gammavariate(a, b), "log_normal": lambda a, b: math.exp(rng.gauss(a, b)),
         "exponential": lambda a, _: rng.expovariate(a)}
problems = []
for family, params, model, oblock, L in (("inverse", "0.01, 100", "variable", "30", 40), ("inverse", "0.1,100", "variable", "5", 12),
                                         ("uniform", "0, 3", "independent", None, 3), ("gamma", "2, 0.4", "variable", "4", 10),
                                         ("log_normal", "-0.5, 1", "constant", None, 50), ("exponential", "1.5", "variable", "2", 6),
                                         ("inverse", "0.01, 100", "variable+beta 1,9", "30", 40),
                                         ("gamma", "2, 0.4", "variable+beta 0.5,0.5", "4", 10)):
    a, *rest = [float(x) for x in params.split(",")]
    b = rest[0] if rest else None
    model, _, beta = model.partition("+")
    hyper = genetest.beta_hyperprior(*beta.split(" ")) if beta else None
    p = {"variable": 1 / float(oblock or 1), "independent": 1.0, "constant": 0.0}[model]
    trials, none = 40000, 0
    for _ in range(trials):
        if hyper:  # the boundary probability from its hyperprior, for each draw of the partition
            p = rng.betavariate(*hyper)
        omega = draws[family](a, b)
        ok = omega <= 1
        for _site in range(L - 1):
            if rng.random() < p:
                omega = draws[family](a, b)
            ok = ok and omega <= 1
        none += ok
    F = genetest.prior_at_most_1(family, params)
    got = math.exp(genetest.log_prior_none_above_1(model, oblock, F, L, hyper))
    want, se = none / trials, math.sqrt(max(none, 1) * (trials - none) / trials ** 3)
    if abs(got - want) > 4 * se + 1e-9:
        problems.append("%s %s %s %s: %.4f, draws from the prior give %.4f (se %.4f)" % (family, params, model, beta, got, want, se))
assert genetest.prior_at_most_1("improper_inverse", "") is None
assert genetest.p_value(0.9, [0.95, 0.5, 0.9, 0.2])[:1] == (3 / 5,)
if problems:
    raise SystemExit("\n".join(problems))
PY
while IFS='|' read -r setting message; do
    snake "$tmp/wrong" -n --cores 1 --config "${settings[@]}" outdir=out "$setting" >"$tmp/wrong.txt" 2>&1 &&
        fail "$setting was taken"
    grep -qF "$message" "$tmp/wrong.txt" || fail "no message for $setting: $(grep -i error -A2 "$tmp/wrong.txt" | head -3)"
done <<'EOF'
gene_test=-1|config: gene_test must be at least 0, not -1
gene_test=some|config: gene_test must be a whole number, not some
gene_test_iter=-5|config: gene_test_iter must be at least 0, not -5
EOF

finish "gene test (3 replicates: draws, seeds, p-value; repeat; off; a scan's gene_answer; the prior)"
