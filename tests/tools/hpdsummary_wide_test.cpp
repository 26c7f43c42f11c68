// Wide sampler output: a long gene gives tens of thousands of columns. The pooled table's first block
// used to hold 10,000 rows of every stored column whatever the file held, 1.8 GB for a 5,000-site
// file of five rows; blocks are now capped in values, and the rows must still come back whole across
// the many small blocks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/hpdsummary/reader.h"

namespace {

TEST(WideTable, BlocksAreCappedAndRowsSurviveManyBlocks) {
    const std::size_t nfields = 20001;  // iter and 20,000 per-site columns, all stored
    std::string text = "iter";
    for (std::size_t f = 1; f < nfields; ++f) text += "\tc" + std::to_string(f);
    text += "\n";
    const int nrows = 130;
    for (int r = 0; r < nrows; ++r) {
        text += std::to_string(r);
        for (std::size_t f = 1; f < nfields; ++f)
            text += "\t" + std::to_string(r * 100000 + static_cast<int>(f));
        text += "\n";
    }
    testsupport::TempDir dir;
    hpdsummary::InputFile in(dir.write("wide.txt", text));
    ASSERT_EQ(hpdsummary::readHeadingLine(in).size(), nfields);
    hpdsummary::PooledColumns table(std::vector<bool>(nfields, true));
    EXPECT_LE(table.blockRows() * nfields, hpdsummary::PooledColumns::kBlockValues);
    ASSERT_LT(table.blockRows(), 60u);          // so that 130 rows span several blocks
    hpdsummary::readDataRows(in, 2, 0, table);  // rows 0 and 1 are burn-in
    ASSERT_EQ(table.nkept(), static_cast<std::size_t>(nrows - 2));

    std::vector<double> column;
    for (std::size_t f : {std::size_t(1), std::size_t(777), nfields - 1}) {
        table.copyColumn(f, column);
        ASSERT_EQ(column.size(), table.nkept());
        for (std::size_t r = 0; r < column.size(); ++r) {
            const double expected = static_cast<double>((r + 2) * 100000 + f);
            ASSERT_EQ(column[r], expected) << "column " << f << " row " << r;
            ASSERT_EQ(table.value(f, r), expected);
        }
    }
}

TEST(WideTable, NarrowTablesKeepFullBlocks) {
    hpdsummary::PooledColumns table(std::vector<bool>(30, true));
    EXPECT_EQ(table.blockRows(), hpdsummary::PooledColumns::kBlockRows);
}

}  // namespace
