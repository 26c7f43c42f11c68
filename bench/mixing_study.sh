#!/usr/bin/env bash
# The mixing study of docs/performance.md: ESS per CPU-second (bench/mixing.py) of the workflow's
# template under the sampler's default move weights and a few alternatives, norders 1, 3 and 6,
# exact against fast mode, and two threads, on one alignment. The base control file is the
# template without its speed and move-weight settings (<out-dir>/base.ini), so that every
# configuration starts from the sampler's defaults. Every configuration runs the same group of chains:
# the same orderings (the first n * norders indices of one makeorders draw kept in <out>/orders.txt)
# and the same seeds.
#
# Usage: bench/mixing_study.sh <build-dir> <alignment> <out-dir> [niter] [chains]
# Prints a Markdown table, one row per configuration; the chains stay under <out-dir>/<config>/.
# STUDY_SEED=S runs the chains with seeds -(S + k) (default 500), for a replicate; STUDY_ONLY=REGEX
# runs only the configurations whose name matches.
set -eu

if [ $# -lt 3 ]; then
    echo "usage: $0 <build-dir> <alignment> <out-dir> [niter] [chains]"
    exit 1
fi
bin=$(cd "$1" && pwd)/bin
fasta=$2
out=$3
niter=${4:-100000}
chains=${5:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
n=$(grep -c '^>' "$fasta")
[ -s "$out/orders.txt" ] || "$bin/makeorders" "$n" 6 | tr -d ',\b' > "$out/orders.txt"
grep -Ev '^ *(fast|threads|CHANGE_[A-Z]+|EXTEND_[A-Z]+|SPLITMERGE_[A-Z]+) *=' "$root/workflow/template.ini" > "$out/base.ini"

# name | settings (fast mode unless said otherwise; norders 2 unless said otherwise)
configs=(
    "exact (old template)|fast=false"
    "fast, default weights|"
    "fast, rho-block moves x2|CHANGE_RBLOCK=0.2 EXTEND_RBLOCK=0.2 SPLITMERGE_RBLOCK=0.4"
    "fast, extension moves x3|EXTEND_OBLOCK=0.3 EXTEND_RBLOCK=0.3"
    "fast, split/merge x2|SPLITMERGE_OBLOCK=0.4 SPLITMERGE_RBLOCK=0.4"
    "fast, mu and kappa moves /3|CHANGE_MU=0.0222 CHANGE_KAPPA=0.0222"
    "fast, norders 1|norders=1"
    "fast, norders 3|norders=3"
    "fast, norders 6|norders=6"
    "fast, 2 threads|threads=2"
    "fast, CHANGE_ORDER 0.05|CHANGE_ORDER=0.05"
    "fast, rho-block x2 and extension x3|EXTEND_OBLOCK=0.3 CHANGE_RBLOCK=0.2 EXTEND_RBLOCK=0.3 SPLITMERGE_RBLOCK=0.4"
)
seed=${STUDY_SEED:-500}
only=${STUDY_ONLY:-.}
echo "| configuration | CPU s | wall s | min ESS/CPU-s (column) | median ESS/CPU-s | min ESS/wall-s | max R-hat |"
echo "|---|---|---|---|---|---|---|"
i=0
for entry in "${configs[@]}"; do
    i=$((i + 1))
    name=${entry%%|*}
    settings=${entry#*|}
    echo "$name" | grep -Eq -- "$only" || continue
    norders=2
    sets=()
    case "$settings" in *fast=false*) ;; *) sets+=(--set fast=true) ;; esac
    for s in $settings; do
        case "$s" in
            norders=*) norders=${s#norders=} ;;
            fast=*) sets+=(--set "$s") ;;
            *) sets+=(--set "$s") ;;
        esac
    done
    line=$(python3 "$root/bench/mixing.py" --control "$out/base.ini" --fasta "$fasta" \
        --bin "$bin" --chains "$chains" --niter "$niter" --thinning 50 --norders "$norders" \
        --orders-file "$out/orders.txt" --seed "$seed" "${sets[@]}" --label "$name" --out "$out/config$i.s$seed")
    IFS=$'\t' read -r label _ _ cpu wall minc mincol medc minw rhat <<< "$line"
    echo "| $label | $cpu | $wall | $minc ($mincol) | $medc | $minw | $rhat |"
done
