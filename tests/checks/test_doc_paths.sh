#!/usr/bin/env bash
# Every path that docs/architecture.md names in backticks exists in the tree (a bare folder such as
# `engine/` is one of the sampler's).
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
missing=0
while IFS= read -r path; do
  [ -e "$src/$path" ] || [ -e "$src/sampler/$path" ] || { echo "docs/architecture.md names $path, which does not exist"; missing=1; }
done < <(grep -oE '`[A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*`' "$src/docs/architecture.md" | tr -d '`' | sort -u)
exit $missing
