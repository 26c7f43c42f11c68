#ifndef TOOLS_SIMGENE_GENEALOGY_H
#define TOOLS_SIMGENE_GENEALOGY_H

#include <utility>
#include <vector>

#include "tools/simgene/random.h"

namespace simgene {

// The ancestry of a sample of n sequences of L codon sites under the coalescent with recombination,
// as a set of edges: over the sites [left, right), node `child` descends from node `parent`. Nodes
// 0 .. n - 1 are the sampled sequences (time 0); every other node is a coalescence, at the time of
// nodeTime. The local tree of a site is made of the edges that cover it.
struct Edge {
    int left;
    int right;
    int parent;
    int child;
};

struct Genealogy {
    int n = 0;
    int L = 0;
    std::vector<double> nodeTime;
    std::vector<Edge> edges;
    int recombinations = 0;  // recombination events of the history (each one splits a lineage)
};

// Hudson's algorithm on L discrete sites, constant population size, time in coalescent units: every
// pair of lineages coalesces at rate 1, and a lineage recombines in interval i (between sites i and
// i + 1) at rate rho[i] / 2 for every interval between the first and the last site of the material
// it carries ancestral to the sample (a break between two stretches of material counts too, as in
// the full process). Sites whose most recent common ancestor has been found are dropped from the
// lineage that carries them, and a lineage left with nothing is dropped.
//
// Order of the draws, for each event until no material is left: the waiting time (exponential with
// the total rate), the kind of event (one uniform), then for a recombination one uniform that picks
// the lineage and the interval together (in proportion to rho), and for a coalescence one uniform for
// the first lineage and one for the second among the others.
//
// n >= 2, L >= 1, rho.size() == L - 1, every rho finite and >= 0.
Genealogy simulateGenealogy(int n, const std::vector<double>& rho, Rng& rng);

// The local trees site by site. For every site, `trees[t]` with t = treeOfSite[site] lists the edges
// (child, parent) of the tree, ordered by child; adjacent sites with the same list share one entry,
// so trees.size() is the number of distinct trees along the gene.
struct LocalTrees {
    std::vector<std::vector<std::pair<int, int>>> trees;
    std::vector<int> treeOfSite;
    std::vector<int> root;  // root node of each tree
};

LocalTrees localTrees(const Genealogy& g);

}  // namespace simgene

#endif
