#!/usr/bin/env bash
# A scan of many genes with the workflow (`--config genes=...`), locally:
#   1. 20 genes simulated by simgene, of 4 to 14 sequences and 12 to 90 codons, and one of them broken
#      (sequences of unequal length and an internal stop codon), in one folder: the scan ends with
#      status 0; summary.tsv has a line per gene (the broken one refused with alnprep's reason, the
#      others done, with their sizes, verdict, rounds, iterations, CPU time, selected sites and the
#      largest difference between the orderings), summary.html a row per gene linking its files; every
#      gene has its own folder, and its chains asked for the memory and time of its own estimate;
#   2. a partial scan (the line of one gene asked for) already writes the summary, the others pending;
#   3. a table of genes: names of its own, paths from the table's folder, a per-gene template that
#      the sampler refuses (listed with the sampler's message, the other gene runs); a list file;
#      and the mistakes in a table that stop the scan before it starts, each with its message.
# Usage: workflow/test_scan.sh <build-dir>
# Exit status: 0 pass, 1 fail, 77 skip (snakemake not installed).
set -u

build=$(cd "${1:?usage: test_scan.sh <build-dir>}" && pwd) || exit 1
command -v snakemake >/dev/null 2>&1 || { echo "SKIP: no snakemake (Debian: apt-get install snakemake)"; exit 77; }
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/support/testlib.sh"
scratch_dir "${TMPDIR:-/tmp}"
tmp=$scratch
bin="$build/bin"

# ---- The genes: sizes from small to less small, and one broken ----
. "$root/workflow/test_genes.sh"
make_genes "$bin" "$tmp/genes"
[ "$(ls "$tmp/genes" | wc -l)" -eq 20 ] || fail "$(ls "$tmp/genes" | wc -l) genes made, not 20"

settings=(bin="$bin" template="$root/workflow/template.ini" groups=2 chains=1 round_iter=200 max_iter=400
          thinning=10 permutations=9 plot=false)
snake() {
    local dir=$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && timeout 900 snakemake -s "$root/workflow/Snakefile" "$@")
}

# ---- 1. The scan of a folder ----
snake "$tmp/run" --cores 4 --config "${settings[@]}" genes="$tmp/genes" outdir=out >"$tmp/run.txt" 2>&1 ||
    fail "scan: status $? $(grep -i error "$tmp/run.txt" | head -5)"
out="$tmp/run/out"
table="$out/summary.tsv"
[ "$(head -n 1 "$table")" = "$(printf 'gene\tstatus\treason\tsequences\tcodons\tverdict\trounds\titerations\tcpu_seconds\tn_selected\tselected_sites\tselected_original_codons\tgene_answer\tmax_ordering_difference')" ] ||
    fail "summary.tsv heading: $(head -n 1 "$table")"
[ "$(($(wc -l <"$table") - 1))" -eq 20 ] || fail "summary.tsv has $(($(wc -l <"$table") - 1)) lines, not 20"
awk -F '\t' 'NF != 14 { bad++ } END { exit bad > 0 }' "$table" || fail "a line of summary.tsv has not 14 fields"
broken=$(awk -F '\t' '$1 == "g13_broken"' "$table")
[ "$(cut -f 2 <<<"$broken")" = refused ] || fail "the broken gene is not refused: $broken"
grep -q "alnprep: sequences of unequal length (1); internal stop codons (standard code) (1)" <<<"$broken" ||
    fail "the broken gene's reason: $(cut -f 3 <<<"$broken")"
