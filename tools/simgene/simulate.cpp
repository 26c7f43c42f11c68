/*
 * Builds one replicate by drawing a genealogy, deriving the local trees from it and then running
 * codon states down each site's tree. Sites are handled left to right, so the current block only
 * moves forward and the child index is rebuilt only when the tree changes. A single random
 * generator passes through all the steps, which makes the order of draws part of the result.
 * Substitutions are counted in the block of their site, indel switches over the whole replicate.
 */
#include "tools/simgene/simulate.h"

#include <algorithm>

namespace simgene {

namespace {

// A state drawn from the codon frequencies.
int drawCodon(const Frequencies& pi, Rng& rng) {
    // Walks the cumulative sum by subtraction: with pi 0.2, 0.5, 0.3 and u = 0.6, u falls to 0.4,
    // then to -0.1, and codon 1 is returned.
    double u = rng.uniform();
    int last = 0;
    for (int c = 0; c < static_cast<int>(pi.size()); c++) {
        if (pi[c] <= 0.0) continue;
        last = c;
        u -= pi[c];
        if (u < 0.0) return c;
    }
    return last;  // rounding left a sliver at the end
}

// Set block to the site's block before calling evolve, which writes its substitution counts there;
// indelEvents keeps adding up across sites.
struct Branching {
    const Design& design;
    const CodonRates& rates;
    Rng& rng;
    OmegaBlock* block;
    long indelEvents = 0;

