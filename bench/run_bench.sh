#!/usr/bin/env bash
# Runs every benchmark program of the build and then times whole runs of the sampler, and prints one
# table. Usage: bench/run_bench.sh [build] [baseline-build]
#   build           the build folder to measure (default: build)
#   baseline-build  optional (or BENCH_BASELINE): a build of an earlier tree; its sampler is timed in
#                   the same run, on the same inputs, and the table shows the ratio of the two
# Environment: BENCH_QUICK=1 runs fewer iterations (a smoke test of the script); BENCH_RUNS_ONLY=1
# times the whole runs only.
set -euo pipefail
build=${1:-build}
baseline=${2:-${BENCH_BASELINE:-}}
quick=${BENCH_QUICK:-0}
runs_only=${BENCH_RUNS_ONLY:-0}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows.tsv"
: > "$rows"
row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >> "$rows"; }

# ---- Google Benchmark programs ----
shopt -s nullglob
min_time=()
[ "$quick" = 1 ] && min_time=(--benchmark_min_time=0.01)
benches=("$build"/bench/bench_*)
[ "$runs_only" = 1 ] && benches=()
for b in "${benches[@]}"; do
  name=$(basename "$b")
  if [ "$name" = bench_alloc_check ]; then
    # Not a Google Benchmark program: it counts the allocations of the iteration loop.
    "$b" 2> "$work/alloc.txt" && verdict=none || verdict=SOME
    row "check/allocations in the iteration loop" "$verdict" "$(tr '\n' ';' < "$work/alloc.txt")"
    continue
  fi
  # One family at a time: the CSV format wants the same counters in every row.
  : > "$work/$name.csv"
  for family in $("$b" --benchmark_list_tests 2>/dev/null | cut -d/ -f1 | sort -u); do
    "$b" --benchmark_format=csv --benchmark_color=false --benchmark_filter="^$family(/|\$)" "${min_time[@]}" \
      2>/dev/null >> "$work/$name.csv" || true
  done
  # name,iterations,real_time,cpu_time,time_unit,...,label,error_occurred,error_message,counters...
  if ! grep -q '^name,' "$work/$name.csv"; then
    # A program that reports in its own format: its output goes below the table as it is.
    "$b" "${min_time[@]}" > "$work/raw-$name.txt" 2>/dev/null || true
    continue
  fi
  # Only the CSV lines: the heading and the rows whose first field is a quoted benchmark name (a
  # program may print tables of its own as well).
  awk -F, -v prog="$name" '/^name,/ { gsub(/"/, ""); split("", col); for (i = 1; i <= NF; i++) col[$i] = i; header = 1; next }
    !header || !/^"/ { next } { gsub(/"/, "") }
    { extra = "";
      for (c in col) if (c !~ /^(name|iterations|real_time|cpu_time|time_unit|bytes_per_second|items_per_second|label|error_occurred|error_message)$/ && $col[c] != "")
        extra = extra c "=" (c == "cell" ? sprintf("%.3gns", $col[c] * 1e9) : sprintf("%.4g", $col[c])) " ";
      if ($col["error_occurred"] == "true") extra = extra "ERROR " $col["error_message"];
      printf "%s/%s\t%.4g %s\t%s\n", prog, $1, $col["real_time"], $col["time_unit"], extra }' \
    "$work/$name.csv" >> "$rows"
done

# ---- Whole runs of the sampler ----
# Sample-like alignments: mosaics of eight haplotypes (8% from an ancestor), a few private changes,
# a gap in every ninth sequence.
alignment() {  # n L seed
  awk -v n="$1" -v L="$2" -v seed="$3" 'BEGIN { srand(seed); split("T C A G", b, " ");
    for (l = 0; l < L; l++) anc[l] = codon();
    for (h = 0; h < 8; h++) for (l = 0; l < L; l++) hap[h, l] = rand() < 0.08 ? codon() : anc[l];
    for (s = 0; s < n; s++) { printf(">s%d\n", s); h = int(rand() * 8);
      for (l = 0; l < L; l++) { if (rand() < 0.02) h = int(rand() * 8);
        c = rand() < 0.005 ? codon() : hap[h, l]; if (s % 9 == 0 && l == (13 * s) % L) c = "---"; printf("%s", c) }
      printf("\n") } }
    function codon(   c) { do { c = b[int(rand()*4)+1] b[int(rand()*4)+1] b[int(rand()*4)+1] }
                           while (c == "TAA" || c == "TAG" || c == "TGA"); return c }'
}

