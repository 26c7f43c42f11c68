/*
 * Reads the map from cleaned to original codons and inserts it as a column into a finished table.
 * readCodonMap checks the rows and returns a vector whose index is the site, and printWithCodons
 * matches table rows to that vector by position alone. This works only because the map's sites
 * must run 0, 1, 2 and so on without a gap, and because the table has three heading lines before
 * its first site.
 */
#include "tools/hpdsummary/codonmap.h"

#include <fstream>
#include <sstream>

#include "myutils/error.h"

namespace hpdsummary {

namespace {

const char* const kMapHeading = "site\tcodon\toriginal_site\toriginal_codon\toriginal_nucleotide";

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    // getline yields no field after a final tab, so the empty one is added here: "7" followed by a
    // tab is two fields, not one.
    if (!line.empty() && line.back() == '\t') out.emplace_back();
    return out;
}

bool wholeNumber(const std::string& s, long& value) {
    // Limiting the length to 12 digits keeps std::stol within the range of a 64-bit long. Signs
    // and blanks are refused below, so the result is never negative.
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    value = std::stol(s);
    return true;
}

}  // namespace

std::vector<long> readCodonMap(const std::string& path) {
    std::ifstream in(path);
    if (!in.is_open()) myutils::error("Cannot find the map file " + path);
    std::string line;
    if (!std::getline(in, line) || (line != kMapHeading && line != std::string(kMapHeading) + "\r"))
        myutils::error("The map file " + path + " does not start with the heading line \"" +
                       std::string(kMapHeading) + "\" (the map alnprep writes beside a cleaned alignment)");
    std::vector<long> codons;
    int number = 1;
    while (std::getline(in, line)) {
        // Counts blank lines as well, so that the messages give the line number an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> f = fields(line);
        long site = 0;
        long codon = 0;
        if (f.size() != 5 || !wholeNumber(f[0], site) || !wholeNumber(f[3], codon) || codon < 1)
            myutils::error("The map file " + path + " line " + std::to_string(number) +
                           " is not five whole numbers (site, codon, original_site, original_codon, "
                           "original_nucleotide)");
        // The number of codons read so far is the next site expected. A skipped, repeated or
        // reordered site stops the program here instead of shifting the codons of all later rows.
        if (site != static_cast<long>(codons.size()))
            myutils::error("The map file " + path + " line " + std::to_string(number) + " gives site " +
                           f[0] + " where site " + std::to_string(codons.size()) + " was expected");
        codons.push_back(codon);
    }
    if (codons.empty()) myutils::error("The map file " + path + " has no sites");
    return codons;
}

void printWithCodons(const std::string& table, const std::vector<long>& codons, const std::string& mapPath,
                     std::FILE* out) {
    std::vector<std::string> lines;
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    const std::size_t rows = lines.size() > 3 ? lines.size() - 3 : 0;
    // A single row passes whatever the map's length and gets the codon of site 0.
    if (rows > 1 && rows != codons.size())
        myutils::error("The map file " + mapPath + " has " + std::to_string(codons.size()) +
                       " sites, the table " + std::to_string(rows) + ": it belongs to another alignment");
    static const char* const headings[3] = {"", "Codon", "original"};
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        std::size_t tab = l.find('\t');
        std::string first = l.substr(0, tab);
        // The rest keeps its leading tab, so the new field fits between the two: "4", tab, "0.1"
        // with codon 9 becomes "4", tab, "9", tab, "0.1".
        std::string rest = tab == std::string::npos ? std::string() : l.substr(tab);
        std::string inserted = k < 3 ? headings[k] : std::to_string(codons[k - 3]);
        std::fprintf(out, "%s\t%s%s\n", first.c_str(), inserted.c_str(), rest.c_str());
    }
}

}  // namespace hpdsummary
