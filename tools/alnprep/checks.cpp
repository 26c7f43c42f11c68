#include "tools/alnprep/checks.h"

#include <Bpp/Seq/Alphabet/DNA.h>
#include <Bpp/Seq/GeneticCode/AscidianMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/EchinodermMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/InvertebrateMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/MoldMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/StandardGeneticCode.h>
#include <Bpp/Seq/GeneticCode/VertebrateMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/YeastMitochondrialGeneticCode.h>

#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

namespace alnprep {

namespace {

// Upper case without U: the two lookup strings fit rows that check() has already normalised, so
// 'a' or 'U' would count as neither base nor ambiguity code. X is in neither string and therefore
// ends up as CodonClass::Other.
const std::string kBases = "ACGT";
// IUPAC ambiguity codes and '?', the missing-data mark.
const std::string kAmbiguity = "RYKMSWBDHVN?";

// The genetic codes of the sequence library, by NCBI table number. Table 11 (bacteria, archaea and
// plastids) reads every codon as table 1 does (the two differ in their start codons only, which
// alnprep does not use), so the standard code serves for it.
struct Codes {
    bpp::DNA dna;
    std::vector<GeneticCodeInfo> list;
    std::vector<std::unique_ptr<bpp::GeneticCode>> codes;  // parallel to list
    Codes() {
        add(1, "standard", std::make_unique<bpp::StandardGeneticCode>(&dna));
        add(2, "vertebrate mitochondrial", std::make_unique<bpp::VertebrateMitochondrialGeneticCode>(&dna));
        add(3, "yeast mitochondrial", std::make_unique<bpp::YeastMitochondrialGeneticCode>(&dna));
        add(4, "mold mitochondrial", std::make_unique<bpp::MoldMitochondrialGeneticCode>(&dna));
        add(5, "invertebrate mitochondrial",
            std::make_unique<bpp::InvertebrateMitochondrialGeneticCode>(&dna));
        add(9, "echinoderm mitochondrial", std::make_unique<bpp::EchinodermMitochondrialGeneticCode>(&dna));
        add(11, "bacterial", std::make_unique<bpp::StandardGeneticCode>(&dna));
        add(13, "ascidian mitochondrial", std::make_unique<bpp::AscidianMitochondrialGeneticCode>(&dna));
    }
    void add(int number, const std::string& name, std::unique_ptr<bpp::GeneticCode> code) {
        list.push_back({number, name});
        codes.push_back(std::move(code));
    }
    const bpp::GeneticCode& get(int number) const {
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].number == number) return *codes[k];
        return *codes[0];
    }
};

const Codes& codes() {
    static const Codes c;
    return c;
}

bool isBase(char c) {
    return kBases.find(c) != std::string::npos;
}

bool isAmbiguity(char c) {
    return kAmbiguity.find(c) != std::string::npos;
}

