/*
 * Turns option text into vectors of numbers, either maps along positions or plain lists. readMap
 * and readNumbers first ask namesFile whether the text is an existing path and parse it inline
 * only if it is not, so a file called "0.2" takes precedence over the number. Both routes of
 * readMap end in checkValues, which enforces the count and the sign. A reader that fails returns
 * false with the reason in `why`, and its output vector may then hold values read before the
 * failure.
 */
#include "tools/simgene/maps.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace simgene {

namespace {

// Accepts the text only if strtod consumes all of it, so "5x" and "1 2" fail. errno catches
// out-of-range values, and isfinite rejects the "inf" and "nan" that strtod itself would take.
// readMap relies on this, since it uses NaN to mark unset positions.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// Digits only, so signs and blanks fail. The limit of nine digits keeps atoi within a 32-bit int,
// as 999999999 still fits.
bool parseIndex(const std::string& text, int& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    value = std::atoi(text.c_str());
    return true;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Words of a file with comments ("#" to the end of the line) removed, line by line.
bool fileLines(const std::string& path, std::vector<std::vector<std::string>>& lines, std::string& why) {
    std::ifstream in(path);
    if (!in) {
        why = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string w;
        while (words >> w) fields.push_back(w);
        // Blank and comment-only lines are stored as empty entries, so an index plus one is still
        // the line number used in messages.
        lines.push_back(fields);
    }
    // getline stops at the end of the file and on a read error alike; bad() tells the two apart.
    if (in.bad()) {
        why = "cannot read " + path;
        return false;
    }
    return true;
}

bool checkValues(const std::vector<double>& values, int count, const std::string& where, std::string& why) {
    if (static_cast<int>(values.size()) != count) {
        why =
            where + " has " + std::to_string(values.size()) + " values, " + std::to_string(count) + " needed";
        return false;
    }
    for (std::size_t i = 0; i < values.size(); i++) {
        // Written as a negation so that a NaN would be refused too.
        if (!(values[i] >= 0.0)) {
            why = where + ": value " + std::to_string(i) + " is negative";
            return false;
        }
    }
    return true;
}

bool readMapFile(const std::string& path, int count, const std::string& column, std::vector<double>& values,
                 std::string& why) {
    std::vector<std::vector<std::string>> lines;
    if (!fileLines(path, lines, why)) return false;
    int col = -1;  // the column of a table, or -1 for a plain list of numbers
    for (std::size_t l = 0; l < lines.size(); l++) {
        const std::vector<std::string>& fields = lines[l];
        if (fields.empty()) continue;
        double v = 0.0;
        if (col < 0 && values.empty() && !parseNumber(fields[0], v)) {
            for (std::size_t f = 0; f < fields.size(); f++)
                if (fields[f] == column) col = static_cast<int>(f);
            if (col < 0) {
                why = path + " line " + std::to_string(l + 1) +
                      ": neither numbers nor a heading with a column \"" + column + "\"";
                return false;
            }
            continue;
        }
        if (col < 0) {
            for (const std::string& f : fields) {
                if (!parseNumber(f, v)) {
                    why = path + " line " + std::to_string(l + 1) + ": \"" + f + "\" is not a number";
                    return false;
                }
                values.push_back(v);
            }
            continue;
        }
        if (static_cast<int>(fields.size()) <= col) {
            why = path + " line " + std::to_string(l + 1) + ": no " + column + " column";
            return false;
        }
        // A table for 5 sites has 4 rho values and NA in the fifth row, which is skipped because
        // count values are already in. An earlier NA falls through to parseNumber and is reported.
        if (fields[col] == "NA" && static_cast<int>(values.size()) == count) continue;  // the last rho
        if (!parseNumber(fields[col], v)) {
            why = path + " line " + std::to_string(l + 1) + ": " + column + " \"" + fields[col] +
                  "\" is not a number";
            return false;
        }
        values.push_back(v);
    }
    return checkValues(values, count, path, why);
}

}  // namespace

bool namesFile(const std::string& text) {
    struct stat st;
    return !text.empty() && stat(text.c_str(), &st) == 0;
}

// A count of 0 is valid, as for rho with a single site: a bare "0" then gives an empty map, while
// a range fails because no position exists.
bool readMap(const std::string& text, int count, const std::string& column, std::vector<double>& values,
             std::string& why) {
    values.clear();
    if (namesFile(text)) return readMapFile(text, count, column, values, why);
    if (trim(text).empty()) {
        why = "empty map";
        return false;
    }
    std::vector<double> given(count, NAN);
    bool haveDefault = false;
    double fallback = 0.0;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = trim(item);
        std::size_t colon = item.find(':');
        double v = 0.0;
        if (colon == std::string::npos) {
            if (!parseNumber(item, v)) {
                why = "\"" + item +
                      "\" is neither a number, a range with a value (first-last:value) nor a file";
                return false;
            }
            if (haveDefault) {
                why = "two values for the sites no range covers (" + item + ")";
                return false;
            }
            haveDefault = true;
            fallback = v;
            continue;
        }
        std::string range = trim(item.substr(0, colon));
        std::string value = trim(item.substr(colon + 1));
        // Without a dash the range is one position, so "7:3" sets first and last to 7. A leading
        // dash leaves an empty first index, which parseIndex refuses.
        std::size_t dash = range.find('-');
        int first = 0;
        int last = 0;
        bool ok = dash == std::string::npos ? parseIndex(range, first)
                                            : parseIndex(trim(range.substr(0, dash)), first) &&
                                                  parseIndex(trim(range.substr(dash + 1)), last);
        if (dash == std::string::npos) last = first;
        if (!ok || first > last) {
            why = "\"" + range + "\" is no range of positions first-last (0-based, first <= last)";
            return false;
        }
        // Must precede the fill loop, which indexes `given` up to last.
        if (last >= count) {
            why = "range " + range + " goes past the last position, " + std::to_string(count - 1);
            return false;
        }
        if (!parseNumber(value, v)) {
            why = "range " + range + ": \"" + value + "\" is not a number";
            return false;
        }
        for (int p = first; p <= last; p++) {
            if (!std::isnan(given[p])) {
                why = "position " + std::to_string(p) + " is in two ranges";
                return false;
            }
            given[p] = v;
        }
    }
    // The bare value is applied after all items are read, so it may stand anywhere in the list.
    // For "0.2,60-89:5" with count 150, positions 60 to 89 hold 5 and the other 120 get 0.2.
    for (int p = 0; p < count; p++) {
        if (std::isnan(given[p])) {
            if (!haveDefault) {
                why = "position " + std::to_string(p) + " is in no range (give a bare value for the rest)";
                return false;
            }
            given[p] = fallback;
        }
    }
    values = given;
    return checkValues(values, count, "the map", why);
}

// Checks neither count nor sign, which is left to the caller; blank inline text succeeds with no
// values. Commas separate numbers only inline, while in a file whitespace does.
bool readNumbers(const std::string& text, std::vector<double>& values, std::string& why) {
    values.clear();
    std::vector<std::vector<std::string>> lines;
    if (namesFile(text)) {
        if (!fileLines(text, lines, why)) return false;
    } else {
        std::string spaced = text;
        for (char& c : spaced)
            if (c == ',') c = ' ';
        std::istringstream words(spaced);
        std::vector<std::string> fields;
        std::string w;
        while (words >> w) fields.push_back(w);
        lines.push_back(fields);
    }
    for (const auto& fields : lines) {
        for (const std::string& f : fields) {
            double v = 0.0;
            if (!parseNumber(f, v)) {
                why = "\"" + f + "\" is not a number";
                return false;
            }
            values.push_back(v);
        }
    }
    return true;
}

}  // namespace simgene
