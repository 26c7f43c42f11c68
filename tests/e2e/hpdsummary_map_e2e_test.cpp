// hpdsummary --map: the table read back on the numbering of the original alignment through the map
// file alnprep writes beside a cleaned alignment. The column "Codon" follows "Site"; the rest of the
// table is unchanged; a map that does not fit stops before any of the table.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// The sampler's output layout on 3 sites with variable omega and rho, three rows.
const std::string kSamples =
    "iter\tmu\tkappa\tphi\tmoveType\taccepted\tomega0\tomega1\tomega2\trBlockStart0\trBlockStart1\trho0\trho1"
    "\n"
    "0\t0.1\t2\t0\t1\t1\t0.5\t1.5\t1\t1\t0\t0.01\t0.02\n"
    "1\t0.2\t3\t0\t2\t1\t0.6\t1.2\t1\t1\t0\t0.03\t0.01\n"
    "2\t0.15\t2.5\t0\t6\t0\t0.7\t2\t1\t1\t0\t0.02\t0.02\n";

const std::string kHeading = "site\tcodon\toriginal_site\toriginal_codon\toriginal_nucleotide\n";
// Sites 0, 1, 2 of the cleaned alignment came from codons 1, 3 and 7 of the original one.
const std::string kMap = kHeading + "0\t1\t0\t1\t1\n1\t2\t2\t3\t7\n2\t3\t6\t7\t19\n";

TEST(HpdsummaryMap, AddsTheOriginalCodonAfterTheSite) {
    testsupport::TempDir dir;
    dir.write("s.txt", kSamples);
    dir.write("clean.map.tsv", kMap);
    const testsupport::ProgramResult r =
        testsupport::runProgram("hpdsummary", {"--map", "clean.map.tsv", "0", "s.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(
        r.out,
        "\t\t\tomega\t\tPosterior\t\trho\t\t\t\tSynonymous theta\t\t\tkappa\t\t\tphi\t\n"
        "Site\tCodon\tLower\tPoint\tHigher\tprob of "
        "+ve\tLower\tPoint\tHigher\t\tLower\tPoint\tHigher\tLower\t"
        "Point\tHigher\tLower\tPoint\tHigher\n"
        "\toriginal\t95% HPD\testimate\t95% HPD\tselection\t95% HPD\testimate\t95% HPD\t\t95% HPD\testimate\t"
        "95% HPD\t95% HPD\testimate\t95% HPD\t95% HPD\testimate\t95% HPD\n"
        "0\t1\t0.5\t0.594392\t0.7\t0\t0.01\t0.0181712\t0.03\t\t0.0103226\t0.0171085\t0.0270968\t2\t2."
        "46621\t3\t0"
        "\t0\t0\n"
        "1\t3\t1.2\t1.53262\t2\t1\t0.01\t0.015874\t0.02\n"
        "2\t7\t1\t1\t1\t1\n");
}

TEST(HpdsummaryMap, MapsThatDoNotFitStopBeforeTheTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "ERROR: Cannot find the map file m.tsv\n"},
        {"site\tcodon\n0\t1\n",
         "ERROR: The map file m.tsv does not start with the heading line \"site\tcodon\toriginal_site\t"
         "original_codon\toriginal_nucleotide\" (the map alnprep writes beside a cleaned alignment)\n"},
        {kHeading, "ERROR: The map file m.tsv has no sites\n"},
        {kHeading + "0\t1\t0\t1\t1\n2\t2\t2\t3\t7\n",
         "ERROR: The map file m.tsv line 3 gives site 2 where site 1 was expected\n"},
        {kHeading + "0\t1\t0\tx\t1\n",
         "ERROR: The map file m.tsv line 2 is not five whole numbers (site, codon, original_site, "
         "original_codon, original_nucleotide)\n"},
        {kHeading + "0\t1\t0\t1\t1\n1\t2\t2\t3\t7\n",
         "ERROR: The map file m.tsv has 2 sites, the table 3: it belongs to another alignment\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        testsupport::TempDir dir;
        dir.write("s.txt", kSamples);
        if (!c.first.empty()) dir.write("m.tsv", c.first);
        const testsupport::ProgramResult r =
            testsupport::runProgram("hpdsummary", {"--map", "m.tsv", "0", "s.txt"}, dir.path());
        EXPECT_EQ(r.status, 13);
        EXPECT_EQ(r.out, c.second);
    }
}

}  // namespace
