// The FASTA reader on small files written by the tests: what each file gives, line ends, stray '>'
// characters and byte-order marks included; the refusal of ragged alignments; input that can be read
// only once (a FIFO, a pipe).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        {"byte-order mark", "\xEF\xBB\xBF>a\nACGT\n>b\nTTGA\n", 2, 4, {"a", "b"}, {"ACGT", "TTGA"}},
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

// Before, a longer sequence was cut to the first one's length and a shorter one padded with the
// character that ended it and blanks, without a word.
TEST(FastaReader, RaggedAlignmentsAreRefused) {
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"longer second sequence", ">a\nACG\n>b\nTTTTTT\nGG\n",
         "sequence \"b\" has 8 characters, but the first sequence \"a\" has 3"},
        {"shorter middle sequence", ">a\nACGTAC\n>b\nTT\n>c\nGGGGGG\n",
         "sequence \"b\" has 2 characters, but the first sequence \"a\" has 6"},
        {"short last sequence", ">a\nACGT\n>b\nAC\n",
         "sequence \"b\" has 2 characters, but the first sequence \"a\" has 4"},
        {"windows line ends", ">a 1\r\nACGT\r\n>b 2\r\nACG\r\n",
         "sequence \"b 2\" has 3 characters, but the first sequence \"a 1\" has 4"},
        {"a sequence with no characters", ">a\nACGT\n>b\n>c\nACGT\n",
         "sequence \"b\" has 0 characters, but the first sequence \"a\" has 4"},
        {"second '>' in a header", ">a>x\nACGT\n>b\nTTGA\n",
         "a header line holds a second '>', so the file counts 3 sequences but starts only 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = dir.write("in.fasta", c.file);
        DNA dna;
        testing::internal::CaptureStdout();
        EXPECT_THROW(dna.readFASTA(path.c_str()), myutils::FatalError);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: DNA::readFASTA(): File " + path + ": " + c.message + "\n");
    }
}

// Before, the reader opened its file three times: from a FIFO it waited forever for a second writer,
// and from a pipe the later passes found nothing ("Cannot find sequences!").
TEST(FastaReader, ReadsAFifoAndAPipeOnce) {
    const std::string fasta = ">a\nACGT\n>b\nTTGA\n";
    testsupport::TempDir dir;
    const std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::FILE* f = std::fopen(fifo.c_str(), "w");
        if (f != nullptr) {
            std::fputs(fasta.c_str(), f);
            std::fclose(f);
        }
        _exit(0);
    }
    DNA fromFifo;
    fromFifo.readFASTA(fifo.c_str());
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(fromFifo.sequence, (std::vector<std::string>{"ACGT", "TTGA"}));

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], fasta.data(), fasta.size()), static_cast<ssize_t>(fasta.size()));
    close(fds[1]);
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    DNA fromPipe;
    fromPipe.readFASTA(path.c_str());
    close(fds[0]);
    EXPECT_EQ(fromPipe.label, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fromPipe.sequence, (std::vector<std::string>{"ACGT", "TTGA"}));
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
