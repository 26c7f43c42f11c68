/*
 * Reads the text output of several chains, judges by one of two rules whether they converged, and
 * writes a report and, on request, a table and JSON. run() drives the work: parseOptions fills
 * Options, readRun turns the files into one Run, evaluate computes Results once, and the three
 * writers share them. Positions tie it all together: a number in Group::chains indexes both
 * Options::files and Run::chains, and a position in Run::columns indexes the per-column vectors of
 * values, diagnoses and summaries. Reordering one of these means reordering the others.
 */
#include "tools/chaindiag/chaindiag.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#if SUITE_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "tools/chaindiag/mcserule.h"
#include "tools/chaindiag/sensitivity.h"
#include "tools/chaindiag/state.h"
#include "tools/hpdsummary/reader.h"

namespace chaindiag {

namespace {

const char* const kSyntax =
    "SYNTAX: chaindiag [--rule mcse|per-column] [--burnin N|F] [--ess N] [--rhat X] [--alpha X] [--keep "
    "N|all] "
    "[--state DIR] [--judge-likelihood] [--p-high X] [--p-low X] [--diff-mcse X] [--diff-p X] [--diff-ln X] "
    "[--tsv FILE] [--json FILE] {file ... | --group NAME file ... --group NAME file ...}";

// The scalar columns, in report order (the boundary probabilities only in runs with their
// hyperpriors); the per-site and per-interval columns follow.
const char* const kScalarColumns[] = {"likelihood", "mu",       "kappa",       "phi",
                                      "nblocks",    "nrblocks", "oblockprior", "rblockprior"};

// Callers rely on this not returning: after a failed check they go straight on to use the value
// that was checked.
[[noreturn]] void fail(const std::string& message) {
    myutils::error("chaindiag: " + message);
}

// Accepts an optional sign and leading blanks, as strtol does, but nothing after the digits: "12x"
// is refused. The value is left untouched on failure, which lets --burnin try a whole number first
// and a fraction next.
bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// Unlike parseInt, this writes value even when it returns false, so a caller must either stop or
// pass a scratch variable. The finite test refuses "nan", "inf" and numbers too large for a
// double, such as 1e999.
bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

bool isIndexed(const std::string& name, const char* word) {
    return indexedColumn(name, word) >= 0;
}

// Positions of the diagnosed columns among the headings, in report order.
std::vector<int> diagnosedColumns(const hpdsummary::Headings& headings) {
    // The order built here becomes the column order of the run, and so of the report, the table
    // and the JSON. Headings that are absent are passed over; the caller decides what an empty
    // result means.
    std::vector<int> positions;
    for (const char* name : kScalarColumns) {
        const int p = headings.find(name);
        if (p >= 0) positions.push_back(p);
    }
    // All omega columns come before all rho columns, even where the file interleaves them. Within
    // one kind they keep the order of the file and are not sorted by their index.
    for (const char* word : {"omega", "rho"}) {
        for (std::size_t p = 0; p < headings.names.size(); ++p)
            if (isIndexed(headings.names[p], word)) positions.push_back(static_cast<int>(p));
    }
    return positions;
}

// The format must take exactly one double. Text beyond 63 characters would be cut, which the short
// %g-like formats used here do not reach.
std::string number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// R-hat passes below its limit and ESS above its own, hence the opposite last arguments of shown
// in this function and the next.
std::string rhatText(double v, const Options& o) {
    return shown(v, 3, o.maxRhat, true);
}

std::string essText(double v, const Options& o) {
    return std::isnan(v) ? "NA" : shown(v, 0, o.minEss, false);
}

// Written as a negated comparison so that NaN fails as well: rhat >= maxRhat would be false for
// NaN and let it pass. A value equal to the limit fails too. essFails follows the same pattern.
bool rhatFails(const Diagnosis& d, const Options& o) {
    return !(d.rhat < o.maxRhat);
}

bool essFails(const Diagnosis& d, const Options& o) {
    return !(d.ess > o.minEss);
}

// The status is settled before the limits are looked at, so a constant or NaN column is not
// described by its R-hat or ESS.
std::string statusText(const Diagnosis& d, const Options& o) {
    if (d.status == Diagnosis::CONSTANT) return "constant";
    if (d.status == Diagnosis::NOT_A_NUMBER) return "NaN values";
    const bool r = rhatFails(d, o), e = essFails(d, o);
    if (r && e) return "high R-hat, low ESS";
    if (r) return "high R-hat";
    if (e) return "low ESS";
    return "ok";
}

// Used by the printed report only. The table and the JSON take the plain status and show through
// their pass field that a column is left out of the verdict.
std::string statusText(const std::string& column, const Diagnosis& d, const Options& o) {
    return statusText(d, o) + (judged(column, o) ? "" : " (not in verdict)");
}

}  // namespace

// Returns the number that follows the word, or -1 when the name is anything but the word and
// digits. For "omega12" and "omega", w is 5 and j goes 0, 1, 12. Bare "omega" and "omega_1" give
// -1, while leading zeros are accepted, so "omega007" gives 7.
int indexedColumn(const std::string& name, const char* word) {
    const std::size_t w = std::strlen(word);
    // At most nine digits are let through, so the largest result is 999999999, which fits a 32-bit
    // int and keeps the sum below from overflowing.
    if (name.size() <= w || name.size() > w + 9 || name.compare(0, w, word) != 0) return -1;
    int j = 0;
    for (std::size_t i = w; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        j = 10 * j + (name[i] - '0');
    }
    return j;
}

// Formats a value so that the printed number lies on the same side of the limit as the value
// itself. With 3 decimals and a limit of 1.01 that must not be reached, 1.0099 would round to
// 1.010 and look like a failure beside an "ok"; the loop therefore goes on to 4 decimals and
// returns "1.0099".
std::string shown(double value, int decimals, double limit, bool below) {
    if (!std::isfinite(value)) return number("%g", value);
    const bool passes = below ? value < limit : value > limit;
    for (int d = decimals; d <= 12; ++d) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", d, value);
        // The text is read back, not the value compared again, because it is the rounded number
        // the user sees that has to agree with the verdict. For an ESS of 400.3 and a limit of
        // 400, "400" is rejected and "400.3" is returned.
        const double read = std::strtod(text, nullptr);
        if ((below ? read < limit : read > limit) == passes) return text;
    }
    // Reached when even 12 decimals round onto the limit. Seventeen significant digits reproduce a
    // double exactly, so this text is on the right side.
    return number("%.17g", value);
}

