#!/usr/bin/env python3
"""Draw the posterior of omega and rho along a gene from an hpdsummary table.

The table is either hpdsummary's tidy table (`hpdsummary --tidy`, the workflow's posterior.tsv): one
heading line naming the columns (site, codon, omega, omega_lower, omega_upper, p_omega_above_1, rho,
rho_lower, rho_upper; optionally original_codon, omega_at_bound, rho_at_bound and converged), one row
per site; or its standard output: three heading lines, then one row per codon site.
Site 0 carries omega, rho, synonymous theta, kappa and phi; the middle sites carry omega and the rho
of the interval to the next site; the last site carries omega only. With a constant rho model only
the row of site 0 carries rho (the other rows carry omega only), and it then stands for the whole
gene.

The figure has three panels sharing the site axis: omega (point estimate and 95% HPD band, log
scale, with a line at omega = 1), the posterior probability of positive selection P(omega > 1) at
each site, and rho (point estimate and 95% HPD band, log scale) on the intervals between adjacent
sites, drawn half way between them. A tidy table of a run of the variable rate model (columns rate,
rate_lower, rate_upper) adds a fourth, the rate multiplier of each site (log scale, a line at 1),
above rho. It is written as PNG and as SVG.
"""

import argparse
import math
import os
import sys

# The suite's version (the project version of CMakeLists.txt; tests/docs/test_plot.sh compares them).
VERSION = "1.0.0"

USAGE_EXAMPLE = """\
example:
  hpdsummary --tidy 4000 chain1.txt chain2.txt > summary.tsv
  plot-posterior summary.tsv --out figure --truth demo.truth.tsv --report
writes figure.png and figure.svg. The standard table of hpdsummary (without --tidy) is read too.

With --map FILE (the map alnprep writes beside a cleaned alignment, or a table printed by
hpdsummary --map), the x axis counts the codons of the original alignment from 1, and the line
breaks where codons were dropped.

The truth file (optional) is a tab-separated table with the heading line "site omega rho" and
one row per codon site (0-based): the omega of the site and the rho of the interval between the
site and the next (NA on the last site), exactly as many rows as the summary has sites. It is
drawn as a line over the estimates, and --report
then also counts the sites whose 95%% HPD interval covers the true value.

A tidy table with the column `converged` FALSE (the workflow's verdict NOT CONVERGED) is drawn with
a red "NOT CONVERGED" mark over the figure. The columns omega_at_bound and rho_at_bound (lower,
upper, both or no) mark intervals with an end at a bound of the prior: a triangle at that end. Such
an interval is cut by the prior, not by the data: the data do not exclude values beyond the bound.

Exit status: 0 on success, 1 on a table that cannot be read, 2 on a usage error, 3 when matplotlib
cannot be imported, 13 when the figure cannot be written (the --out folder is missing or not
writable).
"""


class TableError(Exception):
    """A table that cannot be read as hpdsummary output or as a truth table."""


def parse_number(text):
    """A number of the table; the C library spells non-finite values nan, -nan, inf, -inf."""
    word = text.strip().lower()
    if word in ("nan", "-nan", "na", ""):
        return float("nan")
    try:
        return float(word)
    except ValueError:
        raise TableError("'%s' is not a number" % text.strip())


TIDY_COLUMNS = ["site", "omega", "omega_lower", "omega_upper", "p_omega_above_1", "rho", "rho_lower", "rho_upper"]


def bound_ends(word):
    """Which ends of an interval lie at a prior bound, from an *_at_bound field."""
    word = word.strip().lower()
    if word in ("lower", "upper"):
        return (word,)
    if word == "both":
        return ("lower", "upper")
    if word in ("", "no", "na", "false", "0", "none"):
        return ()
    if word in ("yes", "true", "1"):
        return ("any",)
    raise TableError("'%s' is not lower, upper, both or no" % word)


