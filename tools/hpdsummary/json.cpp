/*
 * Turns the finished summaries into one JSON document, or into nothing when the build lacks
 * nlohmann-json. The small helpers map missing values to null, and writeJson uses them to fill a
 * single object with the settings, the sites, the intervals and the whole-gene parameters. The
 * ordered JSON type keeps keys in insertion order, so the order of the assignments is the order in
 * the output. Text reaches the stream only after the whole object has been built.
 */
#include <cmath>
#include <string>

#include "myutils/programInfo.h"
#include "tools/hpdsummary/hpdsummary.h"

#if SUITE_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

namespace hpdsummary {

#if SUITE_HAVE_JSON

namespace {

using Json = nlohmann::ordered_json;

// A number, or null where there is none (NaN, an absent quantity).
Json number(double v) {
    return std::isnan(v) ? Json(nullptr) : Json(v);
}

Json estimate(const Estimate& e) {
    return Json{{"estimate", number(e.point)}, {"lower", number(e.lower)}, {"upper", number(e.upper)}};
}

Json bounds(const PriorBounds& b) {
    return b.known ? Json::array({b.lower, b.upper}) : Json(nullptr);
}

// The bound mark, or null where the tidy table says NA.
Json mark(const char* m) {
    // Converted to a string first, because == on two char pointers would compare addresses, not
    // text.
    return std::string(m) == "NA" ? Json(nullptr) : Json(m);
}

}  // namespace

bool jsonAvailable() {
    return true;
}

void writeJson(std::FILE* out, const JsonSettings& settings, const Pooled& pooled, const Results& results,
               const std::vector<long>* codons) {
    Json files = Json::array();
    for (std::size_t k = 0; k < settings.files.size(); ++k) {
        // Names and row counts are paired by position, so pooled.files must hold one entry per
        // settings.files name, in the same order.
        const FileRows& rows = pooled.files[k];
        files.push_back({{"name", settings.files[k]},
                         {"last_iteration", number(rows.lastIter)},
                         {"burnin_iterations", number(rows.threshold)},
                         {"rows_kept", rows.kept}});
    }
    // Both keys are present in either case; the null one shows which form was not used.
    Json burnIn = settings.burnIn.isFraction
                      ? Json{{"fraction", settings.burnIn.fraction}, {"iterations", nullptr}}
                      : Json{{"fraction", nullptr}, {"iterations", settings.burnIn.iterations}};
    const Layout& layout = pooled.layout;
    Json doc;
    doc["format"] = "vellaKor-hpdsummary";
    doc["format_version"] = 1;
    doc["program"] = {{"name", "hpdsummary"}, {"version", myutils::suiteVersion()}};
    // rho_per_interval is false both for a constant rho and for an absent rho column.
    doc["settings"] = {{"burnin", burnIn},
                       {"files", files},
                       {"rows_kept", pooled.table.nkept()},
                       {"hpd_level", 1.0 - Summariser::kAlpha},
                       {"point_estimate", "geometric mean"},
                       {"omega_per_site", layout.omegaPerSite},
                       {"rho_per_interval", layout.rhoPerInterval && layout.rhoColumn >= 0},
                       {"map", settings.mapPath.empty() ? Json(nullptr) : Json(settings.mapPath)},
                       {"omega_bounds", bounds(settings.omegaBounds)},
                       {"rho_bounds", bounds(settings.rhoBounds)}};
    Json sites = Json::array();
    for (std::size_t s = 0; s < results.omega.size(); ++s) {
        const Estimate& om = results.omega[s];
        // Site 0 is codon 1. A map, when given, needs an entry for every site, since it is indexed
        // unchecked.
        Json site = {{"site", s},
                     {"codon", s + 1},
                     {"original_codon", codons != nullptr ? Json((*codons)[s]) : Json(nullptr)},
                     {"omega", estimate(om)},
                     {"p_omega_above_1", number(om.probAboveOne)},
                     {"omega_at_bound", mark(settings.omegaBounds.atBound(om))}};
        // Only files of the variable rate model have it, so other files keep their documents.
        if (!results.rate.empty()) site["rate"] = estimate(results.rate[s]);
        sites.push_back(site);
    }
    Json intervals = Json::array();
    // Interval 0 joins sites 0 and 1. Under a constant rho model this array has just one entry,
    // which stands for every interval.
    for (std::size_t i = 0; i < results.rho.size(); ++i) {
        const Estimate& rh = results.rho[i];
        intervals.push_back({{"interval", i},
                             {"left_site", i},
                             {"right_site", i + 1},
                             {"rho", estimate(rh)},
                             {"rho_at_bound", mark(settings.rhoBounds.atBound(rh))}});
    }
    doc["sites"] = sites;
    doc["intervals"] = intervals;
    // A missing indel rate is a single null, whereas another absent quantity stays an object with
    // three nulls.
    doc["parameters"] = {{"mu", estimate(results.mu)},
                         {"kappa", estimate(results.kappa)},
                         {"indel_rate", results.hasIndelRate ? estimate(results.indelRate) : Json(nullptr)},
                         {"thetaS", estimate(results.thetaS)}};
    // An infinity passes number() unchanged, but dump writes it as null too.
    const std::string text = doc.dump(2) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
}

#else

bool jsonAvailable() {
    return false;
}

// Writes nothing and reports nothing, so callers must ask jsonAvailable() first.
void writeJson(std::FILE*, const JsonSettings&, const Pooled&, const Results&, const std::vector<long>*) {}

#endif

}  // namespace hpdsummary
