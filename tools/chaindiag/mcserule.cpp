/*
 * Judges from Monte Carlo error whether a run's chains have converged, and prints the result as a
 * headline, tables and group verdicts. assessMcse() cuts each quantity's draws out of the run with
 * drawsOf(), passes them to check() and divides the errors it gets by those of options.minEss
 * independent draws. The bound on the agreement p-values depends on how many tests were run, so a
 * first pass measures the quantities and a second one marks those that fail. With two or more
 * groups the per-site summaries are computed again for each group and compared by spread(), which
 * is reported but leaves the verdict alone. The printing functions only read the finished
 * assessment, and need the same Run and Options, because it refers to columns and groups by
 * position.
 */
#include "tools/chaindiag/mcserule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/chaindiag/sensitivity.h"

namespace chaindiag {

namespace {

// Marks a figure that is undefined. Every ordered comparison with it is false, so the code below
// either tests std::isnan() or chooses the direction of a comparison by what NaN should lead to.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The MCSE of the median of n independent normal draws is sqrt(pi / 2) sd / sqrt(n).
const double kMedianFactor = std::sqrt(std::acos(-1.0) / 2.0);
// The most a single summary's MCSE may exceed its target: the estimate of an MCSE is itself noisy
// (on AR(1) chains with an ESS of 400 the largest of 5000 columns came to 1.3 to 1.7 times the
// target), so a bound at the target would fail chains that reach it.
const double kWorstRatio = 2.5;
// A scalar's bound: its ratio sqrt(target / ESS) may reach 1.5 (an ESS of 178 against a target of
// 400). The few scalars are too few for a root mean square to average out the noise of their ESS
// estimates, which are below the truth half the time.
const double kScalarRatio = 1.5;

// `format` must hold exactly one conversion for a double. Output beyond 63 characters is cut off.
std::string text(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string cell(double v, const char* format = "%.3f") {
    return std::isnan(v) ? "-" : text(format, v);
}

// NA, Inf and -Inf are spellings that R reads as numbers, unlike the "-" that cell() puts in the
// tables for people.
std::string tableNumber(double v) {
    return std::isnan(v) ? "NA" : std::isinf(v) ? (v > 0 ? "Inf" : "-Inf") : text("%.6g", v);
}

std::string pText(double p) {
    return std::isnan(p) ? "-" : p < 1e-3 ? text("%.1e", p) : text("%.3f", p);
}

// The draws of column c (or of a gene mean: the mean over the columns `of` of ln x) of the given
// chains, their first `rows` kept rows.
Chains drawsOf(const Run& run, const std::vector<std::size_t>& chains, std::size_t rows, int c,
               const std::vector<std::size_t>& of) {
    // A negative `c` selects the mean over `of`, which must then not be empty, since the sum is
    // divided by its size. `rows` may not exceed the length of any chosen chain. Every series
    // comes out with the same length, as check() requires.
    Chains draws(chains.size());
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const Chain& chain = run.chains[chains[i]];
        if (c >= 0) {
            const std::vector<double>& v = chain.values[static_cast<std::size_t>(c)];
            draws[i].assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(rows));
            continue;
        }
        // Sums the logarithms column by column into a zeroed series, then divides by the number of
        // columns. A row holding 0.5 and 2 gives (-0.693 + 0.693) / 2 = 0.
        draws[i].assign(rows, 0.0);
        for (std::size_t j : of)
            for (std::size_t r = 0; r < rows; ++r) draws[i][r] += std::log(chain.values[j][r]);
        for (double& v : draws[i]) v /= static_cast<double>(of.size());
    }
    return draws;
}

std::vector<std::size_t> allChains(const Run& run) {
    std::vector<std::size_t> all(run.chains.size());
    for (std::size_t m = 0; m < all.size(); ++m) all[m] = m;
    return all;
}

// The names of the first few, then how many more.
std::string someNames(const std::vector<std::string>& names) {
    // Seven names give the first five and then "(2 more)".
    std::string t;
    for (std::size_t i = 0; i < names.size() && i < 5; ++i) t += (i ? ", " : "") + names[i];
    if (names.size() > 5) t += ", ... (" + std::to_string(names.size() - 5) + " more)";
    return t;
}

// The largest difference of each summary between groups, and where: "P(omega > 1) 0.035 at site 12
// (z 1.8), ...".
std::string largest(const McseAssessment& a) {
    // These point into a.differences, so nothing is copied and they hold as long as the assessment
    // does.
    const Difference *p = nullptr, *w = nullptr, *r = nullptr;
    for (const Difference& d : a.differences) {
        // A reference to the pointer itself, so that the assignment below updates `w` or `r`. NaN
        // differences must be skipped: one taken as the first best would never be replaced, as no
        // comparison with it is true. On a tie the earlier one stays.
        const Difference*& best = d.omega ? w : r;
        if (!std::isnan(d.dLn) && (best == nullptr || d.dLn > best->dLn)) best = &d;
        if (d.omega && !std::isnan(d.dP) && (p == nullptr || d.dP > p->dP)) p = &d;
    }
    std::string t;
    auto add = [&](const char* what, const char* where, const Difference* d, double v, double z) {
        if (d == nullptr) return;
        t += (t.empty() ? "" : ", ") + std::string(what) + " " + text("%.3f", v) + " at " + where + " " +
             std::to_string(d->site) + " (" +
             (std::isinf(z) ? std::string("z inf") : "z " + text("%.1f", z)) + ")";
    };
    // The null tests are needed here although add() has its own, because the arguments are read
    // through the pointer before the call.
    if (p) add("P(omega > 1)", "site", p, p->dP, p->zP);
    if (w) add("ln omega", "site", w, w->dLn, w->zLn);
    if (r) add("ln rho", "interval", r, r->dLn, r->zLn);
    return t;
}

// Largest minus smallest among the groups' values of a summary, and that over the two groups'
// combined MCSE.
void spread(const std::vector<std::vector<Check>>& groups, std::size_t c, bool forP, double& d, double& z) {
    // Needs at least one group. Both indices start at the first group and move only on a strict
    // difference, so equal values leave them there and give d = 0. With shares 0.90, 0.95 and 0.93
    // and an MCSE of 0.01 each, d is 0.05, the combined error 0.0141 and z about 3.5.
    std::size_t lo = 0, hi = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const double v = forP ? groups[g][c].pAbove : groups[g][c].median;
        // One group without a value makes the whole comparison undefined, rather than comparing
        // the groups that remain.
        if (std::isnan(v)) {
            d = z = kNaN;
            return;
        }
        if (v < (forP ? groups[lo][c].pAbove : groups[lo][c].median)) lo = g;
        if (v > (forP ? groups[hi][c].pAbove : groups[hi][c].median)) hi = g;
    }
    const Check &a = groups[hi][c], &b = groups[lo][c];
    d = forP ? a.pAbove - b.pAbove : a.median - b.median;
    const double ea = forP ? a.mcseP : a.mcseMedian, eb = forP ? b.mcseP : b.mcseMedian;
    const double se = std::sqrt(ea * ea + eb * eb);
    // With no error in either group, for instance when all draws of both lie on one side of the
    // threshold, any difference counts as infinitely many MCSE and equality as none.
    z = se > 0.0 ? d / se : d > 0.0 ? INFINITY : 0.0;
}

}  // namespace

