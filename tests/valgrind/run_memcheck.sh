#!/usr/bin/env bash
# Short end-to-end runs of every program under valgrind's memcheck: any invalid access, use of an
# uninitialised value or leaked block (definite, indirect or possible) fails the script. Runs on the
# programs of an existing build (a plain Release build; not a sanitizer build).
#
#   bash tests/valgrind/run_memcheck.sh <build-dir>
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)/bin
for p in vellaKor hpdsummary ldpermtest makeorders chaindiag simgene alnprep; do
  [ -x "$bin/$p" ] || { echo "missing $bin/$p" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > seqs.fasta <<'FASTA'
>s1
ATGAAACCCGGGTTT
>s2
ATG---CCCGGATTC
>s3
ATGAAACCTGGGTTT
>s4
ATAAAACCCGGGTTC
FASTA
for chain in 1 2; do
  cat > run$chain.ini <<EOF2
FASTA = seqs.fasta
outfile = out$chain.txt
datafile = dump$chain.txt
thinning = 5
niter = 300
norders = 2
seed = -$chain
OMEGA_MODEL = variable
oblock = 2
RHO_MODEL = variable
rblock = 2
muPrior = exponential
muParam = 1
kappaPrior = exponential
kappaParam = 1
omegaPrior = exponential
omegaParam = 1
rhoPrior = exponential
rhoParam = 1
indelPrior = exponential
indelParam = 1
CHANGE_ORDER = 0.05
coutput = true
overwrite = true
EOF2
done

failures=0
# memcheck <expected status> <program> <args...>
memcheck() {
  local expected=$1
  shift
  local name
  name=$(basename "$1")
  local log="$work/vg-$name-$RANDOM.log"
  set +e
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=definite,indirect,possible \
    --track-origins=yes --log-file="$log" "$@" > "$work/stdout.txt" 2>&1
  local status=$?
  set -e
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $* (status $status, expected $expected)"
    sed -n '1,60p' "$log"
    failures=$((failures + 1))
  else
    echo "ok:   $name ${*:2} ($(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log"))"
  fi
}

memcheck 0 "$bin/vellaKor" run1.ini
memcheck 0 "$bin/vellaKor" run2.ini -efficient false
# A fatal stop after start-up has allocated unwinds without leaks (its own output files, so that the
# chains above stay intact).
memcheck 13 "$bin/vellaKor" run1.ini -outfile stop.txt -datafile stop.dump -niter -1
# A run with checkpoints, its extension from its checkpoint, and a refused checkpoint.
memcheck 0 "$bin/vellaKor" run1.ini -outfile ck.txt -datafile ck.dump -niter 150 -checkpoint run.ckpt -checkpointEvery 40
memcheck 0 "$bin/vellaKor" -resume run.ckpt -niter 300
head -c 200 run.ckpt > cut.ckpt
memcheck 13 "$bin/vellaKor" -resume cut.ckpt
memcheck 0 "$bin/vellaKor" run1.ini -outfile tr.txt -tracefile tr.trace
memcheck 0 "$bin/hpdsummary" 10 out1.txt out2.txt
memcheck 0 "$bin/hpdsummary" --tidy --params params.tsv 10 out1.txt out2.txt
memcheck 0 "$bin/vellaKor" --help
memcheck 13 "$bin/hpdsummary" 10 out1.txt missing.txt
memcheck 0 "$bin/ldpermtest" seqs.fasta 99
memcheck 0 "$bin/makeorders" 4 3
memcheck 0 "$bin/chaindiag" out1.txt out2.txt
memcheck 0 "$bin/chaindiag" --group A out1.txt --group B out2.txt --tsv diag.tsv
cat > raw.nex <<'NEXUS'
#NEXUS
BEGIN DATA;
  DIMENSIONS NTAX=3 NCHAR=12;
  FORMAT DATATYPE=DNA MISSING=? GAP=- MATCHCHAR=. INTERLEAVE;
MATRIX
  s1 ATGAAA
  s2 ...R..
  s3 ..A-.G

  s1 CCCTAA
  s2 ...TAG
  s3 ..TTGA
;
END;
NEXUS
memcheck 0 "$bin/alnprep" raw.nex --out clean.fasta --tsv findings.tsv
memcheck 13 "$bin/alnprep" raw.nex
memcheck 0 "$bin/simgene" -n 5 -L 20 --theta 0.3 --omega 0.2,5-9:4 --rho 0.2 --indel-freq 0.1 --indel-rate 1 \
  --reps 2 --trees -o sim
memcheck 13 "$bin/simgene" -n 5 -L 20 --theta 0.3 --omega 0-3:1 -o simfail

if [ "$failures" -ne 0 ]; then
  echo "$failures memcheck run(s) failed"
  exit 1
fi
echo "memcheck: no errors, no leaks"
