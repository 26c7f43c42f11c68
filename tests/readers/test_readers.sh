#!/usr/bin/env bash
# The tables meant for other tools, read by those tools: a short run of the example writes a trace
# file, and hpdsummary writes its tidy table and parameter file (under a constant rho model, where
# every site still has its row). R's read.table(header = TRUE, sep = "\t") must read each with the
# expected shape and numeric columns, and BEAST 2's LogAnalyser must summarise every column of the
# trace. Each reader that is not installed is skipped; with neither, the test is skipped.
#
# Usage: test_readers.sh <build-folder>
# Exit status: 0 pass, 1 fail, 77 skip (neither Rscript nor beast2-mcmc installed).
set -u

build=$(cd "${1:?usage: test_readers.sh <build-folder>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$build/bin"
beast_lib=/usr/share/beast2-mcmc
have_r=no
have_beast=no
command -v Rscript >/dev/null && have_r=yes
command -v java >/dev/null && [ -e "$beast_lib/BEAST.app.jar" ] && have_beast=yes
if [ $have_r = no ] && [ $have_beast = no ]; then
    echo "SKIP: neither Rscript (r-base-core) nor beast2-mcmc is installed"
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
check(all(sapply(td, is.numeric)), "tidy columns are numeric")
check(is.na(td$rho[sites]) && !anyNA(td$omega), "NA only where a site has no interval")
pa <- read.table("params.tsv", header = TRUE, sep = "\t")
check(identical(pa$parameter, c("mu", "kappa", "phi", "thetaS")), "parameter names")
check(is.numeric(pa$estimate) && all(pa$lower <= pa$upper), "parameter bounds")
quit(status = if (fails == 0) 0 else 1)
RCODE
    Rscript check.R "$sites" || fail "R's read.table"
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

finish "readers (R: $have_r, LogAnalyser: $have_beast)"
