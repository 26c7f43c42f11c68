#!/usr/bin/env bash
# Keeps the directions of the includes between the sampler's folders:
#   engine/  includes nothing from moves/, setup/ or output/;
#   state/   includes nothing from moves/, setup/ or output/ but the records it keeps
#            (output/records.h), and from engine/ only the matrices and pass tables it owns
#            (engine/oMatrix.h, engine/passSupport.h);
#   output/  includes nothing from moves/.
# Every folder may include the class itself (sampler/vellaKor.h): the sampler is one class whose
# member functions are defined in the folder of their concern.
# Usage: check_includes.sh [source-root]   (default: the tree this script lives in)
# Prints one line per include against these directions and exits 1 when there is any.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"

# folder -> folders it must not include; exceptions are whole header paths.
declare -A forbidden=(
  [engine]="moves setup output"
  [state]="engine moves setup output"
  [output]="moves"
)
declare -A allowed=(
  [state]="sampler/output/records.h sampler/engine/oMatrix.h sampler/engine/passSupport.h"
)

bad=0
for folder in "${!forbidden[@]}"; do
  [ -d "sampler/$folder" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    header="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${line#*:}")"
    [ -n "$header" ] || continue
    case " ${allowed[$folder]:-} " in *" $header "*) continue ;; esac
    for target in ${forbidden[$folder]}; do
      if [[ "$header" == sampler/$target/* ]]; then
        echo "$file: includes $header ($folder/ must not include from $target/)"
        bad=1
      fi
    done
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "sampler/$folder" || true)
done
exit $bad