def read_tidy(path, lines):
    """Reads the tidy table of hpdsummary --tidy (one heading line, a row per site)."""
    names = lines[0].split("\t")
    missing = [name for name in TIDY_COLUMNS if name not in names]
    if missing:
        raise TableError("%s: the tidy table has no column %s" % (path, ", ".join(missing)))
    col = {name: i for i, name in enumerate(names)}
    table = {"site": [], "omega": [], "prob": [], "interval": [], "rho": [], "scalars": {}, "gene_rho": None,
             "codon": [] if "original_codon" in col else None, "omega_bound": [], "rho_bound": [],
             "converged": None, "rate": [] if "rate" in col else None}
    rows = [line for line in lines[1:] if line.strip()]
    if not rows:
        raise TableError("%s: no site rows found" % path)
    for number, line in enumerate(rows, start=2):
        fields = line.split("\t")
        if len(fields) != len(names):
            raise TableError("%s line %d: %d fields where the heading names %d" % (path, number, len(fields), len(names)))
        site = fields[col["site"]].strip()
        if not site.isdigit() or int(site) != len(table["site"]):
            raise TableError("%s line %d: site %s where site %d was expected" % (path, number, site, len(table["site"])))
        table["site"].append(int(site))
        if table["codon"] is not None:
            if not fields[col["original_codon"]].strip().isdigit():
                raise TableError("%s line %d: no original codon" % (path, number))
            table["codon"].append(int(fields[col["original_codon"]]))
        table["omega"].append(tuple(parse_number(fields[col[n]]) for n in ("omega_lower", "omega", "omega_upper")))
        table["prob"].append(parse_number(fields[col["p_omega_above_1"]]))
        rho = tuple(parse_number(fields[col[n]]) for n in ("rho_lower", "rho", "rho_upper"))
        if table["rate"] is not None:
            table["rate"].append(tuple(parse_number(fields[col[n]]) for n in ("rate_lower", "rate", "rate_upper")))
        try:
            if "omega_at_bound" in col:
                table["omega_bound"].append(bound_ends(fields[col["omega_at_bound"]]))
            rho_bound = bound_ends(fields[col["rho_at_bound"]]) if "rho_at_bound" in col else ()
            if "converged" in col:
                word = fields[col["converged"]].strip().upper()
                if word not in ("TRUE", "FALSE"):
                    raise TableError("'%s' is not TRUE or FALSE" % fields[col["converged"]])
                table["converged"] = (table["converged"] is not False) and word == "TRUE"
        except TableError as problem:
            raise TableError("%s line %d: %s" % (path, number, problem))
        if not all(math.isnan(v) for v in rho):
            table["interval"].append(int(site))
            table["rho"].append(rho)
            table["rho_bound"].append(rho_bound)
    last = len(table["site"]) - 1
    if table["interval"] and table["interval"][-1] == last:
        raise TableError("%s: the last site has a rho (it has no interval to its right)" % path)
    return table