// The order of the steps matters: all quantities must be judged before the threshold is known, the
// threshold before they are marked, and the marks before the verdict.
McseAssessment assessMcse(const Run& run, const Options& options) {
    McseAssessment a;
    const std::vector<std::size_t> all = allChains(run);
    a.rows = commonRows(run, all);
    std::vector<std::size_t> omegas, rhos;
    // indexedColumn() gives a negative number for a column that does not belong to the given name,
    // so scalars enter neither list.
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        if (indexedColumn(run.columns[c], "omega") >= 0) omegas.push_back(c);
        if (indexedColumn(run.columns[c], "rho") >= 0) rhos.push_back(c);
    }
    const double E = options.minEss;
    // Takes the quantity by value, fills in its check and ratios and appends it, so the order of
    // the calls below is the order of the printed rows. It also adds up a.tests, on which the
    // threshold rests. Only per-site draws are put on the log scale; P(omega > 1) is still taken
    // on the original draws.
    auto judge = [&](Quantity q, const Chains& draws) {
        q.check = check(draws, q.perSite, q.omega ? 1.0 : kNaN);
        const Check& k = q.check;
        // A ratio of 1 means exactly the error of E independent draws. With E = 400, a scalar with
        // an ESS of 178 gets sqrt(400 / 178) = 1.5. A site with sd 0.4 has a target of 1.2533 *
        // 0.4 / 20 = 0.025 for its median, so an MCSE of 0.03 gives 1.2. A zero sd gives 0 instead
        // of a division by zero.
        if (k.status == Diagnosis::VARYING) {
            // Per site, the MCSE of the median; for a scalar (block counts are whole numbers, whose
            // median moves in steps) that of the mean, sd / sqrt(ESS).
            q.ratioMedian = !q.perSite   ? std::sqrt(E / k.ess)
                            : k.sd > 0.0 ? k.mcseMedian / (kMedianFactor * k.sd / std::sqrt(E))
                                         : 0.0;
            // The target is the error of a share of one half, where sqrt(p (1 - p) / E) is
            // largest: 0.025 for E = 400. It does not shrink for shares near 0 or 1, so those are
            // not held to a stricter absolute error.
            q.ratioP = q.omega ? k.mcseP / (0.5 / std::sqrt(E)) : kNaN;
            a.tests += k.tests;
        } else {
            // Constant and NaN quantities have no ratios and add no tests, so they do not tighten
            // the threshold for the others.
            q.ratioMedian = q.ratioP = kNaN;
        }
        a.quantities.push_back(q);
    };
    // The scalar columns come first among the run's columns, the per-site ones after them.
    std::size_t c = 0;
    // `c` is declared outside the loop because the per-site loop further down goes on from where
    // this one stops. A scalar column placed after the first omega or rho column would therefore
    // be treated as per-site.
    for (; c < run.columns.size() && indexedColumn(run.columns[c], "omega") < 0 &&
           indexedColumn(run.columns[c], "rho") < 0;
         ++c) {
        Quantity q;
        q.name = run.columns[c];
        q.column = static_cast<int>(c);
        judge(q, drawsOf(run, all, a.rows, q.column, {}));
    }
    for (const auto& mean :
         {std::make_pair("mean_ln_omega", &omegas), std::make_pair("mean_ln_rho", &rhos)}) {
        // The mean of a single column would only repeat that column's logarithm, and an empty list
        // would divide by zero in drawsOf().
        if (mean.second->size() < 2) continue;
        Quantity q;
        q.name = mean.first;
        judge(q, drawsOf(run, all, a.rows, -1, *mean.second));
    }
    for (; c < run.columns.size(); ++c) {
        Quantity q;
        q.name = run.columns[c];
        q.column = static_cast<int>(c);
        q.perSite = true;
        q.omega = indexedColumn(q.name, "omega") >= 0;
        judge(q, drawsOf(run, all, a.rows, q.column, {}));
    }

    // Sharing alpha out over the tests (Bonferroni) keeps the chance of any false alarm in the run
    // at about alpha or below: 0.05 over 1000 tests gives 5e-5 for each.
    a.threshold = a.tests > 0 ? options.alpha / a.tests : 0.0;
    double sumScalar = 0.0, sumSite = 0.0;
    int nScalar = 0, nSite = 0;
    for (Quantity& q : a.quantities) {
        if (q.check.status != Diagnosis::VARYING) continue;
        // Written as negated comparisons so that a NaN p-value or ratio counts as a failure;
        // turning them into plain < and > would let NaN pass.
        q.disagree = !(q.check.agreeP >= a.threshold);
        q.imprecise = !(q.ratioMedian <= (q.perSite ? kWorstRatio : kScalarRatio)) ||
                      (q.omega && !(q.ratioP <= kWorstRatio));
        // The count is of ratios, not quantities, as an omega site contributes two. One with
        // ratios 0.6 and 0.8 adds 1.0 to the sum and 2 to the count, a root mean square of 0.71.
        double& sum = q.perSite ? sumSite : sumScalar;
        int& n = q.perSite ? nSite : nScalar;
        sum += q.ratioMedian * q.ratioMedian;
        ++n;
        if (q.omega) {
            sum += q.ratioP * q.ratioP;
            ++n;
        }
    }
    a.rmsScalar = nScalar > 0 ? std::sqrt(sumScalar / nScalar) : kNaN;
    a.rmsSite = nSite > 0 ? std::sqrt(sumSite / nSite) : kNaN;

    if (options.groups.size() > 1) {
        for (const Group& g : options.groups) {
            // Each group has its own number of common rows, so a short chain in one group does not
            // shorten the others.
            const std::size_t rows = commonRows(run, g.chains);
            // Indexed by column like run.columns, so that one index serves all groups. The entries
            // of scalar columns keep their defaults and are not read.
            std::vector<Check> checks(run.columns.size());
            for (std::size_t k : omegas)
                checks[k] = check(drawsOf(run, g.chains, rows, int(k), {}), true, 1.0, false);
            for (std::size_t k : rhos)
                checks[k] = check(drawsOf(run, g.chains, rows, int(k), {}), true, kNaN, false);
            // The groups are stored in the order of options.groups, which the column headings in
            // printMcseComparison() rely on.
            a.groups.push_back(std::move(checks));
        }
        for (std::size_t k = 0; k < run.columns.size(); ++k) {
            Difference d;
            d.omega = indexedColumn(run.columns[k], "omega") >= 0;
            if (!d.omega && indexedColumn(run.columns[k], "rho") < 0) continue;
            d.column = static_cast<int>(k);
            d.site = indexedColumn(run.columns[k], d.omega ? "omega" : "rho");
            spread(a.groups, k, false, d.dLn, d.zLn);
            // A difference must be both clear of the noise and large enough to matter. Long chains
            // have tiny errors, so a negligible difference can still reach a high z. NaN leaves
            // the flag unset.
            d.flagged = d.zLn > options.diffMcse && d.dLn > options.diffLn;
            if (d.omega) {
                spread(a.groups, k, true, d.dP, d.zP);
                d.flagged = d.flagged || (d.zP > options.diffMcse && d.dP > options.diffP);
                // Ordering-sensitive means that the groups would lead to opposite conclusions: one
                // puts the share above pHigh, another below pLow. This looks at the shares alone,
                // whatever their z.
                bool high = false, low = false;
                for (const auto& g : a.groups) {
                    high = high || g[k].pAbove > options.pHigh;
                    low = low || g[k].pAbove < options.pLow;
                }
                d.sensitive = high && low;
            } else {
                d.dP = d.zP = kNaN;
            }
            a.groupsAgree = a.groupsAgree && !d.flagged && !d.sensitive;
            a.differences.push_back(d);
        }
    }
    // The root mean square catches what the single bounds let through: if every site stands at
    // 1.4, none exceeds 2.5, yet the run fails. Without varying per-site columns it is NaN, and
    // the negated comparison then does not block convergence.
    bool fails = false;
    for (const Quantity& q : a.quantities) fails = fails || q.fails();
    // The groups are a check, not a condition: the agreement of all chains already covers a group
    // apart from the others, with its false alarms bounded over every column, while thousands of
    // site comparisons at a fixed number of MCSE flag a few by chance.
    a.converged = !fails && !(a.rmsSite > 1.0);
    return a;
}

