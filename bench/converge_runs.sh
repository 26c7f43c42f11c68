#!/usr/bin/env bash
# Time to a converged answer: two chains of one control file (same orderings, seeds -11 and -12) run
# side by side for niter iterations; then chaindiag judges the first 10%, 20%, ... of both outputs
# (burn-in a fifth of each stretch) and the first stretch that passes (R-hat < 1.01, ESS > 400) gives
# the wall time to convergence. Also the ESS of the slowest column per wall-second of the whole run.
# Usage: bench/converge_runs.sh label vellaKor chaindiag control.ini niter [vellaKor options...]
set -euo pipefail
label=$1 bin=$2 diag=$3 ini=$4 niter=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
thin=$((niter / 4000))
start=$(date +%s.%N)
for seed in -11 -12; do
  "$bin" "$ini" -niter "$niter" -thinning "$thin" -seed "$seed" -outfile "$work/c$seed.txt" -coutput false "$@" \
    > "$work/log$seed.txt" 2>&1 &
done
wait
wall=$(echo "$(date +%s.%N) - $start" | bc)
rows=$(($(wc -l < "$work/c-11.txt") - 1))
final=$("$diag" --burnin $((niter / 5)) "$work/c-11.txt" "$work/c-12.txt" 2>&1 | tail -1)
ess=$(echo "$final" | sed -E 's/.*ESS ([0-9.]+).*/\1/')
converged=never
for tenth in 1 2 3 4 5 6 7 8 9 10; do
  keep=$((1 + rows * tenth / 10))
  for seed in -11 -12; do head -n $((keep + 1)) "$work/c$seed.txt" > "$work/p$seed.txt"; done
  verdict=$("$diag" --burnin $((niter * tenth / 50)) "$work/p-11.txt" "$work/p-12.txt" 2>&1 | tail -1)
  if ! echo "$verdict" | grep -q "not converged"; then converged=$(echo "$wall * $tenth / 10" | bc -l); break; fi
done
swaps=$(grep -h "Swap acceptance" "$work/log-11.txt" | tr '\n' ';' || true)
printf '%s\twall %.1f s\tslowest ESS %s\tESS/s %.3f\tconverged after %s s\t%s\t%s\n' "$label" "$wall" "$ess" \
  "$(echo "$ess / $wall" | bc -l)" "$converged" "$final" "$swaps"
