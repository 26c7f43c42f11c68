#!/usr/bin/env bash
# Runs the suite on the bundled example, from the alignment to the figure:
#   1. ldpermtest: is there evidence of recombination?
#   2. vellaKor with examples/demo/demo.ini, writing its samples under <build>/demo/
#   3. hpdsummary: per-site posterior table after a burn-in of 10% of the iterations
#   4. tools/plot/plot_posterior.py: the figure (needs Python 3 with matplotlib)
# Usage: bash examples/run_demo.sh [build-folder]   (default: build/ of this source tree; "make demo"
# passes it)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
# The build folder may be given relative to the caller's folder; everything below runs from the
# top of the source tree, where the relative paths of demo.ini resolve.
case "$build" in
    /*) ;;
    *) build="$(pwd)/$build" ;;
esac
bin="$build/bin"
cd "$root"

for program in makeorders ldpermtest vellaKor hpdsummary; do
    if [ ! -x "$bin/$program" ]; then
        echo "run_demo.sh: $bin/$program not found; build first with: make" >&2
        exit 1
    fi
done

ini=examples/demo/demo.ini
fasta=examples/demo/demo.fasta
truth=examples/demo/demo.truth.tsv
out="$build/demo"
mkdir -p "$out"
samples="$out/demo.out.txt"
table="$out/demo.summary.tsv"
figure="$out/demo-figure"

# Burn-in: the first tenth of the run, read from the control file.
niter=$(sed -n 's/^[[:space:]]*niter[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/Ip' "$ini" | tail -n 1)
niter=${niter:-0}
burnin=$((niter / 10))

echo "== makeorders: orderings like the two pasted into $ini (random each time)"
"$bin/makeorders" 12 2 | tr -d '\b'
echo
echo "== ldpermtest: permutation test for recombination on $fasta"
"$bin/ldpermtest" "$fasta" 999
echo
echo "== vellaKor: $niter iterations with $ini (about a minute)"
# Progress lines overwrite one another on a terminal; in a log they would pile up, so they are
# switched off when the output is not a terminal (the final line is printed either way).
progress=()
[ -t 1 ] || progress=(-coutput false)
"$bin/vellaKor" "$ini" -outfile "$samples" ${progress[@]+"${progress[@]}"}
echo
echo "== hpdsummary: pooled posterior after a burn-in of $burnin iterations"
"$bin/hpdsummary" "$burnin" "$samples" > "$table"
cat "$table"
echo

# An interpreter that can import matplotlib: PATH's python3 first, then the system one.
find_python() {
    local candidate
    for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
        if [ -n "$candidate" ] && [ -x "$candidate" ] && "$candidate" -c 'import matplotlib' >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

echo "== plot: omega, P(omega > 1) and rho along the gene"
python=$(find_python || true)
# As root on a Debian-like system the package is installed on the spot (DEMO_NO_INSTALL=1 prevents
# that, for instance in tests).
if [ -z "$python" ] && [ -z "${DEMO_NO_INSTALL:-}" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "matplotlib not found; installing python3-matplotlib with apt-get (running as root)"
    { apt-get update >/dev/null 2>&1 && apt-get install -y python3-matplotlib >/dev/null 2>&1; } ||
        echo "apt-get could not install python3-matplotlib"
    python=$(find_python || true)
fi
if [ -n "$python" ]; then
    "$python" tools/plot/plot_posterior.py "$table" --out "$figure" --truth "$truth" --report \
        --title "Bundled example: 12 sequences, 150 codons (true omega > 1 at codons 60-89)"
    echo
    echo "Posterior table: $table"
    echo "Figure:          $figure.png (and $figure.svg)"
else
    echo "No Python 3 with matplotlib found, so no figure was drawn. Install it with"
    echo "    sudo apt-get install python3-matplotlib      (Debian, Ubuntu)"
    echo "or  python3 -m pip install matplotlib"
    echo "then draw the figure with"
    echo "    python3 tools/plot/plot_posterior.py $table --out $figure --truth $truth"
    echo
    echo "Posterior table: $table"
fi
