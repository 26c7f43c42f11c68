/*
 * Drives one run of the checker from command line to report. The options are parsed first, then
 * the output paths are tested against the input, each other and existing files, and only after
 * that is the alignment read and checked. The resulting findings feed the printed report and the
 * optional TSV table. They also decide the ending: with no problem, no sequence to drop and no
 * bases cut by the frame, the input is declared ready or copied, and otherwise a cleaning plan is
 * made and printed. That plan is written only when --out is given, so without it the same text
 * serves as a preview.
 */
#include "tools/alnprep/alnprep.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "tools/alnprep/checks.h"
#include "tools/alnprep/clean.h"
#include "tools/alnprep/readers.h"

namespace alnprep {

namespace {

// Findings of one kind shown in the text report; the TSV file holds them all.
constexpr std::size_t kShownPerKind = 20;

// Builds the text for one finding from whichever fields are set. Site 4 of sequence s1 with
// triplet TAA at nucleotide 13 gives "'s1' site 4 (codon 5, nucleotide 13): TAA". A negative site
// means that the finding is not tied to a codon.
std::string where(const Finding& f) {
    std::string s;
    // An empty name can itself be the finding, so kind "name" shows '' where other kinds leave the
    // sequence out.
    if (!f.sequence.empty() || f.kind == "name") s += "'" + f.sequence + "'";
    if (f.site >= 0) {
        if (!s.empty()) s += " ";
        s += "site " + std::to_string(f.site) + " (codon " + std::to_string(f.site + 1) + ", nucleotide " +
             std::to_string(f.nucleotide) + ")";
    }
    if (!f.triplet.empty()) s += ": " + f.triplet;
    if (!f.detail.empty()) s += s.empty() ? f.detail : " " + f.detail;
    return s;
}

// Joins site numbers for one report line and cuts the list after twelve: 15 sites print the first
// 12 and then ", ... (15 in all)", while exactly 12 print in full.
std::string sites(const std::vector<long>& list) {
    std::string s;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (k == 12) return s + ", ... (" + std::to_string(list.size()) + " in all)";
        s += (k == 0 ? "" : ", ") + std::to_string(list[k]);
    }
    return s;
}

// Problems are listed one per line (up to kShownPerKind of a kind); notes take one line per kind,
// so that the problems stand out: the first note of a kind that concerns sequences, with how many
// more there are, or the notes of a kind joined.
void printKinds(std::ostream& out, const std::vector<Finding>& findings, bool blocking, int code) {
    // The order of kinds() sets the order of the report, and findings keep their own order within
    // a kind. A finding whose kind is not in that table would not be printed, so a new kind has to
    // be added there too.
    for (const auto& entry : kinds()) {
        const std::string& kind = entry.first;
        std::vector<const Finding*> list;
        for (const Finding& f : findings)
            if (f.kind == kind && f.blocking == blocking) list.push_back(&f);
        if (list.empty()) continue;
        if (!blocking) {
            out << "  " << kindTitle(kind, code);
            // These kinds can yield a note for nearly every sequence, so one example and a count
            // stand for the rest; the notes of other kinds are joined in full.
            const bool perSequence = kind == "name" || kind == "duplicate-name" || kind == "identical";
            if (list.size() == 1) {
                out << ": " << where(*list[0]) << "\n";
            } else if (perSequence) {
                out << " (" << list.size() << "): " << where(*list[0]) << "; and " << list.size() - 1
                    << " more like it (--tsv FILE lists them all)\n";
            } else {
                out << " (" << list.size() << "):";
                for (std::size_t k = 0; k < list.size(); ++k) out << (k == 0 ? " " : "; ") << where(*list[k]);
                out << "\n";
            }
            continue;
        }
        out << "  " << kindTitle(kind, code) << " (" << list.size() << "):\n";
        // With 25 problems of a kind this prints 20 lines, and the line below reports 5 more.
        for (std::size_t k = 0; k < list.size() && k < kShownPerKind; ++k)
            out << "    " << where(*list[k]) << "\n";
        if (list.size() > kShownPerKind)
            out << "    ... and " << list.size() - kShownPerKind << " more (--tsv FILE lists them all)\n";
    }
}

// Names and details may hold tabs or line breaks; a blank in their place keeps each finding on one
// row with its eight columns.
std::string tsvCell(const std::string& s) {
    std::string t;
    for (char c : s) t.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    return t;
}

// Writes problems and notes alike, grouped in the order of kinds() as in the report but without
// its limit per kind. Site counts from 0 and codon from 1; cells that do not apply stay empty, so
// the number of columns is constant.
void writeTsv(const std::string& path, const std::vector<Finding>& findings) {
    std::string text = "kind\tblocking\tsequence\tsite\tcodon\tnucleotide\ttriplet\tdetail\n";
    for (const auto& k : kinds())
        for (const Finding& f : findings) {
            if (f.kind != k.first) continue;
            text += f.kind + "\t" + (f.blocking ? "yes" : "no") + "\t" + tsvCell(f.sequence) + "\t" +
                    (f.site >= 0 ? std::to_string(f.site) : "") + "\t" +
                    (f.site >= 0 ? std::to_string(f.site + 1) : "") + "\t" +
                    (f.nucleotide >= 0 ? std::to_string(f.nucleotide) : "") + "\t" + tsvCell(f.triplet) +
                    "\t" + tsvCell(f.detail) + "\n";
        }
    // Binary mode keeps the line ends as plain "\n" on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) myutils::error("alnprep: " + path + " cannot be written");
    out << text;
    // Closing flushes the buffer, so a full disk shows up in the test below; left to the
    // destructor, the failure would go unnoticed.
    out.close();
    if (out.fail()) myutils::error("alnprep: writing " + path + " failed");
}

// True when both name the same file (an output must never replace the input or another output).
bool sameFile(const std::string& a, const std::string& b) {
    // The error_code overloads report failure through ec instead of throwing.
    std::error_code ec;
    // When both files exist the file system decides, which also recognises hard and symbolic links
    // to one file.
    if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
        return std::filesystem::equivalent(a, b, ec);
    // With at least one file not there yet, only the paths can be compared, after links in their
    // existing part are resolved and "." and ".." are removed.
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// Takes pairs of a role and a path, and compares each pair of entries once. An empty path means
// that the output was not asked for. The message names the later entry as the clash with the
// earlier one, so the input belongs first in the list.
void checkOutputs(const std::vector<std::pair<std::string, std::string>>& files) {
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t k = i + 1; k < files.size(); ++k)
            if (!files[i].second.empty() && !files[k].second.empty() &&
                sameFile(files[i].second, files[k].second))
                myutils::error("alnprep: the " + files[k].first + " " + files[k].second +
                               " is the same file as the " + files[i].first);
}

// Outputs that exist already are replaced only with --overwrite; all of them are named at once,
// before anything is read or written.
void checkNotThere(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string there;
    std::size_t count = 0;
    for (const auto& file : files) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a symbolic link whose target is missing
        // still counts as existing.
        if (file.second.empty() || !std::filesystem::exists(std::filesystem::symlink_status(file.second, ec)))
            continue;
        there += (there.empty() ? "" : ", ") + file.second + " (" + file.first + ")";
        ++count;
    }
    if (count > 0)
        myutils::error("alnprep: " + there + (count == 1 ? " exists" : " exist") + "; --overwrite replaces " +
                       (count == 1 ? "it" : "them") + " (nothing was read or written)");
}

