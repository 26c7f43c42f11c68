// hpdsummary on text outputs of the variable rate model: the per-site rate multiplier joins the tidy
// table (estimate and 95% HPD bounds, the geometric mean as for omega) and the layout, for a
// variable omega model (one rate column per site) and a constant one (one rate0 for the gene).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tolerance.h"
#include "tools/hpdsummary/hpdsummary.h"

namespace {

// The tidy table of `pooled` as text.
std::string tidyText(const hpdsummary::Pooled& pooled) {
    const hpdsummary::Results results = hpdsummary::summarise(pooled.table, pooled.layout);
    std::FILE* f = std::tmpfile();
    hpdsummary::printTidy(results, f, nullptr, hpdsummary::PriorBounds(), hpdsummary::PriorBounds());
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> v;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        v.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return v;
        from = tab + 1;
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        v.push_back(text.substr(from, end - from));
    return v;
}

}  // namespace

TEST(HpdsummaryRates, TidyTableGivesEachSitesMultiplier) {
    // Two sites, a variable omega and a constant rho model: 39 rows, site 0's multiplier 2^(r % 3 - 1)
    // (geometric mean 1), site 1's 3 in every row.
    testsupport::TempDir dir;
    std::string text =
        "iter\tmu\tkappa\tphi\toBlockStart0\toBlockStart1\tomega0\tomega1\trho0\trate0\trate1\n";
    for (int r = 0; r < 39; r++)
        text += std::to_string(r) + "\t0.1\t2\t0\t1\t1\t0.5\t2\t0.3\t" +
                std::to_string(std::pow(2.0, r % 3 - 1)) + "\t3\n";
    for (bool withRates : {true, false}) {
        SCOPED_TRACE(withRates ? "with rates" : "without");
        std::string file = text;
        if (!withRates) {  // the same file without its two rate columns
            std::string cut;
            for (const std::string& line : lines(text)) {
                std::vector<std::string> f = fieldsOf(line);
                f.resize(f.size() - 2);
                for (std::size_t k = 0; k < f.size(); k++) cut += (k ? "\t" : "") + f[k];
                cut += "\n";
            }
            file = cut;
        }
        const hpdsummary::Pooled pooled = hpdsummary::readFiles(0, {dir.write("out.txt", file)});
        EXPECT_EQ(pooled.layout.rateColumn, withRates ? 9 : -1);
        const std::vector<std::string> rows = lines(tidyText(pooled));
        ASSERT_EQ(rows.size(), 3u);
        const std::vector<std::string> head = fieldsOf(rows[0]);
        ASSERT_EQ(head.size(), withRates ? 14u : 11u);
        if (!withRates) continue;
        EXPECT_EQ(head[11], "rate");
        EXPECT_EQ(head[12], "rate_lower");
        EXPECT_EQ(head[13], "rate_upper");
        const std::vector<std::string> site0 = fieldsOf(rows[1]), site1 = fieldsOf(rows[2]);
        EXPECT_NEAR(std::stod(site0[11]), 1.0, 1e-4);
        EXPECT_EQ(std::stod(site0[12]), 0.5);
        EXPECT_EQ(std::stod(site0[13]), 2.0);
        EXPECT_EQ(site1[11], "3");
        EXPECT_EQ(site1[12], "3");
        EXPECT_EQ(site1[13], "3");
    }
}

TEST(HpdsummaryRates, OneRateColumnStandsForEverySite) {
    // A constant omega model: one omega0 and one rate0, the sites counted by the rho columns.
    testsupport::TempDir dir;
    std::string text = "iter\tmu\tomega0\trBlockStart0\trBlockStart1\trho0\trho1\trate0\n";
    for (int r = 0; r < 30; r++)
        text += std::to_string(r) + "\t0.1\t0.5\t1\t0\t0.2\t0.2\t" + (r % 2 ? "4" : "1") + "\n";
    const hpdsummary::Pooled pooled = hpdsummary::readFiles(0, {dir.write("out.txt", text)});
    EXPECT_FALSE(pooled.layout.ratePerSite);
    const std::vector<std::string> rows = lines(tidyText(pooled));
    ASSERT_EQ(rows.size(), 4u);
    for (int s = 1; s <= 3; s++) {
        const std::vector<std::string> f = fieldsOf(rows[s]);
        ASSERT_EQ(f.size(), 14u);
        EXPECT_EQ(f[11], "2");  // the geometric mean of 1 and 4
    }
}
