/*
 * Measures how far posterior summaries move between groups of chains. A group's chains are pooled
 * into a GroupSummary by summarise, compare reduces the list of these to a Sensitivity, and
 * sensitivityVerdict and printSensitivity turn that into a sentence and a table. Every vector in
 * both types is indexed by position in run.columns, so one and the same run has to be passed
 * through all the steps. NaN marks a summary that a column does not have; it passes through range
 * and is printed as "-".
 */
#include "tools/chaindiag/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace chaindiag {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN becomes "-", so a column without the summary still fills its cell and the table keeps its
// shape.
std::string fixed3(double v) {
    if (std::isnan(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Median of the logarithms of the pooled draws: the two middle draws of an even number are averaged
// on the log scale, so that the value is the same whether the draws or their logarithms are
// summarised. Draws of 0 or below give -inf or NaN, as their logarithm does.
double lnMedianOf(std::vector<double> draws) {
    // The argument is a copy because nth_element reorders it, and it must hold at least one draw
    // since draws[h] is read. With n = 4, h is 2: draws[2] becomes the third smallest and nothing
    // before it is larger, so the maximum of the first two is the second smallest.
    const std::size_t n = draws.size(), h = n / 2;
    std::nth_element(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(h), draws.end());
    const double upper = std::log(draws[h]);
    if (n % 2 == 1) return upper;
    const double lower =
        std::log(*std::max_element(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(h)));
    return 0.5 * (lower + upper);
}

// The same selection as lnMedianOf, but the middle pair is averaged on the natural scale: draws 1
// and 4 give 2.5 here and ln 2 there. The logarithm of this result is therefore not a substitute
// for lnMedian when the number of draws is even.
double medianOf(std::vector<double> draws) {
    const std::size_t n = draws.size(), h = n / 2;
    std::nth_element(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(h), draws.end());
    const double upper = draws[h];
    if (n % 2 == 1) return upper;
    return 0.5 * (*std::max_element(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(h)) + upper);
}

// Largest minus smallest of the groups' values; NaN when any is NaN.
double range(const std::vector<GroupSummary>& groups, std::vector<double> GroupSummary::*field,
             std::size_t c) {
    // A single group gives 0. Groups that all have -inf give NaN, as the difference of equal
    // infinities does.
    double lo = INFINITY, hi = -INFINITY;
    for (const GroupSummary& g : groups) {
        const double v = (g.*field)[c];
        if (std::isnan(v)) return kNaN;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return hi - lo;
}

}  // namespace

std::string siteList(const std::vector<int>& sites) {
    std::string text;
    // Each pass takes one run of consecutive numbers, from position i to j, so the sites have to
    // come in ascending order.
    for (std::size_t i = 0; i < sites.size();) {
        std::size_t j = i;
        while (j + 1 < sites.size() && sites[j + 1] == sites[j] + 1) ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(sites[i]);
        // Two neighbours stay a pair and only three or more become a range: 7, 8 gives "7, 8" and
        // 7, 8, 9 gives "7-9".
        if (j > i) text += (j == i + 1 ? ", " : "-") + std::to_string(sites[j]);
        i = j + 1;
    }
    return text;
}

namespace {

// "P(omega > 1) 0.035 (site 12), ln omega 0.210 (site 40), ln rho 1.460 (interval 88)": the largest
// difference of each summary and where it is.
std::string largestDifferences(const Run& run, const Sensitivity& s) {
    struct Worst {
        const char* what;
        const char* where;
        bool omega;
        const std::vector<double>* values;
        double best = -1.0;
        int at = -1;
    } worst[] = {{"P(omega > 1)", "site", true, &s.pRange},
                 {"ln omega", "site", true, &s.lnMedianRange},
                 {"ln rho", "interval", false, &s.lnMedianRange}};
    std::string text;
    for (Worst& w : worst) {
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
            const int j = indexedColumn(run.columns[c], w.omega ? "omega" : "rho");
            const double v = (*w.values)[c];
            if (j < 0 || std::isnan(v)) continue;
            // The test of w.at accepts the first value found; after that only a strictly larger
            // one replaces it, so ties keep the earliest column.
            if (w.at < 0 || v > w.best) {
                w.best = v;
                w.at = j;
            }
        }
        // A summary with no value in any column is left out, so the text may be empty;
        // sensitivityVerdict then drops its closing part.
        if (w.at < 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(w.what) + " " + fixed3(w.best) + " (" + w.where +
                " " + std::to_string(w.at) + ")";
    }
    return text;
}

}  // namespace

GroupSummary summarise(const Run& run, const std::vector<std::size_t>& chains, std::size_t rows) {
    GroupSummary g;
    std::vector<double> pooled;
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        pooled.clear();
        // Takes the first `rows` rows of every listed chain, so each chain must have at least that
        // many and all weigh the same in the pool.
        for (std::size_t m : chains)
            pooled.insert(pooled.end(), run.chains[m].values[c].begin(),
                          run.chains[m].values[c].begin() + static_cast<std::ptrdiff_t>(rows));
        // One NaN draw makes all the column's summaries NaN. The medians must not be tried on such
        // draws, because NaN breaks the ordering that nth_element relies on.
        const bool nan = std::any_of(pooled.begin(), pooled.end(), [](double v) { return std::isnan(v); });
        const bool omega = indexedColumn(run.columns[c], "omega") >= 0;
        const bool logScale = omega || indexedColumn(run.columns[c], "rho") >= 0;
        g.median.push_back(nan ? kNaN : medianOf(pooled));
        g.lnMedian.push_back(nan || !logScale ? kNaN : lnMedianOf(pooled));
        double above = 0.0;
        // The comparison is strict, so a draw of exactly 1 does not count: 0.5, 1, 2, 3 give 2 / 4
        // = 0.5.
        for (double v : pooled) above += v > 1.0;
        g.pAboveOne.push_back(nan || !omega ? kNaN : above / static_cast<double>(pooled.size()));
    }
    return g;
}

Sensitivity compare(const Run& run, const std::vector<GroupSummary>& groups, const Options& options) {
    Sensitivity s;
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        s.lnMedianRange.push_back(range(groups, &GroupSummary::lnMedian, c));
        s.pRange.push_back(range(groups, &GroupSummary::pAboveOne, c));
        // Leaves only after both ranges are stored, so that those vectors keep one entry for every
        // column.
        if (indexedColumn(run.columns[c], "omega") < 0) continue;
        bool high = false, low = false;
        for (const GroupSummary& g : groups) {
            high = high || g.pAboveOne[c] > options.pHigh;
            low = low || g.pAboveOne[c] < options.pLow;
        }
        // The two limits may be crossed by different groups. With limits 0.9 and 0.1, groups at
        // 0.95 and 0.05 put the column on the list, while 0.95 and 0.2 do not, however large the
        // difference. NaN crosses neither limit.
        if (high && low) s.sensitive.push_back(c);
    }
    return s;
}

std::string sensitivityVerdict(const Run& run, const Sensitivity& s, const Options& options) {
    char rule[160];
    std::snprintf(rule, sizeof rule, "P(omega > 1) > %g in one group and < %g in another", options.pHigh,
                  options.pLow);
    const std::string differences = largestDifferences(run, s);
    const std::string tail = differences.empty() ? "" : "; largest differences: " + differences;
    if (s.sensitive.empty()) return std::string("orderings agree: no site has ") + rule + tail;
    std::vector<int> sites;
    for (std::size_t c : s.sensitive) sites.push_back(indexedColumn(run.columns[c], "omega"));
    return "ordering-sensitive at " + std::string(sites.size() == 1 ? "site " : "sites ") + siteList(sites) +
           ": " + rule + tail;
}

void printSensitivity(const Run& run, const Options& options, const std::vector<GroupSummary>& groups,
                      const Sensitivity& s, std::FILE* out) {
    // Column positions of each site's omega and of each interval's rho.
    std::map<int, std::size_t> omegaAt, rhoAt;
    int sites = 0;
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        const int j = indexedColumn(run.columns[c], "omega"), k = indexedColumn(run.columns[c], "rho");
        if (j >= 0) omegaAt[j] = c;
        if (k >= 0) rhoAt[k] = c;
        // Interval k lies between sites k and k + 1, so a column rho3 alone already implies the
        // five sites 0 to 4.
        sites = std::max({sites, j + 1, k + 2});
    }
    std::vector<bool> sensitive(run.columns.size(), false);
    for (std::size_t c : s.sensitive) sensitive[c] = true;

    std::fprintf(out,
                 "\nOrdering sensitivity between %zu groups (each group's chains pooled; P: posterior "
                 "probability that omega > 1; ln omega, ln rho: posterior medians of the logarithms, rho "
                 "of the interval to the right of the site; d: largest difference between groups; call: "
                 "ordering-sensitive when P > %g in one group and < %g in another)\n",
                 options.groups.size(), options.pHigh, options.pLow);
    std::fprintf(out, "site");
    for (const char* what : {"P", "lnomega", "lnrho"}) {
        for (const Group& g : options.groups) std::fprintf(out, "\t%s:%s", what, g.name.c_str());
        std::fprintf(out, "\td%s", what);
    }
    std::fprintf(out, "\tcall\n");
    // A site without the column gets "-", as the last site does for rho, which has no interval to
    // its right.
    auto cell = [](const std::map<int, std::size_t>& at, int j, const std::vector<double>& v) {
        const auto p = at.find(j);
        return p == at.end() ? std::string("-") : fixed3(v[p->second]);
    };
    for (int j = 0; j < sites; ++j) {
        std::fprintf(out, "%d", j);
        for (int what = 0; what < 3; ++what) {
            // Cells 0 and 1 read the site's omega column and cell 2 its rho column; lnMedian
            // serves both of the latter because it is indexed by column.
            const std::map<int, std::size_t>& at = what < 2 ? omegaAt : rhoAt;
            for (const GroupSummary& g : groups)
                std::fprintf(out, "\t%s", cell(at, j, what == 0 ? g.pAboveOne : g.lnMedian).c_str());
            std::fprintf(out, "\t%s", cell(at, j, what == 0 ? s.pRange : s.lnMedianRange).c_str());
        }
        const auto p = omegaAt.find(j);
        std::fprintf(out, "\t%s\n",
                     p == omegaAt.end()     ? "-"
                     : sensitive[p->second] ? "ordering-sensitive"
                                            : "agree");
    }
}

}  // namespace chaindiag