// The defaults and limits are written out by hand in this text, so a changed default in Options or
// a changed check in parseOptions has to be carried over here.
std::string usage() {
    return std::string(
        "Usage: chaindiag [options] file1 file2 ...\n"
        "       chaindiag [options] --group NAME file ... --group NAME file ...\n"
        "\n"
        "Convergence diagnostics of chains of vellaKor, read from their text output files.\n"
        "The first line of the report is the verdict: CONVERGED or NOT CONVERGED, and why.\n"
        "\n"
        "Rules (--rule):\n"
        "  mcse (default)  all chains together sample one posterior (the order move on): the\n"
        "                  chains agree within Monte Carlo error at every quantity (scalars, the\n"
        "                  gene means of ln omega and ln rho, every omega<j> and rho<j>), and the\n"
        "                  Monte Carlo error of every summary users read (medians, P(omega > 1))\n"
        "                  is near that of --ess independent draws; groups are compared site by\n"
        "                  site against their Monte Carlo errors\n"
        "  per-column      every varying column has R-hat below --rhat and ESS above --ess within\n"
        "                  every group; groups are compared by the --p-high/--p-low call\n"
        "\n"
        "Options (a value may also be given as --name=value; \"--\" ends the options):\n"
        "  --group NAME       the files that follow, up to the next --group, are chains that\n"
        "                     share their orderings (without --group, all files are one group)\n"
        "  --rule R           mcse or per-column (default mcse)\n"
        "  --burnin N|F       drop the rows whose iter is below N (a whole number), or below F\n"
        "                     times the chain's last iter (a fraction, 0 <= F < 1, e.g. 0.2);\n"
        "                     default 0\n"
        "  --ess N            target ESS (default 400): mcse rule, Monte Carlo errors near those\n"
        "                     of N independent draws; per-column rule, ESS above N\n"
        "  --rhat X           per-column rule: R-hat below X (default 1.01)\n"
        "  --alpha X          mcse rule: chance that chains which agree are found to disagree\n"
        "                     somewhere, shared out over all tests (default 0.01)\n"
        "  --keep N|all       rows of each file kept for the diagnostics, every s-th row with s\n"
        "                     a power of two (default 1000; all: every row)\n"
        "  --state DIR        keep a compact record of each chain in DIR; a later call reads only\n"
        "                     the rows the files gained since (same report as without)\n"
        "  --judge-likelihood per-column rule: let the likelihood column count in the verdict\n"
        "  --p-high X         a site's selection call is ordering-sensitive when P(omega > 1)\n"
        "  --p-low X          is above --p-high in one group and below --p-low in another\n"
        "                     (defaults 0.95 and 0.5)\n"
        "  --diff-mcse X      mcse rule: a difference between groups is flagged above X times\n"
        "  --diff-p X         their combined Monte Carlo error and above --diff-p in P(omega > 1)\n"
        "  --diff-ln X        or --diff-ln in a median of ln omega or ln rho (4, 0.05, 0.1)\n"
        "  --tsv FILE         also write a tab-separated table, one row per column\n"
        "  --json FILE        also write the results as JSON\n"
        "  -h, --help         print this text and exit\n"
        "  --version          print the version and exit\n"
        "\n"
        "Exit status 0 whatever the verdicts; 13 with an ERROR line on bad input.\n");
}

// Goes through the words once, from left to right. Checks that concern a single value are made on
// the spot; those that depend on several options or on the complete list of files wait until after
// the loop, because options may come in any order.
Options parseOptions(int argc, char** argv) {
    Options o;
    bool optionsEnded = false, grouped = false;
    // Files named before any --group; with groups, they would silently form one more group.
    std::vector<std::string> looseFiles;
    // Needs a group to add to, so it is called only once --group or the implied group "all" has
    // pushed one. The size is taken before the file is appended and is therefore the position the
    // file is about to get.
    auto addFile = [&](const std::string& file) {
        o.groups.back().chains.push_back(o.files.size());
        o.files.push_back(file);
    };
    for (int a = 1; a < argc; ++a) {
        const std::string word = argv[a];
        // The scan continues after this, so a malformed option further on is still reported even
        // when help was asked for.
        if (!optionsEnded && (word == "-h" || word == "--help")) {
            o.help = true;
            continue;
        }
        // Only words that begin with two dashes are options, apart from -h above. A single dash,
        // or a word such as "-x", is taken as a file name, and so is everything after a bare "--".
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (!grouped)
                looseFiles.push_back(word);
            else
                addFile(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--judge-likelihood") {
            o.judgeLikelihood = true;
            continue;
        }
        if (word == "--version") {
            o.version = true;
            continue;
        }
        std::string name = word, value;
        const std::size_t eq = word.find('=');
        // The split is at the first equals sign, so "--tsv=a=b.tsv" gives the value "a=b.tsv". An
        // option that takes a value must also be in the list below; left out, its "--name value"
        // form would arrive with an empty value and the value would be read as a file. Flags were
        // matched as whole words above, so "--version=1" ends up as an unknown option.
        if (eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        } else if (name == "--burnin" || name == "--rhat" || name == "--ess" || name == "--group" ||
                   name == "--tsv" || name == "--p-high" || name == "--p-low" || name == "--rule" ||
                   name == "--alpha" || name == "--keep" || name == "--state" || name == "--json" ||
                   name == "--diff-mcse" || name == "--diff-p" || name == "--diff-ln") {
            // The next word is taken as the value whatever it looks like, even if it begins with
            // two dashes.
            if (a + 1 >= argc) fail(name + " needs a value");
            value = argv[++a];
        }
        if (name == "--burnin") {
            double f = 0.0;
            // The whole number is tried first, so "200" means iterations and "0.2", which parseInt
            // refuses at the point, is tried as a fraction. "1e3" and "1.0" pass neither test,
            // since a fraction must stay below 1.
            if (parseInt(value, o.burnIn)) {
                // A negative fraction marks that burnIn is the one in use; the rest of the code
                // tests burnFraction >= 0 to tell the two forms apart. Both fields are set in
                // either branch so that the last --burnin given wins.
                o.burnFraction = -1.0;
            } else if (value.find_first_of(".eE") != std::string::npos && parseDouble(value, f) && f >= 0.0 &&
                       f < 1.0) {
                o.burnIn = 0;
                o.burnFraction = f;
            } else {
                fail(
                    "--burnin needs a whole number of iterations or a fraction from 0 to below 1 (0.2), not "
                    "\"" +
                    value + "\"");
            }
        } else if (name == "--rule") {
            if (value == "mcse")
                o.rule = Options::MCSE;
            else if (value == "per-column")
                o.rule = Options::PER_COLUMN;
            else
                fail("--rule needs mcse or per-column, not \"" + value + "\"");
        } else if (name == "--alpha") {
            if (!parseDouble(value, o.alpha) || !(o.alpha > 0.0 && o.alpha < 1.0))
                fail("--alpha needs a probability above 0 and below 1, not \"" + value + "\"");
        } else if (name == "--diff-mcse" || name == "--diff-p" || name == "--diff-ln") {
            // The reference lets one parse and one range check serve three fields. A refused
            // number may already have been written to the field, which does not matter because
            // fail ends the program.
            double& v = name == "--diff-mcse" ? o.diffMcse : name == "--diff-p" ? o.diffP : o.diffLn;
            if (!parseDouble(value, v) || !(v >= 0.0))
                fail(name + " needs a number of 0 or more, not \"" + value + "\"");
        } else if (name == "--keep") {
            int k = 0;
            // Zero stands for keeping every row; the JSON settings turn it back into null.
            if (value == "all")
                o.keep = 0;
            else if (parseInt(value, k) && k >= 8)
                o.keep = static_cast<std::size_t>(k);
            else
                fail("--keep needs a whole number of at least 8 or \"all\", not \"" + value + "\"");
        } else if (name == "--state") {
            if (value.empty()) fail("--state needs a folder");
            o.stateDir = value;
        } else if (name == "--json") {
            if (value.empty()) fail("--json needs a file name");
            // Asked here so that a build without JSON support refuses at once and not after the
            // chains have been read and assessed.
            if (!jsonAvailable())
                fail(
                    "--json: this chaindiag was built without nlohmann-json (Debian: apt-get install "
                    "nlohmann-json3-dev, then configure and build again)");
            o.jsonFile = value;
        } else if (name == "--rhat") {
            if (!parseDouble(value, o.maxRhat) || !(o.maxRhat > 1.0))
                fail("--rhat needs a number above 1, not \"" + value + "\"");
        } else if (name == "--ess") {
            if (!parseDouble(value, o.minEss) || !(o.minEss > 0.0))
                fail("--ess needs a positive number, not \"" + value + "\"");
        } else if (name == "--p-high" || name == "--p-low") {
            double& p = name == "--p-high" ? o.pHigh : o.pLow;
            if (!parseDouble(value, p) || !(p >= 0.0 && p <= 1.0))
                fail(name + " needs a probability from 0 to 1, not \"" + value + "\"");
        } else if (name == "--tsv") {
            if (value.empty()) fail("--tsv needs a file name");
            o.tsvFile = value;
        } else if (name == "--group") {
            // The name becomes a field of the tab-separated tables, so a blank or tab in it would
            // shift the columns. "between" is refused because the table uses that word in the
            // group column for rows that compare groups.
            if (value.empty() || value.find_first_of("\t\r\n ") != std::string::npos || value == "between")
                fail("--group needs a name without blanks (and other than \"between\"), not \"" + value +
                     "\"");
            // Files are collected as loose only until the first --group, so this can fire only
            // there.
            if (!looseFiles.empty())
                fail(looseFiles.front() + " is named before the first --group: every file needs a group");
            // A repeated name would make two groups indistinguishable in the table and collide as
            // a key in the JSON. The same loop finds earlier groups that got no file; the last
            // group can only be checked after all words are read.
            for (const Group& g : o.groups) {
                if (g.name == value) fail("group " + value + " is named twice");
                if (g.chains.empty()) fail("group " + g.name + " has no file");
            }
            o.groups.push_back(Group{value, {}});
            grouped = o.grouped = true;
        } else {
            fail("unknown option " + name + "\n" + kSyntax);
        }
    }
    // Returning before the checks on files lets --help and --version work without any file named.
    // Such a result may have no files or groups, so it must not be passed to readRun.
    if (o.help || o.version) return o;
    // Without --group the files form one group, yet o.grouped stays false, which keeps the group
    // column and group wording out of the report. The name "all" still appears in the table and
    // the JSON.
    if (!grouped && !looseFiles.empty()) {
        o.groups.push_back(Group{"all", {}});
        for (const std::string& file : looseFiles) addFile(file);
    }
    if (!o.groups.empty() && o.groups.back().chains.empty())
        fail("group " + o.groups.back().name + " has no file");
    // Checked at the end because either limit may be given alone or in either order. Equal values
    // are refused too.
    if (!(o.pLow < o.pHigh))
        fail("--p-low (" + number("%g", o.pLow) + ") must be below --p-high (" + number("%g", o.pHigh) + ")");
    if (o.files.empty()) myutils::error(kSyntax);
    return o;
}

