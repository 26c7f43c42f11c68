#!/usr/bin/env bash
# What the tests need that a machine may lack: GoogleTest and Google Benchmark (the allocation check
# of the iteration loop is a benchmark program), CLI11 and Bio++ for simgene and alnprep, which the
# tests cover, and nlohmann-json for the JSON results are required; matplotlib, Snakemake, R, BEAST 2
# and the alignments of paml, hyphy-common and phipack only serve tests that are skipped without them. As root on a Debian-like system the required
# packages are installed with apt-get; otherwise the exact apt-get line is printed and the status
# is 1. The optional ones are named with their line either way.
#
# Usage: bash tests/need_test_deps.sh
set -u

cmake_package() {  # a CMake package configuration installed by a Debian -dev package
    local name=$1
    local config
    for config in /usr/lib/*/cmake/"$name"/*onfig.cmake /usr/lib/cmake/"$name"/*onfig.cmake \
        /usr/share/cmake/"$name"/*onfig.cmake /usr/local/lib/cmake/"$name"/*onfig.cmake; do
        [ -e "$config" ] && return 0
    done
    return 1
}

need=()
cmake_package GTest || need+=(libgtest-dev)
cmake_package benchmark || need+=(libbenchmark-dev)
cmake_package CLI11 || need+=(libcli11-dev)
[ -e /usr/include/Bpp/Seq/GeneticCode/StandardGeneticCode.h ] || need+=(libbpp-seq-dev)
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)

optional=()
matplotlib=no
for py in "$(command -v python3 || true)" /usr/bin/python3; do
    [ -n "$py" ] && [ -x "$py" ] && "$py" -c 'import matplotlib' >/dev/null 2>&1 && matplotlib=yes
done
[ $matplotlib = yes ] || optional+=(python3-matplotlib)
command -v snakemake >/dev/null || optional+=(snakemake)
command -v Rscript >/dev/null || optional+=(r-base-core)
[ -e /usr/lib/paml/data/abglobin.nuc ] || optional+=(paml)
[ -e /usr/share/hyphy/data/integrase_BDA.nex ] || optional+=(hyphy-common)
[ -e /usr/share/doc/phipack/examples/rana.fasta ] || optional+=(phipack)
if [ ${#optional[@]} -gt 0 ]; then
    echo "note: the tests of ${optional[*]} are skipped; to run them: apt-get install -y ${optional[*]}"
fi

[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "The tests need ${need[*]}; installing with apt-get (running as root)"
    { apt-get update -qq && apt-get install -y -qq "${need[@]}"; } || exit 1
    exit 0
fi
echo "The tests need ${need[*]}. Install them with:"
echo "    sudo apt-get install -y ${need[*]}"
exit 1
