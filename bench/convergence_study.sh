#!/usr/bin/env bash
# Wall time to MCMC convergence within groups of a control-file template, as the workflow's rounds
# would find it: G groups of K chains (the chains of a group share their orderings) run once to
# max_iter; then, for r = 1, 2, ..., chaindiag judges the first r x round_iter iterations of every
# chain with the workflow's burn-in (a fifth), exactly the rows a round-r run would have. The first
# round whose verdict is "MCMC converged within every group" gives the iterations to convergence;
# the time is that share of the slowest chain's processor time as the sampler reports it
# ("Completed ... in X minutes"): the wall time on one free core per chain (the chains run side by
# side) of a run that continues each chain from one round to the next, as the workflow does.
#
# Usage: bench/convergence_study.sh <build-dir> <template> <alignment> <out-dir> <round_iter> <max_iter> [thinning]
# ORDERS=<file> takes the orderings from a file of G lines (as the workflow's orders.txt); G=2 K=2
# by default; the chains run with seeds -(1000 + g K + k) as in the workflow. JUDGE_ONLY=1 runs no
# chain and judges the rounds that the chain files in <out-dir> already hold in full (of a study
# still running, for instance), timing them in wall-clock time from the start of the run to the
# files' last change.
set -eu

if [ $# -lt 6 ]; then
    echo "usage: $0 <build-dir> <template> <alignment> <out-dir> <round_iter> <max_iter> [thinning]"
    exit 1
fi
bin=$(cd "$1" && pwd)/bin
template=$2
fasta=$3
out=$4
round=$5
max=$6
thinning=${7:-200}
G=${G:-2}
K=${K:-2}
norders=${NORDERS:-2}
mkdir -p "$out"
n=$(grep -c '^>' "$fasta")
if [ -n "${ORDERS:-}" ]; then
    cp "$ORDERS" "$out/orders.txt"
elif [ ! -s "$out/orders.txt" ]; then
    "$bin/makeorders" "$n" $((norders * G)) | tr -d ',\b' |
        awk -v per=$((n * norders)) '{ for (i = 1; i <= NF; i++) { c++; printf "%s%s", $i, (c % per == 0 ? "\n" : " ") } }' \
            > "$out/orders.txt"
fi

groups=(A B C D E F G H)
if [ -z "${JUDGE_ONLY:-}" ]; then
pids=()
for g in $(seq 0 $((G - 1))); do
    for k in $(seq 1 "$K"); do
        name=${groups[$g]}$k
        "$bin/vellaKor" "$template" -FASTA "$fasta" -outfile "$out/chain_$name.txt" -seed -$((1000 + g * K + k)) \
            -norders "$norders" -orders $(sed -n "$((g + 1))p" "$out/orders.txt") -niter "$max" \
            -thinning "$thinning" -coutput false -overwrite true > "$out/chain_$name.log" 2>&1 &
        pids+=($!)
    done
done
for p in "${pids[@]}"; do wait "$p"; done
# The slowest chain's minutes for max_iter iterations.
minutes=$(tr '\r' '\n' < <(cat "$out"/chain_*.log) | grep '^Completed' | awk '{ if ($6 > m) m = $6 } END { print m }')
else
    # The iterations every chain has written, and the minutes from the start to the slowest file's
    # last change, scaled to max_iter.
    done_iter=$(for f in "$out"/chain_*.txt; do tail -n 1 "$f" | cut -f 1; done | sort -n | head -n 1)
    start=$(stat -c %Y "$out/orders.txt")
    last=$(for f in "$out"/chain_*.txt; do stat -c %Y "$f"; done | sort -n | tail -n 1)
    max=$(( done_iter / round * round ))
    minutes=$(awk -v s="$start" -v l="$last" -v d="$done_iter" -v M="$max" 'BEGIN { printf "%.2f", (l - s) / 60 * M / d }')
fi
r=0
verdict="not converged by max_iter"
while [ $((r * round)) -lt "$max" ]; do
    r=$((r + 1))
    total=$((r * round))
    [ "$total" -gt "$max" ] && total=$max
    args=()
    for g in $(seq 0 $((G - 1))); do
        args+=(--group "${groups[$g]}")
        for k in $(seq 1 "$K"); do
            name=${groups[$g]}$k
            awk -F'\t' -v last="$total" 'NR == 1 || $1 <= last' "$out/chain_$name.txt" > "$out/cut_$name.txt"
            args+=("$out/cut_$name.txt")
        done
    done
    "$bin/chaindiag" --burnin $((total / 5)) "${args[@]}" > "$out/diagnostics.r$r.txt"
    if grep -qx 'MCMC converged within every group' "$out/diagnostics.r$r.txt"; then
        verdict="converged"
        break
    fi
done
rm -f "$out"/cut_*.txt
wall=$(awk -v m="$minutes" -v t="$total" -v M="$max" 'BEGIN { printf "%.1f", m * t / M }')
echo "$(basename "$template")	$(basename "$fasta")	$verdict	rounds $r	iterations $total	$wall min	($minutes min for $max)"
tail -n 2 "$out/diagnostics.r$r.txt"
