#ifndef TESTS_SUPPORT_TOLERANCE_H
#define TESTS_SUPPORT_TOLERANCE_H

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>

namespace testsupport {

// Relative comparison with an absolute floor; NaN equals only NaN. On failure the message shows both
// values at full precision and the tolerance used.
inline ::testing::AssertionResult nearRel(double actual, double expected, double rel, double absFloor = 0.0) {
    if (std::isnan(actual) || std::isnan(expected)) {
        if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected;
    }
    if (actual == expected) return ::testing::AssertionSuccess();
    double tol = std::fmax(rel * std::fmax(std::fabs(actual), std::fabs(expected)), absFloor);
    if (std::fabs(actual - expected) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::setprecision(17) << "actual " << actual << " expected " << expected
                                         << " differ by " << std::fabs(actual - expected) << " > tolerance " << tol;
}

}  // namespace testsupport

#define EXPECT_NEAR_REL(actual, expected, rel) EXPECT_TRUE(::testsupport::nearRel((actual), (expected), (rel)))

#endif
