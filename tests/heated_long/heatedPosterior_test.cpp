// The cold chain of a coupled run samples the same posterior as a plain chain: on the bundled example
// its per-site omega, P(omega > 1), per-interval rho, mu and kappa agree with those of a plain chain
// three times as long, within their Monte Carlo errors (batch means of both). A long study (about
// three and a half minutes of processor time): label heated_long, not part of `make test`; run it with
//     ctest --test-dir build -L heated_long
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tests/sampler/heatedChains_fixture.h"

namespace {

const std::string kDemo = std::string(SUITE_SOURCE_DIR) + "/examples/demo/";

// The example's control file without its file names and run length.
std::string demoControl() {
    std::istringstream in(testsupport::TempDir::read(kDemo + "demo.ini"));
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("FASTA", 0) != 0 && line.rfind("outfile", 0) != 0 && line.rfind("niter", 0) != 0 &&
            line.rfind("thinning", 0) != 0 && line.rfind("coutput", 0) != 0)
            kept += line + "\n";
    return kept + "fast = true\ncoutput = false\n";
}

TEST(HeatedPosterior, ColdChainAgreesWithALongPlainChain) {
    const std::string fasta = testsupport::TempDir::read(kDemo + "demo.fasta");
    heatedtest::Run coupled(fasta, demoControl() + "niter = 100000\nthinning = 20\n",
                            {"-heatedChains", "3", "-threads", "3"}, false);
    ASSERT_FALSE(coupled.fatal) << coupled.out;
    heatedtest::Run plain(fasta, demoControl() + "niter = 300000\nthinning = 60\n", {}, false);
    ASSERT_FALSE(plain.fatal) << plain.out;
    auto a = heatedtest::columns(coupled.text(), 1000);  // a fifth as burn-in
    auto b = heatedtest::columns(plain.text(), 1000);

    std::vector<std::string> names = {"mu", "kappa"};
    for (int l = 5; l < 150; l += 12) names.push_back("omega" + std::to_string(l));
    for (int l = 5; l < 149; l += 12) names.push_back("rho" + std::to_string(l));
    int compared = 0;
    for (const std::string& name : names) {
        ASSERT_EQ(a.count(name), 1u) << name;
        const bool omega = name.rfind("omega", 0) == 0;
        for (int statistic = 0; statistic < (omega ? 2 : 1); statistic++) {
            SCOPED_TRACE(name + (statistic ? " P(omega > 1)" : " mean of the logarithm"));
            // Logarithms for the values (their posteriors are skewed), the indicator for P(omega > 1).
            auto f = [&](double x) { return statistic ? (x > 1.0 ? 1.0 : 0.0) : std::log(x); };
            const heatedtest::Estimate x = heatedtest::batchMeans(a[name], f),
                                       y = heatedtest::batchMeans(b[name], f);
            EXPECT_NEAR(x.mean, y.mean, 4.5 * std::sqrt(x.se * x.se + y.se * y.se));
            compared++;
        }
    }
    EXPECT_EQ(compared, 2 + 2 * 13 + 12);
}

}  // namespace