namespace {

// The heading line of a file as it stands, without its line end.
std::string headingText(const std::string& file) {
    // Binary mode and stopping at either line-end character make a heading that ends in CR LF come
    // out the same as one that ends in LF alone.
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) fail("cannot open " + file);
    std::string line;
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n' && c != '\r') line += static_cast<char>(c);
    if (std::ferror(in)) {
        // Saved first, because fclose may change errno before the message is built.
        const int cause = errno;
        std::fclose(in);
        myutils::error("Cannot read " + file + ": " + std::strerror(cause));
    }
    std::fclose(in);
    return line;
}

std::vector<std::string> headingNames(const std::string& line) {
    // Starting with one empty name means n tabs give n + 1 names, and two adjacent tabs give an
    // empty name between them, so positions agree with the fields of the rows.
    std::vector<std::string> names(1);
    for (char c : line) {
        if (c == '\t')
            names.emplace_back();
        else
            names.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return names;
}

// Without a slash the whole path is the name. The result names the state file, which is why
// readRun insists that base names differ when a state folder is used.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The record of one chain: from its state file when that still matches the chain file, then
// brought up to date; saved back when there is a state folder.
ChainRecord recordOf(const std::string& file, const Layout& layout, const Options& options) {
    ChainRecord record;
    // An empty path means that no state is kept; both the load and the save below are conditional
    // on it.
    const std::string path =
        options.stateDir.empty() ? "" : options.stateDir + "/" + baseName(file) + ".state";
    bool loaded = !path.empty() && loadRecord(path, record);
    // A stored record is continued only if it was thinned with the same keep, has as many columns,
    // agrees on whether move data are present, and still matches the chain file. Move data count
    // as present only when both the move type and the accepted column exist, the same condition
    // readRun uses.
    if (loaded && !(record.keep == options.keep && record.ncolumns == layout.columns.size() &&
                    record.moveType.empty() == (layout.moveType < 0 || layout.accepted < 0) &&
                    recordMatches(file, record))) {
        myutils::warning(
            "chaindiag: the state " + path + " does not match " + file +
            " (the file was replaced or cut back, or the options changed); reading the file from its start");
        loaded = false;
    }
    if (!loaded) {
        // Replaces the whole record, so that nothing loadRecord put into it can mix with rows read
        // from the start. The keep setting has to be filled in again, since the record is what
        // carries it to readRows.
        record = ChainRecord();
        record.keep = options.keep;
    }
    // With a loaded record this adds the rows the file has gained; with a fresh one it reads them
    // all. Saving comes after it so that the state includes the new rows.
    readRows(file, layout, record);
    if (!path.empty()) saveRecord(path, record);
    return record;
}

std::string burnInText(const Options& o) {
    return o.burnFraction >= 0.0 ? number("%g", o.burnFraction) + " of each chain" : std::to_string(o.burnIn);
}

}  // namespace

// Needs at least one file. The headings of all files are read and compared before any rows, so
// that files which do not belong together are reported without first reading long chains.
Run readRun(const Options& options) {
    std::vector<std::string> headingLines;
    for (const std::string& file : options.files) headingLines.push_back(headingText(file));
    const hpdsummary::Headings headings(headingNames(headingLines[0]));
    hpdsummary::checkNoDuplicates(headings);
    const int iter = headings.find("iter");
    if (iter < 0) fail(options.files[0] + " has no iter column");
    const std::vector<int> columns = diagnosedColumns(headings);
    if (columns.empty())
        fail(options.files[0] + " has none of the columns likelihood, mu, kappa, phi, nblocks, nrblocks, " +
             "omega<j>, rho<j>");
    // One layout, built from the first file, is used to read every file, so the others have to
    // agree with the first.
    for (std::size_t k = 1; k < options.files.size(); ++k)
        hpdsummary::checkConsistent(headings, options.files[0], headingNames(headingLines[k]),
                                    options.files[k]);
    // State files are named by base name alone: a/run.txt and b/run.txt would both use
    // run.txt.state and overwrite each other's record.
    if (!options.stateDir.empty()) {
        for (std::size_t k = 0; k < options.files.size(); ++k)
            for (std::size_t j = 0; j < k; ++j)
                if (baseName(options.files[j]) == baseName(options.files[k]))
                    fail("--state keeps one record per file name, and " + options.files[j] + " and " +
                         options.files[k] + " share theirs; give the chain files different names");
        // Creates one level only, so the parent folder must exist. A folder that is already there
        // is the normal case on later calls and is accepted.
        if (mkdir(options.stateDir.c_str(), 0777) != 0 && errno != EEXIST)
            fail("--state: cannot make the folder " + options.stateDir);
    }

    Layout layout;
    layout.nfields = headings.names.size();
    layout.iter = static_cast<std::size_t>(iter);
    layout.moveType = headings.find("movetype");
    layout.accepted = headings.find("accepted");
    for (int p : columns) layout.columns.push_back(static_cast<std::size_t>(p));
    // Either column alone is of no use for acceptance rates, so move data are kept only when both
    // are there.
    const bool moves = layout.moveType >= 0 && layout.accepted >= 0;

    Run run;
    for (int p : columns) run.columns.push_back(headings.names[static_cast<std::size_t>(p)]);
    for (const std::string& file : options.files) {
        // The record holds iter and the move data for every row, but column values only for each
        // stride-th row. That is why the rows are walked twice below, once in full and once in
        // thinned steps.
        const ChainRecord record = recordOf(file, layout, options);
        Chain chain;
        chain.file = file;
        chain.stride = record.stride;
        // The last iteration number that is not NaN is the length a fractional burn-in refers to:
        // with 0.2 and a last iter of 50000, rows below 10000 are dropped. If no row has a number,
        // the burn-in is 0, all rows are dropped as NaN, and the check on four rows reports it.
        double last = std::numeric_limits<double>::quiet_NaN();
        for (double v : record.iter)
            if (!std::isnan(v)) last = v;
        chain.burnIn = options.burnFraction >= 0.0 ? (std::isnan(last) ? 0.0 : options.burnFraction * last)
                                                   : static_cast<double>(options.burnIn);
        bool first = true;
        // This pass covers all rows, because the row count, the range of iterations and the
        // acceptance rates do not depend on thinning.
        for (std::size_t r = 0; r < record.rows; ++r) {
            if (!(record.iter[r] >= chain.burnIn)) continue;  // NaN is never kept
            ++chain.rows;
            if (first) chain.firstIter = record.iter[r];
            first = false;
            chain.lastIter = record.iter[r];
            if (moves) {
                chain.moveType.push_back(record.moveType[r]);
                chain.accepted.push_back(record.accepted[r]);
            }
        }
        chain.values.resize(columns.size());
        const std::size_t C = columns.size();
        // Kept row j is row j * stride of the file, counted from its start and not from the
        // burn-in, so a different burn-in does not change which rows were selected. Values lie row
        // after row: with 10 columns, column 2 of kept row 3 is at 3 * 10 + 2 = 32.
        for (std::size_t j = 0; j < record.kept(); ++j) {
            const std::size_t r = j * record.stride;
            if (!(record.iter[r] >= chain.burnIn)) continue;
            chain.iter.push_back(record.iter[r]);
            for (std::size_t c = 0; c < C; ++c) chain.values[c].push_back(record.values[j * C + c]);
        }
        const std::string burnIn = options.burnFraction >= 0.0
                                       ? number("%g", chain.burnIn) + " (" + burnInText(options) + ")"
                                       : std::to_string(options.burnIn);
        // The full count is tested before the thinned one so that a file that is simply too short
        // gets that message, and the advice to raise --keep is given only where more rows exist.
        // Four rows leave two in each half when R-hat splits a chain.
        if (chain.rows < 4)
            fail(file + " has " + std::to_string(chain.rows) + (chain.rows == 1 ? " row" : " rows") +
                 " at or after burn-in " + burnIn + "; at least 4 are needed");
        if (chain.iter.size() < 4)
            fail(file + " keeps " + std::to_string(chain.iter.size()) + " of its " +
                 std::to_string(chain.rows) + " rows at or after burn-in " + burnIn + " (every " +
                 std::to_string(chain.stride) + "th row of the file); at least 4 are needed: raise --keep");
        run.chains.push_back(std::move(chain));
    }
    return run;
}

