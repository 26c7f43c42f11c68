#!/usr/bin/env bash
# The cluster commands of docs/workflow.md against a stand-in SLURM (sbatch, sacct and squeue on PATH
# that run each job script at once and remember its end):
#   1. the documented command without a profile,
#        snakemake --jobs 50 --cluster "sbatch --mem={resources.mem_mb} --time={resources.runtime}"
#      first as a dry run, then for real: every job is submitted with its memory and time;
#      and a dry run with the default settings draws no "true" values over the user's gene;
#      every chain asks for the memory and time of its gene's `vellaKor --estimate`, with the margins;
#   2. the SLURM profile (workflow/profiles/slurm) with a chain that the scheduler kills (TIMEOUT):
#      its status script reports the job as failed and snakemake stops with an error instead of
#      waiting for the job's files;
#   3. a scan of the 20 genes of test_genes.sh (one broken) through the profile: every chain job
#      asks for its own gene's memory and time; a chain killed once is run again with twice both and
#      its gene finishes; a gene whose chain is killed every time is listed as failed, with the job,
#      and the other genes finish; the summary has all 20;
#   4. the gene test (gene_test = 2) through the profile: the replicates' chains are submitted too,
#      each with its own replicate's estimate.
# Usage: workflow/test_cluster.sh <build-dir>
# Exit status: 0 pass, 1 fail, 77 skip (snakemake not installed).
set -u

build=$(cd "${1:?usage: test_cluster.sh <build-dir>}" && pwd) || exit 1
command -v snakemake >/dev/null 2>&1 || { echo "SKIP: no snakemake (Debian: apt-get install snakemake)"; exit 77; }
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/testlib.sh"
scratch_dir "${TMPDIR:-/tmp}"
tmp=$scratch

# ---- The stand-in scheduler ----
fake="$tmp/slurm"
mkdir -p "$fake/jobs"
cat >"$fake/sbatch" <<'SH'
#!/usr/bin/env bash
# Records the options, starts the job script (the last word) in the background, remembers how it
# ended, prints the job id. A job script that matches the extended regular expression $KILL_ALWAYS
# is not run: the scheduler "kills" it at once; one that matches $KILL_ONCE is killed the first time.
dir=$(dirname "$0")
script=${!#}
# Snakemake may submit several jobs at once: the id is taken and recorded under a lock, so that no two
# jobs get the same one.
exec 9>"$dir/jobs.lock"
flock 9
id=$(( $(ls "$dir/jobs" | wc -l) + 1001 ))
echo RUNNING >"$dir/jobs/$id"
echo "$* $(grep -o '"wildcards": {[^}]*}' "$script")" >>"$dir/submitted.log"
flock -u 9
exec 9>&-
kill=no
if [ -n "${KILL_ALWAYS:-}" ] && grep -Eq "$KILL_ALWAYS" "$script"; then kill=yes; fi
if [ -n "${KILL_ONCE:-}" ] && grep -Eq "$KILL_ONCE" "$script" && mkdir "$dir/killed-once" 2>/dev/null; then kill=yes; fi
if [ "$kill" = yes ]; then
    echo TIMEOUT >"$dir/jobs/$id"
else
    # The state replaces RUNNING only when the job has ended (a redirection of the whole subshell
    # would empty the file while the job runs, and a status check then would see no job at all).
    ( if bash "$script" >"$dir/job$id.out" 2>&1; then state=COMPLETED; else state=FAILED; fi
      echo "$state" >"$dir/state$id.tmp" && mv "$dir/state$id.tmp" "$dir/jobs/$id" ) \
        </dev/null >/dev/null 2>&1 &
fi
echo "$id"
SH
cat >"$fake/sacct" <<'SH'
#!/usr/bin/env bash
# sacct -j ID -X -n -P -o State
dir=$(dirname "$0")
cat "$dir/jobs/$2" 2>/dev/null
SH
printf '#!/bin/sh\nexit 0\n' >"$fake/squeue"
chmod +x "$fake/sbatch" "$fake/sacct" "$fake/squeue"
export PATH="$fake:$PATH"

settings=(alignment="$root/examples/demo/demo.fasta" template="$root/workflow/template.ini" bin="$build/bin"
          groups=1 chains=2 round_iter=300 max_iter=300 thinning=10 permutations=9 plot=false)
snake() {
    local dir=$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && timeout 300 snakemake -s "$root/workflow/Snakefile" "$@")
}

