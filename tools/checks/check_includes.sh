#!/usr/bin/env bash
# Keeps the directions of the includes between the sampler's folders. Every folder has a rule: the
# headers of sampler/ it may include (a path ending in / stands for the folder):
#   engine/  the engine's own headers and the block records it reads (state/blocks.h): the engine is
#            a library of its own, which its CMake target enforces at link time as well;
#   model/   its own and the engine's (the priors read the site parameters of the state's prior);
#   state/   its own, the faces of the engine and the model (engine/engine.h, model/model.h) and
#            the records it keeps (output/records.h);
#   moves/   its own, state/, model/, engine/, the records, and the class (vellaKor.h), whose members
#            they are;
#   output/  its own, state/, model/, engine/ and the class;
#   setup/   its own, state/, model/, engine/, output/, the class and the coupled chains' checks;
# the top folder (the class, the run loop, the coupled chains, the program) may include anything.
# sampler/vellaKor.h is therefore open to moves/, output/, setup/ and the top only.
# Usage: check_includes.sh [source-root]   (default: the tree this script lives in)
# Prints one line per include against these rules, and one per folder of sampler/ without a rule,
# and exits 1 when there is any.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

declare -A allowed=(
  [engine]="sampler/engine/ sampler/state/blocks.h"
  [model]="sampler/model/ sampler/engine/"
  [state]="sampler/state/ sampler/engine/engine.h sampler/model/model.h sampler/output/records.h"
  [moves]="sampler/moves/ sampler/state/ sampler/model/ sampler/engine/ sampler/output/records.h sampler/vellaKor.h"
  [output]="sampler/output/ sampler/state/ sampler/model/ sampler/engine/ sampler/vellaKor.h"
  [setup]="sampler/setup/ sampler/state/ sampler/model/ sampler/engine/ sampler/output/ sampler/vellaKor.h sampler/heatedChains.h"
)

bad=0
for dir in sampler/*/; do
  folder="$(basename "$dir")"
  if [ -z "${allowed[$folder]:-}" ]; then
    echo "sampler/$folder/: a folder without an include rule (add one to $(basename "$0"))"
    bad=1
  fi
done
for folder in "${!allowed[@]}"; do
  [ -d "sampler/$folder" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    header="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${line#*:}")"
    [[ "$header" == sampler/* ]] || continue
    ok=0
    for a in ${allowed[$folder]}; do
      case "$a" in
        */) [[ "$header" == "$a"* ]] && ok=1 ;;
        *) [[ "$header" == "$a" ]] && ok=1 ;;
      esac
    done
    if [ $ok = 0 ]; then
      echo "$file: includes $header ($folder/ may include only: ${allowed[$folder]})"
      bad=1
    fi
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "sampler/$folder" || true)
done
exit $bad
