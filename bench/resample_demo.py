#!/usr/bin/env python3
"""Makes an alignment of a given shape from the bundled example, for whole-run profiles and
convergence studies: usage  resample_demo.py demo.fasta n L seed > out.fasta

The codon columns are taken from the example in runs of ten neighbouring sites (drawn with
replacement), so the linkage and the diversity along a run stay those of real sequences. Sequences
beyond the example's are mosaics of two of its sequences joined at a random site, with one codon in
a hundred replaced by another codon seen in the same column, so no stop codon appears."""
import random
import sys


def read_fasta(path):
    seqs, name = [], None
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            seqs.append("")
        elif line:
            seqs[-1] += line
    return seqs


def main():
    path, n, L, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    rnd = random.Random(seed)
    seqs = read_fasta(path)
    codons = [[s[3 * i:3 * i + 3] for i in range(len(s) // 3)] for s in seqs]
    width = len(codons[0])
    columns = []
    while len(columns) < L:
        start = rnd.randrange(0, width - 10)
        columns.extend(range(start, start + 10))
    columns = columns[:L]
    rows = []
    for s in range(n):
        if s < len(codons):
            rows.append([codons[s][c] for c in columns])
            continue
        a, b = rnd.sample(range(len(codons)), 2)
        cut = rnd.randrange(1, L)
        row = [codons[a][c] if i < cut else codons[b][c] for i, c in enumerate(columns)]
        for i, c in enumerate(columns):
            if rnd.random() < 0.01:
                row[i] = codons[rnd.randrange(len(codons))][c]
        rows.append(row)
    for s, row in enumerate(rows):
        print(">s%d" % s)
        print("".join(row))


if __name__ == "__main__":
    main()