    // Evolves the state along a branch of the given length and returns the state at its lower end.
    int evolve(int state, double length, double omega, double rate) {
        const int indelState = design.code->indelState();
        double phi = design.indelFrequency;
        double switchRate = omega * design.indelRate;
        double t = 0.0;
        for (;;) {
            // With phi 0.1 and switchRate 1, a codon leaves at 0.1 and an indel at 0.9, so the
            // flows balance at 0.9 * 0.1 each way.
            double toIndel = state == indelState ? 0.0 : phi * switchRate;
            double total =
                state == indelState ? (1.0 - phi) * switchRate : rate * rates.outRate(state, omega) + toIndel;
            // Written as a negation so that a NaN total also ends the branch, as a zero rate does.
            if (!(total > 0.0)) return state;
            t += rng.exponential(total);
            if (t >= length) return state;
            double u = rng.uniform() * total;
            if (state == indelState) {
                state = drawCodon(rates.pi(), rng);
                indelEvents++;
                continue;
            }
            if (u < toIndel) {
                state = indelState;
                indelEvents++;
                continue;
            }
            u -= toIndel;
            const std::vector<CodonRates::Step>& steps = rates.steps(state);
            // Moves on to each step with a positive rate, so if rounding leaves u unspent, the
            // last possible step is taken.
            const CodonRates::Step* chosen = &steps.back();
            for (const CodonRates::Step& s : steps) {
                double r = rate * (s.synonymous ? s.rate : omega * s.rate);
                if (r <= 0.0) continue;
                chosen = &s;
                if (u < r) break;
                u -= r;
            }
            (chosen->synonymous ? block->synonymous : block->nonSynonymous)++;
            state = chosen->to;
        }
    }
};

}  // namespace

std::vector<OmegaBlock> omegaBlocks(const std::vector<double>& omega, const std::vector<double>& rate) {
    std::vector<OmegaBlock> blocks;
    for (int s = 0; s < static_cast<int>(omega.size()); s++) {
        double r = rate.empty() ? 1.0 : rate[s];
        // Only neighbouring sites merge, on exact equality: omega 0.5, 0.5, 2, 0.5 at one rate
        // gives blocks 0-1, 2-2 and 3-3.
        if (blocks.empty() || omega[s] != blocks.back().omega || r != blocks.back().rate) {
            OmegaBlock b;
            b.first = s;
            b.omega = omega[s];
            b.rate = r;
            blocks.push_back(b);
        }
        blocks.back().last = s;
    }
    return blocks;
}

// Needs rep.genealogy and rep.trees filled in beforehand; the other results in rep are reset here.
void simulateStates(const Design& design, const CodonRates& rates, Replicate& rep, Rng& rng) {
    const Genealogy& g = rep.genealogy;
    rep.blocks = omegaBlocks(design.omega, design.rate);
    rep.codon.assign(design.n, std::vector<int>(design.L, 0));
    rep.rootState.assign(design.L, 0);
    rep.segregatingSites = 0;
    rep.indelEvents = 0;

    std::vector<int> state(g.nodeTime.size(), 0);
    std::vector<int> stack;
    std::size_t blockIndex = 0;
    Branching branching{design, rates, rng, nullptr};
    // Children of each node in the current tree, as ranges of the tree's edge list sorted by parent.
    std::vector<std::pair<int, int>> byParent;
    std::vector<int> firstChild(g.nodeTime.size(), -1);
    int currentTree = -1;
    for (int site = 0; site < design.L; site++) {
        while (rep.blocks[blockIndex].last < site) blockIndex++;
        branching.block = &rep.blocks[blockIndex];
        double omega = design.omega[site];
        // x * 1.0 is x exactly: at rate 1 every draw is the one of a run without rate multipliers.
        double rate = design.rate.empty() ? 1.0 : design.rate[site];
        int t = rep.trees.treeOfSite[site];
        if (t != currentTree) {
            for (const auto& e : byParent) firstChild[e.first] = -1;
            byParent.clear();
            // Edges are stored as (child, parent); swapping them lets the sort group by parent,
            // with children ascending.
            for (const auto& e : rep.trees.trees[t]) byParent.emplace_back(e.second, e.first);
            std::sort(byParent.begin(), byParent.end());
            // Runs backwards so that the lowest index is written last: parents 5, 5, 6, 6 give
            // firstChild[5] = 0 and firstChild[6] = 2.
            for (int k = static_cast<int>(byParent.size()) - 1; k >= 0; k--)
                firstChild[byParent[k].first] = k;
            currentTree = t;
        }
        int root = rep.trees.root[t];
        // Without indels the short circuit skips this uniform, so no draw is used up.
        bool indelAtRoot = design.indelFrequency > 0.0 && rng.uniform() < design.indelFrequency;
        state[root] = indelAtRoot ? design.code->indelState() : drawCodon(design.pi, rng);
        rep.rootState[site] = state[root];
        // Depth first: a node's children are pushed in reverse so that the lowest number comes first.
        stack.assign(1, root);
        while (!stack.empty()) {
            int node = stack.back();
            stack.pop_back();
            // Nodes below n are the sampled sequences; stopping here also keeps a childless node's
            // -1 from being used as an index.
            if (node < design.n) {
                rep.codon[node][site] = state[node];
                continue;
            }
            int k = firstChild[node];
            int end = k;
            while (end < static_cast<int>(byParent.size()) && byParent[end].first == node) end++;
            for (int c = k; c < end; c++) {
                int child = byParent[c].second;
                state[child] =
                    branching.evolve(state[node], g.nodeTime[node] - g.nodeTime[child], omega, rate);
            }
            for (int c = end - 1; c >= k; c--) stack.push_back(byParent[c].second);
        }
        // Comparing with sequence 0 is enough to find any difference, and an indel against a codon
        // counts as one.
        for (int i = 1; i < design.n; i++) {
            if (rep.codon[i][site] != rep.codon[0][site]) {
                rep.segregatingSites++;
                break;
            }
        }
    }
    rep.indelEvents = branching.indelEvents;
}

Replicate simulateReplicate(const Design& design, std::uint64_t seed, std::uint64_t replicate) {
    Rng rng(seed, replicate);
    CodonRates rates(*design.code, design.pi, design.mu, design.kappa);
    Replicate rep;
    rep.genealogy = simulateGenealogy(design.n, design.rho, rng);
    rep.trees = localTrees(rep.genealogy);
    simulateStates(design, rates, rep, rng);
    return rep;
}

}  // namespace simgene
