// The alignment reader and the codon encoder on arbitrary bytes. A fatal report (exit status 13 in a
// program) is a normal end; anything else the sanitizers or libFuzzer notice is a finding.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "myutils/Vector.h"
#include "myutils/error.h"
#include "sequence/DNA.h"
#include "sequence/codons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::writeFile("input.fasta", data, size);
    try {
        DNA dna;
        dna.readFASTA(path.c_str());
        // What the encoder relies on: every row exactly lseq characters long.
        for (const std::string& row : dna.sequence)
            if (row.size() != static_cast<std::size_t>(dna.lseq)) __builtin_trap();
        if (dna.label.size() != dna.sequence.size()) __builtin_trap();
        int n = 0, L = 0;
        myutils::Vector<myutils::Vector<int>> codon;
        codons::encodeCodons(dna, n, L, codon);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < L; ++j)
                if (codon[i][j] < 0 || codon[i][j] > codons::kIndel61) __builtin_trap();
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
