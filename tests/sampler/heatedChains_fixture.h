#ifndef TESTS_SAMPLER_HEATEDCHAINS_FIXTURE_H
#define TESTS_SAMPLER_HEATEDCHAINS_FIXTURE_H

// Whole runs of the sampler (the program's run loop, plain or coupled) in a temporary folder, and
// the columns of their text output. Shared by the coupled-chain tests of make test and the long one.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace heatedtest {

struct Run {
    testsupport::TempDir dir;
    std::string out;  // standard output
    bool fatal = false;

    // Runs the control file `control` (outfile out.txt and datafile out.dump in the folder are added)
    // on the alignment `fasta`, with the command-line settings `args` ("-key", "value", ...).
    Run(const std::string& fasta, const std::string& control, const std::vector<std::string>& args,
        bool dump = true) {
        std::string text =
            "FASTA = " + dir.write("seqs.fasta", fasta) + "\noutfile = " + dir.file("out.txt") + "\n";
        if (dump) text += "datafile = " + dir.file("out.dump") + "\n";
        const std::string ini = dir.write("run.ini", text + control);
        std::vector<const char*> argv = {ini.c_str()};
        for (const std::string& a : args) argv.push_back(a.c_str());
        myutils::Random ran(-1);
        vellaKor vk;
        const testsupport::Outcome o = testsupport::captureRun(
            [&] { vk.go(static_cast<int>(argv.size()), argv.data(), ran, ini.c_str()); });
        out = o.out;
        fatal = o.fatal;
    }
    std::string text() const { return testsupport::TempDir::read(dir.file("out.txt")); }
    // The dump without the lines that hold paths and processor times.
    std::string dump() const {
        std::istringstream in(testsupport::TempDir::read(dir.file("out.dump")));
        std::string line, kept;
        while (std::getline(in, line))
            if (line.rfind("hapfile =", 0) != 0 && line.rfind("memTime =", 0) != 0 &&
                line.rfind("compTime =", 0) != 0 && line.rfind("datafile =", 0) != 0 &&
                line.rfind("outfile =", 0) != 0)
                kept += line + "\n";
        return kept;
    }
};

// The columns of a text output by heading, rows from `skip` on.
inline std::map<std::string, std::vector<double>> columns(const std::string& text, size_t skip = 0) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    {
        std::istringstream h(line);
        std::string name;
        while (h >> name) names.push_back(name);
    }
    std::map<std::string, std::vector<double>> cols;
    for (size_t row = 0; std::getline(in, line); row++) {
        if (row < skip) continue;
        std::istringstream r(line);
        // strtod, not operator>>: an alpha of -DBL_MAX is printed as -1.79769e+308, just past the range.
        std::string token;
        for (const std::string& name : names) {
            r >> token;
            cols[name].push_back(std::strtod(token.c_str(), nullptr));
        }
    }
    return cols;
}

// The mean of f over a series and its standard error by batch means (40 batches), which allows for
// the autocorrelation of a chain.
struct Estimate {
    double mean, se;
};

template <class F>
Estimate batchMeans(const std::vector<double>& v, F f) {
    const int batches = 40;
    const size_t size = v.size() / batches;
    std::vector<double> means;
    double total = 0.0;
    for (int b = 0; b < batches; b++) {
        double s = 0.0;
        for (size_t i = b * size; i < (b + 1) * size; i++) s += f(v[i]);
        means.push_back(s / size);
        total += s / size;
    }
    const double m = total / batches;
    double ss = 0.0;
    for (double x : means) ss += (x - m) * (x - m);
    return {m, std::sqrt(ss / (batches - 1) / batches)};
}

}  // namespace heatedtest

#endif
