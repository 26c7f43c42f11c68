#!/usr/bin/env bash
# The tables meant for other tools, read by those tools: a short run of the example writes a trace
# file, and hpdsummary writes its tidy table and parameter file (under a constant rho model, where
# every site still has its row), and with a map and the prior bounds its tidy table and JSON file.
# R's read.table(header = TRUE) must read each with the expected shape and types, pandas (or Python's
# csv module) the tidy table, Python's json module the JSON file (strict JSON, the schema of
# docs/output-formats.md, the same numbers as the tidy table), and BEAST 2's LogAnalyser must
# summarise every column of the trace. Each reader that is not installed is skipped; with none, the
# test is skipped.
#
# Usage: test_readers.sh <build-folder>
# Exit status: 0 pass, 1 fail, 77 skip (none of Rscript, python3 and beast2-mcmc installed).
set -u

build=$(cd "${1:?usage: test_readers.sh <build-folder>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$build/bin"
beast_lib=/usr/share/beast2-mcmc
have_r=no
have_beast=no
have_python=no
command -v Rscript >/dev/null && have_r=yes
command -v python3 >/dev/null && have_python=yes
command -v java >/dev/null && [ -e "$beast_lib/BEAST.app.jar" ] && have_beast=yes
if [ $have_r = no ] && [ $have_python = no ] && [ $have_beast = no ]; then
    echo "SKIP: none of Rscript (r-base-core), python3 and beast2-mcmc is installed"
    exit 77
fi

. "$root/tests/support/testlib.sh"
scratch_dir "$build"
work=$scratch

cp "$root/examples/demo/demo.fasta" "$work/"
cd "$work" || exit 1
# L codons: L omega columns and L - 1 rho columns.
"$bin/vellaKor" "$root/examples/demo/demo.ini" -FASTA demo.fasta -niter 1000 -thinning 10 -coutput false \
    -outfile chain.txt -tracefile chain.trace >run.log 2>&1 || fail "the sampler run: $(tail -3 run.log)"
"$bin/vellaKor" "$root/examples/demo/demo.ini" -FASTA demo.fasta -niter 1000 -thinning 10 -coutput false \
    -RHO_MODEL constant -outfile constant.txt >>run.log 2>&1 || fail "the constant-rho run: $(tail -3 run.log)"
"$bin/hpdsummary" --tidy --params params.tsv 200 constant.txt >tidy.tsv || fail "hpdsummary --tidy"
# A map whose original codons are the sites + 11 (as if ten codons and a column had been cut).
"$bin/alnprep" --out clean.fasta demo.fasta >alnprep.log || fail "alnprep: $(tail -3 alnprep.log)"
awk -F '\t' -v OFS='\t' 'NR == 1 { print; next } { $4 = $1 + 11; print }' clean.map.tsv >shifted.map.tsv
# A build without nlohmann-json refuses --json: then the JSON checks are skipped.
json=(--json results.json)
if "$bin/hpdsummary" --json probe.json 0 chain.txt 2>/dev/null | grep -q 'needs the nlohmann-json library'; then
    echo "note: this hpdsummary has no --json (nlohmann-json3-dev); the JSON checks are skipped"
    json=()
fi
"$bin/hpdsummary" --burnin 0.2 --map shifted.map.tsv --omega-bounds 0.01,100 --rho-bounds 0.001,10 \
    --tsv mapped.tsv "${json[@]}" chain.txt >table.txt || fail "hpdsummary --tsv --json"
sites=$(head -1 chain.trace | tr '\t' '\n' | grep -c '^omega')
intervals=$(head -1 chain.trace | tr '\t' '\n' | grep -c '^rho')
[ "$sites" -gt 1 ] && [ "$intervals" -eq $((sites - 1)) ] || fail "trace columns: $sites omega, $intervals rho"

if [ $have_r = yes ]; then
    cat >check.R <<'RCODE'
args <- commandArgs(trailingOnly = TRUE)
sites <- as.integer(args[1])
fails <- 0
check <- function(ok, what) if (!isTRUE(ok)) { cat("FAIL (R):", what, "\n"); fails <<- fails + 1 }
tr <- read.table("chain.trace", header = TRUE, sep = "\t")
check(nrow(tr) == 101, "trace rows")
check(ncol(tr) == 10 + sites + sites - 1, "trace columns")
check(all(sapply(tr, is.numeric)), "trace columns are numeric")
check(identical(names(tr)[1:4], c("state", "posterior", "likelihood", "prior")), "trace headings")
check(all(abs(tr$posterior - tr$likelihood - tr$prior) < 1e-6 * abs(tr$posterior)), "posterior = likelihood + prior")
td <- read.table("tidy.tsv", header = TRUE, sep = "\t")
check(nrow(td) == sites, "tidy rows: one per site under a constant rho model")
check(identical(td$codon, td$site + 1L), "codon = site + 1")
check(all(sapply(td[, !grepl("_at_bound$", names(td))], is.numeric)), "tidy columns are numeric")
check(all(is.na(td$omega_at_bound)), "no bound marks without the bounds")
check(is.na(td$rho[sites]) && !anyNA(td$omega), "NA only where a site has no interval")
pa <- read.table("params.tsv", header = TRUE, sep = "\t")
check(identical(pa$parameter, c("mu", "kappa", "indel_rate", "thetaS")), "parameter names")
check(all(pa$lower <= pa$upper, na.rm = TRUE), "parameter bounds")
check(is.na(pa$estimate[3]), "no indel rate without gaps")
# The tidy table with the map and the bound marks, read with read.table's defaults.
mp <- read.table("mapped.tsv", header = TRUE)
check(identical(names(mp), c("site", "codon", "original_codon", "omega", "omega_lower", "omega_upper",
                             "p_omega_above_1", "omega_at_bound", "rho", "rho_lower", "rho_upper",
                             "rho_at_bound")), "tidy headings")
check(nrow(mp) == sites, "tidy rows")
check(identical(mp$original_codon, mp$site + 11L), "original codons from the map")
check(all(sapply(mp[, c(1:7, 9:11)], is.numeric)), "tidy numbers")
check(all(mp$omega_at_bound %in% c("lower", "upper", "both", "none")), "omega bound marks")
check(all(mp$rho_at_bound[-sites] %in% c("lower", "upper", "both", "none")) && is.na(mp$rho_at_bound[sites]),
      "rho bound marks, NA after the last site")
check(all(mp$p_omega_above_1 >= 0 & mp$p_omega_above_1 <= 1), "probabilities")
quit(status = if (fails == 0) 0 else 1)
RCODE
    Rscript check.R "$sites" || fail "R's read.table"
fi

if [ $have_python = yes ]; then
    cat >check.py <<'PYCODE'
import csv, json, math, sys
sites = int(sys.argv[1])
fails = []
def check(ok, what):
    if not ok:
        fails.append(what)
        print("FAIL (Python):", what)
try:
    import pandas
    t = pandas.read_csv("mapped.tsv", sep="\t")
    check(len(t) == sites and list(t.columns)[:3] == ["site", "codon", "original_codon"], "pandas: shape")
    check(t["omega"].dtype.kind == "f" and t["original_codon"].dtype.kind == "i", "pandas: types")
    check(t["rho"].isna().sum() == 1, "pandas: NA once in rho")
    rows = t.to_dict("records")
except ImportError:
    with open("mapped.tsv", newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    check(len(rows) == sites, "csv: rows")
def value(x):
    return None if x == "NA" or (isinstance(x, float) and math.isnan(x)) else float(x)
if sys.argv[2] == "0":
    sys.exit(1 if fails else 0)
def strict(name):
    raise ValueError("not JSON: " + name)
with open("results.json") as f:
    text = f.read()
doc = json.loads(text, parse_constant=strict)
check(json.loads(json.dumps(doc)) == doc, "round trip")
check(doc["format"] == "vellaKor-hpdsummary" and doc["format_version"] == 1, "format")
check(list(doc) == ["format", "format_version", "program", "settings", "sites", "intervals", "parameters"], "keys")
st = doc["settings"]
check(st["burnin"] == {"fraction": 0.2, "iterations": None}, "burn-in")
check(st["files"][0]["name"] == "chain.txt" and st["files"][0]["burnin_iterations"] == 200, "file's burn-in")
check(st["rows_kept"] == sum(f["rows_kept"] for f in st["files"]), "rows kept")
check(st["omega_bounds"] == [0.01, 100] and st["map"] == "shifted.map.tsv", "bounds and map")
check(len(doc["sites"]) == sites and len(doc["intervals"]) == sites - 1, "sites and intervals")
close = lambda a, b: (a is None and b is None) or (a is not None and b is not None and abs(a - b) <= 1e-5 * abs(b))
for s, row in zip(doc["sites"], rows):
    check(s["site"] == int(row["site"]) and s["original_codon"] == s["site"] + 11, "site %d numbering" % s["site"])
    for key, column in (("estimate", "omega"), ("lower", "omega_lower"), ("upper", "omega_upper")):
        check(close(s["omega"][key], value(row[column])), "site %d omega %s" % (s["site"], key))
    check(close(s["p_omega_above_1"], value(row["p_omega_above_1"])), "site %d P" % s["site"])
    check(s["omega_at_bound"] == row["omega_at_bound"], "site %d bound mark" % s["site"])
for i, row in zip(doc["intervals"], rows):
    check(i["left_site"] + 1 == i["right_site"] and close(i["rho"]["estimate"], value(row["rho"])),
          "interval %d" % i["interval"])
p = doc["parameters"]
check(list(p) == ["mu", "kappa", "indel_rate", "thetaS"] and p["indel_rate"] is None, "parameters")
check(all(p[k]["lower"] <= p[k]["estimate"] <= p[k]["upper"] for k in ("mu", "kappa", "thetaS")), "parameter intervals")
sys.exit(1 if fails else 0)
PYCODE
    python3 check.py "$sites" "${#json[@]}" || fail "Python's readers"
fi

if [ $have_beast = yes ]; then
    cp="$beast_lib/BEAST.app.jar:$beast_lib/BEAST.base.jar:/usr/share/java/colt.jar:/usr/share/java/beagle.jar"
    timeout 120 java -Djava.awt.headless=true -cp "$cp" beastfx.app.tools.LogAnalyser chain.trace >analysed.txt 2>&1 ||
        fail "LogAnalyser: $(tail -3 analysed.txt)"
    # One summary line per column after `state`, each with its mean, in the file's order.
    for column in posterior likelihood prior mu kappa thetaS nblocks nrblocks omega0 "omega$((sites - 1))" \
        "rho$((intervals - 1))"; do
        grep -Eq "^$column +-?[0-9]" analysed.txt || fail "LogAnalyser has no summary of $column"
    done
    summarised=$(grep -Ec '^(posterior|likelihood|prior|mu|kappa|phi|thetaS|nblocks|nrblocks|omega[0-9]+|rho[0-9]+) ' analysed.txt)
    [ "$summarised" -eq $((9 + sites + intervals)) ] || fail "LogAnalyser summarised $summarised columns"
fi

finish "readers (R: $have_r, Python: $have_python, LogAnalyser: $have_beast)"
