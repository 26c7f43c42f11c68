/*
 * Runs the simulator from the command line to the finished output files. run() parses into an
 * Options, checks it and resolves it into a Design, which the size check, the simulation and the
 * writers then read. Maps and frequencies read from files are remembered as inputs, so that
 * checkOutputs() can refuse to replace them. Sizes and paths are checked before the first file is
 * added to the output set. The truth table is then written once, followed by the files of each
 * replicate, and commit() comes last.
 */
#include "tools/simgene/simgene.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "myutils/error.h"
#include "myutils/outputSet.h"
#include "myutils/programInfo.h"
#include "sequence/geneticCode.h"
#include "tools/simgene/maps.h"
#include "tools/simgene/output.h"
#include "tools/simgene/simulate.h"

namespace simgene {

namespace {

// The program and the suite version it belongs to, as every program of the suite prints it.
std::string versionLine() {
    return std::string("simgene (vellaKor suite) ") + myutils::suiteVersion();
}

// The attribute makes returning undefined behaviour, so myutils::error must not return. The checks
// in run() rely on this: the code after them takes the tested condition as settled.
[[noreturn]] void fail(const std::string& message) {
    myutils::error("simgene: " + message);
}

// The settings as given, before maps and frequencies are read. NAN marks a number that was not
// given: mu and theta use it to tell which of the two was chosen, and indelRate to tell a missing
// rate from a rate of 0.
struct Options {
    int n = 0;
    int L = 0;
    double mu = NAN;
    double theta = NAN;
    double kappa = 2.0;
    std::string omega = "1";
    std::string rho = "0";
    std::string rate;  // empty: 1 everywhere, and no rate in the outputs
    std::string codonFrequencies;
    std::string nucleotideFrequencies;
    double indelFrequency = 0.0;
    double indelRate = NAN;
    std::int64_t seed = 1;
    int code = 1;
    int reps = 1;
    std::string out;
    bool trees = false;
    bool overwrite = false;
};

// Quotes a string for JSON, escaping the quote, the backslash and control characters. Other bytes
// pass through unchanged, so UTF-8 in a path stays UTF-8.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            // A path such as a\b becomes "a\\b" in the record.
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes the values as a one-line JSON array through number(), so they read back exactly. An empty
// container gives [], as for rho when the gene has a single codon.
template <typename Container>
std::string jsonNumbers(const Container& values) {
    std::string out = "[";
    bool first = true;
    for (double v : values) {
        if (!first) out += ", ";
        first = false;
        out += number(v);
    }
    return out + "]";
}

struct Files {
    std::string fasta, json, trees;
};

// The replicate number, counted from 1, enters the name only when there are several: with --out x,
// one replicate gives x.fasta, while the second of three gives x.rep2.fasta. run() calls this once
// to check the paths and again to write them, so the result must depend on nothing but its
// arguments.
Files filesOf(const Options& o, int rep) {
    std::string stem = o.reps == 1 ? o.out : o.out + ".rep" + std::to_string(rep);
    return {stem + ".fasta", stem + ".json", stem + ".trees.nwk"};
}

// Adds one file to the run's output set (written in full at once, renamed at the end).
void writeFile(myutils::OutputSet& set, const std::string& path, const std::string& content) {
    // The lambda holds content by reference and the callers pass temporaries, so add() has to call
    // it before returning.
    if (!set.add(path, [&content](std::FILE* out) { std::fwrite(content.data(), 1, content.size(), out); }))
        fail("cannot write " + path);
}

// Builds the record of one replicate in three parts: the settings as resolved, the figures they
// imply, and what the simulation realised. The file names come last. Optional keys (geneticCode,
// rate, trees) are left out when they do not apply, so a reader must not expect them.
std::string json(const Options& o, const Design& d, const std::string& frequencies, int rep,
                 const Replicate& r, const Files& files, const std::string& truthFile) {
    // Computed back from mu, so that the implied section holds both figures whichever option was
    // given.
    double theta = CodonRates::thetaFromMu(*d.code, d.pi, d.kappa, d.mu);
    double rhoTotal = 0.0;
    for (double x : d.rho) rhoTotal += x;
    std::ostringstream s;
    s << "{\n  \"program\": " << jsonString(versionLine()) << ",\n";
    s << "  \"settings\": {\n";
    s << "    \"sequences\": " << d.n << ",\n    \"codons\": " << d.L << ",\n";
    s << "    \"seed\": " << o.seed << ",\n    \"replicate\": " << rep << ",\n    \"replicates\": " << o.reps
      << ",\n";
    // The settings name just the option the user gave; the other one of the pair appears under
    // "implied".
    if (std::isnan(o.theta))
        s << "    \"mu\": " << number(o.mu) << ",\n";
    else
        s << "    \"theta\": " << number(o.theta) << ",\n";
    s << "    \"kappa\": " << number(d.kappa) << ",\n";
    // The standard code is not named, so that its records stay as they were before codes were chosen.
    if (!d.code->isStandard()) s << "    \"geneticCode\": " << d.code->table() << ",\n";
    s << "    \"codonFrequencies\": " << jsonString(frequencies) << ",\n";
    s << "    \"pi\": " << jsonNumbers(d.pi) << ",\n";
    s << "    \"indelFrequency\": " << number(d.indelFrequency) << ",\n";
    s << "    \"indelRate\": " << number(d.indelRate) << ",\n";
    s << "    \"omega\": " << jsonNumbers(d.omega) << ",\n";
    if (!d.rate.empty()) s << "    \"rate\": " << jsonNumbers(d.rate) << ",\n";
    s << "    \"rho\": " << jsonNumbers(d.rho) << "\n  },\n";
    s << "  \"implied\": {\n";
    s << "    \"mu\": " << number(d.mu) << ",\n    \"theta\": " << number(theta) << ",\n";
    s << "    \"thetaS\": " << number(CodonRates::thetaS(*d.code, d.pi, d.kappa, d.mu)) << ",\n";
    s << "    \"rhoTotal\": " << number(rhoTotal) << "\n  },\n";
    s << "  \"realised\": {\n";
    s << "    \"segregatingSites\": " << r.segregatingSites << ",\n";
    s << "    \"distinctTrees\": " << r.trees.trees.size() << ",\n";
    s << "    \"recombinationEvents\": " << r.genealogy.recombinations << ",\n";
    s << "    \"indelEvents\": " << r.indelEvents << ",\n";
    s << "    \"omegaBlocks\": [";
    for (std::size_t b = 0; b < r.blocks.size(); b++) {
        const OmegaBlock& k = r.blocks[b];
        // The separator goes before a block, not after it, so that no comma trails the last one,
        // which JSON would reject.
        s << (b ? ",\n" : "\n") << "      {\"first\": " << k.first << ", \"last\": " << k.last
          << ", \"omega\": " << number(k.omega);
        if (!d.rate.empty()) s << ", \"rate\": " << number(k.rate);
        s << ", \"synonymousEvents\": " << k.synonymous << ", \"nonSynonymousEvents\": " << k.nonSynonymous
          << "}";
    }
    s << "\n    ]\n  },\n";
    s << "  \"files\": {\"alignment\": " << jsonString(files.fasta)
      << ", \"truth\": " << jsonString(truthFile);
    if (o.trees) s << ", \"trees\": " << jsonString(files.trees);
    s << "}\n}\n";
    return s.str();
}

// Refuses outputs that exist (without --overwrite), that name an input, or that name each other.
void checkOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  bool overwrite) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (std::size_t i = 0; i < outputs.size(); i++) {
        const std::string& path = outputs[i];
        // equivalent() compares the files themselves, so an input reached by another spelling or a
        // link is recognised too. A path that does not exist yet cannot be an input and skips the
        // test. This comes before the overwrite test, so --overwrite does not lift it.
        for (const std::string& in : inputs)
            if (fs::exists(path, ec) && fs::equivalent(path, in, ec))
                fail("the output " + path + " is an input; choose another --out");
        for (std::size_t j = 0; j < i; j++)
            if (outputs[j] == path) fail("two outputs would be written to " + path);
        if (!overwrite && fs::exists(path, ec)) fail(path + " exists (give --overwrite to replace it)");
    }
}

