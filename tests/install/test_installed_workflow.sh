#!/usr/bin/env bash
# The installed workflow runs from any folder: `make install` into a staging folder (DESTDIR, prefix
# /usr), then snakemake on the installed Snakefile from a scratch folder outside the source tree,
# with no setting of bin, plot_script, template or alignment: the installed programs, plot script,
# template and example are its defaults, and the run ends with its verdict.
# Usage: test_installed_workflow.sh <build-folder>
# Exit status: 0 pass, 1 fail, 77 skip (snakemake not installed).
set -u

build=$(cd "${1:?usage: test_installed_workflow.sh <build-folder>}" && pwd)
command -v snakemake >/dev/null 2>&1 || { echo "SKIP: no snakemake (Debian: apt-get install snakemake)"; exit 77; }
. "$(dirname "$0")/../support/testlib.sh"
scratch_dir "${TMPDIR:-/tmp}"
stage=$scratch/stage
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
    fail "cmake --install: $(tail -3 "$scratch/install.log")"
usr="$stage/usr"
snakefile="$usr/share/vellaKor/workflow/Snakefile"
[ -s "$snakefile" ] && [ -s "$usr/share/vellaKor/workflow/scan.py" ] && [ -s "$usr/share/vellaKor/workflow/genetest.py" ] ||
    fail "the workflow is not installed whole"
[ ! -e "$usr/share/vellaKor/workflow/test_genes.sh" ] || fail "a test of the workflow was installed"

work="$scratch/work"
mkdir -p "$work"
plot=false
for python in python3 /usr/bin/python3; do
    command -v "$python" >/dev/null 2>&1 && "$python" -c 'import matplotlib' >/dev/null 2>&1 && plot=true
done
(cd "$work" && timeout 600 snakemake -s "$snakefile" -p --cores 2 --config outdir=out groups=1 chains=2 \
    round_iter=200 max_iter=200 thinning=10 permutations=9 plot=$plot) >"$scratch/run.txt" 2>&1 ||
    fail "the installed workflow from a scratch folder: status $? $(grep -i error "$scratch/run.txt" | head -3)"
for program in alnprep vellaKor makeorders ldpermtest; do
    grep -q "$usr/bin/$program " "$scratch/run.txt" || fail "the run did not use the installed $program"
done
grep -q "build/bin" "$scratch/run.txt" && fail "the run used a build folder"
grep -q -- "-FASTA $usr/share/doc/vellaKor/examples/demo/demo.fasta " "$scratch/run.txt" ||
    fail "the default alignment is not the installed example"
template="$usr/share/vellaKor/workflow/template.ini"
head -c "$(wc -c <"$template")" "$work/out/control.ini" | cmp -s - "$template" ||
    fail "control.ini is not made from the installed template"
[ -s "$work/out/posterior.tsv" ] || fail "no posterior.tsv"
grep -Eq '^workflow: (NOT )?CONVERGED' "$scratch/run.txt" || fail "the run does not end with its verdict"
if [ "$plot" = true ]; then
    grep -q "$usr/share/vellaKor/plot_posterior.py" "$scratch/run.txt" || fail "the figure was not drawn by the installed script"
    [ -s "$work/out/posterior.png" ] || fail "no figure"
fi

finish "installed workflow from a scratch folder (figure: $plot)"
