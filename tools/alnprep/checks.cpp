/*
 * Turns a parsed alignment into a Checked: rows in one spelling, a class for each whole codon, and
 * a list of findings for the report. check() runs its passes in a fixed order because later ones
 * lean on earlier results: the rows are normalised first, the codon classes are worked out from
 * them, and the closing hints on reading frame and genetic code start from the internal stops
 * found. Problems in the alignment are collected as findings rather than raised as errors.
 */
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
#include <utility>

namespace alnprep {

namespace {

// Upper case without U: the two lookup strings fit rows that check() has already normalised, so
// 'a' or 'U' would count as neither base nor ambiguity code. X is in neither string and therefore
// ends up as CodonClass::Other.
const std::string kBases = "ACGT";
// IUPAC ambiguity codes and '?', the missing-data mark.
const std::string kAmbiguity = "RYKMSWBDHVN?";

// The genetic codes of the sequence library. The sampler's codon model is built on the standard
// code; the others only serve to tell the user when the stop codons found are sense codons under
// another code (a mitochondrial gene read under the standard code, most often).
struct Codes {
    // Must stay the first member: members are built in declaration order, and the codes below are
    // constructed with its address.
    bpp::DNA dna;
    bpp::StandardGeneticCode standard{&dna};
    std::vector<std::pair<std::string, std::unique_ptr<bpp::GeneticCode>>> others;
    Codes() {
        others.emplace_back("vertebrate mitochondrial",
                            std::make_unique<bpp::VertebrateMitochondrialGeneticCode>(&dna));
        others.emplace_back("invertebrate mitochondrial",
                            std::make_unique<bpp::InvertebrateMitochondrialGeneticCode>(&dna));
        others.emplace_back("yeast mitochondrial",
                            std::make_unique<bpp::YeastMitochondrialGeneticCode>(&dna));
        others.emplace_back("mold mitochondrial", std::make_unique<bpp::MoldMitochondrialGeneticCode>(&dna));
        others.emplace_back("echinoderm mitochondrial",
                            std::make_unique<bpp::EchinodermMitochondrialGeneticCode>(&dna));
        others.emplace_back("ascidian mitochondrial",
                            std::make_unique<bpp::AscidianMitochondrialGeneticCode>(&dna));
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
CodonClass classify(const std::string& t, int& first) {
    first = 0;
    if (t == "---") return CodonClass::Gap;
    // The three loops set the precedence: a foreign character beats a gap, and a gap beats an
    // ambiguity code. "N-X" is Other with first = 2, "A-N" is PartialGap with first = 1.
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
    // Just triplets of A, C, G and T get this far, so the genetic code is not asked about gaps or
    // ambiguity codes. A stop is called internal for now; check() renames the closing one of a
    // sequence once the whole row is known.
    return codes().standard.isStop(t) ? CodonClass::InternalStop : CodonClass::Sense;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& kinds() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"format", "format"},
        {"too-few", "fewer than 2 sequences"},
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

std::string kindTitle(const std::string& kind) {
    for (const auto& k : kinds())
        if (k.first == kind) return k.second;
    return kind;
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

// Fills one Checked from top to bottom. Findings are appended pass by pass and not sorted here;
// each starts out blocking, and the passes that merely inform set that to false. Rows of unequal
// length do not stop the run: they are still classified, each over its own codons.
Checked check(const Alignment& alignment) {
    Checked out;
    out.input = alignment;
    const std::size_t n = alignment.rows.size();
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
    // written so.
    bool lowerOrU = false;
    out.rows.reserve(n);
    for (const std::string& r : alignment.rows) {
        std::string u = r;
        // One character in, one out: positions in out.rows and alignment.rows match, which the
        // codon pass relies on to quote the original text.
        for (char& c : u) {
            unsigned char b = static_cast<unsigned char>(c);
            if (std::islower(b) || c == 'U') lowerOrU = true;
            // Upper case comes before the U test, so that 'u' turns into T as well.
            c = static_cast<char>(std::toupper(b));
            if (c == 'U') c = 'T';
        }
        out.rows.push_back(u);
    }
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
    // Integer form of a share of at least 5 %: with 100 characters, 5 such letters give 100 >= 100
    // and are reported, 4 give 80 and are not. The first test keeps an empty or all-gap alignment,
    // where 0 >= 0 holds, from being reported.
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
        // This test goes first because it is the blocking one; a name gets at most one finding of
        // this kind, even if it holds both '>' and blanks.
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
        // Compares names as they stand in the file, not the rewritten ones. A repeat is not
        // stored, so a name shared by the first three sequences gives "sequences 1 and 2" and
        // "sequences 1 and 3".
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
    // Goes through the rows rather than the map, whose order is by length: with rows of 12, 9, 9
    // and 12 both lengths count 2, and the strict comparison keeps 12, the first met.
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

    // Codons, sequence by sequence. A stop codon followed by nothing but gaps in its sequence is
    // terminal (the end of a coding sequence); any other is internal.
    out.cls.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& r = out.rows[i];
        // Taken from the row's own length, not out.length, so that a short row is not read past
        // its end. One or two bases at the end that form no codon get no class.
        const long sites = static_cast<long>(r.size() / 3);
        std::vector<int> offset(static_cast<std::size_t>(sites), 0);
        auto& c = out.cls[i];
        c.resize(static_cast<std::size_t>(sites));
        long lastNonGap = -1;
        for (long j = 0; j < sites; ++j) {
            c[static_cast<std::size_t>(j)] =
                classify(r.substr(static_cast<std::size_t>(3 * j), 3), offset[static_cast<std::size_t>(j)]);
            if (c[static_cast<std::size_t>(j)] != CodonClass::Gap) lastNonGap = j;
        }
        // Can be decided only after the whole row has been classified. In TAA --- --- the stop is
        // terminal; in TAA ACG, or TAA TA-, something other than a gap follows and it stays
        // internal.
        if (lastNonGap >= 0 && c[static_cast<std::size_t>(lastNonGap)] == CodonClass::InternalStop)
            c[static_cast<std::size_t>(lastNonGap)] = CodonClass::TerminalStop;
        const std::string& originalRow = alignment.rows[i];
        for (long j = 0; j < sites; ++j) {
            CodonClass k = c[static_cast<std::size_t>(j)];
            if (k == CodonClass::Sense || k == CodonClass::Gap) continue;
            Finding f;
            f.sequence = alignment.names[i];
            f.site = j;
            // Offset 0 to 2 within the codon, plus 1 for counting from 1: site 2 with offset 1 is
            // nucleotide 3 * 2 + 1 + 1 = 8.
            f.nucleotide = 3 * j + offset[static_cast<std::size_t>(j)] + 1;
            f.triplet = originalRow.substr(static_cast<std::size_t>(3 * j), 3);
            switch (k) {
                case CodonClass::Other:
                    f.kind = "other-character";
                    // Back to a 0-based index. The byte is taken from the original row, so its
                    // value is still shown although unprintable bytes of the triplet become '?'
                    // below.
                    f.detail = "(" + printable(originalRow[static_cast<std::size_t>(f.nucleotide - 1)]) + ")";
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
            add(f);
        }
    }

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
                f.nucleotide = 3 * j + 1;
                f.triplet = "---";
                add(f);
            }
        }

    // Identical sequences: each one after the first of its group is reported.
    std::map<std::string, std::size_t> firstWithRow;
    for (std::size_t i = 0; i < n; ++i) {
        // Compares the normalised rows: "acu" and "ACT" are identical, while a gap in place of a
        // base makes a difference.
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
    // Counted from the findings, so the codon pass must have run by now; stops renamed to terminal
    // are not included.
    for (const Finding& f : out.findings) internal += f.kind == "internal-stop" ? 1 : 0;
    if (internal > 0) {
        std::string frames;
        // Tries both other frames on each row, leaving out a triplet that would run past the end.
        // "ATGACC" has TGA with shift 1 and no stop with shift 2.
        for (std::size_t shift = 1; shift <= 2; ++shift) {
            long count = 0;
            for (const std::string& r : out.rows)
                for (std::size_t j = shift; j + 3 <= r.size(); j += 3) {
                    std::string t = r.substr(j, 3);
                    count += t == "TAA" || t == "TAG" || t == "TGA" ? 1 : 0;
                }
            frames += (shift == 1 ? "" : ", ") + std::to_string(count) +
                      " if the frame started at nucleotide " + std::to_string(shift + 1);
        }
        Finding f;
        f.kind = "frame-stops";
        f.blocking = false;
        f.detail = counted(internal, "internal stop codon") +
                   " in the frame read (starting at nucleotide 1); " + frames;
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
        for (const auto& code : codes().others) {
            // A code is named only if none of the stops found is a stop in it: TGA alone fits the
            // vertebrate mitochondrial code, where it is W, but TGA together with TAA does not,
            // since TAA is a stop there too.
            bool all = true;
            for (const std::string& s : stops) all = all && !code.second->isStop(s);
            if (!all) continue;
            names += (names.empty() ? "" : ", ") + code.first;
            for (const std::string& s : stops) sense.insert(s + " = " + code.second->translate(s));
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
                       "): is this a mitochondrial gene? The sampler uses the standard code";
            add(f);
        }
    }
    return out;
}

}  // namespace alnprep