def read_summary(path):
    """Reads an hpdsummary table (tidy or standard) into per-site and per-interval lists.

    Returns a dict with 'site', 'omega' (lower, point, upper), 'prob', 'interval' and 'rho' (lower,
    point, upper) as lists, and 'scalars' holding theta, kappa and phi of row 0.
    """
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().splitlines()
    if lines and lines[0].split("\t")[0].strip() == "site":
        return read_tidy(path, lines)
    # Keep only the rows of the table: they begin with a site number. This also skips anything a
    # caller captured before the table (for instance warnings).
    rows = []
    # hpdsummary --map puts the original codon of each site in a column after the site.
    with_codon = any(line.split("\t")[:2] == ["Site", "Codon"] for line in lines[:3])
    codons = []
    for number, line in enumerate(lines, start=1):
        fields = line.split("\t")
        if not fields[0].strip().isdigit():
            continue
        if with_codon:
            if len(fields) < 2 or not fields[1].strip().isdigit():
                raise TableError("%s line %d: no codon after the site" % (path, number))
            codons.append(int(fields[1]))
            fields = fields[:1] + fields[2:]
        rows.append((number, fields))
    if not rows:
        raise TableError("%s: no site rows found (is it the output of hpdsummary?)" % path)

    table = {"site": [], "omega": [], "prob": [], "interval": [], "rho": [], "scalars": {},
             "codon": codons if with_codon else None, "omega_bound": [], "rho_bound": [], "converged": None}
    for index, (number, fields) in enumerate(rows):
        site = int(fields[0])
        if site != index:
            raise TableError("%s line %d: site %d where site %d was expected" % (path, number, site, index))
        values = [parse_number(f) for f in fields[1:] if f.strip() != ""]
        if site == 0:
            if len(values) != 16:
                raise TableError("%s line %d: the row of site 0 needs 17 values" % (path, number))
        elif len(values) not in (4, 7):
            raise TableError("%s line %d: a site row needs 5 or 8 values" % (path, number))
        table["site"].append(site)
        table["omega"].append(tuple(values[0:3]))
        table["prob"].append(values[3])
        if len(values) >= 7:
            table["interval"].append(site)
            table["rho"].append(tuple(values[4:7]))
        if site == 0:
            table["scalars"] = {"theta": values[7:10], "kappa": values[10:13], "phi": values[13:16]}
    # Only the last site lacks an interval. Under a constant rho model only row 0 carries rho (the
    # other rows carry omega alone, or there is no other row), and that rho is the whole gene's
    # rather than the rho of an interval.
    last = len(table["site"]) - 1
    table["gene_rho"] = None
    if last == 0 or (last > 1 and len(table["interval"]) == 1):
        table["gene_rho"] = table["rho"][0]
        table["interval"], table["rho"] = [], []
    elif len(table["interval"]) != last:
        raise TableError("%s: expected rho on %d intervals, found %d" % (path, last, len(table["interval"])))
    return table


def read_truth(path):
    """Reads a truth table: heading line with site, omega and rho, then one row per site."""
    with open(path, encoding="utf-8") as handle:
        lines = [line for line in handle.read().splitlines() if line.strip()]
    if not lines:
        raise TableError("%s: empty truth table" % path)
    heading = [h.strip().lower() for h in lines[0].split("\t")]
    try:
        columns = {name: heading.index(name) for name in ("site", "omega", "rho")}
    except ValueError:
        raise TableError("%s: the heading line must name the columns site, omega and rho" % path)
    truth = {"site": [], "omega": [], "rho": []}
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) < len(heading):
            raise TableError("%s line %d: too few fields" % (path, number))
        site = parse_number(fields[columns["site"]])
        if math.isnan(site) or site != int(site):
            raise TableError("%s line %d: the site must be a whole number" % (path, number))
        truth["site"].append(int(site))
        truth["omega"].append(parse_number(fields[columns["omega"]]))
        truth["rho"].append(parse_number(fields[columns["rho"]]))
    return truth


MAP_HEADING = ["site", "codon", "original_site", "original_codon", "original_nucleotide"]


def read_map(path):
    """Reads the map alnprep writes beside a cleaned alignment: the original 1-based codon of every
    site of the cleaned alignment, in site order."""
    with open(path, encoding="utf-8") as handle:
        lines = [line for line in handle.read().splitlines() if line.strip()]
    if not lines or lines[0].split("\t") != MAP_HEADING:
        raise TableError("%s: not a map file of alnprep (heading line %s)" % (path, " ".join(MAP_HEADING)))
    codons = []
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != 5 or not all(f.isdigit() for f in fields):
            raise TableError("%s line %d: five whole numbers expected" % (path, number))
        if int(fields[0]) != len(codons):
            raise TableError("%s line %d: site %s where site %d was expected" % (path, number, fields[0], len(codons)))
        codons.append(int(fields[3]))
    if not codons:
        raise TableError("%s: no sites" % path)
    return codons


