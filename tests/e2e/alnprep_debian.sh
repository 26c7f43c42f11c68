#!/usr/bin/env bash
# alnprep on the alignments that Debian's paml, hyphy-common and phipack packages ship: every codon
# alignment is read and cleaned, and the cleaned copy runs through ldpermtest and a short chain of
# the sampler without a warning about its codons; the files that are not codon alignments (a
# non-coding stretch, proteins, codon positions split into three data sets) are refused with the
# reason. Skipped (exit 77) when none of the packages is installed.
#
#   bash tests/e2e/alnprep_debian.sh <build-dir>
set -uo pipefail
bin=$(cd "$1" && pwd)/bin
paml=/usr/lib/paml/data
ex=/usr/share/doc/hyphy-common/examples
hy=/usr/share/hyphy
phipack=/usr/share/doc/phipack/examples

# file | alnprep's exit status with --out | a text its report must hold
table="
$paml/abglobin.nuc|0|Format: PHYLIP (interleaved)
$paml/lysozymeSmall.nuc|0|7 sequences, 390 nucleotides = 130 codons
$paml/mtprim9.nuc|0|internal stop codons (standard code) (97)
$paml/brown.nuc|13|895 nucleotides = 298 codons and 1 base over
$paml/mtCDNApri123.txt|13|3331 nucleotides = 1110 codons and 1 base over
$paml/stewart.aa|13|is this a protein alignment?
$ex/Categories/data/aspectrin.nuc|0|drop 3 codon columns with nothing but gaps: sites 30, 78, 79
$ex/ConstraintDefinition/data/hiv.seq|0|13 sequences, 273 nucleotides = 91 codons
$ex/DataFilters/data/actin2.flt|0|13 sequences, 1020 nucleotides = 340 codons
$ex/MoreComplexModels/data/3.seq|0|drop 1 codon column with a terminal stop codon: site 122
$ex/MoreComplexModels/data/stewart.aa|13|cannot clean safely
$ex/MoreComplexModels/data/ubiq.flt|0|drop 1 codon column with a terminal stop codon: site 155
$ex/SimpleAnalyses/data/hiv.nuc|0|Format: FASTA with '#' names (HyPhy)
$ex/SimpleConstraints/data/3.seq|0|drop 1 codon column with a terminal stop codon: site 124
$ex/SimpleConstraints/data/aspectrin1.nuc|0|Format: NEXUS
$ex/SimpleConstraints/data/aspectrin2.nuc|0|Format: NEXUS (interleaved)
$ex/SimpleConstraints/data/molclock.seq|0|9 sequences, 2433 nucleotides = 811 codons
$ex/Simulation/data/3.seq|0|Format: PHYLIP (sequential)
$ex/Simulation/data/hiv.nuc|0|13 sequences, 273 nucleotides = 91 codons
$hy/TemplateBatchFiles/Miscellaneous/phylohandbook/datasets/Drosophilia_adh.nex|0|6 sequences, 762 nucleotides = 254 codons
$hy/TemplateBatchFiles/Miscellaneous/phylohandbook/datasets/H5N1_HA_5.nex|0|5 sequences, 1698 nucleotides = 566 codons
$hy/data/brown.nuc|13|895 nucleotides = 298 codons and 1 base over
$hy/data/integrase_BDA.nex|0|drop 3 codon columns with an ambiguity code or '?': sites 94, 220, 269
$hy/data/p51.aa|13|DATATYPE is PROTEIN
$hy/data/p51.nex|0|8 sequences, 1320 nucleotides = 440 codons
$phipack/h_pylori.fasta|13|0 if the frame started at nucleotide 2, 484 if the frame started at nucleotide 3; --frame 2 reads from nucleotide 2
$phipack/noro.fasta|0|drop 1 codon column with an internal stop codon: site 315
$phipack/rana.fasta|0|TGA = W): is this a mitochondrial gene? --code N reads it under code N
"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ran=0
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
while IFS='|' read -r file status text; do
  [ -n "$file" ] || continue
  [ -e "$file" ] || continue
  ran=$((ran + 1))
  rm -f clean.fasta clean.map.tsv out.txt
  "$bin/alnprep" "$file" --out clean.fasta > report.txt
  got=$?
  [ "$got" = "$status" ] || { fail "$file: alnprep exit status $got, not $status"; cat report.txt; continue; }
  grep -qF "$text" report.txt || { fail "$file: the report lacks \"$text\""; cat report.txt; continue; }
  [ "$status" = 0 ] || { echo "ok:   $file refused"; continue; }
  "$bin/alnprep" clean.fasta > again.txt || fail "$file: the cleaned copy is not ready: $(tail -1 again.txt)"
  "$bin/ldpermtest" clean.fasta 9 > ld.txt || fail "$file: ldpermtest: $(tail -1 ld.txt)"
  cat > run.ini <<INI
FASTA = clean.fasta
outfile = out.txt
OMEGA_MODEL = variable
RHO_MODEL = variable
oblock = 10
rblock = 10
muPrior = inverse
muParam = 0.001, 10
kappaPrior = inverse
kappaParam = 0.1, 100
omegaPrior = inverse
omegaParam = 0.01, 100
rhoPrior = inverse
rhoParam = 0.001, 10
indelPrior = inverse
indelParam = 0.001, 10
norders = 1
niter = 20
thinning = 5
seed = -7
coutput = false
INI
  "$bin/vellaKor" run.ini > chain.txt || fail "$file: vellaKor: $(grep ERROR chain.txt)"
  grep -q "dnaToCodons" chain.txt && fail "$file: the sampler warns about codons"
  [ "$(wc -l < out.txt)" = 6 ] || fail "$file: the chain wrote $(wc -l < out.txt) lines, not 6 (the heading and 5 rows)"
  echo "ok:   $file: $(head -1 ld.txt)"
done <<< "$table"

[ "$ran" -gt 0 ] || { echo "none of paml, hyphy-common and phipack is installed"; exit 77; }
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "$ran shipped alignments checked"