// The sequences to leave out of the cleaned copy, by name (as written or as the copy would write
// it) and, with --drop-sequences-with-stops, those with an internal stop codon.
std::vector<SequenceDrop> sequenceDrops(const Checked& c, const std::string& input,
                                        const std::vector<std::string>& names, bool withStops) {
    std::vector<SequenceDrop> drops;
    for (const std::string& name : names) {
        bool found = false;
        // The search goes on after a match: if several sequences share the name, all of them are
        // dropped. A sequence called "my seq" is found under that name and as "my_seq".
        for (std::size_t i = 0; i < c.input.names.size(); ++i)
            if (c.input.names[i] == name || safeName(c.input.names[i], i) == name) {
                drops.push_back({i, "asked for (--drop-sequence)"});
                found = true;
            }
        // A name that matches nothing ends the run, so a misspelt one cannot leave its sequence in
        // the copy unnoticed.
        if (!found)
            myutils::error("alnprep: --drop-sequence '" + name + "': " + input +
                           " has no sequence of that name");
    }
    if (withStops)
        for (std::size_t i = 0; i < c.cls.size(); ++i) {
            std::vector<long> at;
            // Only internal stops count here; a stop followed by nothing but gaps has the class
            // TerminalStop and does not cost the sequence its place.
            for (std::size_t j = 0; j < c.cls[i].size(); ++j)
                if (c.cls[i][j] == CodonClass::InternalStop) at.push_back(static_cast<long>(j));
            if (!at.empty())
                drops.push_back({i, counted(static_cast<long>(at.size()), "internal stop codon") + " (site" +
                                        (at.size() == 1 ? " " : "s ") + sites(at) +
                                        ") (--drop-sequences-with-stops)"});
        }
    return drops;
}

