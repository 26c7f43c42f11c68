#!/usr/bin/env python3
"""Calibration of the sampler over simulated replicates: how often its 95% HPD intervals hold the
true omega and rho, how well P(omega > 1) separates the selected sites from the others, and how far
its point estimates lie from the truth.

Reads the hpdsummary table of each replicate, the truth table and the JSON files of simgene, and
writes PREFIX.txt (the report), PREFIX.sites.tsv (per site and interval over the replicates),
PREFIX.json (the report's figures) and, when matplotlib can be imported, PREFIX.png and PREFIX.svg.

A site is "selected" when its true omega is above 1. The figures:
  coverage      the fraction of (replicate, site) pairs whose 95% HPD interval holds the true value
                (per interval for rho); a calibrated sampler gives about 0.95
  AUC           the probability that a selected site has a higher P(omega > 1) than an unselected one
                (ties count one half), pooled over the replicates; 0.5 is chance, 1 perfect
  power / FPR   the fraction of selected / unselected sites with P(omega > 1) > 0.95
  genes called  the replicates with an unselected site at P(omega > 1) > 0.95: on neutral genes the
                share a reader of "a site above 0.95" would call selected; beside it the replicates
                with a selected site above 0.95
  top sites     with S selected sites, how many of the S highest P(omega > 1) of a replicate are
                selected ones, pooled: whether the selected sites can be named
  rate          with simgene rate multipliers (a rate column in the truth), the calls per rate
  rho bound     the intervals whose 95% HPD upper end reaches 90% of the rho prior's upper bound
                (an inverse or uniform rhoPrior of the control file given with --control)
  error         the mean and the root mean square of log10(point estimate / true value)
"""

import argparse
import importlib
import json
import math
import os
import sys


def chaindiag_verdict(path):
    """True when chaindiag's report says CONVERGED: its first line after any warnings."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("WARNING"):
                if line.startswith("CONVERGED"):
                    return True
                if line.startswith("NOT CONVERGED"):
                    return False
                break
    sys.exit("ERROR: calibrate: %s does not begin with chaindiag's verdict (CONVERGED or NOT CONVERGED)" % path)


def load_reader(path):
    """The table readers of the plot tool (one reader of hpdsummary tables in the suite)."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def can_draw():
    """Whether matplotlib can be imported here."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


def auc(positives, negatives):
    """Mann-Whitney estimate of P(X > Y) + P(X = Y) / 2, or NaN when a class is empty."""
    if not positives or not negatives:
        return float("nan")
    ranked = sorted([(v, 1) for v in positives] + [(v, 0) for v in negatives])
    rank_sum = 0.0
    i = 0
    while i < len(ranked):
        j = i
        while j < len(ranked) and ranked[j][0] == ranked[i][0]:
            j += 1
        mid = (i + 1 + j) / 2.0  # mean rank of the tie group (ranks from 1)
        rank_sum += mid * sum(1 for k in range(i, j) if ranked[k][1] == 1)
        i = j
    p = len(positives)
    return (rank_sum - p * (p + 1) / 2.0) / (p * len(negatives))


def log_error(estimates, truths):
    """Mean and root mean square of log10(estimate / truth) over the positive pairs."""
    errors = [math.log10(e / t) for e, t in zip(estimates, truths) if e > 0 and t > 0 and not math.isnan(e)]
    if not errors:
        return float("nan"), float("nan")
    return sum(errors) / len(errors), math.sqrt(sum(x * x for x in errors) / len(errors))


def geometric_mean(values):
    """Geometric mean, or NaN when a value is not positive (hpdsummary prints 0 or nan for those)."""
    if any(not v > 0 for v in values):
        return float("nan")
    return math.exp(sum(math.log(v) for v in values) / len(values))


def fraction(hits, total):
    return hits / total if total else float("nan")


def read_rates(path):
    """The rate column of simgene's truth table (present when the genes had rate multipliers), or None."""
    with open(path, encoding="utf-8") as handle:
        lines = [line.split("\t") for line in handle.read().splitlines() if line.strip()]
    heading = [h.strip().lower() for h in lines[0]]
    if "rate" not in heading:
        return None
    column = heading.index("rate")
    return [float(fields[column]) for fields in lines[1:]]