# ---- 1. The documented command, without a profile ----
cluster="sbatch --mem={resources.mem_mb} --time={resources.runtime}"
snake "$tmp/plain" -n --jobs 50 --cluster "$cluster" --config "${settings[@]}" outdir=out >"$tmp/dry.txt" 2>&1 ||
    fail "dry run: status $? $(tail -5 "$tmp/dry.txt")"
[ ! -e "$fake/submitted.log" ] || fail "the dry run submitted jobs"
# The first level of jobs for real (each job is a snakemake of its own, seconds apiece): ldpermtest
# and both chains of the first round go to the scheduler, the checks and orderings stay local.
snake "$tmp/plain" out/ldpermtest.txt out/rounds/chain_A1.r1.done out/rounds/chain_A2.r1.done --jobs 50 \
    --cluster "$cluster" --config "${settings[@]}" outdir=out >"$tmp/plain.txt" 2>&1 ||
    fail "cluster run: status $? $(grep -i error "$tmp/plain.txt" | head -3)"
[ -s "$tmp/plain/out/chains/chain_A2.txt" ] || fail "cluster run: no chain_A2.txt"
submitted=$(wc -l <"$fake/submitted.log" 2>/dev/null || echo 0)
[ "$submitted" -eq 3 ] || fail "$submitted jobs submitted, expected 3"
bad=$(grep -Evc -- '--mem=[0-9]+ --time=[0-9]+ ' "$fake/submitted.log")
[ "$bad" -eq 0 ] || fail "$bad submissions without their memory and time: $(cat "$fake/submitted.log")"
# The chains ask for what the estimate of the gene measured, with the margins of config.yaml.
want=$(awk '$1 == "memory_mb" || $1 == "peak_rss_mb" { if ($2 > m) m = $2 } $1 == "startup_seconds" { s = $2 }
    $1 == "seconds_per_iteration" { i = $2 }
    function ceil(x) { return int(x) + (x > int(x)) }
    END { t = (s + 300 * i) * 3 / 60; if (t < 10) t = 10; printf "--mem=%d --time=%d", ceil(m * 1.25 + 200), ceil(t) }' \
    "$tmp/plain/out/estimate.txt")
[ "$(grep -c -- "$want " "$fake/submitted.log")" -eq 2 ] ||
    fail "the chains did not ask for their estimate ($want): $(cat "$fake/submitted.log")"

# Every rule but `all` declares the two resources the command names.
rules=$(grep -Ec '^(rule|checkpoint) ' "$root/workflow/Snakefile")
declared=$(awk '/^(rule|checkpoint) /{r=$2} /^    resources:/{inres=1; next} inres && /^    [a-z]/{inres=0}
    inres && /runtime=/{t[r]=1} inres && /mem_mb=/{m[r]=1} END{for (k in t) if (k in m) n++; print n+0}' \
    "$root/workflow/Snakefile")
[ "$declared" -eq $((rules - 1)) ] || fail "$declared of $((rules - 1)) rules declare runtime and mem_mb"

# ---- The figure of the user's own gene has no "true" values over it unless asked for ----
if grep -q '^truth: ""' "$root/workflow/config.yaml"; then
    snake "$tmp/truth" -n -p --cores 1 --config "${settings[@]}" plot=true python=/usr/bin/python3 \
        plot_script="$root/tools/plot/plot_posterior.py" outdir=out >"$tmp/truth.txt" 2>&1 ||
        fail "dry run with the default truth: $(tail -3 "$tmp/truth.txt")"
    if grep -q "plot_posterior.py" "$tmp/truth.txt"; then
        grep "plot_posterior.py" "$tmp/truth.txt" | grep -q -- "--truth" && fail "the default plot draws a truth table"
        snake "$tmp/truth" -n -p --cores 1 --config "${settings[@]}" plot=true python=/usr/bin/python3 \
            plot_script="$root/tools/plot/plot_posterior.py" truth=none.tsv outdir=out >"$tmp/truth2.txt" 2>&1 &&
            fail "a truth table that does not exist is ignored"
        grep -q "none.tsv" "$tmp/truth2.txt" || fail "the missing truth table is not named"
    fi
else
    fail "the workflow's truth is not empty by default"
fi

# ---- 2. The profile, with a chain killed by the scheduler ----
rm -f "$fake/submitted.log" "$fake"/jobs/*
snake "$tmp/profile" -n --profile "$root/workflow/profiles/slurm" --config "${settings[@]}" outdir=out \
    >"$tmp/pdry.txt" 2>&1 || fail "profile dry run: status $? $(tail -5 "$tmp/pdry.txt")"
KILL_ALWAYS='"rule": "chain"' snake "$tmp/profile" out/rounds/chain_A1.r1.done --profile "$root/workflow/profiles/slurm" --latency-wait 5 \
    --config "${settings[@]}" outdir=out >"$tmp/profile.txt" 2>&1
status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "profile run with a killed chain: status $status (124: it waited)"
grep -q "Error in rule chain" "$tmp/profile.txt" || fail "the killed chain is not reported: $(tail -5 "$tmp/profile.txt")"
grep -q "TIMEOUT" "$fake"/jobs/* || fail "no job was killed"
# The status script's answers for the states SLURM reports.
for pair in COMPLETED:success TIMEOUT:failed OUT_OF_MEMORY:failed "CANCELLED by 5:failed" NODE_FAIL:failed \
    PENDING:running RUNNING:running; do
    echo "${pair%:*}" >"$fake/jobs/77"
    got=$("$root/workflow/profiles/slurm/status.sh" "77;cluster")
    [ "$got" = "${pair##*:}" ] || fail "status of ${pair%:*}: $got"
done
rm -f "$fake/jobs/77"
[ "$("$root/workflow/profiles/slurm/status.sh" 78)" = failed ] || fail "a job SLURM does not know is not failed"

# ---- 3. A scan of 20 genes through the profile ----
rm -f "$fake/submitted.log" "$fake"/jobs/* "$fake"/job*.out
rmdir "$fake/killed-once" 2>/dev/null
. "$root/workflow/test_genes.sh"
make_genes "$build/bin" "$tmp/genes"
scan=(bin="$build/bin" template="$root/workflow/template.ini" groups=2 chains=1 round_iter=200 max_iter=200
      thinning=10 permutations=9 plot=false genes="$tmp/genes" outdir=out)
KILL_ONCE='"gd": "out/g05", "chain": "A1"' KILL_ALWAYS='"gd": "out/g07", "chain": "B1"' \
    snake "$tmp/scan" --profile "$root/workflow/profiles/slurm" --latency-wait 5 --max-status-checks-per-second 20 \
    --config "${scan[@]}" >"$tmp/scan.txt" 2>&1
status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "the scan with a failing gene: status $status (124: it waited)"
summary="$tmp/scan/out/summary.tsv"
[ "$(($(wc -l <"$summary") - 1))" -eq 20 ] || fail "the scan's summary has $(($(wc -l <"$summary") - 1)) genes"
[ "$(awk -F '\t' '$2 == "done"' "$summary" | wc -l)" -eq 18 ] || fail "not 18 genes done: $(cut -f 1-3 "$summary")"
grep -q "^g13_broken	refused	alnprep: " "$summary" || fail "the broken gene: $(grep g13 "$summary")"
grep -q "^g07	failed	rule chain failed: out/g07/rounds/chain_B1.r1.done" "$summary" ||
    fail "the gene whose chain was killed: $(grep g07 "$summary")"
grep -q "^g05	done	" "$summary" || fail "the gene whose chain was killed once did not finish: $(grep g05 "$summary")"
# Every chain job asked for its gene's estimate; the one killed once asked for twice that when run again.
python3 - "$fake/submitted.log" "$tmp/scan/out" <<'PY' || fail "chain submissions without their gene's resources"
import math, re, sys
out = sys.argv[2]
seen = {}
for line in open(sys.argv[1]):
    if "--job-name=vk-chain" not in line:
        continue
    gd = re.search(r'"gd": "([^"]+)"', line).group(1)
    chain = re.search(r'"chain": "([^"]+)"', line).group(1)
    mem, time = (int(x) for x in re.search(r"--mem=(\d+) --time=(\d+)", line).groups())
    est = {k: float(v) for k, v in (l.split() for l in open("%s/%s/estimate.txt" % (out, gd.split("/")[-1])))}
    attempt = seen.get((gd, chain), 0) + 1
    seen[(gd, chain)] = attempt
    want = (math.ceil((max(est["memory_mb"], est["peak_rss_mb"]) * 1.25 + 200) * attempt),
            math.ceil(max(10, (est["startup_seconds"] + 200 * est["seconds_per_iteration"]) * 3 / 60) * attempt))
    if (mem, time) != want:
        sys.exit("%s %s attempt %d: --mem=%d --time=%d, the estimate gives %s" % (gd, chain, attempt, mem, time, want))
if seen.get(("out/g05", "A1")) != 2:
    sys.exit("the chain killed once was submitted %s times" % seen.get(("out/g05", "A1")))
if len({gd for gd, _ in seen}) != 19:
    sys.exit("chains of %d genes submitted" % len({gd for gd, _ in seen}))
PY
grep -q '^workflow: scan of 20 genes: .*1 failed' "$tmp/scan.txt" || fail "the scan does not end with its count: $(tail -n 3 "$tmp/scan.txt")"

# ---- 4. The gene test through the profile: the replicates' chains are submitted like the gene's ----
rm -f "$fake/submitted.log" "$fake"/jobs/* "$fake"/job*.out
snake "$tmp/genetest" --profile "$root/workflow/profiles/slurm" --latency-wait 5 --max-status-checks-per-second 20 \
    --config "${settings[@]}" outdir=out gene_test=2 gene_test_iter=100 >"$tmp/genetest.txt" 2>&1 ||
    fail "the gene test through the profile: status $? $(grep -A5 'Error in rule' "$tmp/genetest.txt" | head -10)"
[ -s "$tmp/genetest/out/gene_test.txt" ] || fail "the gene test through the profile wrote no gene_test.txt"
python3 - "$fake/submitted.log" "$tmp/genetest/out" <<'PY' || fail "replicate chains without their own resources"
import math, re, sys
out = sys.argv[2]
seen = set()
for line in open(sys.argv[1]):
    if "--job-name=vk-chain" not in line:
        continue
    gd = re.search(r'"gd": "([^"]+)"', line).group(1)
    mem, time = (int(x) for x in re.search(r"--mem=(\d+) --time=(\d+)", line).groups())
    iters = 100 if "/gene_test/" in gd else 300
    est = {k: float(v) for k, v in (l.split() for l in open(out + gd[len("out"):] + "/estimate.txt"))}
    want = (math.ceil(max(est["memory_mb"], est["peak_rss_mb"]) * 1.25 + 200),
            math.ceil(max(10, (est["startup_seconds"] + iters * est["seconds_per_iteration"]) * 3 / 60)))
    if (mem, time) != want:
        sys.exit("%s: --mem=%d --time=%d, its estimate gives %s" % (gd, mem, time, want))
    seen.add(gd)
if seen != {"out", "out/gene_test/rep1", "out/gene_test/rep2"}:
    sys.exit("chains submitted for %s" % sorted(seen))
PY

finish "cluster commands"