# control file: fasta norders omega-model move (the one move proposed; the others get a tiny weight)
control() {
  local fasta=$1 norders=$2 omega=$3 move=$4
  cat <<INI
FASTA = $fasta
outfile = out.txt
thinning = 1
overwrite = true
seed = -7
norders = $norders
OMEGA_MODEL = $omega
RHO_MODEL = variable
rblock = 20
oblock = 50
muPrior = exponential
muParam = 1
kappaPrior = exponential
kappaParam = 1
omegaPrior = exponential
omegaParam = 1
rhoPrior = exponential
rhoParam = 0.5
indelPrior = exponential
indelParam = 1
coutput = false
INI
  for m in CHANGE_OBLOCK EXTEND_OBLOCK SPLITMERGE_OBLOCK CHANGE_MU CHANGE_KAPPA CHANGE_RBLOCK EXTEND_RBLOCK \
           SPLITMERGE_RBLOCK CHANGE_INDEL CHANGE_ORDER; do
    if [ "$m" = "$move" ]; then echo "$m = 1"; else echo "$m = 1e-12"; fi
  done
}

now() { date +%s.%N; }
# Seconds per iteration in the steady state: a run of W iterations and one of W + K, the difference
# over K, in wall-clock time and in the processor time of the iteration loop (the sampler's
# "Completed" line; the steadier figure on one thread). The first W iterations touch the spare
# matrices and caches for the first time and are left out. Prints "wall cpu peakKB".
loop_minutes() { sed -n 's/.*Completed .* in \(.*\) minutes.*/\1/p' "$1" | tail -1; }
per_move() {  # binary folder ini W K extra-args...
  local bin=$1 dir=$2 ini=$3 w=$4 k=$5
  shift 5
  local t0 t1 t2 t3 m1 m2
  t0=$(now)
  (cd "$dir" && "$bin" "$ini" -niter "$w" "$@" > log1.txt)
  t1=$(now)
  (cd "$dir" && /usr/bin/time -f '%M' -o peak.txt "$bin" "$ini" -niter $((w + k)) "$@" > log2.txt)
  t2=$(now)
  m1=$(loop_minutes "$dir/log1.txt")
  m2=$(loop_minutes "$dir/log2.txt")
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v k="$k" -v m1="$m1" -v m2="$m2" -v peak="$(cat "$dir/peak.txt")" \
    'BEGIN { printf "%.4f %.4f %d\n", ((c - b) - (b - a)) / k, (m2 - m1) * 60 / k, peak }'
}

mkdir -p "$work/big" "$work/mid"
alignment 100 500 11 > "$work/big/a.fasta"
alignment 50 300 12 > "$work/mid/a.fasta"
control a.fasta 5 independent CHANGE_MU > "$work/big/mu.ini"
control a.fasta 5 constant CHANGE_MU > "$work/mid/mu.ini"
control a.fasta 5 constant CHANGE_ORDER > "$work/mid/order.ini"
w_big=4 k_big=4 w_mid=4 k_mid=16
[ "$quick" = 1 ] && w_big=2 k_big=1 w_mid=2 k_mid=2

new_bin=$(cd "$build" && pwd)/bin/vellaKor
estimate=$(cd "$work/big" && "$new_bin" mu.ini -niter 0 | sed -n 's/^Required memory size is approximately \(.*\) Megabytes$/\1/p')
# The machine may be shared: the two builds are timed in turn, three times, and the fastest of each
# is kept.
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
new_mu="" old_mu=""
[ -n "$baseline" ] && old_bin=$(cd "$baseline" && pwd)/bin/vellaKor
for round in 1 2 3; do
  read -r wall cpu new_peak < <(per_move "$new_bin" "$work/big" mu.ini $w_big $k_big)
  new_mu=$(min "$new_mu" "$cpu")
  if [ -n "$baseline" ]; then
    read -r wall cpu old_peak < <(per_move "$old_bin" "$work/big" mu.ini $w_big $k_big)
    old_mu=$(min "$old_mu" "$cpu")
  fi
  [ "$quick" = 1 ] && break