// Gathers the failing quantities by kind, and reports convergence only when no kind of problem was
// found. The remark on the groups is appended to either outcome and does not change it.
std::string mcseHeadline(const McseAssessment& a, const Run& run, const Options& options) {
    std::vector<std::string> disagree, imprecise, nan;
    const Quantity* worst = nullptr;
    int varying = 0;
    for (const Quantity& q : a.quantities) {
        if (q.check.status == Diagnosis::NOT_A_NUMBER) nan.push_back(q.name);
        if (q.check.status != Diagnosis::VARYING) continue;
        ++varying;
        if (q.disagree) disagree.push_back(q.name);
        if (q.imprecise) imprecise.push_back(q.name);
        // Ratios of scalars and sites are compared directly, without regard to their different
        // bounds. The first quantity that varies is always taken, so `worst` is null only when
        // none does.
        if (worst == nullptr || q.worstRatio() > worst->worstRatio()) worst = &q;
    }
    const std::string chains =
        std::to_string(run.chains.size()) + (run.chains.size() == 1 ? " chain" : " chains");
    // Constants alone count as converged. If there are NaN quantities the function goes on, so
    // that they are reported as a problem.
    if (varying == 0 && nan.empty()) return "CONVERGED: no quantity varies (nothing to assess)";
    auto worstText = [&]() {
        if (worst == nullptr) return std::string();
        // For quantities other than omega, ratioP is NaN and the comparison false, so the text
        // does not mention P.
        const bool p = worst->omega && worst->ratioP > worst->ratioMedian;
        const char* what = p ? " P(omega > 1)" : worst->perSite ? " median" : "";
        return worst->name + what + " at " + text("%.2f", worst->worstRatio()) + " x target";
    };
    std::vector<std::string> problems;
    if (!disagree.empty())
        problems.push_back("the " + chains + " disagree beyond Monte Carlo error at " +
                           std::to_string(disagree.size()) + " of " + std::to_string(varying) +
                           " quantities (" + someNames(disagree) + ")");
    if (!nan.empty()) problems.push_back("NaN values in " + someNames(nan));
    if (!imprecise.empty())
        problems.push_back(std::to_string(imprecise.size()) + " with a Monte Carlo error above its bound (" +
                           text("%g", kWorstRatio) + " x target per site, " + text("%g", kScalarRatio) +
                           " x for a scalar; worst: " + worstText() + ")");
    if (a.rmsSite > 1.0)
        problems.push_back("per-site Monte Carlo errors " + text("%.2f", a.rmsSite) +
                           " x target in root mean square (above 1)");
    // A site can enter twice, once for omega and once for rho. Sorting has to come first because
    // std::unique only drops adjacent repeats: 7, 3, 7 becomes 3, 7.
    std::vector<int> differ;
    int comparisons = 0;
    for (const Difference& d : a.differences) {
        if (d.flagged || d.sensitive) differ.push_back(d.site);
        // Counts the defined comparisons: up to two for an omega column, one for a rho column.
        comparisons += !std::isnan(d.zLn) + (d.omega && !std::isnan(d.zP));
    }
    std::sort(differ.begin(), differ.end());
    differ.erase(std::unique(differ.begin(), differ.end()), differ.end());
    std::string groups;
    if (options.groups.size() > 1) {
        // erfc(z / sqrt(2)) is the two-sided tail of a normal variable. At 3 MCSE it is 0.0027, so
        // 1000 comparisons are expected to give about 2.7 by chance. The size limits diffLn and
        // diffP are not part of this count.
        const std::string G = "the " + std::to_string(options.groups.size()) + " groups";
        groups = differ.empty()
                     ? G + " agree within Monte Carlo error"
                     : G + " differ beyond Monte Carlo error at " +
                           (differ.size() == 1 ? "site " : "sites ") + siteList(differ) + " (of " +
                           std::to_string(comparisons) + " comparisons, about " +
                           text("%.1f", comparisons * std::erfc(options.diffMcse / std::sqrt(2.0))) +
                           " would pass " + text("%g", options.diffMcse) + " MCSE by chance)";
    }
    const std::string target =
        " (target: the Monte Carlo error of " + text("%g", options.minEss) + " independent draws)";
    if (problems.empty()) {
        // No problems means no NaN quantities either, so at least one quantity varies and
        // worstText() has something to name.
        std::string t = "CONVERGED: the " + chains +
                        " agree within Monte Carlo error and every summary meets its target" + target +
                        ": worst " + worstText();
        if (!std::isnan(a.rmsSite)) t += ", per-site root mean square " + text("%.2f", a.rmsSite);
        return t + (groups.empty() ? "" : "; " + groups);
    }
    std::string t = "NOT CONVERGED: ";
    for (std::size_t i = 0; i < problems.size(); ++i) t += (i ? "; " : "") + problems[i];
    return t + target + (groups.empty() ? "" : "; " + groups);
}

