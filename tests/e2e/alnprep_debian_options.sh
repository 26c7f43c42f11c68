#!/usr/bin/env bash
# alnprep's reading frame, genetic code and sequence drops on the alignments Debian's phipack and
# hyphy-common ship: the whole report, the exit status and the SHA-256 of every file written must
# match tests/e2e/alnprep_debian/<case>.txt, and each cleaned copy is ready when read again under the
# same code. Cases whose package is not installed are skipped; the whole test exits 77 when none ran.
#
#   bash tests/e2e/alnprep_debian_options.sh <build-dir>
#   ALNPREP_DEBIAN_WRITE=1 bash tests/e2e/alnprep_debian_options.sh <build-dir>   (writes the
#   expected files anew, to be read through before committing)
set -uo pipefail
bin=$(cd "$1" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/alnprep_debian
phipack=/usr/share/doc/phipack/examples
hy=/usr/share/hyphy/data

# case | file | alnprep's arguments after the file (the copy is always written to clean.fasta)
table="
h_pylori-frame2|$phipack/h_pylori.fasta|--frame 2
rana-code2|$phipack/rana.fasta|--code 2
rana-code1-drop-with-stops|$phipack/rana.fasta|--drop-sequences-with-stops
noro-drop-with-stops|$phipack/noro.fasta|--drop-sequences-with-stops
noro-drop-sequence|$phipack/noro.fasta|--drop-sequence gi|47230980|gb|AY532126.1|_Norovirus_Bochum272/1998/GE_nonfunctional_capsid_protein,_partial_sequence
integrase-drop-sequence|$hy/integrase_BDA.nex|--drop-sequence D_UG_99_99UGA07412
"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
ran=0
failures=0
while IFS='|' read -r name file args; do
  [ -n "$name" ] || continue
  [ -e "$file" ] || continue
  ran=$((ran + 1))
  rm -rf run && mkdir run && cp "$file" run/ && cd run || exit 1
  # The name after --drop-sequence may hold '|' and ','; it is one argument.
  read -r option value <<<"$args"
  extra=("$option")
  [ -z "${value:-}" ] || extra+=("$value")
  "$bin/alnprep" "$(basename "$file")" "${extra[@]}" --out clean.fasta > report.txt
  status=$?
  {
    cat report.txt
    echo "exit status $status"
    for f in clean.fasta clean.map.tsv; do [ -e "$f" ] && sha256sum "$f"; done
  } > "../$name.txt"
  code=1
  [ "$option" = --code ] && code=$value
  if [ "$status" = 0 ] && ! "$bin/alnprep" clean.fasta --code "$code" > again.txt; then
    echo "FAIL: $name: the cleaned copy is not ready: $(tail -n 1 again.txt)"
    failures=$((failures + 1))
  fi
  cd ..
  if [ -n "${ALNPREP_DEBIAN_WRITE:-}" ]; then
    cp "$name.txt" "$expected/$name.txt"
    echo "wrote $expected/$name.txt"
  elif diff -u "$expected/$name.txt" "$name.txt" > diff.txt; then
    echo "ok:   $name"
  else
    echo "FAIL: $name: the output differs from $expected/$name.txt"
    cat diff.txt
    failures=$((failures + 1))
  fi
done <<< "$table"

[ "$ran" -gt 0 ] || { echo "neither phipack nor hyphy-common is installed"; exit 77; }
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "$ran cases on shipped alignments"