done
row "run/mu-move (5,100,500) independent omega" "$new_mu s" \
  "peak RSS $((new_peak / 1024)) MB against the printed estimate of $estimate MB"
if [ -n "$baseline" ]; then
  row "run/mu-move (5,100,500) independent omega, baseline" "$old_mu s" "peak RSS $((old_peak / 1024)) MB"
  row "run/mu-move (5,100,500) speed-up over baseline" \
    "$(awk -v a="$old_mu" -v b="$new_mu" 'BEGIN { printf "%.2fx", a / b }')" "same run, same input, one thread"
fi
t4_wall=""
for round in 1 2 3; do
  read -r wall cpu peak < <(per_move "$new_bin" "$work/big" mu.ini $w_big $k_big -threads 4)
  t4_wall=$(min "$t4_wall" "$wall")
  [ "$quick" = 1 ] && break
done
row "run/mu-move (5,100,500) independent omega, threads=4" "$t4_wall s" \
  "wall clock; $(awk -v a="$new_mu" -v b="$t4_wall" 'BEGIN { printf "%.2fx", a / b }') one thread${old_mu:+, $(awk -v a="$old_mu" -v b="$t4_wall" 'BEGIN { printf "%.2fx", a / b }') the baseline}"
fast_mu=""
for round in 1 2 3; do
  read -r wall cpu fast_peak < <(per_move "$new_bin" "$work/big" mu.ini $w_big $k_big -fast true)
  fast_mu=$(min "$fast_mu" "$wall")  # wall clock: the printed minutes are too coarse for a fast move
  [ "$quick" = 1 ] && break
done
row "run/mu-move (5,100,500) independent omega, fast mode" "$fast_mu s" \
  "one thread, wall clock; $(awk -v a="$new_mu" -v b="$fast_mu" 'BEGIN { printf "%.1fx", a / b }') exact mode${old_mu:+, $(awk -v a="$old_mu" -v b="$fast_mu" 'BEGIN { printf "%.1fx", a / b }') the baseline}; peak RSS $((fast_peak / 1024)) MB"
fast4=""
for round in 1 2 3; do
  read -r wall cpu peak < <(per_move "$new_bin" "$work/big" mu.ini $w_big $k_big -fast true -threads 4)
  fast4=$(min "$fast4" "$wall")
  [ "$quick" = 1 ] && break
done
row "run/mu-move (5,100,500) independent omega, fast mode, threads=4" "$fast4 s" \
  "wall clock; $(awk -v a="$fast_mu" -v b="$fast4" 'BEGIN { printf "%.2fx", a / b }') fast mode on one thread"
for move in mu order; do
  base=""
  for t in 1 2 4; do
    wall=""
    for round in 1 2 3; do
      read -r w cpu peak < <(per_move "$new_bin" "$work/mid" $move.ini $w_mid $k_mid -threads $t)
      wall=$(min "$wall" "$w")
      [ "$quick" = 1 ] && break
    done
    [ -z "$base" ] && base=$wall
    row "run/$move-move (5,50,300) threads=$t" "$wall s" \
      "speed-up $(awk -v a="$base" -v b="$wall" 'BEGIN { printf "%.2f", a / b }') (wall clock; nproc $(nproc))"
  done
done

printf '%-72s %-14s %s\n' "benchmark" "time" "notes"
sort -s -t$'\t' -k1,1 "$rows" | awk -F'\t' '{ printf "%-72s %-14s %s\n", $1, $2, $3 }'
for raw in "$work"/raw-*.txt; do
  echo
  echo "== $(basename "$raw" .txt | sed 's/^raw-//') (its own report)"
  sed 's/\x1b\[[0-9;]*m//g' "$raw"
done