namespace {

// The status is tested first because `disagree` and `imprecise` are worked out only for quantities
// that vary.
std::string statusOf(const Quantity& q) {
    if (q.check.status == Diagnosis::CONSTANT) return "constant";
    if (q.check.status == Diagnosis::NOT_A_NUMBER) return "NaN values";
    if (q.disagree && q.imprecise) return "chains disagree, MCSE high";
    if (q.disagree) return "chains disagree";
    if (q.imprecise) return "MCSE high";
    return "ok";
}

}  // namespace

void printMcse(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out) {
    std::fprintf(
        out,
        "\nQuantities over all %zu chains of %zu kept rows (R-hat, ESS: rank-normalised split R-hat and "
        "bulk ESS; agree: smallest p-value of the chains' agreement tests, failing "
        "below %.2g = %g / %d tests; median: posterior median (of ln omega, ln rho for the per-site "
        "columns) and its MCSE; P: P(omega > 1) and its MCSE; ratio: the larger MCSE over its target, "
        "that of %g independent draws, at most %g per site and %g for a scalar, where it is sqrt(target / "
        "ESS))\n",
        run.chains.size(), a.rows, a.threshold, options.alpha, a.tests, options.minEss, kWorstRatio,
        kScalarRatio);
    // Both row formats below must keep these ten tab-separated fields, or the columns shift.
    std::fprintf(out, "quantity\tR-hat\tESS\tagree\tmedian\tMCSE\tP\tMCSE(P)\tratio\tstatus\n");
    for (const Quantity& q : a.quantities) {
        const Check& k = q.check;
        if (k.status != Diagnosis::VARYING) {
            std::fprintf(out, "%s\t-\t-\t-\t-\t-\t-\t-\t-\t%s\n", q.name.c_str(), statusOf(q).c_str());
            continue;
        }
        // The temporary strings behind the c_str() calls live until the end of the whole
        // statement, so the pointers stay valid during the call.
        std::fprintf(out, "%s\t%.3f\t%.0f\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\n", q.name.c_str(), k.rhat, k.ess,
                     pText(k.agreeP).c_str(), cell(k.median, "%.4g").c_str(),
                     cell(k.mcseMedian, "%.2g").c_str(), q.omega ? cell(k.pAbove).c_str() : "-",
                     q.omega ? cell(k.mcseP, "%.2g").c_str() : "-", q.worstRatio(), statusOf(q).c_str());
    }
}