std::string printable(char c) {
    // The <cctype> functions need a non-negative value, and a plain char may be negative. A byte
    // such as 0xE9 is not printable in the C locale and comes out as "byte 0xe9": the high half 14
    // is 'e', the low half 9 is '9'.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isprint(u)) return std::string("'") + c + "'";
    static const char* hex = "0123456789abcdef";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

// Class of a codon of the upper-case rows; `first` is set to the offset (0..2) of the character that
// decided it.
CodonClass classify(const std::string& t, const bpp::GeneticCode& code, int& first) {
    first = 0;
    if (t == "---") return CodonClass::Gap;
    for (int k = 0; k < 3; ++k) {
        char c = t[static_cast<std::size_t>(k)];
        if (!isBase(c) && !isAmbiguity(c) && c != '-') {
            first = k;
            return CodonClass::Other;
        }
    }
    for (int k = 0; k < 3; ++k)
        if (t[static_cast<std::size_t>(k)] == '-') {
            first = k;
            return CodonClass::PartialGap;
        }
    for (int k = 0; k < 3; ++k)
        if (isAmbiguity(t[static_cast<std::size_t>(k)])) {
            first = k;
            return CodonClass::Ambiguous;
        }
    return code.isStop(t) ? CodonClass::InternalStop : CodonClass::Sense;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// Classifies the codons of one sequence, `upper` in upper case with T for U and `written` as the
// file holds it, and adds a finding for each codon that is neither sense nor a gap. A stop codon
// followed by nothing but gaps in its sequence is terminal (the end of a coding sequence); any
// other is internal.
void classifyRow(const std::string& upper, const std::string& written, const std::string& name,
                 const bpp::GeneticCode& code, long before, std::vector<CodonClass>& c,
                 std::vector<Finding>& findings) {
    const long sites = static_cast<long>(upper.size() / 3);
    std::vector<int> offset(static_cast<std::size_t>(sites), 0);
    c.resize(static_cast<std::size_t>(sites));
    long lastNonGap = -1;
    for (long j = 0; j < sites; ++j) {
        c[static_cast<std::size_t>(j)] = classify(upper.substr(static_cast<std::size_t>(3 * j), 3), code,
                                                  offset[static_cast<std::size_t>(j)]);
        if (c[static_cast<std::size_t>(j)] != CodonClass::Gap) lastNonGap = j;
    }
    if (lastNonGap >= 0 && c[static_cast<std::size_t>(lastNonGap)] == CodonClass::InternalStop)
        c[static_cast<std::size_t>(lastNonGap)] = CodonClass::TerminalStop;
    for (long j = 0; j < sites; ++j) {
        CodonClass k = c[static_cast<std::size_t>(j)];
        if (k == CodonClass::Sense || k == CodonClass::Gap) continue;
        Finding f;
        f.sequence = name;
        f.site = j;
        f.nucleotide = before + 3 * j + offset[static_cast<std::size_t>(j)] + 1;
        f.triplet = written.substr(static_cast<std::size_t>(3 * j), 3);
        switch (k) {
            case CodonClass::Other:
                f.kind = "other-character";
                f.detail =
                    "(" + printable(written[static_cast<std::size_t>(f.nucleotide - before - 1)]) + ")";
                break;
            case CodonClass::PartialGap:
                f.kind = "partial-gap";
                break;
            case CodonClass::Ambiguous:
                f.kind = "ambiguity";
                break;
            case CodonClass::InternalStop:
                f.kind = "internal-stop";
                break;
            default:
                f.kind = "terminal-stop";
                break;
        }
        if (k == CodonClass::Other || k == CodonClass::PartialGap || k == CodonClass::Ambiguous) {
            // Printable codon text for the report.
            std::string shown;
            for (char ch : f.triplet) shown += std::isprint(static_cast<unsigned char>(ch)) ? ch : '?';
            f.triplet = shown;
        }
        findings.push_back(std::move(f));
    }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& kinds() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"format", "format"},
        {"too-few", "fewer than 2 sequences"},
        {"no-data", "no sequence data"},
        {"unequal-length", "sequences of unequal length"},
        {"frame", "length not a multiple of 3"},
        {"other-character", "characters other than bases, gaps and ambiguity codes"},
        {"ambiguity", "ambiguity codes and '?'"},
        {"partial-gap", "partial-gap codons"},
        {"internal-stop", "internal stop codons (standard code)"},
        {"terminal-stop", "terminal stop codons (standard code)"},
        {"all-gap", "all-gap codon columns"},
        {"letters", "letters"},
        {"name", "names the sampler or FASTA would mangle"},
        {"duplicate-name", "duplicate names"},
        {"identical", "identical sequences"},
        {"other-code", "stop codons under other genetic codes"},
        {"frame-stops", "stop codons in the other reading frames"},
        {"protein", "protein"},
        {"reader", "reading"},
    };
    return list;
}

std::string kindTitle(const std::string& kind, int code) {
    for (const auto& k : kinds())
        if (k.first == kind) {
            std::string title = k.second;
            const std::string standard = "(standard code)";
            const std::size_t at = title.find(standard);
            if (code != 1 && at != std::string::npos)
                title.replace(at, standard.size(), "(" + geneticCodeName(code) + " code)");
            return title;
        }
    return kind;
}

const std::vector<GeneticCodeInfo>& geneticCodes() {
    return codes().list;
}

std::vector<std::string> stopCodons(int number) {
    // Asked codon by codon: the library's list of stop codons is not safe to call for every code.
    const bpp::GeneticCode& code = codes().get(number);
    std::vector<std::string> stops;
    for (char a : kBases)
        for (char b : kBases)
            for (char c : kBases) {
                const std::string t{a, b, c};
                if (code.isStop(t)) stops.push_back(t);
            }
    return stops;
}

std::string geneticCodeName(int number) {
    for (const GeneticCodeInfo& c : codes().list)
        if (c.number == number) return c.name;
    return "code " + std::to_string(number);
}

