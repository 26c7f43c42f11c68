// A sampler output file that opens but cannot be read stops the summariser with its name and the
// cause; before, a folder read as an empty file and was reported as a file without an "iter" column.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "myutils/error.h"
#include "support/temp_dir.h"
#include "tools/hpdsummary/hpdsummary.h"

namespace {

TEST(HpdsummaryUnreadable, FolderAmongTheFilesStopsWithItsName) {
    testsupport::TempDir dir;
    const std::string good = dir.write("s.txt", "iter\tomega0\n0\t1\n1\t2\n");
    for (const auto& names :
         {std::vector<std::string>{dir.path()}, std::vector<std::string>{good, dir.path()}}) {
        testing::internal::CaptureStdout();
        bool fatal = false;
        try {
            hpdsummary::readFiles(0, names);
        } catch (const myutils::FatalError&) {
            fatal = true;
        }
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fatal);
        EXPECT_EQ(out, "ERROR: Cannot read " + dir.path() + ": Is a directory\n");
    }
}

}  // namespace