void printMcseComparison(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out) {
    (void)run;
    std::fprintf(
        out,
        "\nGroups compared (each group's chains pooled; P: P(omega > 1); ln omega, ln rho: posterior "
        "medians of the logarithms, rho of the interval to the right of the site; d: largest difference "
        "between groups; z: d over the two groups' combined MCSE; call: differs when z > %g and d > %g in "
        "P or > %g in a median, ordering-sensitive when P > %g in one group and < %g in another)\n",
        options.diffMcse, options.diffP, options.diffLn, options.pHigh, options.pLow);
    std::fprintf(out, "site");
    for (const char* what : {"P", "lnomega", "lnrho"}) {
        for (const Group& g : options.groups) std::fprintf(out, "\t%s:%s", what, g.name.c_str());
        std::fprintf(out, "\td%s\tz%s", what, what);
    }
    std::fprintf(out, "\tcall\n");
    int sites = 0;
    std::vector<const Difference*> omegaAt, rhoAt;
    // An omega at site j needs j + 1 rows. A rho belongs to the interval between j and j + 1, so
    // it needs j + 2: nine intervals, 0 to 8, give ten sites even without omega columns.
    for (const Difference& d : a.differences) sites = std::max(sites, d.site + (d.omega ? 1 : 2));
    omegaAt.assign(static_cast<std::size_t>(sites), nullptr);
    rhoAt.assign(static_cast<std::size_t>(sites), nullptr);
    // Sorts the differences by site, so that a row can join omega and rho whatever the column
    // order. Sites without one stay null and print as "-"; the last site has no interval to its
    // right.
    for (const Difference& d : a.differences)
        (d.omega ? omegaAt : rhoAt)[static_cast<std::size_t>(d.site)] = &d;
    for (int j = 0; j < sites; ++j) {
        const Difference* w = omegaAt[static_cast<std::size_t>(j)];
        const Difference* r = rhoAt[static_cast<std::size_t>(j)];
        std::fprintf(out, "%d", j);
        // Must run in the order of the headings: 0 is P, 1 ln omega, 2 ln rho. The first two come
        // from the same omega difference.
        for (int what = 0; what < 3; ++what) {
            const Difference* d = what < 2 ? w : r;
            for (const auto& g : a.groups) {
                const double v = d == nullptr ? kNaN
                                 : what == 0  ? g[static_cast<std::size_t>(d->column)].pAbove
                                              : g[static_cast<std::size_t>(d->column)].median;
                std::fprintf(out, "\t%s", cell(v).c_str());
            }
            const double dv = d == nullptr ? kNaN : what == 0 ? d->dP : d->dLn;
            const double zv = d == nullptr ? kNaN : what == 0 ? d->zP : d->zLn;
            std::fprintf(out, "\t%s\t%s", cell(dv).c_str(), cell(zv, "%.1f").c_str());
        }
        // Ordering sensitivity takes precedence in the call, even if the site is flagged as well.
        const bool flagged = (w && w->flagged) || (r && r->flagged);
        std::fprintf(out, "\t%s\n",
                     (w && w->sensitive) ? "ordering-sensitive"
                     : flagged           ? "differs"
                                         : "agree");
    }
}

