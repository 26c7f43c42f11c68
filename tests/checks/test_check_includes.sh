#!/usr/bin/env bash
# The include check passes on the tree as it is, and fails, naming the file and the direction, on
# copies of the sampler with one include against each rule.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
check="$src/tools/checks/check_includes.sh"
bash "$check" "$src"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# file to break | include added | expected line
cases=(
  "engine/eigen.cpp|sampler/moves/shiftBoundary.h|engine/ must not include from moves/"
  "engine/likelihood.cpp|sampler/output/records.h|engine/ must not include from output/"
  "state/partitions.cpp|sampler/engine/siteProbabilities.h|state/ must not include from engine/"
  "state/blocks.h|sampler/setup/anything.h|state/ must not include from setup/"
  "output/textOutput.cpp|sampler/moves/shiftBoundary.h|output/ must not include from moves/"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file header expected <<<"$c"
  rm -rf "$tmp/tree" && mkdir -p "$tmp/tree" && cp -r "$src/sampler" "$tmp/tree/"
  printf '#include "%s"\n' "$header" >>"$tmp/tree/sampler/$file"
  if out="$(bash "$check" "$tmp/tree")"; then
    echo "FAIL: the include of $header in $file was not caught"; exit 1
  fi
  grep -qF "sampler/$file: includes $header ($expected)" <<<"$out" ||
    { echo "FAIL: unexpected report for $file: $out"; exit 1; }
done
# The allowed exceptions stay allowed.
rm -rf "$tmp/tree" && mkdir -p "$tmp/tree" && cp -r "$src/sampler" "$tmp/tree/"
printf '#include "sampler/output/records.h"\n#include "sampler/vellaKor.h"\n' >>"$tmp/tree/sampler/state/blocks.h"
bash "$check" "$tmp/tree"
echo "include directions: all cases pass"