// Needs rows of equal length, because segregatingSites takes the length of the first row for all
// of them. Two counts are printed since one varying codon site can hold up to three varying
// nucleotide columns.
void printSegregating(std::ostream& out, const std::vector<std::string>& rows, const std::string& what) {
    Segregating s = segregatingSites(rows);
    out << "Segregating sites " << what << ": " << s.codonSites << " codon site"
        << (s.codonSites == 1 ? " varies; " : "s vary; ") << s.varying << " nucleotide column"
        << (s.varying == 1 ? " varies, " : "s vary, ") << s.biallelic
        << " of them with two bases and no gap (the ones ldpermtest tests)\n";
    if (s.biallelic == 0) out << "  ldpermtest will stop with \"No segregating sites found\"\n";
}

}  // namespace

int run(int argc, char** argv) {
    CLI::App app{
        "alnprep: checks an alignment of coding DNA for the sampler (vellaKor) and ldpermtest, reports "
        "every problem at once and optionally writes a cleaned FASTA copy with a map back to the "
        "original codon numbering.",
        "alnprep"};
    std::string input;
    std::string format = "auto";
    std::string outPath;
    std::string tsvPath;
    bool ambiguousAsGap = false;
    bool overwrite = false;
    // 0 stands for "not given" and differs from --frame 1: both start at the first nucleotide, but
    // only a given frame has the bases after the last whole codon cut.
    int frame = 0;
    int code = 1;
    std::vector<std::string> dropNames;
    bool dropWithStops = false;
    app.add_option("alignment", input, "the alignment: FASTA, PHYLIP (also PAML's), NEXUS or Clustal")
        ->required();
    app.add_option("--format", format, "the input format (default: detected from the content)")
        ->check(CLI::IsMember(formatNames()));
    app.add_option("--out", outPath,
                   "write the cleaned alignment (FASTA) here, and its map beside it (.map.tsv)");
    app.add_flag(
        "--ambiguous-as-gap", ambiguousAsGap,
        "turn codons with an ambiguity code, '?', an internal stop or a partial gap into '---' instead of "
        "dropping their columns");
    app.add_option("--tsv", tsvPath, "write every finding, one per row, to this file");
    app.add_flag("--overwrite", overwrite, "replace the --out, map and --tsv files when they exist");
    app.add_option("--frame", frame,
                   "the first codon starts at this nucleotide (1, 2 or 3); the bases before it and after "
                   "the last whole codon are left out")
        ->check(CLI::IsMember({1, 2, 3}));
    // The help text and the accepted numbers both come from geneticCodes(), so a code added to
    // that table appears here without further change.
    std::vector<int> codeNumbers;
    std::string codeList;
    for (const GeneticCodeInfo& g : geneticCodes()) {
        codeNumbers.push_back(g.number);
        codeList += (codeList.empty() ? "" : ", ") + std::to_string(g.number) + " " + g.name;
    }
    app.add_option("--code", code, "the genetic code by its NCBI table number (default 1): " + codeList)
        ->check(CLI::IsMember(codeNumbers));
    app.add_option("--drop-sequence", dropNames,
                   "leave this sequence out of the cleaned copy (repeatable; the name as written or as the "
                   "copy writes it)")
        ->allow_extra_args(false);  // one name per --drop-sequence; what follows is the alignment
    app.add_flag("--drop-sequences-with-stops", dropWithStops,
                 "leave every sequence with an internal stop codon out of the cleaned copy, instead of "
                 "the stops' columns");
    app.set_version_flag("--version", std::string("alnprep (vellaKor suite) ") + myutils::suiteVersion());
    // CLI11 signals --help and --version by exceptions derived from ParseError, so their handlers
    // must stand before the general one; otherwise a request for help would end as an error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << "alnprep (vellaKor suite) " << myutils::suiteVersion() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        myutils::error(std::string("alnprep: ") + e.what() + " (alnprep --help shows the options)");
    }

    std::error_code ec;
    if (std::filesystem::is_directory(input, ec))
        myutils::error("alnprep: " + input + " is a folder, not a file");
    // An empty map path goes with an empty --out, and the checks below skip both.
    const std::string mapPath = outPath.empty() ? std::string() : mapPathFor(outPath);
    // This runs even with --overwrite, which permits replacing old outputs but not the input or
    // another output of the same run.
    checkOutputs({{"input", input}, {"--out file", outPath}, {"map file", mapPath}, {"--tsv file", tsvPath}});
    if (!overwrite) checkNotThere({{"--out", outPath}, {"the map of --out", mapPath}, {"--tsv", tsvPath}});

    CheckOptions options;
    options.frame = frame;
    options.code = code;
    // check() takes over the alignment and moves its rows into checked.rows, in upper case with T
    // for U and cut to the frame; checked.input keeps the names and format.
    const Checked checked = check(readAlignment(input, format), options);
    const std::vector<SequenceDrop> drops = sequenceDrops(checked, input, dropNames, dropWithStops);
    const Alignment& alignment = checked.input;  // its rows are in checked.rows
    std::ostream& out = std::cout;

    out << "alnprep " << input << "\n";
    out << "Format: " << alignment.format << "\n";
    out << checked.rows.size() << " sequence" << (checked.rows.size() == 1 ? "" : "s") << ", "
        << checked.length << " nucleotides = " << checked.codons << " codons"
        << (checked.equalLengths ? "" : " (most common length)") << "\n";
    // For 101 nucleotides and --frame 2, one base is left out before the first codon and (101 - 1)
    // % 3 = 1 after the last, which leaves 99 nucleotides or 33 codons.
    if (checked.frameGiven)
        out << "Reading frame: from nucleotide " << checked.before + 1 << " (--frame " << checked.before + 1
            << "); of the " << checked.writtenLength << " nucleotides, " << counted(checked.before, "base")
            << " before the first codon and " << counted(checked.after, "base")
            << " after the last are left out\n";
    if (checked.code != 1) {
        std::string stops;
        for (const std::string& stop : stopCodons(checked.code)) stops += (stops.empty() ? "" : ", ") + stop;
        out << "Genetic code: " << checked.code << " (" << geneticCodeName(checked.code)
            << "): its stop codons are " << stops << "\n";
    }

    long problems = 0;
    for (const Finding& f : checked.findings) problems += f.blocking ? 1 : 0;
    if (problems > 0) {
        out << "\nProblems:\n";
        printKinds(out, checked.findings, true, checked.code);
    }
    // Findings beyond the blocking ones must be notes, so the heading appears only when there is
    // something under it.
    if (problems < static_cast<long>(checked.findings.size())) {
        out << "\nNotes:\n";
        printKinds(out, checked.findings, false, checked.code);
    }
    // Counts '---' per sequence: one codon column that is a gap in three sequences adds 3.
    long gaps = 0;
    for (const auto& row : checked.cls)
        for (CodonClass k : row) gaps += k == CodonClass::Gap ? 1 : 0;

    // The table is written before any of the later exits, so it is there even when the input turns
    // out not to be ready or cannot be cleaned.
    if (!tsvPath.empty()) writeTsv(tsvPath, checked.findings);

    // A frame that leaves bases out, or sequences to leave out, need the cleaned copy even when
    // the input has no problem.
    const bool cut = checked.before > 0 || checked.after > 0;
    // Nothing has to change here. The rows are also known to be of equal length, since unequal
    // lengths count as a problem, and printSegregating relies on that.
    if (problems == 0 && drops.empty() && !cut) {
        out << "\n";
        printSegregating(out, checked.rows, "in the input");
        if (gaps > 0)
            out << "Indels: '---' in " << counted(gaps, "codon")
                << "; the sampler models them with an indel rate, so the "
                << "control file needs indelPrior\n";
        if (!outPath.empty()) {
            CleanPlan plan = planClean(checked, ambiguousAsGap);
            writeClean(plan, outPath, mapPath);
            out << "Wrote " << outPath << " (" << plan.rows.size() << " sequences, " << plan.kept.size()
                << " codons) and " << mapPath << "\n";
        } else {
            out << "Ready: the sampler and ldpermtest can read " << input << " as it is.\n";
        }
        return 0;
    }

    // The plan is made without --out as well, so that the report can show what cleaning would do.
    const CleanPlan plan = planClean(checked, ambiguousAsGap, drops);
    out << "\nCleaning" << (outPath.empty() ? " (what --out would do)" : "") << ":\n";
    // Every refusal is printed, then all are joined in the fatal message, so the run ends before
    // the copy or its map is written.
    if (!plan.refusals.empty()) {
        for (const std::string& r : plan.refusals) out << "  cannot clean safely: " << r << "\n";
        std::string all;
        for (const std::string& r : plan.refusals) all += (all.empty() ? "" : "; ") + r;
        myutils::error("alnprep: " + input + " cannot be cleaned safely: " + all);
    }
    for (const auto& d : plan.requestedDrops)
        out << "  drop sequence '" << d.first << "': " << d.second << "\n";
    long droppedColumns = 0;
    for (const auto& d : plan.dropped) {
        out << "  drop " << d.second.size() << " codon column" << (d.second.size() == 1 ? "" : "s")
            << " with " << d.first << ": site" << (d.second.size() == 1 ? " " : "s ") << sites(d.second)
            << "\n";
        droppedColumns += static_cast<long>(d.second.size());
    }
    if (plan.gapped > 0)
        out << "  turn " << counted(plan.gapped, "codon")
            << " into '---': the sampler models them as indels, which needs an "
            << "indel prior (indelPrior)\n";
    for (const std::string& name : plan.droppedSequences)
        out << "  drop sequence '" << name << "': nothing but gaps is left\n";
    out << "  keep " << plan.kept.size() << " of " << checked.codons << " codons (" << droppedColumns
        << " dropped) and " << plan.rows.size() << " of " << checked.rows.size() << " sequences\n";
    // If only site 2 is dropped, the original site 3 becomes site 2 in the copy.
    out << "  sites in the clean file count from 0 again; the map file gives each one's original site\n\n";
    printSegregating(out, plan.rows, outPath.empty() ? "left after cleaning" : "left");
    // Counted afresh on the planned rows, because dropped columns and sequences may have taken
    // gaps with them and converted codons may have added some.
    long cleanGaps = 0;
    for (const std::string& r : plan.rows)
        for (std::size_t j = 0; j + 3 <= r.size(); j += 3) cleanGaps += r.compare(j, 3, "---") == 0 ? 1 : 0;
    // When codons were turned into gaps, the line about them above has already mentioned the indel
    // prior.
    if (cleanGaps > 0 && plan.gapped == 0)
        out << "Indels: '---' in " << counted(cleanGaps, "codon")
            << "; the sampler models them with an indel rate, so the "
            << "control file needs indelPrior\n";

    // Must come before the "Ready" case below: the input has no problem in the chosen frame, but
    // the file itself still holds the bases outside it.
    if (outPath.empty() && problems == 0 && cut)
        myutils::error("alnprep: " + input + " is not ready for the sampler as it is: --frame " +
                       std::to_string(checked.before + 1) +
                       " leaves bases out; --out FILE writes a copy in that frame");
    // Only requested sequence drops lead here. They are the user's choice and not a fault of the
    // input, so the run succeeds without writing a copy.
    if (outPath.empty() && problems == 0) {
        out << "Ready: the sampler and ldpermtest can read " << input
            << " as it is; --out FILE writes the copy without the sequences dropped above.\n";
        return 0;
    }
    // Problems remain and no copy was asked for, so the run ends as a failure, which lets a script
    // notice that the input cannot be used yet.
    if (outPath.empty())
        myutils::error("alnprep: " + input + " is not ready for the sampler (" + std::to_string(problems) +
                       " problem" + (problems == 1 ? "" : "s") + " above); --out FILE writes a cleaned copy");
    writeClean(plan, outPath, mapPath);
    out << "Wrote " << outPath << " and " << mapPath << "\n";
    return 0;
}

}  // namespace alnprep