// Gives one diagnosis per column of the run, in column order. rows must not exceed the kept rows
// of any listed chain, since the copies below run that far without a check; commonRows supplies
// such a number.
std::vector<Diagnosis> diagnoseChains(const Run& run, const std::vector<std::size_t>& chains,
                                      std::size_t rows) {
    std::vector<Diagnosis> diagnoses;
    // One buffer serves all columns: assign replaces the previous column's draws in full.
    Chains draws(chains.size());
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        for (std::size_t i = 0; i < chains.size(); ++i) {
            const std::vector<double>& v = run.chains[chains[i]].values[c];
            draws[i].assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(rows));
        }
        diagnoses.push_back(diagnose(draws));
    }
    return diagnoses;
}

// The list must not be empty, which parseOptions ensures for groups. Chains that keep 900 and 1000
// rows give 900, and it is the end of the longer one that is then left out.
std::size_t commonRows(const Run& run, const std::vector<std::size_t>& chains) {
    std::size_t rows = run.chains[chains.front()].iter.size();
    for (std::size_t m : chains) rows = std::min(rows, run.chains[m].iter.size());
    return rows;
}

// The table is indexed by the code, so its order must follow the codes of the chain files. The
// bound of 14 is repeated in tallyMoves and has to change along with the table.
const char* moveName(int code) {
    static const char* const kNames[] = {"none",          "start",         "change_oBlock", "extend_oBlock",
                                         "split_oBlock",  "merge_oBlock",  "change_mu",     "change_kappa",
                                         "change_rBlock", "extend_rBlock", "split_rBlock",  "merge_rBlock",
                                         "change_indel",  "change_order"};
    return code >= 0 && code < 14 ? kNames[code] : "unknown";
}

// Counts rows and acceptances per move, in total and per chain, over at most the first rows
// entries of each chain. The counters sit at the position of their code, so the result is in order
// of code.
std::vector<MoveTally> tallyMoves(const Run& run, std::size_t rows) {
    const std::size_t K = run.chains.size();
    std::vector<MoveTally> all(14);
    for (int code = 0; code < 14; ++code) {
        all[static_cast<std::size_t>(code)].code = code;
        all[static_cast<std::size_t>(code)].chainRows.assign(K, 0);
        all[static_cast<std::size_t>(code)].chainAccepted.assign(K, 0);
    }
    for (std::size_t m = 0; m < K; ++m) {
        const Chain& chain = run.chains[m];
        for (std::size_t r = 0; r < rows && r < chain.moveType.size(); ++r) {
            const double code = chain.moveType[r];
            // Drops the codes 0 and 1, which are not moves, along with NaN and fractional codes.
            // The test must come before the cast to an index, because converting NaN to an integer
            // is undefined.
            if (!(code >= 2 && code <= 13) || code != std::floor(code)) continue;
            MoveTally& t = all[static_cast<std::size_t>(code)];
            // NaN compares unequal to zero, so without the second test it would count as accepted.
            // The row itself is still counted and lowers the rate.
            const bool yes = chain.accepted[r] != 0.0 && !std::isnan(chain.accepted[r]);
            ++t.rows;
            ++t.chainRows[m];
            t.accepted += yes;
            t.chainAccepted[m] += yes;
        }
    }
    // Moves that did not occur are left out, so callers can divide by t.rows without testing for
    // zero.
    std::vector<MoveTally> seen;
    for (const MoveTally& t : all)
        if (t.rows > 0) seen.push_back(t);
    return seen;
}

// The likelihood is the one column that can be left out of the verdict. The name is compared in
// lower case, as headingNames delivers it.
bool judged(const std::string& name, const Options& options) {
    return options.judgeLikelihood || name != "likelihood";
}

namespace {

// What fails in one group, as the verdict words it; empty when every judged column passes.
struct Failures {
    // Only judged columns enter these counts. Columns with NaN values are listed by name and are
    // not part of varying, and constant ones appear nowhere.
    int varying = 0, highRhat = 0, lowEss = 0;
    int worstRhat = -1, worstEss = -1;  // positions among the columns
    std::vector<std::string> nan;
    bool any() const { return highRhat > 0 || lowEss > 0 || !nan.empty(); }
};

// Both converged and verdict are built on this function, which keeps the yes-or-no answer and its
// wording from disagreeing.
Failures failures(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    Failures f;
    for (std::size_t c = 0; c < diagnoses.size(); ++c) {
        if (!judged(run.columns[c], options)) continue;
        const Diagnosis& d = diagnoses[c];
        if (d.status == Diagnosis::NOT_A_NUMBER) f.nan.push_back(run.columns[c]);
        // A constant column has nothing to estimate, so it neither passes nor fails. A column with
        // NaN has just been recorded as a failure and has no R-hat or ESS to compare.
        if (d.status != Diagnosis::VARYING) continue;
        ++f.varying;
        f.highRhat += rhatFails(d, options);
        f.lowEss += essFails(d, options);
        // NaN (no estimate) counts as the worst of all.
        const int i = static_cast<int>(c);
        if (f.worstRhat < 0 || !(d.rhat <= diagnoses[static_cast<std::size_t>(f.worstRhat)].rhat))
            f.worstRhat = i;
        if (f.worstEss < 0 || !(d.ess >= diagnoses[static_cast<std::size_t>(f.worstEss)].ess)) f.worstEss = i;
    }
    return f;
}

// The pass column of the table: "yes", "no", or NA for columns the verdict leaves out.
const char* passText(const std::string& column, const Diagnosis& d, const Options& o) {
    // The test on judged comes first, so an unjudged likelihood is NA even when it holds NaN
    // values. perColumnJson compares against these exact words.
    if (!judged(column, o) || d.status == Diagnosis::CONSTANT) return "NA";
    if (d.status == Diagnosis::NOT_A_NUMBER) return "no";
    return rhatFails(d, o) || essFails(d, o) ? "no" : "yes";
}

std::string tableNumber(double v) {
    return std::isnan(v) ? "NA" : number("%.6g", v);
}

}  // namespace

