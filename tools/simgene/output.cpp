/*
 * Turns a design or a simulated replicate into text on the caller's stream: the truth table, the
 * alignment and the local trees. Doubles go through number(), so a reader gets back the exact
 * values. For the trees, adjacent sites that share one are first joined into a stretch, then its
 * edges are sorted by parent so that newick() can find a node's children by binary search.
 */
#include "tools/simgene/output.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "sequence/geneticCode.h"

namespace simgene {

std::string number(double x) {
    char buffer[64];
    // Given no format or precision, to_chars picks the shortest round-trip form, at most 24
    // characters for a double. It writes no terminating zero, hence the end pointer below.
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, r.ptr);
}

void writeFasta(std::ostream& out, const Replicate& rep, const codons::GeneticCode& code) {
    std::vector<std::string> spelling(static_cast<std::size_t>(code.indelState()) + 1);
    for (int c = 0; c <= code.indelState(); c++) spelling[c] = code.triplet(c);
    for (std::size_t i = 0; i < rep.codon.size(); i++) {
        out << ">seq" << i + 1 << '\n';
        std::string line;
        line.reserve(3 * rep.codon[i].size());
        for (int c : rep.codon[i]) line += spelling[c];
        out << line << '\n';
    }
}

void writeTruth(std::ostream& out, const Design& design) {
    const bool rates = !design.rate.empty();
    out << "site\tomega\trho" << (rates ? "\trate" : "") << '\n';
    for (int s = 0; s < design.L; s++) {
        out << s << '\t' << number(design.omega[s]) << '\t'
            << (s + 1 < design.L ? number(design.rho[s]) : "NA");
        if (rates) out << '\t' << number(design.rate[s]);
        out << '\n';
    }
}

namespace {

void newick(std::ostream& out, int node, const std::vector<std::pair<int, int>>& byParent,
            const std::vector<double>& time, int n) {
    if (node < n) {
        out << "seq" << node + 1;
        return;
    }
    out << '(';
    bool first = true;
    // No child is below 0, so (node, -1) sorts just before the node's first child.
    auto it = std::lower_bound(byParent.begin(), byParent.end(), std::make_pair(node, -1));
    for (; it != byParent.end() && it->first == node; ++it) {
        if (!first) out << ',';
        first = false;
        newick(out, it->second, byParent, time, n);
        out << ':' << number(time[node] - time[it->second]);
    }
    out << ')';
}

}  // namespace

void writeTrees(std::ostream& out, const Replicate& rep) {
    const Genealogy& g = rep.genealogy;
    int first = 0;
    for (int site = 1; site <= g.L; site++) {
        // The pass with site == g.L closes the last stretch and must not index treeOfSite. Trees 0
        // 0 1 give [0-1] and [2-2].
        if (site < g.L && rep.trees.treeOfSite[site] == rep.trees.treeOfSite[first]) continue;
        int t = rep.trees.treeOfSite[first];
        std::vector<std::pair<int, int>> byParent;
        for (const auto& e : rep.trees.trees[t]) byParent.emplace_back(e.second, e.first);
        std::sort(byParent.begin(), byParent.end());
        out << '[' << first << '-' << site - 1 << "] ";
        newick(out, rep.trees.root[t], byParent, g.nodeTime, g.n);
        out << ";\n";
        first = site;
    }
}

}  // namespace simgene