def positions(table, codons, truth):
    """Where the sites go on the x axis: the site itself, or its codon in the original alignment
    (from --map, or the Codon column of the table). Returns the function and the axis label."""
    if codons is None:
        codons = table.get("codon")
    if codons is None:
        return (lambda site: site), "codon site"
    sites = len(table["site"])
    if sites > 1 and len(codons) != sites:
        raise TableError("the map has %d sites, the table %d: it belongs to another alignment" % (len(codons), sites))
    if truth is not None and truth["site"] and max(truth["site"]) >= len(codons):
        raise TableError("the truth table has site %d, the map only %d sites" % (max(truth["site"]), len(codons)))
    return (lambda site: codons[site]), "codon of the original alignment (from 1)"


def covered(lower, upper, value):
    """Whether the interval holds the value; a NaN bound or value covers nothing."""
    return lower <= value <= upper


def report(table, truth, out):
    """Prints the counts a reader (or a test) can check against the figure."""
    sites = len(table["site"])
    out.write("sites plotted: %d\n" % sites)
    out.write("intervals plotted: %d\n" % len(table["interval"]))
    if table["omega_bound"] or table["rho_bound"]:
        out.write("at a prior bound: omega at %d sites, rho on %d intervals\n"
                  % (sum(1 for b in table["omega_bound"] if b), sum(1 for b in table["rho_bound"] if b)))
    if table["converged"] is not None:
        out.write("verdict: %s\n" % ("converged" if table["converged"] else "NOT CONVERGED"))
    if truth is None:
        return
    n = min(sites, len(truth["site"]))
    hits = sum(1 for s in range(n) if covered(table["omega"][s][0], table["omega"][s][2], truth["omega"][s]))
    out.write("omega: the 95%% HPD interval covers the true value at %d of %d sites\n" % (hits, n))
    m = min(len(table["interval"]), len(truth["rho"]))
    rho_hits = sum(1 for s in range(m) if covered(table["rho"][s][0], table["rho"][s][2], truth["rho"][s]))
    out.write("rho: the 95%% HPD interval covers the true value on %d of %d intervals\n" % (rho_hits, m))
    selected = [s for s in range(n) if truth["omega"][s] > 1.0]
    others = [s for s in range(n) if truth["omega"][s] <= 1.0]
    if selected and others:
        prob = table["prob"]
        inside = sum(prob[s] for s in selected) / len(selected)
        outside = sum(prob[s] for s in others) / len(others)
        best = max(range(n), key=lambda s: prob[s])
        out.write(
            "P(omega > 1): mean %.3g at the %d sites with true omega > 1, %.3g elsewhere; "
            "highest %.3g at site %d (true omega %g)\n" % (inside, len(selected), outside, prob[best], best,
                                                           truth["omega"][best])
        )


def step_line(xs, ys, ends=None):
    """The points of a step line that holds ys[k] over [xs[k] - 0.5, xs[k] + 0.5]: each site (or
    interval) is drawn as a flat stretch of its own width, also at the two ends of the gene. With
    `ends`, ys[k] is held over [ends[k][0], ends[k][1]] instead, and where two stretches do not meet
    (codons dropped from the original alignment) the line breaks."""
    px, py = [], []
    for k, y in enumerate(ys):
        left, right = ends[k] if ends is not None else (xs[k] - 0.5, xs[k] + 0.5)
        if px and px[-1] != left:
            px.append(float("nan"))
            py.append(float("nan"))
        px += [left, right]
        py += [y, y]
    return px, py


def read_marks(path):
    """Site numbers to mark, separated by blanks, commas or line ends (an empty file marks none)."""
    with open(path) as f:
        words = f.read().replace(",", " ").split()
    sites = []
    for word in words:
        if not word.isdigit():
            raise TableError("%s: %r is no site number" % (path, word))
        sites.append(int(word))
    return sites


