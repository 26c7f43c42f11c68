#!/usr/bin/env bash
# Builds the sampler twice, as usual and with -DNATIVE=ON (-march=native), runs the same seeded chains
# with both and compares the output files byte for byte (the dump without its two processor-time
# lines). Usage: bench/check_native.sh [build-folder-prefix]   (default: build-native-check)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$here/build-native-check}
jobs=$(nproc 2>/dev/null || echo 2)
for variant in plain native; do
  flag=OFF
  [ "$variant" = native ] && flag=ON
  cmake -S "$here" -B "$prefix-$variant" -DCMAKE_BUILD_TYPE=Release -DNATIVE=$flag -DBUILD_TESTING=OFF \
    -DBUILD_BENCH=OFF >/dev/null
  cmake --build "$prefix-$variant" -j "$jobs" --target vellaKor >/dev/null
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
golden="$here/tests/sampler/chain_golden"
status=0
for variant in plain native; do
  mkdir -p "$work/$variant"
  cp "$golden"/speed_chain.fasta "$golden"/chain.ini "$golden"/chain2.ini "$work/$variant/"
  # A larger chain as well: 20 sequences, 120 codons, every move, on 2 threads.
  (cd "$work/$variant" && sed -e 's/speed_chain.fasta/big.fasta/' -e 's/chain.txt/big.txt/' \
     -e 's/chain.dump/big.dump/' -e 's/niter = 600/niter = 300/' chain.ini > big.ini)
  awk 'BEGIN { srand(5); split("T C A G", b, " ");
         for (l = 0; l < 120; l++) { do { c = b[int(rand()*4)+1] b[int(rand()*4)+1] b[int(rand()*4)+1] }
                                      while (c == "TAA" || c == "TAG" || c == "TGA"); anc[l] = c }
         for (s = 0; s < 20; s++) { printf(">s%d\n", s);
           for (l = 0; l < 120; l++) { c = anc[l]; if (rand() < 0.1) c = "GGT"; if (s % 6 == 0 && l == 3*s) c = "---";
                                        printf("%s", c) } printf("\n") } }' > "$work/$variant/big.fasta"
  for run in chain chain2 big; do
    args=()
    [ "$run" = big ] && args=(-threads 2)
    (cd "$work/$variant" && "$prefix-$variant/bin/vellaKor" "$run.ini" "${args[@]}" >/dev/null)
  done
done
for f in chain.txt chain2.txt big.txt; do
  if cmp -s "$work/plain/$f" "$work/native/$f"; then echo "same: $f"; else echo "DIFFERENT: $f"; status=1; fi
done
for f in chain.dump chain2.dump big.dump; do
  if cmp -s <(grep -v 'Time = ' "$work/plain/$f") <(grep -v 'Time = ' "$work/native/$f"); then
    echo "same: $f"
  else
    echo "DIFFERENT: $f"
    status=1
  fi
done
[ $status = 0 ] && echo "check_native: -march=native gives byte-identical output" || echo "check_native: outputs differ"
exit $status