std::string counted(long n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string safeName(const std::string& name, std::size_t index) {
    std::string s;
    // Works byte by byte, so the length is kept: "my seq>1" becomes "my_seq_1". A name of one
    // blank becomes "_", not a numbered name.
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        s.push_back(std::isgraph(u) && c != '>' ? c : '_');
    }
    if (s.empty()) s = "seq" + std::to_string(index + 1);
    return s;
}

Segregating segregatingSites(const std::vector<std::string>& rows) {
    Segregating s;
    if (rows.empty()) return s;
    // The first row sets the length for all of them, so the rows have to be equally long; they
    // also have to be upper case, as isBase() knows no other.
    const std::size_t length = rows[0].size();
    for (std::size_t j = 0; j < length; ++j) {
        std::set<char> seen;
        bool bases = true;
        for (const std::string& r : rows) {
            seen.insert(r[j]);
            bases = bases && isBase(r[j]);
        }
        // Gaps and ambiguity codes count as characters here: a column A, A, - varies, yet is not
        // biallelic because of the gap.
        if (seen.size() > 1) ++s.varying;
        // ldpermtest's rule: exactly two bases, and no gap or other character in the column.
        if (seen.size() == 2 && bases) ++s.biallelic;
    }
    // Bases left over after the last whole codon are ignored. Rows "ACG---" and "ACGTTT" give
    // varying = 3, biallelic = 0 and codonSites = 1.
    for (std::size_t j = 0; j + 3 <= length; j += 3) {
        std::set<std::string> seen;
        for (const std::string& r : rows) seen.insert(r.substr(j, 3));
        if (seen.size() > 1) ++s.codonSites;
    }
    return s;
}

namespace {

std::string upperCase(std::string u, bool& lowerOrU) {
    for (char& c : u) {
        unsigned char b = static_cast<unsigned char>(c);
        if (std::islower(b) || c == 'U') lowerOrU = true;
        c = static_cast<char>(std::toupper(b));
        if (c == 'U') c = 'T';
    }
    return u;
}

// Stop codons of the code in the frame that starts at nucleotide `start` (1-based) of a row.
long stopsInFrame(const std::string& row, std::size_t start, const bpp::GeneticCode& code) {
    long count = 0;
    for (std::size_t j = start - 1; j + 3 <= row.size(); j += 3) {
        const std::string t = row.substr(j, 3);
        bool bases = true;
        for (char c : t) bases = bases && isBase(c);
        count += bases && code.isStop(t) ? 1 : 0;
    }
    return count;
}

}  // namespace