// A group in which nothing varies counts as converged, since nothing in it fails.
bool converged(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    return !failures(run, diagnoses, options).any();
}

// Gives the worst R-hat and ESS with their columns, followed by the outcome and the list of
// problems. perColumnHeadline cuts this text at its "MCMC not converged: " part, so that wording
// is more than display.
std::string verdict(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    const Failures f = failures(run, diagnoses, options);
    std::vector<std::string> problems;
    const std::string of = " of " + std::to_string(f.varying) + " varying columns";
    if (f.highRhat > 0)
        problems.push_back(std::to_string(f.highRhat) + of +
                           " with R-hat >= " + number("%g", options.maxRhat));
    // The total is stated only in the first part, giving for example "3 of 120 varying columns
    // with R-hat >= 1.01, 5 with ESS <= 400".
    if (f.lowEss > 0)
        problems.push_back(std::to_string(f.lowEss) + (f.highRhat > 0 ? std::string() : of) +
                           " with ESS <= " + number("%g", options.minEss));
    if (!f.nan.empty()) {
        std::string names;
        for (const std::string& n : f.nan) names += (names.empty() ? "" : ", ") + n;
        problems.push_back(std::to_string(f.nan.size()) + " with NaN values (" + names + ")");
    }
    std::string line;
    // With no varying column the worst positions are still -1 and must not be used as indices.
    // Problems can exist even then, from columns with NaN values, and are appended below.
    if (f.varying == 0) {
        line = "no column varies: nothing to assess";
    } else {
        const Diagnosis& r = diagnoses[static_cast<std::size_t>(f.worstRhat)];
        const Diagnosis& e = diagnoses[static_cast<std::size_t>(f.worstEss)];
        line = "R-hat " + rhatText(r.rhat, options) + " (" +
               run.columns[static_cast<std::size_t>(f.worstRhat)] + "), ESS " + essText(e.ess, options) +
               " (" + run.columns[static_cast<std::size_t>(f.worstEss)] + ")";
    }
    if (problems.empty()) return f.varying == 0 ? line : line + ": MCMC converged";
    line += ": MCMC not converged: ";
    for (std::size_t p = 0; p < problems.size(); ++p) line += (p ? ", " : "") + problems[p];
    return line;
}