def bound_marks(ax, xs, intervals, bounds):
    """Triangles at the interval ends that lie at a bound of the prior: such an end is set by the
    prior, not by the data."""
    points = {"lower": ([], []), "upper": ([], [])}
    for x, (low, _, high), ends in zip(xs, intervals, bounds):
        for end in ends:
            if end in ("lower", "any"):
                points["lower"][0].append(x)
                points["lower"][1].append(low)
            if end in ("upper", "any"):
                points["upper"][0].append(x)
                points["upper"][1].append(high)
    first = True
    for end, marker in (("lower", "v"), ("upper", "^")):
        if points[end][0]:
            ax.plot(points[end][0], points[end][1], ls="none", marker=marker, ms=4, color="black",
                    label="interval end at a prior bound" if first else None)
            first = False


def draw(table, truth, prefix, title, marked=(), codons=None):
    import matplotlib
    import matplotlib.patches

    matplotlib.use("Agg")
    # The same table gives the same SVG file: no random element ids, no date in the metadata.
    matplotlib.rcParams["svg.hashsalt"] = "posterior"
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator

    where, xlabel = positions(table, codons, truth)
    sites = [where(s) for s in table["site"]]
    site_ends = [(x - 0.5, x + 0.5) for x in sites]
    # Rho of interval s holds between the centres of sites s and s + 1.
    interval_ends = [(where(s), where(s + 1)) for s in table["interval"]]
    lower = [v[0] for v in table["omega"]]
    point = [v[1] for v in table["omega"]]
    upper = [v[2] for v in table["omega"]]

    # A table of the variable rate model (rate columns) gets a panel of the sites' rate multipliers
    # between the probabilities and rho.
    rates = table.get("rate")
    if rates:
        fig, (ax_omega, ax_prob, ax_rate, ax_rho) = plt.subplots(
            4, 1, sharex=True, figsize=(9, 8.6), gridspec_kw={"height_ratios": [3, 1.3, 1.8, 2]}
        )
    else:
        fig, (ax_omega, ax_prob, ax_rho) = plt.subplots(
            3, 1, sharex=True, figsize=(9, 7), gridspec_kw={"height_ratios": [3, 1.3, 2]}
        )
        ax_rate = None
    if title:
        fig.suptitle(title)

    bx, blow = step_line(sites, lower, site_ends)
    _, bup = step_line(sites, upper, site_ends)
    _, bpoint = step_line(sites, point, site_ends)
    ax_omega.fill_between(bx, blow, bup, color="tab:blue", alpha=0.25, lw=0, label="95% HPD interval")
    ax_omega.plot(bx, bpoint, color="tab:blue", lw=1.5, label="posterior estimate")
    ax_omega.axhline(1.0, color="grey", lw=0.8, ls=":")
    if truth is not None:
        tx, ty = step_line(None, truth["omega"], [(where(s) - 0.5, where(s) + 0.5) for s in truth["site"]])
        ax_omega.plot(tx, ty, color="black", lw=1.2, ls="--", label="true omega")
    bound_marks(ax_omega, sites, table["omega"], table["omega_bound"])
    ax_omega.set_yscale("log")
    ax_omega.set_ylabel("omega (dN/dS)")
    ax_omega.legend(loc="upper right", fontsize="small", frameon=False)

    ax_prob.bar(sites, table["prob"], width=1.0, color="tab:red", alpha=0.7, lw=0)
    ax_prob.set_ylim(0.0, 1.0)
    ax_prob.set_ylabel("P(omega > 1)")

    if ax_rate is not None:
        _, mlow = step_line(sites, [v[0] for v in rates], site_ends)
        _, mup = step_line(sites, [v[2] for v in rates], site_ends)
        _, mpoint = step_line(sites, [v[1] for v in rates], site_ends)
        ax_rate.fill_between(bx, mlow, mup, color="tab:purple", alpha=0.25, lw=0, label="95% HPD interval")
        ax_rate.plot(bx, mpoint, color="tab:purple", lw=1.5, label="posterior estimate")
        ax_rate.axhline(1.0, color="grey", lw=0.8, ls=":")
        ax_rate.set_yscale("log")
        ax_rate.set_ylabel("rate multiplier")
        ax_rate.legend(loc="upper right", fontsize="small", frameon=False)

    if table["interval"]:
        rlow = [v[0] for v in table["rho"]]
        rpoint = [v[1] for v in table["rho"]]
        rup = [v[2] for v in table["rho"]]
        cx, clow = step_line(None, rlow, interval_ends)
        _, cup = step_line(None, rup, interval_ends)
        _, cpoint = step_line(None, rpoint, interval_ends)
        ax_rho.fill_between(cx, clow, cup, color="tab:green", alpha=0.25, lw=0, label="95% HPD interval")
        ax_rho.plot(cx, cpoint, color="tab:green", lw=1.5, label="posterior estimate")
        bound_marks(ax_rho, [(a + b) / 2.0 for a, b in interval_ends], table["rho"], table["rho_bound"])
        ax_rho.set_yscale("log")
        ax_rho.set_ylabel("rho per interval")
    elif table["gene_rho"] is not None:
        # One rho for the whole gene: its estimate and interval span the panel.
        rlow, rpoint, rup = table["gene_rho"]
        ax_rho.axhspan(rlow, rup, color="tab:green", alpha=0.25, lw=0, label="95% HPD interval")
        ax_rho.axhline(rpoint, color="tab:green", lw=1.5, label="posterior estimate (whole gene)")
        ax_rho.set_yscale("log")
        ax_rho.set_ylabel("rho per interval")
    if truth is not None and table["interval"]:
        last_site = len(table["site"]) - 1
        pairs = [((where(s), where(s + 1)), r) for s, r in zip(truth["site"], truth["rho"])
                 if not math.isnan(r) and s < last_site]
        if pairs:
            tx, ty = step_line(None, [p[1] for p in pairs], [p[0] for p in pairs])
            ax_rho.plot(tx, ty, color="black", lw=1.2, ls="--", label="true rho")
    if table["interval"] or table["gene_rho"] is not None:
        ax_rho.legend(loc="upper left", fontsize="small", frameon=False)
    # Sites whose selection call depends on the orderings of the sequences: a grey band over every
    # panel, so that they are not read as firm results.
    for k, site in enumerate(sorted(set(marked))):
        for ax in (a for a in (ax_omega, ax_prob, ax_rate, ax_rho) if a is not None):
            ax.axvspan(where(site) - 0.5, where(site) + 0.5, color="grey", alpha=0.3, lw=0,
                       label="ordering-sensitive" if k == 0 and ax is ax_prob else None)
    if marked:
        ax_prob.legend(loc="upper right", fontsize="small", frameon=False)
    ax_rho.set_xlabel(xlabel)
    ax_rho.set_xlim(min(sites) - 0.5, max(sites) + 0.5)
    ax_rho.xaxis.set_major_locator(MaxNLocator(integer=True))
    fig.tight_layout()
    if table.get("converged") is False:
        # An answer that is not final must not look final: a red mark across the figure and a frame.
        fig.text(0.5, 0.55, "NOT CONVERGED", fontsize=44, color="red", alpha=0.35, ha="center", va="center",
                 rotation=20, weight="bold")
        fig.patches.append(matplotlib.patches.Rectangle((0.003, 0.003), 0.994, 0.994, transform=fig.transFigure,
                                                        fill=False, edgecolor="red", lw=3))

    written = []
    for extension, options in (("png", {"dpi": 100}), ("svg", {"metadata": {"Date": None}})):
        name = "%s.%s" % (prefix, extension)
        fig.savefig(name, **options)
        written.append(name)
    plt.close(fig)
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="plot-posterior",
        description="Plot omega, P(omega > 1) and rho along the gene from an hpdsummary table (tidy or standard).",
        epilog=USAGE_EXAMPLE,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("table", help="the table printed by hpdsummary (tidy or standard), saved to a file")
    parser.add_argument("--out", metavar="PREFIX",
                        help="write PREFIX.png and PREFIX.svg (default: the table's name without extension)")
    parser.add_argument("--truth", metavar="FILE",
                        help="draw known values (a site, omega, rho table) as a line")
    parser.add_argument("--title", default="", help="a title over the figure")
    parser.add_argument("--map", metavar="FILE",
                        help="number the x axis by the codons of the original alignment, from the map file "
                             "alnprep wrote beside the cleaned alignment (FILE.map.tsv)")
    parser.add_argument("--mark", metavar="FILE",
                        help="shade the sites listed in FILE (numbers from 0, as in the table), e.g. the "
                             "ordering-sensitive sites of chaindiag")
    parser.add_argument("--report", action="store_true",
                        help="print the numbers of sites and intervals plotted (with --truth, the coverage)")
    parser.add_argument("--version", action="version", version="plot-posterior (vellaKor suite) " + VERSION)
    args = parser.parse_args(argv)

    try:
        table = read_summary(args.table)
        truth = read_truth(args.truth) if args.truth else None
        codons = read_map(args.map) if args.map else None
        positions(table, codons, truth)  # a map that does not fit stops before any drawing
        marked = read_marks(args.mark) if args.mark else []
        if marked and max(marked) >= len(table["site"]):
            raise TableError("%s: site %d is not in the table" % (args.mark, max(marked)))
    except (OSError, ValueError, TableError) as problem:  # ValueError: also a file that is not text
        sys.stderr.write("plot_posterior.py: %s\n" % problem)
        return 1
    # Known values of another gene (or of another alignment of this one) would be drawn over the
    # wrong sites: the truth table must cover exactly the sites of the summary.
    if truth is not None and len(truth["site"]) != len(table["site"]):
        sys.stderr.write("plot_posterior.py: %s has %d sites but %s has %d; a truth table must have one "
                         "row per site of the summary\n"
                         % (args.truth, len(truth["site"]), args.table, len(table["site"])))
        return 1
    if truth is not None and truth["site"] != list(range(len(truth["site"]))):
        sys.stderr.write("plot_posterior.py: %s: the sites must be 0, 1, 2, ... in order\n" % args.truth)
        return 1
    prefix = args.out if args.out else os.path.splitext(args.table)[0]

    try:
        import matplotlib  # noqa: F401  (drawing needs it; the checks above do not)
    except ImportError:
        sys.stderr.write(
            "plot_posterior.py: matplotlib is not installed for %s\n"
            "  install it with: apt-get install python3-matplotlib (or: %s -m pip install matplotlib)\n"
            % (sys.executable, sys.executable)
        )
        return 3

    folder = os.path.dirname(prefix) or "."
    if not os.path.isdir(folder) or not os.access(folder, os.W_OK):
        reason = ("no such folder" if not os.path.exists(folder) else
                  "not a folder" if not os.path.isdir(folder) else "the folder is not writable")
        sys.stderr.write("ERROR: plot-posterior: cannot write %s.png: %s (%s)\n" % (prefix, reason, folder))
        return 13
    try:
        written = draw(table, truth, prefix, args.title, marked, codons)
    except OSError as problem:
        sys.stderr.write("ERROR: plot-posterior: cannot write the figure %s.png/.svg: %s\n"
                         % (prefix, problem.strerror or problem))
        return 13
    if args.report:
        report(table, truth, sys.stdout)
        where, label = positions(table, codons, truth)
        if label != "codon site":
            xs = [where(s) for s in table["site"]]
            breaks = sum(1 for a, b in zip(xs, xs[1:]) if b != a + 1)
            sys.stdout.write("x axis: original codons %d to %d, %d break%s where codons were dropped\n"
                             % (xs[0], xs[-1], breaks, "" if breaks == 1 else "s"))
    for name in written:
        sys.stdout.write("wrote %s\n" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
