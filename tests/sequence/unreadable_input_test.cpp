// A name that opens but cannot be read must stop the reader with a message: a folder (reading it
// fails at once) and /proc/self/mem (every read fails, also for root). Both used to end the program
// with an uncaught library exception instead of status 13.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "myutils/error.h"
#include "sequence/DNA.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

std::string fatalMessage(const std::string& path) {
    DNA dna;
    const testsupport::Outcome o = testsupport::captureRun([&] { dna.readFASTA(path.c_str()); });
    EXPECT_TRUE(o.fatal) << o.out;
    return o.out;
}

TEST(UnreadableFasta, FolderAndFailingFileStopWithTheirName) {
    testsupport::TempDir dir;
    EXPECT_EQ(fatalMessage(dir.path()), "ERROR: DNA::readFASTA(): File " + dir.path() + " cannot be read\n");
    EXPECT_EQ(fatalMessage("/proc/self/mem"),
              "ERROR: DNA::readFASTA(): File /proc/self/mem cannot be read\n");
}

}  // namespace