namespace {

// Prints one row per column, in run order. The chains and rows named in the heading must be those
// the diagnoses were computed from.
void printDiagnostics(const Run& run, const Options& options, const Group& group, std::size_t rows,
                      const std::vector<Diagnosis>& diagnoses, std::FILE* out) {
    const std::string within = options.grouped ? " within group " + group.name : "";
    std::fprintf(out,
                 "\nDiagnostics%s over %zu chains of %zu rows (R-hat: rank-normalised split R-hat, the "
                 "larger of location and scale; ESS: bulk effective sample size of all chains together)\n",
                 within.c_str(), group.chains.size(), rows);
    std::fprintf(out, "column\tR-hat\tESS\tstatus\n");
    for (std::size_t c = 0; c < diagnoses.size(); ++c) {
        const Diagnosis& d = diagnoses[c];
        const bool numbers = d.status == Diagnosis::VARYING;
        // The strings made here are temporaries that last until the end of the whole call, which
        // is what makes passing their c_str() valid.
        std::fprintf(out, "%s\t%s\t%s\t%s\n", run.columns[c].c_str(),
                     numbers ? rhatText(d.rhat, options).c_str() : "-",
                     numbers ? essText(d.ess, options).c_str() : "-",
                     statusText(run.columns[c], d, options).c_str());
    }
}

// Covers the chains of all groups together. The chain numbers are positions over all files counted
// from 1, the same numbers printChains shows.
void printAcceptance(const Run& run, std::size_t rows, std::FILE* out) {
    const std::size_t K = run.chains.size();
    std::fprintf(out, "\nAcceptance by move type (rows after burn-in; the starting state is left out)\n");
    std::fprintf(out, "move\tname\trows\taccepted\trate");
    for (std::size_t m = 0; m < K; ++m) std::fprintf(out, "\tchain%zu", m + 1);
    std::fprintf(out, "\n");
    auto rate = [](long yes, long n) { return n > 0 ? number("%.3f", double(yes) / double(n)) : "-"; };
    // The last line is computed from summed counts and not as a mean of rates: 90 of 100 and 10 of
    // 900 give 100 of 1000, or 0.100, where the mean of the two rates would be 0.456.
    MoveTally total;
    total.chainRows.assign(K, 0);
    total.chainAccepted.assign(K, 0);
    for (const MoveTally& t : tallyMoves(run, rows)) {
        std::fprintf(out, "%d\t%s\t%ld\t%ld\t%s", t.code, moveName(t.code), t.rows, t.accepted,
                     rate(t.accepted, t.rows).c_str());
        for (std::size_t m = 0; m < K; ++m)
            std::fprintf(out, "\t%s", rate(t.chainAccepted[m], t.chainRows[m]).c_str());
        std::fprintf(out, "\n");
        total.rows += t.rows;
        total.accepted += t.accepted;
        for (std::size_t m = 0; m < K; ++m) {
            total.chainRows[m] += t.chainRows[m];
            total.chainAccepted[m] += t.chainAccepted[m];
        }
    }
    std::fprintf(out, "all\tall\t%ld\t%ld\t%s", total.rows, total.accepted,
                 rate(total.accepted, total.rows).c_str());
    for (std::size_t m = 0; m < K; ++m)
        std::fprintf(out, "\t%s", rate(total.chainAccepted[m], total.chainRows[m]).c_str());
    std::fprintf(out, "\n");
}

// Everything the report and the table need of every group.
struct Assessment {
    std::vector<std::size_t> rows;                  // per group
    std::vector<std::vector<Diagnosis>> diagnoses;  // per group, per column
    std::vector<GroupSummary> summaries;            // per group
    Sensitivity sensitivity;                        // with two groups or more
};

Assessment assess(const Run& run, const Options& options) {
    Assessment a;
    // The row count is pushed first and then used for both calls, so the summaries and the
    // diagnoses of a group rest on the same draws. The three vectors stay in the order of
    // options.groups.
    for (const Group& g : options.groups) {
        a.rows.push_back(commonRows(run, g.chains));
        a.diagnoses.push_back(diagnoseChains(run, g.chains, a.rows.back()));
        a.summaries.push_back(summarise(run, g.chains, a.rows.back()));
    }
    if (options.groups.size() > 1) a.sensitivity = compare(run, a.summaries, options);
    return a;
}

// What either rule found: computed once for the report, the table and the JSON file.
struct Results {
    // Only the member that belongs to options.rule is filled; the other stays empty, so every
    // reader has to branch on the rule before touching either.
    Assessment perColumn;  // per-column rule
    McseAssessment mcse;   // MCSE rule
    std::string headline;
};

// Joins the reasons of all failing groups into one line, for example "group A: ...; group B: ...".
std::string perColumnHeadline(const Run& run, const Assessment& a, const Options& options) {
    std::string failing;
    bool anyVarying = false;
    for (std::size_t g = 0; g < options.groups.size(); ++g) {
        for (std::size_t c = 0; c < run.columns.size(); ++c)
            anyVarying = anyVarying ||
                         (judged(run.columns[c], options) && a.diagnoses[g][c].status == Diagnosis::VARYING);
        if (converged(run, a.diagnoses[g], options)) continue;
        const std::string v = verdict(run, a.diagnoses[g], options);
        // The reason is whatever follows this marker in the verdict. A group gets here only when
        // converged is false, and then verdict contains the marker. If the wording is changed in
        // one place only, the search finds nothing and the cut is made at a wrong position.
        const std::string marker = "MCMC not converged: ";
        const std::string why = v.substr(v.find(marker) + marker.size());
        failing += (failing.empty() ? "" : "; ") +
                   (options.grouped ? "group " + options.groups[g].name + ": " : std::string()) + why;
    }
    // Failures are tested before anyVarying because a NaN column can fail a run in which nothing
    // varies. The leading word matters: writeResultsJson derives its converged field from it.
    if (!failing.empty()) return "NOT CONVERGED: " + failing;
    if (!anyVarying) return "CONVERGED: no column varies (nothing to assess)";
    return "CONVERGED: every varying column has R-hat below " + number("%g", options.maxRhat) +
           " and ESS above " + number("%g", options.minEss) + (options.grouped ? " within every group" : "");
}

// The one place where the rule decides what is computed. The writers take the finished Results, so
// report, table and JSON of one call cannot differ in their figures.
Results evaluate(const Run& run, const Options& options) {
    Results r;
    if (options.rule == Options::PER_COLUMN) {
        r.perColumn = assess(run, options);
        r.headline = perColumnHeadline(run, r.perColumn, options);
    } else {
        r.mcse = assessMcse(run, options);
        r.headline = mcseHeadline(r.mcse, run, options);
    }
    return r;
}

void printChains(const Run& run, const Options& options, std::FILE* out) {
    std::fprintf(out,
                 "Chains after burn-in %s (rows whose iter is below it are dropped; kept: the rows the "
                 "diagnostics use, every s-th row of the file)\n",
                 burnInText(options).c_str());
    // The heading doubles as the format string, so it must contain no percent sign. Its group
    // column has to match the conditional field printed in the loop below.
    std::fprintf(out, options.grouped ? "chain\tgroup\tfile\trows\tkept\tburnin\tfirstIter\tlastIter\n"
                                      : "chain\tfile\trows\tkept\tburnin\tfirstIter\tlastIter\n");
    for (const Group& g : options.groups) {
        for (std::size_t m : g.chains) {
            const Chain& c = run.chains[m];
            std::fprintf(out, "%zu\t", m + 1);
            if (options.grouped) std::fprintf(out, "%s\t", g.name.c_str());
            std::fprintf(out, "%s\t%zu\t%zu\t%s\t%.0f\t%.0f\n", c.file.c_str(), c.rows, c.iter.size(),
                         number("%.15g", c.burnIn).c_str(), c.firstIter, c.lastIter);
        }
    }
}

// The smallest number of move rows over all chains, so that each chain contributes equally to the
// rates. These are all rows after the burn-in, not just the thinned ones the diagnostics use.
// Without move columns the result is 0.
std::size_t moveRows(const Run& run) {
    std::size_t rows = run.chains[0].moveType.size();
    for (const Chain& c : run.chains) rows = std::min(rows, c.moveType.size());
    return rows;
}

// The headline comes first so that the first line of the output is the verdict. The MCSE branch
// repeats it after the tables and returns, since r.perColumn is empty under that rule.
void printResults(const Run& run, const Options& options, const Results& r, std::FILE* out) {
    std::fprintf(out, "%s\n\n", r.headline.c_str());
    printChains(run, options, out);
    if (options.rule == Options::MCSE) {
        printMcse(r.mcse, run, options, out);
        if (!run.chains[0].moveType.empty()) printAcceptance(run, moveRows(run), out);
        if (options.groups.size() > 1) printMcseComparison(r.mcse, run, options, out);
        std::fprintf(out, "\n%s\n", r.headline.c_str());
        printMcseVerdicts(r.mcse, run, options, out);
        return;
    }
    const Assessment& a = r.perColumn;
    for (std::size_t g = 0; g < options.groups.size(); ++g)
        printDiagnostics(run, options, options.groups[g], a.rows[g], a.diagnoses[g], out);

    // readRun demands at least four rows from each chain, so an empty list here means that the
    // files lack the move columns and not that there were no rows.
    if (!run.chains[0].moveType.empty()) printAcceptance(run, moveRows(run), out);
    if (options.groups.size() > 1) printSensitivity(run, options, a.summaries, a.sensitivity, out);

    std::fprintf(out, "\n");
    // Ungrouped runs have exactly one group, which makes index 0 the whole result.
    if (!options.grouped) {
        std::fprintf(out, "%s\n", verdict(run, a.diagnoses[0], options).c_str());
        return;
    }
    std::string unconverged;
    for (std::size_t g = 0; g < options.groups.size(); ++g) {
        std::fprintf(out, "group %s: %s\n", options.groups[g].name.c_str(),
                     verdict(run, a.diagnoses[g], options).c_str());
        if (!converged(run, a.diagnoses[g], options))
            unconverged += (unconverged.empty() ? "" : ", ") + options.groups[g].name;
    }
    if (unconverged.empty())
        std::fprintf(out, "MCMC converged within every group\n");
    else
        std::fprintf(out, "MCMC not converged within group%s %s%s\n",
                     unconverged.find(',') == std::string::npos ? "" : "s", unconverged.c_str(),
                     options.groups.size() > 1 ? " (the comparison of the orderings is provisional)" : "");
    if (options.groups.size() > 1)
        std::fprintf(out, "%s\n", sensitivityVerdict(run, a.sensitivity, options).c_str());
}

// Under the per-column rule, one row per group and column comes first, with NA in the two
// difference fields; rows for the comparison follow. Both kinds of row must keep the ten fields of
// the heading.
void writeResultsTable(const Run& run, const Options& options, const Results& r, std::FILE* out) {
    if (options.rule == Options::MCSE) {
        writeMcseTable(r.mcse, run, options, out);
        return;
    }
    const Assessment& a = r.perColumn;
    std::fprintf(
        out,
        "group\tcolumn\trhat\tess\tstatus\tpass\tmedian\tp_omega_above_1\td_ln_median\td_p_omega_above_1\n");
    for (std::size_t g = 0; g < options.groups.size(); ++g) {
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
            const Diagnosis& d = a.diagnoses[g][c];
            const bool numbers = d.status == Diagnosis::VARYING;
            std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\tNA\tNA\n", options.groups[g].name.c_str(),
                         run.columns[c].c_str(), numbers ? tableNumber(d.rhat).c_str() : "NA",
                         numbers ? tableNumber(d.ess).c_str() : "NA", statusText(d, options).c_str(),
                         passText(run.columns[c], d, options), tableNumber(a.summaries[g].median[c]).c_str(),
                         tableNumber(a.summaries[g].pAboveOne[c]).c_str());
        }
    }
    // The rows labelled "between" exist only where there are groups to compare; with a single
    // group the sensitivity was not computed and its vectors must not be indexed.
    if (options.groups.size() < 2) return;
    // Turns the list of sensitive positions into one flag per column, so the loop can look each
    // one up directly.
    std::vector<bool> sensitive(run.columns.size(), false);
    for (std::size_t c : a.sensitivity.sensitive) sensitive[c] = true;
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        const bool omega = isIndexed(run.columns[c], "omega");
        // Only per-site columns are compared. For rho the differences are printed but the call
        // stays NA, because the call concerns omega.
        if (!omega && !isIndexed(run.columns[c], "rho")) continue;
        std::fprintf(out, "between\t%s\tNA\tNA\t%s\tNA\tNA\tNA\t%s\t%s\n", run.columns[c].c_str(),
                     omega ? (sensitive[c] ? "ordering-sensitive" : "agree") : "NA",
                     tableNumber(a.sensitivity.lnMedianRange[c]).c_str(),
                     tableNumber(a.sensitivity.pRange[c]).c_str());
    }
}

