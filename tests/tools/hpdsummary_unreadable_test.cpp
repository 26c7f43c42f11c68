// A sampler output file that opens but cannot be read stops the summariser with its name and the
// cause; before, a folder read as an empty file and was reported as a file without an "iter" column.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "myutils/error.h"
#include "support/capture.h"
#include "support/temp_dir.h"
#include "tools/hpdsummary/hpdsummary.h"

namespace {

TEST(HpdsummaryUnreadable, FolderAmongTheFilesStopsWithItsName) {
    testsupport::TempDir dir;
    const std::string good = dir.write("s.txt", "iter\tomega0\n0\t1\n1\t2\n");
    for (const auto& names :
         {std::vector<std::string>{dir.path()}, std::vector<std::string>{good, dir.path()}}) {
        const testsupport::Outcome o = testsupport::captureRun([&] { hpdsummary::readFiles(0, names); });
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.out, "ERROR: Cannot read " + dir.path() + ": Is a directory\n");
    }
}

}  // namespace
