#include "tools/simgene/genealogy.h"

#include <algorithm>
#include <numeric>

namespace simgene {

namespace {

struct Segment {
    int left;   // first site
    int right;  // one past the last site
    int node;   // the node whose material this is
};

using Lineage = std::vector<Segment>;

// Appends a segment, joining it to the last one when they continue each other with the same node.
void append(Lineage& lineage, const Segment& s) {
    if (s.left >= s.right) return;
    if (!lineage.empty() && lineage.back().right == s.left && lineage.back().node == s.node)
        lineage.back().right = s.right;
    else
        lineage.push_back(s);
}

class Hudson {
  public:
    Hudson(int n, const std::vector<double>& rho, Rng& rng) : rho_(rho), rng_(rng) {
        int L = static_cast<int>(rho.size()) + 1;
        g_.n = n;
        g_.L = L;
        g_.nodeTime.assign(n, 0.0);
        carriers_.assign(L, n);
        cumulative_.assign(L, 0.0);
        for (int i = 0; i + 1 < L; i++) cumulative_[i + 1] = cumulative_[i] + rho[i];
        for (int i = 0; i < n; i++) lineages_.push_back({{0, L, i}});
    }

    Genealogy run() {
        double t = 0.0;
        std::vector<double> recombinationRate;
        while (lineages_.size() > 1) {
            double k = static_cast<double>(lineages_.size());
            double coalescence = k * (k - 1.0) / 2.0;
            recombinationRate.resize(lineages_.size());
            double recombination = 0.0;
            for (std::size_t i = 0; i < lineages_.size(); i++) {
                recombinationRate[i] = spanRate(lineages_[i]);
                recombination += recombinationRate[i];
            }
            double total = coalescence + recombination;
            t += rng_.exponential(total);
            if (rng_.uniform() * total < recombination)
                recombine(recombinationRate, recombination);
            else
                coalesce(t);
        }
        return std::move(g_);
    }

  private:
    // rho / 2 summed over the intervals from the first to the last site of the lineage.
    double spanRate(const Lineage& lineage) const {
        int first = lineage.front().left;
        int last = lineage.back().right - 1;
        return (cumulative_[last] - cumulative_[first]) / 2.0;
    }

    void recombine(const std::vector<double>& rates, double total) {
        // One uniform picks the lineage (in proportion to its rate) and the interval inside its span
        // (in proportion to rho): its position within the lineage's share is a uniform of that share.
        double u = rng_.uniform() * total;
        std::size_t which = 0;
        while (which + 1 < lineages_.size() && (u >= rates[which] || rates[which] == 0.0)) {
            u -= rates[which];
            which++;
        }
        Lineage& lineage = lineages_[which];
        int first = lineage.front().left;
        int last = lineage.back().right - 1;
        double target = cumulative_[first] + std::min(2.0 * u, cumulative_[last] - cumulative_[first]);
        // The interval i with cumulative_[i] <= target < cumulative_[i + 1], one with rho > 0.
        int i = static_cast<int>(
                    std::upper_bound(cumulative_.begin() + first, cumulative_.begin() + last, target) -
                    cumulative_.begin()) -
                1;
        i = std::max(first, std::min(i, last - 1));
        while (i < last - 1 && rho_[i] == 0.0) i++;
        while (i > first && rho_[i] == 0.0) i--;

        Lineage left;
        Lineage right;
        for (const Segment& s : lineage) {
            if (s.right <= i + 1) {
                left.push_back(s);
            } else if (s.left > i) {
                right.push_back(s);
            } else {
                left.push_back({s.left, i + 1, s.node});
                right.push_back({i + 1, s.right, s.node});
            }
        }
        lineage = std::move(left);
        lineages_.push_back(std::move(right));
        g_.recombinations++;
    }

    void coalesce(double t) {
        std::size_t a = rng_.below(lineages_.size());
        std::size_t b = rng_.below(lineages_.size() - 1);
        if (b >= a) b++;
        Lineage merged = merge(lineages_[a], lineages_[b], t);
        std::size_t low = std::min(a, b);
        std::size_t high = std::max(a, b);
        lineages_[low] = std::move(merged);
        lineages_[high] = std::move(lineages_.back());
        lineages_.pop_back();
        if (lineages_[low].empty()) {
            lineages_[low] = std::move(lineages_.back());
            lineages_.pop_back();
        }
    }