// Declared ahead because writeJson and run use it, while its definition follows the JSON helpers
// further down. Reopening the unnamed namespace there refers to the same one.
void writeResultsJson(const Run& run, const Options& options, const Results& r, std::FILE* out);

}  // namespace

// This function and the three after it each evaluate the run anew, so calling several of them
// repeats the whole computation. run() evaluates once and uses the inner functions instead.
std::string headline(const Run& run, const Options& options) {
    return evaluate(run, options).headline;
}

void printReport(const Run& run, const Options& options, std::FILE* out) {
    printResults(run, options, evaluate(run, options), out);
}

void writeTable(const Run& run, const Options& options, std::FILE* out) {
    writeResultsTable(run, options, evaluate(run, options), out);
}

void writeJson(const Run& run, const Options& options, std::FILE* out) {
    writeResultsJson(run, options, evaluate(run, options), out);
}

namespace {

// The table may not replace one of the chains it is computed from.
void checkTableTarget(const Options& options, const std::string& name, const char* option) {
    struct stat target;
    // A target that cannot be examined, normally because it does not exist yet, has nothing to be
    // replaced.
    if (stat(name.c_str(), &target) != 0) return;
    for (const std::string& file : options.files) {
        struct stat input;
        // Equal device and inode numbers identify the same file under another spelling or through
        // a link, such as ./chain.txt for chain.txt, which comparing names alone would miss.
        if (file == name || (stat(file.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
                             input.st_ino == target.st_ino))
            fail(std::string(option) + " " + name + " is one of the chain files; name another file");
    }
}

}  // namespace

// Returns 0 whatever the verdict; bad input leaves through fail.
int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("chaindiag (vellaKor suite) %s\n", myutils::suiteVersion());
        return 0;
    }
    // Has to come before any output is opened, because opening with "w" empties the file at once.
    // Doing it before readRun also spares the user a long read that ends in a refusal.
    if (!options.tsvFile.empty()) checkTableTarget(options, options.tsvFile, "--tsv");
    if (!options.jsonFile.empty()) checkTableTarget(options, options.jsonFile, "--json");
    const Run r = readRun(options);
    for (const Group& g : options.groups) {
        if (g.chains.size() == 1)
            myutils::warning(options.grouped
                                 ? "chaindiag: group " + g.name +
                                       " has one chain only: R-hat compares its two halves"
                                 : std::string("chaindiag: one chain only: R-hat compares its two halves"));
        // The spread of kept rows within a group decides whether to warn. Under the per-column
        // rule, commonRows then cuts every chain of the group to the smaller number.
        std::size_t fewest = r.chains[g.chains[0]].iter.size(), most = fewest;
        for (std::size_t m : g.chains) {
            fewest = std::min(fewest, r.chains[m].iter.size());
            most = std::max(most, r.chains[m].iter.size());
        }
        if (fewest != most)
            myutils::warning("chaindiag: the chains" +
                             (options.grouped ? " of group " + g.name : std::string()) + " keep " +
                             std::to_string(fewest) + " to " + std::to_string(most) +
                             " rows after the burn-in; the first " + std::to_string(fewest) +
                             " rows of each are assessed");
    }
    const Results results = evaluate(r, options);
    // The report goes out before the files are opened, so an output that cannot be written does
    // not cost the user the report.
    printResults(r, options, results, stdout);
    if (!options.tsvFile.empty()) {
        std::FILE* out = std::fopen(options.tsvFile.c_str(), "w");
        if (out == nullptr) fail("cannot write " + options.tsvFile);
        writeResultsTable(r, options, results, out);
        // Output is buffered, so a full disk may show up only when the rest is written at closing.
        // The return value is therefore checked.
        if (std::fclose(out) != 0) fail("cannot write " + options.tsvFile);
    }
    if (!options.jsonFile.empty()) {
        std::FILE* out = std::fopen(options.jsonFile.c_str(), "w");
        if (out == nullptr) fail("cannot write " + options.jsonFile);
        writeResultsJson(r, options, results, out);
        if (std::fclose(out) != 0) fail("cannot write " + options.jsonFile);
    }
    return 0;
}

}  // namespace chaindiag

