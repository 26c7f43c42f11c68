#!/usr/bin/env bash
# Draws figures from small fixture tables with tools/plot/plot_posterior.py and checks them: the PNG
# and SVG files exist and are valid (PNG signature, SVG parses as XML with an <svg> root), the plot
# covers the expected number of sites and intervals (its --report lines), the coverage counts against
# a truth table are right, and a malformed table is refused.
#
# Usage: test_plot.sh <build-folder>
# Exit status: 0 pass, 1 fail, 77 skip (no Python 3 with matplotlib).
set -u

build=${1:?usage: test_plot.sh <build-folder>}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
plot="$root/tools/plot/plot_posterior.py"
fixtures="$here/fixtures"

python=""
for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
    if [ -n "$candidate" ] && [ -x "$candidate" ] && "$candidate" -c 'import matplotlib' >/dev/null 2>&1; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "SKIP: no Python 3 interpreter with matplotlib"
    exit 77
fi

mkdir -p "$build"
work=$(mktemp -d "$build/test_plot.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Both files exist and are what their names say.
check_images() {
    local prefix=$1
    "$python" - "$prefix.png" "$prefix.svg" <<'EOF' || fail "$prefix: invalid PNG or SVG"
import sys
import xml.etree.ElementTree as ET
png, svg = sys.argv[1], sys.argv[2]
with open(png, "rb") as handle:
    if handle.read(8) != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s has no PNG signature" % png)
root = ET.parse(svg).getroot()
if not root.tag.endswith("svg"):
    sys.exit("%s: root element is %s" % (svg, root.tag))
EOF
}

# Expects the --report output of one run to contain a line.
expect_line() {
    local output=$1 line=$2 what=$3
    grep -qxF -- "$line" <<<"$output" || fail "$what: expected the line '$line' in:"$'\n'"$output"
}

# Case table: fixture, options, expected report lines.
# Five sites with variable models; one rho bound is "-nan", as printf writes a NaN.
out=$("$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/variable" --report \
    --truth "$fixtures/truth.tsv") || fail "variable table: exit status $?"
check_images "$work/variable"
expect_line "$out" "sites plotted: 5" "variable table"
expect_line "$out" "intervals plotted: 4" "variable table"
# Truth 0.05 at site 4 lies below its interval [0.1, 0.6]; the interval with a NaN bound covers nothing.
expect_line "$out" "omega: the 95% HPD interval covers the true value at 4 of 5 sites" "variable table"
expect_line "$out" "rho: the 95% HPD interval covers the true value on 3 of 4 intervals" "variable table"

# On the original numbering (alnprep's map: sites 0..4 were codons 1, 2, 4, 5 and 8), through --map
# or through the Codon column of hpdsummary --map; the same figure either way.
out=$("$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/mapped" --report \
    --map "$fixtures/summary_variable.map.tsv") || fail "--map: exit status $?"
check_images "$work/mapped"
expect_line "$out" "x axis: original codons 1 to 8, 2 breaks where codons were dropped" "--map"
awk -F '\t' 'BEGIN { split("1 2 4 5 8", c, " ") } NR == 2 { $1 = "Site\tCodon" } NR > 3 { $1 = $1 "\t" c[NR - 3] }
    { print }' OFS='\t' "$fixtures/summary_variable.tsv" > "$work/with_codon.tsv"
out=$("$python" "$plot" "$work/with_codon.tsv" --out "$work/mapped2" --report) || fail "Codon column: exit status $?"
expect_line "$out" "x axis: original codons 1 to 8, 2 breaks where codons were dropped" "Codon column"
cmp -s "$work/mapped.svg" "$work/mapped2.svg" || fail "--map and the Codon column draw different figures"
# A map of another alignment is refused before any drawing.
out=$("$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/badmap" \
    --map "$root/tests/docs/fixtures/truth.tsv" 2>&1)
[ $? -eq 1 ] || fail "a truth table given as map: exit status not 1"
grep -q "not a map file of alnprep" <<<"$out" || fail "bad map: message was: $out"
head -4 "$fixtures/summary_variable.map.tsv" > "$work/short.map.tsv"
out=$("$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/badmap" --map "$work/short.map.tsv" 2>&1)
grep -q "the map has 3 sites, the table 5: it belongs to another alignment" <<<"$out" || fail "short map: message was: $out"
[ ! -e "$work/badmap.png" ] || fail "bad map: a figure was written"

# The constant rho model: hpdsummary prints the row of site 0 only; its rho is the whole gene's.
out=$("$python" "$plot" "$fixtures/summary_constant_rho.tsv" --out "$work/constant" --report) ||
    fail "constant-rho table: exit status $?"
check_images "$work/constant"
expect_line "$out" "sites plotted: 1" "constant-rho table"
expect_line "$out" "intervals plotted: 0" "constant-rho table"

# hpdsummary's table of a constant rho model on five sites: every site's omega, rho in row 0 only.
{ head -4 "$fixtures/summary_variable.tsv"; tail -n +5 "$fixtures/summary_variable.tsv" | cut -f1-5; } \
    >"$work/constant5.tsv"
out=$("$python" "$plot" "$work/constant5.tsv" --out "$work/constant5" --report --truth "$fixtures/truth.tsv") ||
    fail "constant-rho table of five sites: exit status $?"
check_images "$work/constant5"
expect_line "$out" "sites plotted: 5" "constant-rho table of five sites"
expect_line "$out" "intervals plotted: 0" "constant-rho table of five sites"

# A truth table of another gene (another length) is refused, longer or shorter; no figure.
for rows in 4 7; do
    { echo "site	omega	rho"; for ((s = 0; s < rows; s++)); do echo "$s	1	NA"; done; } >"$work/truth$rows.tsv"
    out=$("$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/wrong$rows" --truth "$work/truth$rows.tsv" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "truth of $rows rows: exit status $status, expected 1"
    grep -q "truth$rows.tsv has $rows sites but .* has 5" <<<"$out" || fail "truth of $rows rows: $out"
    [ ! -e "$work/wrong$rows.png" ] || fail "truth of $rows rows: a figure was written"
done

# The launcher finds an interpreter with matplotlib even when PATH's python3 lacks it (a stand-in
# python3 that cannot import anything comes first on PATH).
launcher="$root/tools/plot/plot-posterior"
if /usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1; then
    mkdir -p "$work/shim"
    printf '#!/bin/sh\nexit 1\n' >"$work/shim/python3"
    chmod +x "$work/shim/python3"
    out=$(PATH="$work/shim:$PATH" "$launcher" "$fixtures/summary_variable.tsv" --out "$work/launched" --report) ||
        fail "launcher: exit status $?"
    check_images "$work/launched"
    expect_line "$out" "sites plotted: 5" "launcher"
fi
# The plot's version is the suite's.
suite_version=$("$build/bin/makeorders" --version | awk '{print $NF}')
out=$("$launcher" --version) || fail "launcher --version: exit status $?"
[ "$out" = "plot-posterior (vellaKor suite) $suite_version" ] || fail "plot version '$out', suite $suite_version"
out=$(cd "$work" && "$launcher" --help) || fail "launcher --help: exit status $?"
grep -q -- "--truth" <<<"$out" || fail "launcher --help does not reach the script"

# Without --out the figure goes beside the table, under the table's name.
cp "$fixtures/summary_variable.tsv" "$work/beside.tsv"
"$python" "$plot" "$work/beside.tsv" >/dev/null || fail "default output name: exit status $?"
check_images "$work/beside"

# The tidy table (hpdsummary --tidy, the workflow's posterior.tsv) of the same five sites, with the
# original codons, the interval ends at a prior bound and the verdict NOT CONVERGED: the same counts
# and coverage as the standard table, the bounds counted and drawn, the verdict marked.
out=$("$python" "$plot" "$fixtures/summary_tidy.tsv" --out "$work/tidy" --report --truth "$fixtures/truth.tsv") ||
    fail "tidy table: exit status $?"
check_images "$work/tidy"
for line in "sites plotted: 5" "intervals plotted: 4" "at a prior bound: omega at 1 sites, rho on 1 intervals" \
    "verdict: NOT CONVERGED" "omega: the 95% HPD interval covers the true value at 4 of 5 sites" \
    "rho: the 95% HPD interval covers the true value on 3 of 4 intervals" \
    "x axis: original codons 1 to 8, 2 breaks where codons were dropped"; do
    expect_line "$out" "$line" "tidy table"
done
grep -q "NOT CONVERGED" "$work/tidy.svg" || fail "tidy table: no NOT CONVERGED mark in the SVG"
grep -q "interval end at a prior bound" "$work/tidy.svg" || fail "tidy table: the ends at a prior bound are not drawn"
sed 's/FALSE$/TRUE/' "$fixtures/summary_tidy.tsv" > "$work/tidy_ok.tsv"
"$python" "$plot" "$work/tidy_ok.tsv" --out "$work/tidy_ok" > /dev/null || fail "converged tidy table: exit status $?"
grep -q "NOT CONVERGED" "$work/tidy_ok.svg" && fail "a converged table is marked NOT CONVERGED"
# Malformed tidy tables: a verdict that is no TRUE or FALSE, a row short of a field.
sed '3s/FALSE$/maybe/' "$fixtures/summary_tidy.tsv" > "$work/tidy_bad1.tsv"
sed '4s/\tFALSE$//' "$fixtures/summary_tidy.tsv" > "$work/tidy_bad2.tsv"
for case in "tidy_bad1:line 3: 'maybe' is not TRUE or FALSE" "tidy_bad2:line 4: 12 fields where the heading names 13"; do
    out=$("$python" "$plot" "$work/${case%%:*}.tsv" --out "$work/${case%%:*}" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "${case%%:*}: exit status $status, expected 1"
    grep -qF "${case#*:}" <<<"$out" || fail "${case%%:*}: message was: $out"
done

# A tidy table of the variable rate model (rate, rate_lower, rate_upper) adds the panel of the rate
# multipliers; a table without them has none.
"$python" "$plot" "$fixtures/summary_tidy_rates.tsv" --out "$work/rates" >/dev/null || fail "rate table: exit status $?"
check_images "$work/rates"
grep -q "rate multiplier" "$work/rates.svg" || fail "rate table: no rate multiplier panel in the SVG"
grep -q "rate multiplier" "$work/tidy.svg" && fail "a table without rate columns has a rate multiplier panel"

# An --out that cannot be written: one line of error, no traceback, status 13, for a folder that is
# missing and for a file in place of the folder.
for prefix in "$work/missing/figure" "$work/tidy.png/figure"; do
    out=$("$python" "$plot" "$fixtures/summary_tidy.tsv" --out "$prefix" 2>&1)
    status=$?
    [ "$status" -eq 13 ] || fail "unwritable --out $prefix: exit status $status, expected 13"
    [ "$(wc -l <<<"$out")" -eq 1 ] && grep -q "^ERROR: plot-posterior: cannot write $prefix.png: " <<<"$out" ||
        fail "unwritable --out $prefix: message was: $out"
done

# A table with a missing site row is refused with status 1 and a message naming the line; no figure.
out=$("$python" "$plot" "$fixtures/summary_bad_row.tsv" --out "$work/bad" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "bad table: exit status $status, expected 1"
grep -q "line 5: site 2 where site 1 was expected" <<<"$out" || fail "bad table: message was: $out"
[ ! -e "$work/bad.png" ] || fail "bad table: a figure was written"

# A file that is not a table at all.
out=$("$python" "$plot" "$fixtures/truth.tsv" --out "$work/nottable" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "truth file given as table: exit status $status, expected 1"

# --mark shades the listed sites (the SVG then holds the legend entry); a word that is no site
# number is refused with status 1 and no figure.
printf '1\n3\n' > "$work/marks.txt"
"$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/marked" --mark "$work/marks.txt" >/dev/null ||
    fail "marked sites: exit status $?"
check_images "$work/marked"
grep -q "ordering-sensitive" "$work/marked.svg" || fail "marked sites: no legend entry in the SVG"
printf '1, x\n' > "$work/badmarks.txt"
out=$("$python" "$plot" "$fixtures/summary_variable.tsv" --out "$work/badmark" --mark "$work/badmarks.txt" 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "bad marks: exit status $status, expected 1"
grep -q "'x' is no site number" <<<"$out" || fail "bad marks: message was: $out"
[ ! -e "$work/badmark.png" ] || fail "bad marks: a figure was written"

# --help explains the usage and the truth format.
out=$("$python" "$plot" --help) || fail "--help: exit status $?"
grep -q -- "--truth" <<<"$out" || fail "--help does not mention --truth"
grep -q "hpdsummary" <<<"$out" || fail "--help does not mention hpdsummary"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
exit 0