void printMcseVerdicts(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out) {
    (void)run;
    if (options.groups.size() < 2) return;
    std::vector<int> differ, sensitive;
    // `differ` can hold a site twice, from omega and rho, and is reduced below. `sensitive` is set
    // for omega columns only, so it gets at most one entry per column.
    for (const Difference& d : a.differences) {
        if (d.flagged) differ.push_back(d.site);
        if (d.sensitive) sensitive.push_back(d.site);
    }
    std::sort(differ.begin(), differ.end());
    differ.erase(std::unique(differ.begin(), differ.end()), differ.end());
    // The largest differences are shown even when the groups agree, so that the reader sees how
    // close they came to the limits.
    const std::string tail = a.differences.empty() ? "" : "; largest differences: " + largest(a);
    if (differ.empty() && sensitive.empty()) {
        std::fprintf(out, "groups agree within Monte Carlo error%s\n", tail.c_str());
        return;
    }
    std::string t = "groups differ";
    if (!differ.empty())
        t += " beyond Monte Carlo error at " + std::string(differ.size() == 1 ? "site " : "sites ") +
             siteList(differ);
    if (!sensitive.empty())
        t += std::string(differ.empty() ? "" : ",") + " ordering-sensitive at " +
             (sensitive.size() == 1 ? "site " : "sites ") + siteList(sensitive);
    std::fprintf(out, "%s%s\n", t.c_str(), tail.c_str());
}