namespace chaindiag {

// The macro must be defined as a number by the build: the preprocessor tests would accept an
// undefined name as 0, but this expression would not compile.
bool jsonAvailable() {
    return SUITE_HAVE_JSON != 0;
}

namespace {

#if SUITE_HAVE_JSON

using nlohmann::ordered_json;

// A number, or null where there is none (NaN, infinite).
ordered_json value(double v) {
    // JSON has no notation for NaN or infinity, so both become null.
    return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr);
}

// Describes the column and does not judge it, unlike statusText; in the MCSE output the judgement
// is in the disagree, imprecise and pass fields.
const char* statusName(Diagnosis::Status s) {
    return s == Diagnosis::CONSTANT ? "constant" : s == Diagnosis::NOT_A_NUMBER ? "NaN values" : "varying";
}

ordered_json settingsJson(const Options& o) {
    // The ordered variant keeps keys in the order of insertion, so the order of these assignments
    // is the order in the output.
    ordered_json s;
    s["rule"] = o.rule == Options::MCSE ? "mcse" : "per-column";
    // The single key says which form of burn-in was given. A braced list of pairs that begin with
    // a string becomes a JSON object, which the nested braces here and below depend on.
    if (o.burnFraction >= 0.0)
        s["burnin"] = {{"fraction", o.burnFraction}};
    else
        s["burnin"] = {{"iterations", o.burnIn}};
    s["ess"] = o.minEss;
    s["rhat"] = o.maxRhat;
    s["alpha"] = o.alpha;
    s["keep"] = o.keep == 0 ? ordered_json(nullptr) : ordered_json(o.keep);
    s["judge_likelihood"] = o.judgeLikelihood;
    s["p_high"] = o.pHigh;
    s["p_low"] = o.pLow;
    s["diff_mcse"] = o.diffMcse;
    s["diff_p"] = o.diffP;
    s["diff_ln"] = o.diffLn;
    return s;
}

ordered_json chainsJson(const Run& run, const Options& o) {
    ordered_json chains = ordered_json::array();
    for (const Group& g : o.groups) {
        for (std::size_t m : g.chains) {
            const Chain& c = run.chains[m];
            // Chain numbers count from 1 over all files, as in the printed report, so the two can
            // be matched.
            chains.push_back({{"chain", m + 1},
                              {"group", g.name},
                              {"file", c.file},
                              {"rows", c.rows},
                              {"kept", c.iter.size()},
                              {"burnin", value(c.burnIn)},
                              {"first_iter", value(c.firstIter)},
                              {"last_iter", value(c.lastIter)}});
        }
    }
    return chains;
}

ordered_json acceptanceJson(const Run& run) {
    ordered_json moves = ordered_json::array();
    // Files without move columns give an empty array, so the acceptance key is present in either
    // case.
    if (run.chains[0].moveType.empty()) return moves;
    for (const MoveTally& t : tallyMoves(run, moveRows(run))) {
        ordered_json perChain = ordered_json::array();
        // The total of a move is above zero by the way tallyMoves builds its list, but a single
        // chain may not have used that move; its rate is then null.
        for (std::size_t m = 0; m < t.chainRows.size(); ++m)
            perChain.push_back(t.chainRows[m] > 0 ? value(double(t.chainAccepted[m]) / double(t.chainRows[m]))
                                                  : ordered_json(nullptr));
        moves.push_back({{"move", t.code},
                         {"name", moveName(t.code)},
                         {"rows", t.rows},
                         {"accepted", t.accepted},
                         {"rate", value(double(t.accepted) / double(t.rows))},
                         {"chains", perChain}});
    }
    return moves;
}

ordered_json mcseJson(const Run& run, const Options& o, const McseAssessment& a) {
    ordered_json j;
    j["rows"] = a.rows;
    j["agreement_tests"] = a.tests;
    j["agreement_threshold"] = value(a.threshold);
    j["rms_ratio_scalar"] = value(a.rmsScalar);
    j["rms_ratio_site"] = value(a.rmsSite);
    ordered_json quantities = ordered_json::array();
    for (const Quantity& q : a.quantities) {
        const Check& k = q.check;
        // Numbers are given only for varying quantities. For the rest they would carry no
        // estimate, so they are written as null and the status says why.
        const bool v = k.status == Diagnosis::VARYING;
        quantities.push_back(
            {{"column", q.name},
             {"per_site", q.perSite},
             {"status", statusName(k.status)},
             {"rhat", v ? value(k.rhat) : nullptr},
             {"ess", v ? value(k.ess) : nullptr},
             {"agree_p", v ? value(k.agreeP) : nullptr},
             {"median", v ? value(k.median) : nullptr},
             {"mcse_median", v ? value(k.mcseMedian) : nullptr},
             {"p_omega_above_1", v && q.omega ? value(k.pAbove) : nullptr},
             {"mcse_p", v && q.omega ? value(k.mcseP) : nullptr},
             {"mcse_ratio", v ? value(q.worstRatio()) : nullptr},
             {"disagree", q.disagree},
             {"imprecise", q.imprecise},
             {"pass", k.status == Diagnosis::CONSTANT ? ordered_json(nullptr) : ordered_json(!q.fails())}});
    }
    j["quantities"] = quantities;
    // Without a second group the comparison key is left out altogether, so a reader must test for
    // it.
    if (o.groups.size() < 2) return j;
    ordered_json sites = ordered_json::array();
    for (const Difference& d : a.differences) {
        ordered_json groups;
        for (std::size_t g = 0; g < o.groups.size(); ++g) {
            // d.column is a position in run.columns; the same position picks the check of each
            // group here and the name of the site below.
            const Check& k = a.groups[g][static_cast<std::size_t>(d.column)];
            ordered_json one = {{"ln_median", value(k.median)}, {"mcse_ln_median", value(k.mcseMedian)}};
            if (d.omega) {
                one["p_omega_above_1"] = value(k.pAbove);
                one["mcse_p"] = value(k.mcseP);
            }
            // Group names serve as keys, which works because parseOptions refuses a name given
            // twice.
            groups[o.groups[g].name] = one;
        }
        sites.push_back({{"column", run.columns[static_cast<std::size_t>(d.column)]},
                         {"kind", d.omega ? "omega" : "rho"},
                         {"site", d.site},
                         {"groups", groups},
                         {"d_ln_median", value(d.dLn)},
                         {"z_ln_median", value(d.zLn)},
                         {"d_p_omega_above_1", d.omega ? value(d.dP) : nullptr},
                         {"z_p_omega_above_1", d.omega ? value(d.zP) : nullptr},
                         {"call", d.sensitive ? "ordering-sensitive"
                                  : d.flagged ? "differs"
                                              : "agree"}});
    }
    j["comparison"] = {{"groups_agree", a.groupsAgree}, {"sites", sites}};
    return j;
}

// Holds the same figures as the table of the per-column rule, but unrounded, and adds the verdict
// of each group and the log medians per group.
ordered_json perColumnJson(const Run& run, const Options& o, const Assessment& a) {
    ordered_json j;
    ordered_json groups = ordered_json::array();
    for (std::size_t g = 0; g < o.groups.size(); ++g) {
        ordered_json columns = ordered_json::array();
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
            const Diagnosis& d = a.diagnoses[g][c];
            const bool v = d.status == Diagnosis::VARYING;
            // The three words of passText become three JSON values: NA is null, yes is true, and
            // no is false. Null covers both constant and unjudged columns; the status tells them
            // apart.
            const std::string pass = passText(run.columns[c], d, o);
            columns.push_back({{"column", run.columns[c]},
                               {"status", statusText(d, o)},
                               {"rhat", v ? value(d.rhat) : nullptr},
                               {"ess", v ? value(d.ess) : nullptr},
                               {"pass", pass == "NA" ? ordered_json(nullptr) : ordered_json(pass == "yes")},
                               {"median", value(a.summaries[g].median[c])},
                               {"p_omega_above_1", value(a.summaries[g].pAboveOne[c])}});
        }
        groups.push_back({{"group", o.groups[g].name},
                          {"rows", a.rows[g]},
                          {"converged", converged(run, a.diagnoses[g], o)},
                          {"verdict", verdict(run, a.diagnoses[g], o)},
                          {"columns", columns}});
    }
    j["groups"] = groups;
    if (o.groups.size() < 2) return j;
    // The same flags per column as in writeResultsTable, so that both outputs make the same call.
    std::vector<bool> sensitive(run.columns.size(), false);
    for (std::size_t c : a.sensitivity.sensitive) sensitive[c] = true;
    ordered_json sites = ordered_json::array();
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        const bool omega = isIndexed(run.columns[c], "omega");
        if (!omega && !isIndexed(run.columns[c], "rho")) continue;
        ordered_json per;
        for (std::size_t g = 0; g < o.groups.size(); ++g) {
            ordered_json one = {{"ln_median", value(a.summaries[g].lnMedian[c])}};
            if (omega) one["p_omega_above_1"] = value(a.summaries[g].pAboveOne[c]);
            per[o.groups[g].name] = one;
        }
        // The site number is taken from the column name, so "omega12" gives 12 whatever its
        // position in the file.
        sites.push_back({{"column", run.columns[c]},
                         {"kind", omega ? "omega" : "rho"},
                         {"site", indexedColumn(run.columns[c], omega ? "omega" : "rho")},
                         {"groups", per},
                         {"d_ln_median", value(a.sensitivity.lnMedianRange[c])},
                         {"d_p_omega_above_1", omega ? value(a.sensitivity.pRange[c]) : nullptr},
                         {"call", omega ? ordered_json(sensitive[c] ? "ordering-sensitive" : "agree")
                                        : ordered_json(nullptr)}});
    }
    j["comparison"] = {{"verdict", sensitivityVerdict(run, a.sensitivity, o)}, {"sites", sites}};
    return j;
}

#endif

void writeResultsJson(const Run& run, const Options& options, const Results& r, std::FILE* out) {
#if SUITE_HAVE_JSON
    ordered_json j;
    j["program"] = "chaindiag";
    j["version"] = myutils::suiteVersion();
    j["settings"] = settingsJson(options);
    // The search is pinned to position 0, so "NOT CONVERGED", where the word starts at position 4,
    // gives false. Headlines of both rules have to begin with one of these two phrases for the
    // field to be right.
    j["verdict"] = {{"converged", r.headline.rfind("CONVERGED", 0) == 0}, {"headline", r.headline}};
    j["chains"] = chainsJson(run, options);
    // The key itself tells which rule was applied, and only one of the two is present. The
    // structure below it differs between the rules.
    j[options.rule == Options::MCSE ? "mcse" : "per_column"] = options.rule == Options::MCSE
                                                                   ? mcseJson(run, options, r.mcse)
                                                                   : perColumnJson(run, options, r.perColumn);
    j["acceptance"] = acceptanceJson(run);
    // The whole document is built as a string first, indented by one tab per level, and then
    // written in one go.
    const std::string text = j.dump(1, '\t') + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
#else
    (void)run;
    (void)options;
    (void)r;
    (void)out;
    // The --json option is refused earlier in such a build, so this is met only by a direct call
    // of writeJson.
    fail("--json: this chaindiag was built without nlohmann-json");
#endif
}

}  // namespace

}  // namespace chaindiag