    // The lineage ancestral to both: stretches carried by one of them pass through unchanged; where
    // both carry material a new node joins them, and the sites that thereby find their most recent
    // common ancestor (no other lineage carries them) leave the lineage.
    Lineage merge(Lineage x, Lineage y, double t) {
        Lineage out;
        int node = -1;
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < x.size() || j < y.size()) {
            if (j == y.size() || (i < x.size() && x[i].right <= y[j].left)) {
                append(out, x[i++]);
                continue;
            }
            if (i == x.size() || y[j].right <= x[i].left) {
                append(out, y[j++]);
                continue;
            }
            // x[i] and y[j] overlap: first the part that only one of them carries.
            if (x[i].left < y[j].left) {
                append(out, {x[i].left, y[j].left, x[i].node});
                x[i].left = y[j].left;
            } else if (y[j].left < x[i].left) {
                append(out, {y[j].left, x[i].left, y[j].node});
                y[j].left = x[i].left;
            }
            int left = x[i].left;
            int right = std::min(x[i].right, y[j].right);
            if (node < 0) {
                node = static_cast<int>(g_.nodeTime.size());
                g_.nodeTime.push_back(t);
            }
            g_.edges.push_back({left, right, node, x[i].node});
            g_.edges.push_back({left, right, node, y[j].node});
            int runStart = -1;
            for (int s = left; s < right; s++) {
                if (--carriers_[s] > 1) {
                    if (runStart < 0) runStart = s;
                } else if (runStart >= 0) {
                    append(out, {runStart, s, node});
                    runStart = -1;
                }
            }
            if (runStart >= 0) append(out, {runStart, right, node});
            x[i].left = right;
            y[j].left = right;
            if (x[i].left == x[i].right) i++;
            if (y[j].left == y[j].right) j++;
        }
        return out;
    }

    const std::vector<double>& rho_;
    Rng& rng_;
    Genealogy g_;
    std::vector<Lineage> lineages_;
    std::vector<int> carriers_;       // number of lineages carrying each site
    std::vector<double> cumulative_;  // cumulative_[i] = rho[0] + ... + rho[i - 1]
};

}  // namespace

Genealogy simulateGenealogy(int n, const std::vector<double>& rho, Rng& rng) {
    return Hudson(n, rho, rng).run();
}

LocalTrees localTrees(const Genealogy& g) {
    LocalTrees out;
    std::vector<int> byLeft(g.edges.size());
    std::iota(byLeft.begin(), byLeft.end(), 0);
    std::sort(byLeft.begin(), byLeft.end(), [&](int a, int b) { return g.edges[a].left < g.edges[b].left; });
    std::vector<int> active;
    std::size_t next = 0;
    std::vector<std::pair<int, int>> tree;
    for (int site = 0; site < g.L; site++) {
        bool changed = site == 0;
        std::size_t before = active.size();
        active.erase(
            std::remove_if(active.begin(), active.end(), [&](int e) { return g.edges[e].right <= site; }),
            active.end());
        if (active.size() != before) changed = true;
        while (next < byLeft.size() && g.edges[byLeft[next]].left <= site) {
            active.push_back(byLeft[next++]);
            changed = true;
        }
        if (changed) {
            tree.clear();
            for (int e : active) tree.emplace_back(g.edges[e].child, g.edges[e].parent);
            std::sort(tree.begin(), tree.end());
            if (out.trees.empty() || tree != out.trees.back()) {
                out.trees.push_back(tree);
                // The root is the one parent that is no child; with n = 1 the tree is the sample.
                int root = tree.empty() ? 0 : tree.front().second;
                for (const auto& edge : tree) {
                    bool isChild =
                        std::binary_search(tree.begin(), tree.end(), std::make_pair(edge.second, -1),
                                           [](const std::pair<int, int>& p, const std::pair<int, int>& q) {
                                               return p.first < q.first;
                                           });
                    if (!isChild) root = edge.second;
                }
                out.root.push_back(root);
            }
        }
        out.treeOfSite.push_back(static_cast<int>(out.trees.size()) - 1);
    }
    return out;
}

}  // namespace simgene