[ "$(awk -F '\t' '$2 == "done"' "$table" | wc -l)" -eq 19 ] || fail "not 19 genes done: $(cut -f 1,2 "$table")"
while IFS=$'\t' read -r name status reason n L verdict rounds iterations cpu nsel sites originals answer diff; do
    [ "$status" = done ] || continue
    want_n=$(grep -c '^>' "$tmp/genes/$name.fasta")
    want_L=$(awk '/^>/ { if (seen) exit; seen = 1; next } { c += length($0) } END { print c / 3 }' "$tmp/genes/$name.fasta")
    [ "$n" = "$want_n" ] && [ "$L" = "$want_L" ] || fail "$name: $n x $L in the summary, the alignment is $want_n x $want_L"
    case "$verdict" in CONVERGED | "NOT CONVERGED") ;; *) fail "$name: verdict $verdict" ;; esac
    [ "$verdict" = CONVERGED ] || [ "$iterations" = 400 ] || fail "$name: not converged at $iterations iterations"
    [ "$rounds" = $((iterations / 200)) ] || fail "$name: $rounds rounds of 200 for $iterations iterations"
    awk -v c="$cpu" 'BEGIN { exit !(c + 0 > 0) }' || fail "$name: CPU seconds $cpu"
    awk -v d="$diff" 'BEGIN { exit !(d + 0 >= 0 && d + 0 <= 1 && d != "NA") }' || fail "$name: ordering difference $diff"
    [ "$answer" = NA ] || fail "$name: gene_answer $answer"
    # The selected sites are those of the gene's table with P(omega > 1) above 0.95.
    want=$(awk -F '\t' 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
        $col["p_omega_above_1"] > 0.95 { s = s (s ? "," : "") $col["codon"] } END { print s ? s : "none" }' \
        "$out/$name/posterior.tsv")
    [ "$sites" = "$want" ] && [ "$originals" = "$want" ] || fail "$name: selected $sites / $originals, the table says $want"
    [ "$nsel" = "$(tr ',' '\n' <<<"$sites" | grep -c '^[0-9]')" ] || fail "$name: $nsel selected for $sites"
done <"$table"
# Every chain job asked for what its own gene's estimate measured, with the margins of config.yaml:
# memory max(memory_mb, peak_rss_mb) x 1.25 + 200, time (startup + 200 iterations) x 3, at least 10
# minutes (snakemake prints each job's wildcards and resources).
python3 - "$tmp/run.txt" "$out" <<'PY' || fail "chain jobs without their gene's resources"
import math, re, sys
text, out = open(sys.argv[1]).read(), sys.argv[2]
jobs = 0
for block in text.split("\n\n"):
    if not re.search(r"^rule chain:", block, re.M):
        continue
    gd = re.search(r"wildcards: gd=([^,\n]+)", block).group(1)
    # The job's own "resources:" line: a block may begin with the scheduler's "Provided resources:".
    resources = re.search(r"^\s+resources: (.*)$", block, re.M).group(1)
    mem = int(re.search(r"\bmem_mb=(\d+)", resources).group(1))
    runtime = int(re.search(r"\bruntime=(\d+)", resources).group(1))
    est = {k: float(v) for k, v in (line.split() for line in open("%s/%s/estimate.txt" % (out, gd.split("/")[-1])))}
    want_mem = math.ceil(max(est["memory_mb"], est["peak_rss_mb"]) * 1.25 + 200)
    want_time = math.ceil(max(10, (est["startup_seconds"] + 200 * est["seconds_per_iteration"]) * 3 / 60))
    if (mem, runtime) != (want_mem, want_time):
        sys.exit("%s: mem_mb=%d runtime=%d, its estimate gives %d and %d" % (gd, mem, runtime, want_mem, want_time))
    jobs += 1
if jobs < 19 * 2:
    sys.exit("only %d chain jobs seen" % jobs)
PY
grep -q "summary.tsv" "$tmp/run.txt" && tail -n 1 "$tmp/run.txt" | grep -Eq '^workflow: scan of 20 genes: .*1 refused' ||
    fail "the last line is not the scan's count: $(tail -n 1 "$tmp/run.txt")"
# Larger genes need more memory, by their own estimates.
small=$(awk '$1 == "memory_mb" { print $2 }' "$out/g01/estimate.txt")
large=$(awk '$1 == "memory_mb" { print $2 }' "$out/g20/estimate.txt")
awk -v s="$small" -v l="$large" 'BEGIN { exit !(l > 2 * s) }' || fail "the estimates of g01 ($small MB) and g20 ($large MB)"
[ ! -e "$out/g13_broken/estimate.txt" ] || [ ! -s "$out/g13_broken/estimate.txt" ] || fail "the broken gene was estimated"
ls "$out/g13_broken/chains" >/dev/null 2>&1 && fail "chains ran for the broken gene"
# The page: a row per gene, with links to the gene's files.
page="$out/summary.html"
[ "$(grep -c '^<tr class=' "$page")" -eq 20 ] || fail "summary.html has $(grep -c '^<tr class=' "$page") gene rows"
grep -q 'href="g05/convergence.txt"' "$page" && grep -q 'href="g13_broken/alnprep.txt"' "$page" ||
    fail "summary.html does not link the genes' files"
grep -q '<tr class="refused">' "$page" || fail "the refused gene is not marked in summary.html"

# ---- 2. A partial scan already has its summary ----
snake "$tmp/part" --cores 2 out/g02/summary_row.tsv --config "${settings[@]}" genes="$tmp/genes" outdir=out \
    >"$tmp/part.txt" 2>&1 || fail "partial scan: status $? $(tail -3 "$tmp/part.txt")"
part="$tmp/part/out/summary.tsv"
[ "$(awk -F '\t' '$1 == "g02" { print $2 }' "$part")" = done ] || fail "the finished gene is not done in the partial summary"
[ "$(awk -F '\t' '$2 == "pending"' "$part" | wc -l)" -eq 19 ] || fail "the partial summary: $(cut -f 1,2 "$part" | tr '\n' ' ')"

# ---- 3. A table of genes, and a list file ----
mkdir -p "$tmp/tab/genes"
cp "$tmp/genes/g01.fasta" "$tmp/genes/g02.fasta" "$tmp/tab/genes/"
sed 's/^omegaPrior.*/omegaPrior = sometimes/' "$root/workflow/template.ini" >"$tmp/tab/genes/bad.ini"
printf 'gene\talignment\ttemplate\ngeneA\tgenes/g01.fasta\t\ngeneB\tgenes/g02.fasta\tgenes/bad.ini\n' >"$tmp/tab/genes.tsv"
snake "$tmp/tab" --cores 2 --config "${settings[@]}" max_iter=200 genes=genes.tsv outdir=out >"$tmp/tab.txt" 2>&1 ||
    fail "table scan: status $? $(grep -i error "$tmp/tab.txt" | head -3)"
[ "$(awk -F '\t' '$1 == "geneA" { print $2 }' "$tmp/tab/out/summary.tsv")" = done ] || fail "geneA of the table is not done"
grep -q "^geneB	refused	vellaKor: vellaKor::initialize(): sometimes unrecognised prior distribution" "$tmp/tab/out/summary.tsv" ||
    fail "geneB's refusal: $(grep geneB "$tmp/tab/out/summary.tsv")"
printf '# one alignment a line\n%s\n\n%s\n' "$tmp/genes/g03.fasta" "$tmp/genes/g13_broken.fasta" >"$tmp/list.txt"
snake "$tmp/list" -n --cores 1 --config "${settings[@]}" genes="$tmp/list.txt" outdir=out >"$tmp/list.out" 2>&1 ||
    fail "list dry run: $(tail -3 "$tmp/list.out")"
grep -Eq '^alnprep +2\b' "$tmp/list.out" || fail "the list's two genes are not checked: $(grep -E '^[a-z]+ +[0-9]+' "$tmp/list.out")"

# Mistakes of a table: the scan does not start, and says what is wrong where.
while IFS='|' read -r content message; do
    printf "$content" >"$tmp/tab/wrong.tsv"
    snake "$tmp/tab" -n --cores 1 --config "${settings[@]}" genes=wrong.tsv outdir=out2 >"$tmp/wrong.txt" 2>&1 &&
        fail "a wrong table was taken: $content"
    grep -qF "$message" "$tmp/wrong.txt" || fail "no message \"$message\": $(grep -i error -A3 "$tmp/wrong.txt" | head -5)"
done <<'EOF'
gene\talignment\nx\tgenes/g01.fasta\nx\tgenes/g02.fasta\n|config: genes: wrong.tsv line 3: the gene x is named twice (also config: genes: wrong.tsv line 2)
gene\talignment\tcolour\nx\tgenes/g01.fasta\tred\n|the table wrong.tsv has a column colour
gene\tfile\nx\tgenes/g01.fasta\n|the table wrong.tsv has no column alignment
gene\talignment\nx\tgenes/none.fasta\n|config: genes: wrong.tsv line 2: no alignment genes/none.fasta
gene\talignment\na/b\tgenes/g01.fasta\n|'a/b' cannot be a gene's name
gene\talignment\tgenetic_code\nx\tgenes/g01.fasta\tvertebrate\n|genetic_code must be an NCBI table number, not vertebrate
EOF
snake "$tmp/tab" -n --cores 1 --config "${settings[@]}" genes=genes.tsv alignment="$tmp/genes/g01.fasta" \
    outdir=out2 >"$tmp/wrong.txt" 2>&1 && fail "alignment and genes were both taken"
grep -q "config: give alignment (one gene) or genes (many), not both" "$tmp/wrong.txt" || fail "no message for alignment and genes"

finish "scan of 20 genes ($(awk -F '\t' '$6 == "CONVERGED"' "$table" | wc -l) converged), a partial scan, a table and a list"
