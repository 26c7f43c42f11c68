#!/usr/bin/env bash
# Nightly long runs under AddressSanitizer and UndefinedBehaviorSanitizer (not part of `make test`):
#   1. 10^6 iterations of the sampler on a small alignment with variable omega and rho, thinned;
#   2. 10^5 iterations on an alignment with gaps (indel state), every move type including orderings,
#      with the full dump;
#   3. the tools on their output.
# Any sanitizer report, a non-zero status or a short output file fails the script.
#
#   LONG_BUILD   build folder (default build-long)
#   LONG_NITER   iterations of the first run (default 1000000)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${LONG_BUILD:-$root/build-long}
niter=${LONG_NITER:-1000000}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DBUILD_TESTING=OFF \
  -DBUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target vellaKor hpdsummary chaindiag ldpermtest >/dev/null
bin="$build/bin"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > small.fasta <<'FASTA'
>s1
ATGAAACCCGGGTTTACA
>s2
ATGAAGCCCGGATTCACA
>s3
ATGAAACCTGGGTTTACG
>s4
ATAAAACCCGGGTTCACA
FASTA
cat > gaps.fasta <<'FASTA'
>s1
ATGAAACCCGGGTTTACA
>s2
ATG---CCCGGATTCACA
>s3
ATGAAACCTGGG---ACG
>s4
ATAAAACCCGGGTTCACA
FASTA

common="thinning = 1000
norders = 2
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
coutput = false
overwrite = true"

printf 'FASTA = small.fasta\noutfile = long.txt\nniter = %s\nseed = -101\n%s\n' "$niter" "$common" > long.ini
printf 'FASTA = gaps.fasta\noutfile = gaps.txt\ndatafile = gaps.dump\nniter = 100000\nseed = -202\nCHANGE_ORDER = 0.05\nindelPrior = exponential\nindelParam = 1\n%s\n' \
  "$common" > gaps.ini

check_rows() {  # file, expected number of data rows (row 0 included)
  local got
  got=$(($(wc -l < "$1") - 1))
  if [ "$got" -ne "$2" ]; then
    echo "FAIL: $1 has $got rows, expected $2"
    exit 1
  fi
}

echo "== vellaKor, $niter iterations"
start=$(date +%s)
"$bin/vellaKor" long.ini > long.log
echo "   $(tail -n 1 long.log) ($(($(date +%s) - start)) s wall)"
check_rows long.txt $((niter / 1000 + 1))

echo "== vellaKor with gaps, every move type, dump of 100000 records"
"$bin/vellaKor" gaps.ini > gaps.log
echo "   $(tail -n 1 gaps.log)"
check_rows gaps.txt 101
[ -s gaps.dump ] || { echo "FAIL: empty dump"; exit 1; }

echo "== hpdsummary, chaindiag, ldpermtest"
"$bin/hpdsummary" 100 long.txt > hpd.txt
"$bin/chaindiag" --burnin 100 long.txt long.txt > diag.txt
"$bin/ldpermtest" small.fasta 999 > ld.txt
echo "long runs passed"