def prior_upper_bound(path, name):
    """The upper bound of a bounded prior (`inverse` or `uniform`: the last `<name>Prior` and
    `<name>Param = a, b` of a control file), or None for another family."""
    values = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.split("#", 1)[0]
            if "=" in line:
                key, value = (part.strip() for part in line.split("=", 1))
                values[key] = value  # a key given twice takes its last value
    if values.get(name + "Prior", "").lower() not in ("inverse", "uniform"):
        return None
    try:
        return float(values.get(name + "Param", "").replace(",", " ").split()[-1])
    except (ValueError, IndexError):
        return None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--truth", required=True, help="simgene's truth table")
    parser.add_argument("--summaries", nargs="+", required=True, help="hpdsummary table of each replicate")
    parser.add_argument("--settings", nargs="+", required=True, help="simgene's JSON file of each replicate")
    parser.add_argument("--diagnostics", nargs="*", default=[], help="chaindiag report of each replicate")
    parser.add_argument("--reader", required=True, help="tools/plot/plot_posterior.py")
    parser.add_argument("--control", help="control file of the chains (for the rho prior's bound)")
    parser.add_argument("--out", required=True, help="prefix of the outputs")
    parser.add_argument("--no-figure", action="store_true", help="skip the figure")
    args = parser.parse_args(argv)
    if len(args.summaries) != len(args.settings):
        parser.error("as many --settings as --summaries are needed")

    reader = load_reader(args.reader)
    truth = reader.read_truth(args.truth)
    tables = [reader.read_summary(path) for path in args.summaries]
    settings = [json.load(open(path, encoding="utf-8")) for path in args.settings]
    L = len(truth["site"])
    for path, table in zip(args.summaries, tables):
        if len(table["site"]) != L:
            sys.exit("calibrate: %s has %d sites, the truth %d" % (path, len(table["site"]), L))
    R = len(tables)
    selected = [truth["omega"][s] > 1.0 for s in range(L)]
    per_interval_rho = all(table["interval"] for table in tables)

    # Per site over the replicates.
    omega_cover = [sum(t["omega"][s][0] <= truth["omega"][s] <= t["omega"][s][2] for t in tables) / R for s in range(L)]
    prob_mean = [sum(t["prob"][s] for t in tables) / R for s in range(L)]
    omega_geo = [geometric_mean([t["omega"][s][1] for t in tables]) for s in range(L)]
    rho_cover, rho_geo = [], []
    if per_interval_rho:
        for s in range(L - 1):
            rho_cover.append(sum(t["rho"][s][0] <= truth["rho"][s] <= t["rho"][s][2] for t in tables) / R)
            rho_geo.append(geometric_mean([t["rho"][s][1] for t in tables]))

    pos = [t["prob"][s] for t in tables for s in range(L) if selected[s]]
    neg = [t["prob"][s] for t in tables for s in range(L) if not selected[s]]
    figures = {"replicates": R, "codons": L, "selected_sites": sum(selected)}
    kappa_true = [cfg["settings"]["kappa"] for cfg in settings]
    kappa_est = [t["scalars"]["kappa"][1] for t in tables]
    kappa_cover = sum(t["scalars"]["kappa"][0] <= k <= t["scalars"]["kappa"][2] for t, k in zip(tables, kappa_true))
    omega_bias, omega_rmse = log_error([t["omega"][s][1] for t in tables for s in range(L)],
                                       [truth["omega"][s] for t in tables for s in range(L)])
    design = settings[0]["settings"]
    lines = [
        "Calibration over %d replicates of %d sequences x %d codons (theta %s per codon, kappa %s)"
        % (R, design["sequences"], design["codons"], "%.4g" % settings[0]["implied"]["theta"], design["kappa"]),
        "  selected sites (true omega > 1): %d of %d" % (sum(selected), L),
        "omega: 95%% HPD coverage %.3f (%d of %d site x replicate pairs); %.3f at the selected sites, %.3f elsewhere"
        % (sum(omega_cover) / L, round(sum(omega_cover) * R), L * R,
           fraction(sum(c for c, x in zip(omega_cover, selected) if x), sum(selected)),
           fraction(sum(c for c, x in zip(omega_cover, selected) if not x), L - sum(selected))),
        "omega: point estimate error log10(est/true): mean %.3f, rms %.3f" % (omega_bias, omega_rmse),
    ]
    if per_interval_rho:
        rho_bias, rho_rmse = log_error([t["rho"][s][1] for t in tables for s in range(L - 1)],
                                       [truth["rho"][s] for t in tables for s in range(L - 1)])
        lines += [
            "rho: 95%% HPD coverage %.3f (%d of %d interval x replicate pairs)"
            % (sum(rho_cover) / (L - 1), round(sum(rho_cover) * R), (L - 1) * R),
            "rho: point estimate error log10(est/true): mean %.3f, rms %.3f" % (rho_bias, rho_rmse),
        ]
        figures["rho_error"] = [rho_bias, rho_rmse]
    else:
        lines.append("rho: no per-interval rho in the tables (constant rho model): not assessed")
    lines += [
        "P(omega > 1): AUC %.3f for the selected against the other sites" % auc(pos, neg),
        "P(omega > 1) > 0.95: power %.3f (%d of %d selected), false-positive rate %.3f (%d of %d unselected)"
        % (fraction(sum(p > 0.95 for p in pos), len(pos)), sum(p > 0.95 for p in pos), len(pos),
           fraction(sum(p > 0.95 for p in neg), len(neg)), sum(p > 0.95 for p in neg), len(neg)),
        "kappa: 95%% HPD coverage %d of %d replicates; point estimate error log10(est/true): mean %.3f, rms %.3f"
        % ((kappa_cover, R) + log_error(kappa_est, kappa_true)),
    ]
    called_genes = sum(any(t["prob"][s] > 0.95 for s in range(L) if not selected[s]) for t in tables)
    lines.append("genes with an unselected site at P(omega > 1) > 0.95: %d of %d replicates" % (called_genes, R))
    if any(selected):
        found_genes = sum(any(t["prob"][s] > 0.95 for s in range(L) if selected[s]) for t in tables)
        lines.append("genes with a selected site at P(omega > 1) > 0.95: %d of %d replicates" % (found_genes, R))
        figures["genes_detected"] = [found_genes, R]
    figures.update({
        "omega_coverage": sum(omega_cover) / L,
        "auc": auc(pos, neg),
        "power": fraction(sum(p > 0.95 for p in pos), len(pos)),
        "power_calls": [sum(p > 0.95 for p in pos), len(pos)],
        "fpr": fraction(sum(p > 0.95 for p in neg), len(neg)),
        "fpr_calls": [sum(p > 0.95 for p in neg), len(neg)],
        "genes_called": [called_genes, R],
        "max_prob_unselected": [max([t["prob"][s] for s in range(L) if not selected[s]] or [float("nan")])
                                for t in tables],
    })
    if per_interval_rho and any(r > 0 for r in truth["rho"][: L - 1]):
        # A true rho of 0 lies below every rho prior's range: its coverage says nothing.
        figures["rho_coverage"] = sum(rho_cover) / (L - 1)
    S = sum(selected)
    if 0 < S < L:
        top = 0
        for t in tables:
            ranked = sorted(range(L), key=lambda s: -t["prob"][s])
            top += sum(selected[s] for s in ranked[:S])
        lines.append("top sites: %d of the %d highest P(omega > 1) (the %d highest of each replicate) are selected"
                     % (top, S * R, S))
        figures["top_sites"] = [top, S * R]
    rates = read_rates(args.truth)
    if rates is not None and len(set(rates)) > 1:
        figures["rates"] = {}
        for rate in sorted(set(rates)):
            sites = [s for s in range(L) if rates[s] == rate and not selected[s]]
            probs = [t["prob"][s] for t in tables for s in sites]
            calls = sum(p > 0.95 for p in probs)
            genes = sum(any(t["prob"][s] > 0.95 for s in sites) for t in tables)
            lines.append("rate %g (%d unselected sites): %d of %d calls (%.3f), mean P(omega > 1) %.3f, "
                         "genes with a call %d of %d" % (rate, len(sites), calls, len(probs), fraction(calls, len(probs)),
                                                        fraction(sum(probs), len(probs)), genes, R))
            figures["rates"]["%g" % rate] = {"calls": [calls, len(probs)], "mean_prob": fraction(sum(probs), len(probs)),
                                             "genes_called": [genes, R]}
    bound = prior_upper_bound(args.control, "rho") if args.control else None
    if per_interval_rho and L > 1:
        uppers = sorted(t["rho"][s][2] for t in tables for s in range(L - 1))
        figures["rho_upper_median"] = uppers[len(uppers) // 2]
        figures["rho_upper_at_least_9"] = [sum(u >= 9 for u in uppers), len(uppers)]  # 90% of the template's bound
        figures["rho_estimate_median"] = sorted(t["rho"][s][1] for t in tables for s in range(L - 1))[len(uppers) // 2]
        if bound:
            at_bound = sum(u >= 0.9 * bound for u in uppers)
            lines.append("rho: 95%% HPD upper end at 90%% or more of the prior's bound %g on %d of %d intervals "
                         "(median upper end %.3g)" % (bound, at_bound, len(uppers), uppers[len(uppers) // 2]))
            figures["rho_upper_at_bound"] = [at_bound, len(uppers)]
            figures["rho_prior_bound"] = bound
    if args.diagnostics:
        # A replicate whose chains disagree makes every figure above less trustworthy, so the report
        # says how many there were.
        verdicts = [chaindiag_verdict(path) for path in args.diagnostics]
        unconverged = sum(not v for v in verdicts)
        lines.append("chains: chaindiag finds them converged in %d of %d replicates%s"
                     % (len(verdicts) - unconverged, len(verdicts),
                        "" if not unconverged else " (longer chains: raise niter)"))
        figures["converged"] = [len(verdicts) - unconverged, len(verdicts)]
    else:
        lines.append("chains: one chain per replicate, convergence not assessed (chains: 2 or more for chaindiag)")
    report = "\n".join(lines) + "\n"
    with open(args.out + ".txt", "w", encoding="utf-8") as handle:
        handle.write(report)
    sys.stdout.write(report)
    with open(args.out + ".json", "w", encoding="utf-8") as handle:
        json.dump(figures, handle, indent=1, sort_keys=True)
        handle.write("\n")

    with open(args.out + ".sites.tsv", "w", encoding="utf-8") as handle:
        handle.write("site\ttrue_omega\tomega_coverage\tomega_geomean\tmean_prob_positive\ttrue_rho\trho_coverage\t"
                     "rho_geomean\n")
        for s in range(L):
            rho = ("%g\t%.3f\t%.4g" % (truth["rho"][s], rho_cover[s], rho_geo[s])) if s < len(rho_cover) else "NA\tNA\tNA"
            handle.write("%d\t%g\t%.3f\t%.4g\t%.4f\t%s\n" % (s, truth["omega"][s], omega_cover[s], omega_geo[s],
                                                            prob_mean[s], rho))

    if args.no_figure or not can_draw():
        print("calibrate: no figure (%s)" % ("--no-figure" if args.no_figure else "matplotlib cannot be imported"))
        return 0
    draw(args.out, truth, tables, omega_cover, prob_mean, rho_cover, selected, reader)
    return 0


def draw(prefix, truth, tables, omega_cover, prob_mean, rho_cover, selected, reader):
    import matplotlib

    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "calibration"
    import matplotlib.pyplot as plt

    L = len(truth["site"])
    sites = list(range(L))
    panels = 4 if rho_cover else 3
    fig, axes = plt.subplots(panels, 1, figsize=(9, 2.3 * panels), sharex=True)
    ax = axes[0]
    for t in tables:
        ax.plot(*reader.step_line(sites, [t["omega"][s][1] for s in sites]), color="tab:blue", alpha=0.35, lw=0.8)
    ax.plot(*reader.step_line(sites, truth["omega"]), color="black", ls="--", lw=1.2, label="true")
    ax.plot([], [], color="tab:blue", alpha=0.6, label="estimate, each replicate")
    ax.axhline(1.0, color="grey", lw=0.5)
    ax.set_yscale("log")
    ax.set_ylabel("omega")
    ax.legend(loc="upper right", fontsize=8)
    ax = axes[1]
    ax.plot(*reader.step_line(sites, prob_mean), color="tab:red", label="mean over replicates")
    ax.fill_between(sites, 0, 1, where=selected, color="tab:red", alpha=0.08, step="mid", label="true omega > 1")
    ax.set_ylim(0, 1.02)
    ax.set_ylabel("P(omega > 1)")
    ax.legend(loc="upper right", fontsize=8)
    if rho_cover:
        ax = axes[2]
        intervals = [s + 0.5 for s in range(L - 1)]
        for t in tables:
            ax.plot(*reader.step_line(intervals, [t["rho"][s][1] for s in range(L - 1)]), color="tab:green",
                    alpha=0.35, lw=0.8)
        ax.plot(*reader.step_line(intervals, truth["rho"][: L - 1]), color="black", ls="--", lw=1.2)
        ax.set_yscale("log")
        ax.set_ylabel("rho")
    ax = axes[-1]
    ax.bar(sites, omega_cover, width=1.0, color="tab:blue", alpha=0.6, label="omega")
    if rho_cover:
        ax.plot(*reader.step_line([s + 0.5 for s in range(L - 1)], rho_cover), color="tab:green", label="rho")
    ax.axhline(0.95, color="black", ls=":", lw=1)
    ax.set_ylim(0, 1.05)
    ax.set_ylabel("95% HPD coverage")
    ax.set_xlabel("codon site")
    ax.legend(loc="lower right", fontsize=8)
    fig.suptitle("Calibration over %d replicates" % len(tables))
    fig.tight_layout()
    fig.savefig(prefix + ".png", dpi=110)
    fig.savefig(prefix + ".svg", metadata={"Date": None})
    plt.close(fig)


if __name__ == "__main__":
    sys.exit(main())