Checked check(Alignment alignment, const CheckOptions& options) {
    Checked out;
    const std::size_t n = alignment.rows.size();
    const bpp::GeneticCode& code = codes().get(options.code);
    out.code = options.code;
    out.frameGiven = options.frame != 0;
    out.before = out.frameGiven ? options.frame - 1 : 0;
    // The most common length as written, before a given frame cuts the bases outside it (a tie
    // goes to the length met first, as for the alignment's length below).
    {
        std::map<std::size_t, std::size_t> count;
        for (const std::string& r : alignment.rows) ++count[r.size()];
        std::size_t best = 0;
        for (const std::string& r : alignment.rows)
            if (count[r.size()] > best) {
                best = count[r.size()];
                out.writtenLength = r.size();
            }
    }
    auto add = [&](Finding f) { out.findings.push_back(std::move(f)); };

    for (const std::string& note : alignment.notes) {
        Finding f;
        f.kind = "reader";
        f.blocking = false;
        f.detail = note;
        add(f);
    }
    if (alignment.format != "FASTA") {
        Finding f;
        f.kind = "format";
        f.detail = "the sampler and ldpermtest read FASTA only; this file is " + alignment.format;
        add(f);
    }
    if (n < 2) {
        Finding f;
        f.kind = "too-few";
        f.detail = std::to_string(n) + " sequence" + (n == 1 ? "" : "s");
        add(f);
    }

    // Letters: upper case, U as T, as the sampler and ldpermtest read them; the cleaned copy is
    // written so. Each row is classified codon by codon while the row as written is still there (the findings
    // quote its codons), then replaced by its upper-case form: one copy of the alignment is held.
    // With a frame given, the bases before the first codon and, in the rows of the alignment's
    // length, those after the last whole codon are left out; the stops of the other frames are
    // counted on the rows as written, so `outside` keeps those bases (upper case).
    bool lowerOrU = false;
    std::vector<Finding> codonFindings;
    std::vector<std::pair<std::string, std::string>> outside(out.frameGiven ? n : 0);
    const std::size_t before = static_cast<std::size_t>(out.before);
    const std::size_t after =
        out.frameGiven && out.writtenLength >= before ? (out.writtenLength - before) % 3 : 0;
    out.after = static_cast<long>(after);
    out.cls.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string& written = alignment.rows[i];
        if (out.frameGiven) {
            bool ignored = false;
            const std::size_t cut = std::min(before, written.size());
            outside[i].first = upperCase(written.substr(0, cut), ignored);
            written.erase(0, cut);
            if (written.size() + cut == out.writtenLength && after > 0) {
                outside[i].second = upperCase(written.substr(written.size() - after), ignored);
                written.resize(written.size() - after);
            }
        }
        std::string u = upperCase(written, lowerOrU);
        classifyRow(u, written, alignment.names[i], code, out.before, out.cls[i], codonFindings);
        written = std::move(u);
    }
    out.rows = std::move(alignment.rows);
    alignment.rows.clear();
    if (lowerOrU) {
        Finding f;
        f.kind = "letters";
        f.blocking = false;
        f.detail = "lower-case letters or U, read as upper case and T (the cleaned copy is written so)";
        add(f);
    }

    // Letters that only amino acids use (no nucleotide code spells them) in a good share of the
    // characters: most likely a protein alignment, which no cleaning can turn into codons.
    long residues = 0;
    long aminoOnly = 0;
    for (const std::string& r : out.rows)
        for (char c : r) {
            if (c == '-') continue;
            ++residues;
            aminoOnly += std::string("EFIJLOPQZ").find(c) != std::string::npos && c != '\0' ? 1 : 0;
        }
    if (residues > 0 && 20 * aminoOnly >= residues) {
        Finding f;
        f.kind = "protein";
        f.blocking = false;
        f.detail = std::to_string(aminoOnly) + " of the " + std::to_string(residues) +
                   " characters are letters only amino acids use: is this a protein alignment? alnprep "
                   "reads coding DNA";
        add(f);
    }

    // Names.
    std::map<std::string, std::size_t> firstWithName;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = alignment.names[i];
        std::string safe = safeName(name, i);
        if (name.find('>') != std::string::npos) {
            Finding f;
            f.kind = "name";
            f.sequence = name;
            f.detail =
                "holds '>', which starts a new sequence for the sampler's reader; written as " + quoted(safe);
            add(f);
        } else if (safe != name) {
            Finding f;
            f.kind = "name";
            f.blocking = false;
            f.sequence = name;
            f.detail =
                (name.empty() ? std::string("is empty")
                              : std::string("holds blanks or control characters (FASTA tools cut names at "
                                            "the first blank)")) +
                "; written as " + quoted(safe);
            add(f);
        }
        auto found = firstWithName.find(name);
        if (found != firstWithName.end()) {
            Finding f;
            f.kind = "duplicate-name";
            f.blocking = false;
            f.sequence = name;
            f.detail = "sequences " + std::to_string(found->second + 1) + " and " + std::to_string(i + 1);
            add(f);
        } else {
            firstWithName[name] = i;
        }
    }

    // Lengths: the most common one is the alignment's; every other is reported.
    // A tie goes to the length met first.
    std::map<std::size_t, std::size_t> lengthCount;
    for (const std::string& r : out.rows) ++lengthCount[r.size()];
    std::size_t best = 0;
    for (const std::string& r : out.rows)
        if (lengthCount[r.size()] > best) {
            best = lengthCount[r.size()];
            out.length = r.size();
        }
    for (std::size_t i = 0; i < n; ++i)
        if (out.rows[i].size() != out.length) {
            out.equalLengths = false;
            Finding f;
            f.kind = "unequal-length";
            f.sequence = alignment.names[i];
            f.detail =
                std::to_string(out.rows[i].size()) + " nucleotides, the others " + std::to_string(out.length);
            add(f);
        }
    if (out.length % 3 != 0) {
        out.inFrame = false;
        Finding f;
        f.kind = "frame";
        f.detail = std::to_string(out.length) + " nucleotides = " + std::to_string(out.length / 3) +
                   " codons and " + std::to_string(out.length % 3) + " base" +
                   (out.length % 3 == 1 ? "" : "s") + " over";
        add(f);
    }
    out.codons = static_cast<long>(out.length / 3);
    bool anyData = false;
    for (const std::string& r : out.rows) anyData = anyData || !r.empty();
    if (n > 0 && !anyData) {
        Finding f;
        f.kind = "no-data";
        f.detail = std::string(n == 1 ? "the sequence holds" : "the sequences hold") +
                   " no bases: nothing for the sampler to read";
        add(f);
    }

    for (Finding& f : codonFindings) add(std::move(f));

    // All-gap codon columns (over the sequences long enough to have them).
    if (out.equalLengths && n > 0)
        for (long j = 0; j < out.codons; ++j) {
            bool allGap = true;
            for (std::size_t i = 0; i < n && allGap; ++i)
                allGap = out.cls[i][static_cast<std::size_t>(j)] == CodonClass::Gap;
            if (allGap) {
                Finding f;
                f.kind = "all-gap";
                f.site = j;
                f.nucleotide = out.before + 3 * j + 1;
                f.triplet = "---";
                add(f);
            }
        }

    // Identical sequences: each one after the first of its group is reported.
    std::map<std::string_view, std::size_t> firstWithRow;
    for (std::size_t i = 0; i < n; ++i) {
        auto found = firstWithRow.find(out.rows[i]);
        if (found == firstWithRow.end()) {
            firstWithRow[out.rows[i]] = i;
            continue;
        }
        Finding f;
        f.kind = "identical";
        f.blocking = false;
        f.sequence = alignment.names[i];
        f.detail = "the same as " + quoted(alignment.names[found->second]);
        add(f);
    }

    // Many internal stops most often mean that the alignment does not start at a codon's first base
    // or is not protein-coding: count the stops the other two reading frames would have.
    long internal = 0;
    for (const Finding& f : out.findings) internal += f.kind == "internal-stop" ? 1 : 0;
    if (internal > 0) {
        const std::size_t read = before + 1;
        std::string frames;
        std::size_t fewest = 0;
        long fewestCount = internal;
        for (std::size_t start = 1; start <= 3; ++start) {
            if (start == read) continue;
            long count = 0;
            for (std::size_t i = 0; i < n; ++i)
                count += stopsInFrame(
                    out.frameGiven ? outside[i].first + out.rows[i] + outside[i].second : out.rows[i], start,
                    code);
            frames += (frames.empty() ? "" : ", ") + std::to_string(count) +
                      " if the frame started at nucleotide " + std::to_string(start);
            if (count < fewestCount) {
                fewest = start;
                fewestCount = count;
            }
        }
        Finding f;
        f.kind = "frame-stops";
        f.blocking = false;
        f.detail = counted(internal, "internal stop codon") + " in the frame read (starting at nucleotide " +
                   std::to_string(read) + "); " + frames;
        if (fewest != 0)
            f.detail +=
                "; --frame " + std::to_string(fewest) + " reads from nucleotide " + std::to_string(fewest);
        add(f);
    }

    // Internal stops under the other genetic codes.
    std::vector<std::string> stops;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < out.cls[i].size(); ++j)
            if (out.cls[i][j] == CodonClass::InternalStop) stops.push_back(out.rows[i].substr(3 * j, 3));
    if (!stops.empty()) {
        std::string names;
        std::set<std::string> sense;
        for (std::size_t k = 0; k < codes().list.size(); ++k) {
            const bpp::GeneticCode& other = *codes().codes[k];
            bool all = true;
            for (const std::string& s : stops) all = all && !other.isStop(s);
            if (!all) continue;
            names += (names.empty() ? "" : ", ") + codes().list[k].name + " (--code " +
                     std::to_string(codes().list[k].number) + ")";
            for (const std::string& s : stops) sense.insert(s + " = " + other.translate(s));
        }
        if (!names.empty()) {
            std::string list;
            for (const std::string& s : sense) list += (list.empty() ? "" : ", ") + s;
            Finding f;
            f.kind = "other-code";
            f.blocking = false;
            f.detail = counted(static_cast<long>(stops.size()), "internal stop codon") +
                       (stops.size() == 1 ? " is a sense codon" : " are sense codons") + " under the " +
                       names + (names.find(',') == std::string::npos ? " code (" : " codes (") + list +
                       (options.code == 1 ? "): is this a mitochondrial gene? --code N reads it under code N"
                                          : "): is --code " + std::to_string(options.code) +
                                                " the gene's code? --code N reads it under code N");
            add(f);
        }
    }
    out.input = std::move(alignment);
    return out;
}

}  // namespace alnprep