// Refuses designs this simulator cannot hold in memory or finish in reasonable time, before anything
// is written: the sample (n x L codons), the expected number of substitution and indel events
// (their mean rate per codon at the largest omega, and the largest omega times rate multiplier for
// the substitutions, times the expected tree length 2 sum_{i<n} 1/i, times L) and the expected number of
// recombination events (rho_total sum_{i<n} 1/i, to first order).
void checkSize(const Design& d) {
    const double kMaxCodons = 5e7;
    const double kMaxEvents = 1e9;
    const double kMaxRecombinations = 1e6;
    // The product is taken in double because n times L can overflow an int: 100000 x 100000 is
    // 1e10.
    double cells = static_cast<double>(d.n) * d.L;
    if (cells > kMaxCodons)
        fail("a sample of " + std::to_string(d.n) + " x " + std::to_string(d.L) + " codons is more than " +
             number(kMaxCodons) + ", the most this simulator holds");
    // The sum of 1/i for i below n. For n = 4 it is 1 + 1/2 + 1/3 = 1.83, which makes the expected
    // tree length 3.67.
    double harmonic = 0.0;
    for (int i = 1; i < d.n; i++) harmonic += 1.0 / i;
    // Both maxima start at 1, since omega does not slow synonymous changes: a gene with omega 0.2
    // throughout still counts at the neutral rate. With omegas 0.2 and 5 and no rate multipliers,
    // both end at 5. They are kept apart because the rate multiplier applies to substitutions and
    // not to indels.
    double omega = 1.0;
    double scaled = 1.0;
    for (std::size_t s = 0; s < d.omega.size(); s++) {
        omega = std::max(omega, d.omega[s]);
        scaled = std::max(scaled, d.omega[s] * (d.rate.empty() ? 1.0 : d.rate[s]));
    }
    // Theta is twice the mean neutral substitution rate per codon, hence the half. The indel term
    // adds the two directions weighted by how often a site is in each state: (1 - phi) * phi plus
    // phi * (1 - phi). With phi = 0.1, gamma = 1 and omega = 1 that is 0.18.
    double rate = CodonRates::thetaFromMu(*d.code, d.pi, d.kappa, d.mu) / 2.0 * scaled +
                  2.0 * d.indelFrequency * (1.0 - d.indelFrequency) * omega * d.indelRate;
    // The rate per codon times the expected tree length (2 * harmonic) times the number of codons.
    // A rate of 0.5 with n = 4 and L = 300 gives about 550 events.
    double events = rate * 2.0 * harmonic * d.L;
    if (events > kMaxEvents)
        fail("about " + number(std::round(events)) + " substitution and indel events expected, more than " +
             number(kMaxEvents) + ": lower theta (or mu), omega or the indel rate");
    double rhoTotal = 0.0;
    for (double r : d.rho) rhoTotal += r;
    // For n = 4 a total rho of 100 gives about 183 expected events, far below the limit.
    if (rhoTotal * harmonic > kMaxRecombinations)
        fail("about " + number(std::round(rhoTotal * harmonic)) +
             " recombination events expected, more than " + number(kMaxRecombinations) + ": lower rho");
}

}  // namespace

