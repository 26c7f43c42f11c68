/*
 * Turns an unrecognised setting name into a warning that may suggest a registered one.
 * warnUnknownLabel asks nearestLabel, which measures the map's keys with editDistance; an empty
 * result leaves the suggestion out of the message. No state is kept between calls.
 */
#include "myutils/nearestLabel.h"

#include <algorithm>
#include <vector>

#include "myutils/error.h"

namespace myutils {

namespace {

// Optimal string alignment distance.
std::size_t editDistance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbouring letters swapped cost one edit: for "ab" against "ba" the three
            // basic steps give 2, while d[0][0] + 1 gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace

std::string nearestLabel(const std::string& unknown, const std::map<std::string, DATA_TYPE>& known) {
    std::string best;
    std::size_t bestDistance = 3;
    // Labels of thousands of characters are no misspelling of a key; skip the quadratic work.
    if (unknown.size() > 64) return best;
    for (const auto& entry : known) {
        const std::size_t d = editDistance(unknown, entry.first);
        // Both tests are strict: a four-letter label accepts one edit but not two, since 2 * 2 < 4
        // fails, and of equally near keys the first in map order stays.
        if (d < bestDistance && 2 * d < unknown.size()) {
            bestDistance = d;
            best = entry.first;
        }
    }
    return best;
}

void warnUnknownLabel(const std::string& where, const std::string& label,
                      const std::map<std::string, DATA_TYPE>& known) {
    const std::string nearest = nearestLabel(label, known);
    warning(where + "unknown setting \"" + label + "\" is ignored" +
            (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
}

}  // namespace myutils
