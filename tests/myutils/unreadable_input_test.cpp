// A control file or an external vector file that opens but cannot be read (a folder) stops the
// reader; before, it read as an empty file and the owner complained about missing settings instead.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "myutils/ControlWizard.h"
#include "myutils/DataType.h"
#include "myutils/error.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

std::string fatalMessage(myutils::ControlWizard& wizard, const std::string& path) {
    const testsupport::Outcome o = testsupport::captureRun([&] { wizard.read_input(path.c_str()); });
    EXPECT_TRUE(o.fatal) << o.out;
    return o.out;
}

TEST(UnreadableControlFile, FolderStops) {
    testsupport::TempDir dir;
    myutils::ControlWizard wizard;
    EXPECT_EQ(fatalMessage(wizard, dir.path()),
              "ERROR: control file " + dir.path() + " cannot be read: Is a directory\n");
}

TEST(UnreadableControlFile, ExternalVectorFolderStops) {
    testsupport::TempDir dir;
    const std::string control = dir.write("run.ini", "ext = " + dir.path() + "\n");
    std::vector<double> ext;
    myutils::ControlWizard wizard;
    wizard.verbose = false;
    wizard.add_item("ext", myutils::TP_EXT_VEC_DOUBLE, &ext);
    EXPECT_EQ(
        fatalMessage(wizard, control),
        "Run-time error in ControlWizard::function_get_external_vector_double():External file cannot be "
        "read\nExiting to system...\n");
}

}  // namespace