// Returns 0 on success and after --help or --version; other outcomes leave through fail(). The
// order of the steps matters: the code fixes how many frequencies are needed, the frequencies and
// kappa are needed to turn theta into mu, and mu is needed for the size check.
int run(int argc, char** argv) {
    Options o;
    CLI::App app{
        "simgene: simulates an aligned sample of protein-coding sequences under the coalescent with "
        "recombination and a codon model over the sense codons of a genetic code (61 under the "
        "standard code), with omega per site and rho per interval in the parameterisation of "
        "vellaKor.\n\n"
        "A MAP (--omega, --rho, --rate) is a number (\"0.2\"), 0-based inclusive ranges with values and an "
        "optional bare value for the rest (\"0.2,60-89:5\"), or a file of numbers (or a table with a "
        "column named omega, rho or rate, such as simgene's truth table).\n\n"
        "Writes PREFIX.fasta, PREFIX.truth.tsv, PREFIX.json (every setting, the implied mu and thetaS, "
        "the realised figures) and with --trees PREFIX.trees.nwk; with --reps K > 1 the replicate files "
        "are PREFIX.rep1.fasta .. PREFIX.repK.fasta (and .json, .trees.nwk).",
        "simgene"};
    app.set_version_flag("--version", versionLine());
    app.get_formatter()->column_width(34);
    app.add_option("-n,--sequences", o.n, "number of sequences (2 or more)")->required();
    app.add_option("-L,--codons", o.L, "number of codon sites (1 or more)")->required();
    auto* muOption =
        app.add_option("--mu", o.mu,
                       "mutation rate of the codon model (Q[a][b] = mu pi_b kappa^ts omega^ns), per "
                       "unit of coalescent time, as the sampler's mu");
    auto* thetaOption =
        app.add_option("--theta", o.theta,
                       "neutral population mutation rate per codon, theta = 2 mu sum_a pi_a sum_b "
                       "pi_b kappa^ts over one-step neighbours; gives mu");
    // Giving both is a parse error, so at most one of mu and theta is set below, and the later
    // test has to catch only the case of neither.
    muOption->excludes(thetaOption);
    app.add_option("--kappa", o.kappa, "transition/transversion ratio")->capture_default_str();
    app.add_option("--omega", o.omega, "MAP of omega (dN/dS) per codon site")->capture_default_str();
    app.add_option(
           "--rho", o.rho,
           "MAP of rho per interval between adjacent codons (L - 1 values; 4 N r, as the sampler's rho)")
        ->capture_default_str();
    app.add_option("--rate", o.rate,
                   "MAP of a substitution-rate multiplier per codon site: the site's codon matrix has mu "
                   "times it (default 1 everywhere; the indel switches are not scaled)");
    auto* pi = app.add_option("--codon-freqs", o.codonFrequencies,
                              "codon frequencies, one per sense codon of the code (61 under the standard "
                              "code: TTT .. GGG without stop codons), inline or a file; default uniform");
    auto* f3 = app.add_option("--f3x4", o.nucleotideFrequencies,
                              "codon frequencies F3x4 from nucleotide frequencies T,C,A,G: 4 values (every "
                              "codon position) or 12 (positions 1, 2, 3)");
    // The frequencies come from one source or the other, which is why the branches below can be an
    // if and an else if.
    pi->excludes(f3);
    app.add_option("--indel-freq", o.indelFrequency,
                   "stationary frequency phi of the whole-codon indel state (0: no indels)")
        ->capture_default_str();
    app.add_option("--indel-rate", o.indelRate,
                   "indel rate gamma: a site turns codon -> indel at rate phi omega gamma and back at "
                   "(1 - phi) omega gamma (needed when --indel-freq > 0)");
    app.add_option("--code", o.code,
                   "genetic code, an NCBI table number (2 vertebrate mitochondrial, ...); no stop codon "
                   "of the code is simulated")
        ->capture_default_str();
    app.add_option("--seed", o.seed, "seed of the generator (std::mt19937_64)")->capture_default_str();
    app.add_option("--reps", o.reps, "number of replicates")->capture_default_str();
    app.add_option("-o,--out", o.out, "PREFIX of the output files")->required();
    app.add_flag("--trees", o.trees, "also write the local trees (Newick)");
    app.add_flag("--overwrite", o.overwrite, "replace output files that exist");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with exit code 0. They are printed
        // to standard output and end the run normally, before any check of the settings.
        if (e.get_exit_code() == 0) {
            app.exit(e, std::cout, std::cout);
            return 0;
        }
        fail(std::string(e.what()) + " (simgene --help lists the options)");
    }

    if (o.n < 2) fail("--sequences must be 2 or more, not " + std::to_string(o.n));
    if (o.L < 1) fail("--codons must be 1 or more, not " + std::to_string(o.L));
    if (o.reps < 1) fail("--reps must be 1 or more, not " + std::to_string(o.reps));
    // The seed is cast to an unsigned type for the simulation, where a negative value would wrap
    // to a huge one. Reading it as signed lets it be refused here.
    if (o.seed < 0) fail("--seed must be 0 or more, not " + std::to_string(o.seed));
    if (std::isnan(o.mu) && std::isnan(o.theta)) fail("give the mutation rate as --mu or --theta");
    if (!std::isnan(o.mu) && !(o.mu >= 0.0 && std::isfinite(o.mu)))
        fail("--mu must be finite and 0 or more, not " + number(o.mu));
    if (!std::isnan(o.theta) && !(o.theta >= 0.0 && std::isfinite(o.theta)))
        fail("--theta must be finite and 0 or more, not " + number(o.theta));
    // This test and the similar ones below are written as the negation of what is allowed, so that
    // NaN, for which comparisons are false, is refused as well.
    if (!(o.kappa > 0.0 && std::isfinite(o.kappa)))
        fail("--kappa must be positive and finite, not " + number(o.kappa));
    if (!(o.indelFrequency >= 0.0 && o.indelFrequency < 1.0))
        fail("--indel-freq must be 0 or more and below 1, not " + number(o.indelFrequency));
    // Has to come before the next line, which replaces a missing rate by 0 and so loses the
    // difference between not given and given as 0.
    if (o.indelFrequency > 0.0 && std::isnan(o.indelRate)) fail("--indel-freq > 0 needs --indel-rate");
    if (std::isnan(o.indelRate)) o.indelRate = 0.0;
    if (!(o.indelRate >= 0.0 && std::isfinite(o.indelRate)))
        fail("--indel-rate must be finite and 0 or more, not " + number(o.indelRate));
    if (o.indelFrequency > 0.0 && o.indelRate == 0.0)
        fail("--indel-rate must be positive when --indel-freq > 0 (the indel state would never change)");

    Design d;
    // The design keeps just the address, so the code object must outlive it.
    d.code = &codons::geneticCodeOrError(o.code, "simgene: ", "--code");
    const int S = d.code->senseCodons();
    d.n = o.n;
    d.L = o.L;
    d.kappa = o.kappa;
    d.indelFrequency = o.indelFrequency;
    d.indelRate = o.indelRate;
    std::string why;
    std::vector<std::string> inputs;
    if (!readMap(o.omega, o.L, "omega", d.omega, why)) fail("--omega: " + why);
    if (namesFile(o.omega)) inputs.push_back(o.omega);
    // One value fewer than there are sites: rho[s] belongs to the interval between sites s and s +
    // 1.
    if (!readMap(o.rho, o.L - 1, "rho", d.rho, why)) fail("--rho: " + why);
    if (namesFile(o.rho)) inputs.push_back(o.rho);
    // Without --rate the vector stays empty rather than being filled with ones. The truth table,
    // the JSON and checkSize() take an empty vector to mean no multipliers.
    if (!o.rate.empty()) {
        if (!readMap(o.rate, o.L, "rate", d.rate, why)) fail("--rate: " + why);
        if (namesFile(o.rate)) inputs.push_back(o.rate);
    }

    std::string frequencies = "uniform";
    // The default, replaced below when frequencies are given: 1/61 for each codon under the
    // standard code.
    d.pi.assign(static_cast<std::size_t>(S), 1.0 / S);
    if (!o.codonFrequencies.empty()) {
        frequencies = "given";
        std::vector<double> values;
        if (!readNumbers(o.codonFrequencies, values, why)) fail("--codon-freqs: " + why);
        if (namesFile(o.codonFrequencies)) inputs.push_back(o.codonFrequencies);
        // The loops below index values up to S - 1, so the count must be settled first.
        if (values.size() != static_cast<std::size_t>(S))
            fail("--codon-freqs: " + std::to_string(values.size()) + " values, " + std::to_string(S) +
                 " needed (TTT .. GGG without stops" +
                 (d.code->isStandard() ? std::string(")") : " of " + d.code->label() + ")"));
        double total = 0.0;
        for (int c = 0; c < S; c++) {
            if (!(values[c] >= 0.0))
                fail("--codon-freqs: the frequency of " + d.code->triplet(c) + " is negative");
            total += values[c];
        }
        // Guards the division below against a zero sum.
        if (!(total > 0.0)) fail("--codon-freqs: every frequency is 0");
        // The frequencies are divided by their sum in either case; the warning is kept for sums
        // that are off by more than rounding in the input would explain. A sum of 0.9995 is
        // rescaled silently, one of 0.99 with a warning.
        if (std::fabs(total - 1.0) > 1e-3)
            myutils::warning("simgene: --codon-freqs sum to " + number(total) + "; divided by their sum");
        for (int c = 0; c < S; c++) d.pi[c] = values[c] / total;
    } else if (!o.nucleotideFrequencies.empty()) {
        frequencies = "F3x4";
        std::vector<double> values;
        if (!readNumbers(o.nucleotideFrequencies, values, why)) fail("--f3x4: " + why);
        if (namesFile(o.nucleotideFrequencies)) inputs.push_back(o.nucleotideFrequencies);
        if (!f3x4(*d.code, values, d.pi, why)) fail("--f3x4: " + why);
        // The nucleotide frequencies join the label in the JSON, since "pi" there shows just the
        // codon frequencies derived from them.
        frequencies += " " + jsonNumbers(values);
    }
    // Must follow the frequencies, because the same theta gives a different mu under another pi or
    // kappa.
    d.mu = std::isnan(o.theta) ? o.mu : CodonRates::muFromTheta(*d.code, d.pi, d.kappa, o.theta);

    checkSize(d);

    // The truth table has to stay first: it is shared by the replicates, and both its writing and
    // the JSON records refer to it as outputs[0].
    std::vector<std::string> outputs{o.out + ".truth.tsv"};
    for (int r = 1; r <= o.reps; r++) {
        Files f = filesOf(o, r);
        outputs.push_back(f.fasta);
        outputs.push_back(f.json);
        if (o.trees) outputs.push_back(f.trees);
    }
    // All paths of all replicates are tested before any simulation, so a name clash on the last
    // replicate does not cost the work on the earlier ones.
    checkOutputs(outputs, inputs, o.overwrite);

    double theta = CodonRates::thetaFromMu(*d.code, d.pi, d.kappa, d.mu);
    if (!d.code->isStandard()) std::cout << "simgene: " << d.code->label() << "\n";
    std::cout << "simgene: " << d.n << " sequences x " << d.L << " codons; mu = " << number(d.mu)
              << " (theta = " << number(theta)
              << " per codon), thetaS = " << number(CodonRates::thetaS(*d.code, d.pi, d.kappa, d.mu))
              << ", kappa = " << number(d.kappa) << "\n";

    // Nothing is left behind by a run that fails part way: every file waits under a temporary name
    // until the last one is written.
    myutils::OutputSet set;
    std::ostringstream truth;
    writeTruth(truth, d);
    writeFile(set, outputs[0], truth.str());
    for (int r = 1; r <= o.reps; r++) {
        // The design and seed are the same for each pass and r alone changes, so replicate 3 does
        // not depend on whether --reps is 3 or 10. The same r, from 1, appears in the file names
        // and the record.
        Replicate rep =
            simulateReplicate(d, static_cast<std::uint64_t>(o.seed), static_cast<std::uint64_t>(r));
        Files f = filesOf(o, r);
        std::ostringstream fasta;
        writeFasta(fasta, rep, *d.code);
        writeFile(set, f.fasta, fasta.str());
        if (o.trees) {
            std::ostringstream trees;
            writeTrees(trees, rep);
            writeFile(set, f.trees, trees.str());
        }
        // The record names the final paths, although the files take them only at commit().
        writeFile(set, f.json, json(o, d, frequencies, r, rep, f, outputs[0]));
        std::cout << "replicate " << r << ": " << rep.segregatingSites << " segregating sites, "
                  << rep.trees.trees.size() << " local trees, " << rep.genealogy.recombinations
                  << " recombination events -> " << f.fasta << "\n";
    }
    // An empty string means that the renaming succeeded; otherwise it is the path to report.
    const std::string failed = set.commit();
    if (!failed.empty()) fail("cannot write " + failed);
    return 0;
}

}  // namespace simgene
