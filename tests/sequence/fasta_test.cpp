// The FASTA reader on small files written by the tests: what each file gives, including the tolerant
// treatment of ragged sequences, line ends and stray '>' characters.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "sequence/DNA.h"
#include "support/temp_dir.h"

namespace {

struct Case {
    const char* name;
    std::string file;
    int nseq;
    int lseq;
    std::vector<std::string> labels;
    std::vector<std::string> sequences;
};

TEST(FastaReader, ReadsEachLayoutAsDocumented) {
    const std::vector<Case> cases = {
        {"unix line ends", ">a\nACGT\n>b\nTTGA\n", 2, 4, {"a", "b"}, {"ACGT", "TTGA"}},
        // Carriage returns vanish from sequences but stay at the end of labels.
        {"windows line ends", ">a\r\nAC\r\nGT\r\n>b\r\nTTGA\r\n", 2, 4, {"a\r", "b\r"}, {"ACGT", "TTGA"}},
        {"wrapped at any width", ">a\nAC\nG\nT\n>b\nT\nTGA\n", 2, 4, {"a", "b"}, {"ACGT", "TTGA"}},
        {"longer sequence cut", ">a\nACG\n>b\nTTTTTT\nGG\n", 2, 3, {"a", "b"}, {"ACG", "TTT"}},
        // A short sequence is padded with blanks, but the character that ended it (the next '>')
        // sits just after its last base.
        {"shorter sequence padded",
         ">a\nACGTAC\n>b\nTT\n>c\nGGGGGG\n",
         3,
         6,
         {"a", "b", "c"},
         {"ACGTAC", "TT>   ", "GGGGGG"}},
        {"short last sequence keeps its line end", ">a\nACGT\n>b\nAC\n", 2, 4, {"a", "b"}, {"ACGT", "AC\n "}},
        // The '>' inside the first header counts as a sequence that never gets filled.
        {"second '>' in a header",
         ">a>x\nACGT\n>b\nTTGA\n",
         3,
         4,
         {"a>x", "b", ""},
         {"ACGT", "TTGA", "    "}},
        {"headers only", ">a\n>b\n", 2, 0, {"a", "b"}, {"", ""}},
        {"text before the first header ignored", "junk\nmore>", 1, 0, {""}, {""}},
        {"preamble then sequence", "notes\n>a\nAC\n", 1, 2, {"a"}, {"AC"}},
        // Anything that is not a line end counts, blanks and tabs included; case is kept.
        {"single sequence", ">only one\nac GT\tN-\n", 1, 8, {"only one"}, {"ac GT\tN-"}},
        {"no final line end", ">a\nACGT", 1, 4, {"a"}, {"ACGT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        DNA dna;
        dna.readFASTA(dir.write("in.fasta", c.file).c_str());
        EXPECT_EQ(dna.nseq, c.nseq);
        EXPECT_EQ(dna.lseq, c.lseq);
        EXPECT_EQ(dna.label, c.labels);
        EXPECT_EQ(dna.sequence, c.sequences);
    }
}

TEST(FastaReader, FileWithoutHeaderLeavesContainersAsTheyWere) {
    testsupport::TempDir dir;
    DNA dna;
    dna.readFASTA(dir.write("a.fasta", ">a\nACGT\n").c_str());
    for (const std::string content : {"", "ACGT\nACGT\n"}) {
        SCOPED_TRACE(content);
        dna.readFASTA(dir.write("b.fasta", content).c_str());
        EXPECT_EQ(dna.nseq, 0);
        EXPECT_EQ(dna.lseq, 0);
        EXPECT_EQ(dna.sequence, std::vector<std::string>{"ACGT"});
        EXPECT_EQ(dna.label, std::vector<std::string>{"a"});
    }
}

TEST(FastaReader, MissingFileIsFatal) {
    testsupport::TempDir dir;
    const std::string path = dir.file("absent.fasta");
    DNA dna;
    testing::internal::CaptureStdout();
    EXPECT_THROW(dna.readFASTA(path.c_str()), myutils::FatalError);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: DNA::readFASTA(): File " + path + " not found\n");
}

TEST(FastaReader, ReportsWhatItReadWhenAsked) {
    testsupport::TempDir dir;
    DNA dna;
    dna.coutput = true;
    testing::internal::CaptureStdout();
    dna.readFASTA(dir.write("in.fasta", ">a\nACGT\n>b\nTTGA\n").c_str());
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read in 2 sequence\nSequences are 4 long\na\nACGT\nb\nTTGA\n");
}

}  // namespace
