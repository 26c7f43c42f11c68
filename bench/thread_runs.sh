#!/usr/bin/env bash
# Whole runs of one control file on 1, 2 and 4 threads, for this build and a baseline build, in turn
# (so both see the same load of the machine), three times; prints the fastest wall time of each and the
# ratios. Usage: bench/thread_runs.sh new-bin old-bin control.ini niter [more vellaKor options...]
set -euo pipefail
new=$1 old=$2 ini=$3 niter=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A best
for rep in 1 2 3; do
  for t in 1 2 4; do
    for which in new old; do
      bin=$new; [ "$which" = old ] && bin=$old
      /usr/bin/time -o "$work/time" -f "%e" "$bin" "$ini" -niter "$niter" -threads "$t" \
        -outfile "$work/o_${which}_$t.txt" -coutput false "$@" > /dev/null 2>&1
      s=$(tail -1 "$work/time")
      k="${which}_$t"
      if [ -z "${best[$k]:-}" ] || awk -v a="$s" -v b="${best[$k]}" 'BEGIN { exit !(a < b) }'; then best[$k]=$s; fi
    done
  done
done
for t in 1 2 4; do cmp -s "$work/o_new_1.txt" "$work/o_new_$t.txt" || echo "outputs differ on $t threads"; done
printf 'threads\told s\tnew s\tnew/old speed-up\tover old 1 thread\tover new 1 thread\n'
for t in 1 2 4; do
  awk -v t="$t" -v o="${best[old_$t]}" -v n="${best[new_$t]}" -v o1="${best[old_1]}" -v n1="${best[new_1]}" \
    'BEGIN { printf "%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", t, o, n, o / n, o1 / n, n1 / n }'
done