void writeMcseTable(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out) {
    (void)options;
    // Quantity rows, the root mean square row and the comparison rows share these 16 columns and
    // fill those that do not apply with NA. A new column has to be added to all four formats.
    std::fprintf(out,
                 "group\tcolumn\trhat\tess\tagree_p\tmedian\tmcse_median\tp_omega_above_1\tmcse_p\tmcse_"
                 "ratio\tstatus\t"
                 "pass\td_ln_median\tz_ln_median\td_p_omega_above_1\tz_p_omega_above_1\n");
    for (const Quantity& q : a.quantities) {
        const Check& k = q.check;
        const bool v = k.status == Diagnosis::VARYING;
        auto n = [&](double x) { return v ? tableNumber(x) : std::string("NA"); };
        // A constant quantity gets NA under `pass`, as there was nothing to test.
        std::fprintf(out, "all\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\tNA\tNA\tNA\tNA\n", q.name.c_str(),
                     n(k.rhat).c_str(), n(k.ess).c_str(), n(k.agreeP).c_str(), n(k.median).c_str(),
                     n(k.mcseMedian).c_str(), q.omega ? n(k.pAbove).c_str() : "NA",
                     q.omega ? n(k.mcseP).c_str() : "NA", n(q.worstRatio()).c_str(), statusOf(q).c_str(),
                     k.status == Diagnosis::CONSTANT ? "NA"
                     : q.fails()                     ? "no"
                                                     : "yes");
    }
    // The root mean squares of the MCSE ratios, which the verdict bounds by 1.
    for (const auto& rms : {std::make_pair("rms_site", a.rmsSite)}) {
        // Without varying per-site columns there is no root mean square, and the row is left out.
        if (std::isnan(rms.second)) continue;
        std::fprintf(out, "all\t%s\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t%s\t%s\t%s\tNA\tNA\tNA\tNA\n", rms.first,
                     tableNumber(rms.second).c_str(), rms.second > 1.0 ? "MCSE high" : "ok",
                     rms.second > 1.0 ? "no" : "yes");
    }
    // Empty unless groups were compared. `pass` is NA because these rows do not enter the verdict,
    // and the two P fields come out as NA for rho, whose dP and zP are NaN.
    for (const Difference& d : a.differences) {
        std::fprintf(out, "between\t%s\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t%s\t%s\t%s\t%s\t%s\t%s\n",
                     run.columns[static_cast<std::size_t>(d.column)].c_str(),
                     d.sensitive ? "ordering-sensitive"
                     : d.flagged ? "differs"
                                 : "agree",
                     "NA", tableNumber(d.dLn).c_str(), tableNumber(d.zLn).c_str(), tableNumber(d.dP).c_str(),
                     tableNumber(d.zP).c_str());
    }
}

}  // namespace chaindiag
