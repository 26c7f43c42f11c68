# The genes of the scan tests (sourced by test_scan.sh and test_cluster.sh): make_genes BIN FOLDER
# writes 20 alignments simulated by simgene into FOLDER, g01 .. g20 of 4 to 14 sequences and 16 to 92
# codons (a selected stretch in every third), with g13 broken: one sequence a nucleotide short and
# another with a stop codon inside, so that alnprep refuses it (g13_broken.fasta).
make_genes() {
    local bin=$1 folder=$2 i n L name omega
    mkdir -p "$folder" "$folder.sim"
    for i in $(seq 1 20); do
        n=$((4 + (i % 6) * 2))
        L=$((12 + 4 * i))
        name=$(printf 'g%02d' "$i")
        omega=0.3
        [ $((i % 3)) -eq 0 ] && omega="0.3,$((L / 3))-$((L / 2)):4"
        "$bin/simgene" -n "$n" -L "$L" --theta 0.2 --rho 0.05 --omega "$omega" --seed "$i" \
            -o "$folder.sim/$name" >/dev/null || return 1
        if [ "$i" -eq 13 ]; then
            awk 'NR == 2 { $0 = substr($0, 1, length($0) - 1) } NR == 4 { $0 = "ATGTAA" substr($0, 7) } { print }' \
                "$folder.sim/$name.fasta" >"$folder/${name}_broken.fasta"
        else
            cp "$folder.sim/$name.fasta" "$folder/$name.fasta"
        fi
    done
    rm -rf "$folder.sim"
}
