#ifndef SEQUENCE_DNA_H
#define SEQUENCE_DNA_H

#include <string>
#include <vector>

// An aligned set of labelled DNA sequences read from a FASTA file. The length of the first sequence
// is the alignment length, and a sequence of any other length is refused (naming it and both
// lengths); the alphabet is checked later, by the codon encoder.
class DNA {
  public:
    std::vector<std::string> label;     // header text after '>' up to the line feed
    std::vector<std::string> sequence;  // every one exactly lseq characters long
    int nseq = 0;                       // number of '>' characters in the file
    int lseq = 0;                       // length of the first sequence
    bool coutput = false;               // report what was read on standard output

    DNA() = default;
    ~DNA() = default;
    DNA(const DNA&) = delete;
    DNA& operator=(const DNA&) = delete;

    // Reads the file once (so a FIFO or a pipe serves as well as a file), skipping a UTF-8 byte-order
    // mark, then makes three passes over its text (count, length, fill); every failure is fatal.
    DNA& readFASTA(const char* filename);
};

#endif
