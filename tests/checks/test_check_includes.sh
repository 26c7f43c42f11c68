#!/usr/bin/env bash
# The include check passes on the tree as it is, and fails, naming the file and the rule, on copies of
# the sampler with one include against each rule, and on a folder that has no rule.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
check="$src/tools/checks/check_includes.sh"
bash "$check" "$src"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# file to break | include added | expected rule
cases=(
  "engine/eigen.cpp|sampler/moves/shiftBoundary.h|engine/ may include only"
  "engine/likelihood.cpp|sampler/output/records.h|engine/ may include only"
  "engine/likelihood.cpp|sampler/vellaKor.h|engine/ may include only"
  "engine/oMatrix.h|sampler/state/vellaKorBase.h|engine/ may include only"
  "state/partitions.cpp|sampler/engine/siteProbabilities.h|state/ may include only"
  "state/partitions.cpp|sampler/vellaKor.h|state/ may include only"
  "state/blocks.h|sampler/setup/anything.h|state/ may include only"
  "output/textOutput.cpp|sampler/moves/shiftBoundary.h|output/ may include only"
  "moves/rhoMoves.cpp|sampler/setup/startSupport.h|moves/ may include only"
  "moves/rhoMoves.cpp|sampler/output/checkpoint.h|moves/ may include only"
  "setup/codons.cpp|sampler/moves/shiftBoundary.h|setup/ may include only"
  "model/model.cpp|sampler/vellaKor.h|model/ may include only"
  "model/priors.cpp|sampler/output/records.h|model/ may include only"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file header expected <<<"$c"
  rm -rf "$tmp/tree" && mkdir -p "$tmp/tree" && cp -r "$src/sampler" "$tmp/tree/"
  printf '#include "%s"\n' "$header" >>"$tmp/tree/sampler/$file"
  if out="$(bash "$check" "$tmp/tree")"; then
    echo "FAIL: the include of $header in $file was not caught"; exit 1
  fi
  grep -qF "sampler/$file: includes $header ($expected" <<<"$out" ||
    { echo "FAIL: unexpected report for $file: $out"; exit 1; }
done
# A new folder needs a rule of its own.
rm -rf "$tmp/tree" && mkdir -p "$tmp/tree" && cp -r "$src/sampler" "$tmp/tree/"
mkdir -p "$tmp/tree/sampler/chains" && echo '#include "sampler/vellaKor.h"' >"$tmp/tree/sampler/chains/x.cpp"
if out="$(bash "$check" "$tmp/tree")"; then echo "FAIL: a folder without a rule passed"; exit 1; fi
grep -qF "sampler/chains/: a folder without an include rule" <<<"$out" || { echo "FAIL: $out"; exit 1; }
# The allowed exceptions stay allowed.
rm -rf "$tmp/tree" && mkdir -p "$tmp/tree" && cp -r "$src/sampler" "$tmp/tree/"
printf '#include "sampler/output/records.h"\n#include "sampler/engine/engine.h"\n' >>"$tmp/tree/sampler/state/blocks.h"
printf '#include "sampler/state/blocks.h"\n' >>"$tmp/tree/sampler/engine/eigen.cpp"
printf '#include "sampler/vellaKor.h"\n#include "sampler/output/records.h"\n' >>"$tmp/tree/sampler/moves/rhoMoves.cpp"
bash "$check" "$tmp/tree"
echo "include directions: all cases pass"
