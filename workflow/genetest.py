"""The gene test of workflow/Snakefile (setting `gene_test`): a gene-level answer calibrated by
simulation. docs/workflow.md, "The gene test", explains what is computed and what each number means.

For a finished analysis of a gene, replicate genes of the same size are simulated by simgene without
positive selection, each from one draw of the gene's posterior with every site's omega capped at 1,
and analysed like the gene. The gene's statistic, the largest P(omega > 1) of any site, is set
against the replicates' statistics: p = (1 + #{replicates at or above it}) / (N + 1).
"""

import json
import math
import re


class GeneTestError(ValueError):
    pass


# ---- The chains' text output ----

def _columns(path):
    """The columns of a chain file this test reads: mu, kappa, phi, and the omega and rho columns in
    site order (one each under a constant model)."""
    with open(path) as f:
        names = [n.strip().lower() for n in f.readline().rstrip("\r\n").split("\t")]
    where = {}
    for i, name in enumerate(names):
        where.setdefault(name, i)
    for needed in ("iter", "mu", "kappa", "omega0"):
        if needed not in where:
            raise GeneTestError("%s: no column %s" % (path, needed))

    def series(prefix):
        found, j = [], 0
        while "%s%d" % (prefix, j) in where:
            found.append(where["%s%d" % (prefix, j)])
            j += 1
        return found

    return {"iter": where["iter"], "mu": where["mu"], "kappa": where["kappa"], "phi": where.get("phi"),
            "omega": series("omega"), "rho": series("rho")}


def _rows(path, burnin):
    """The fields of the rows of a chain file whose iter is at least the burn-in (a last line without
    a line end, a row still being written, is not read)."""
    with open(path) as f:
        f.readline()
        for line in f:
            if not line.endswith("\n"):
                break
            fields = line.rstrip("\r\n").split("\t")
            try:
                if float(fields[0]) < burnin:
                    continue
            except ValueError:
                raise GeneTestError("%s: the iter field %r is not a number" % (path, fields[0]))
            yield fields


def _per_site(values, n, path, what):
    """A row's omega (n = L) or rho (n = L - 1) values, one per site: the one value of a constant
    model repeated."""
    if len(values) == 1 and n != 1:
        return values * n
    if len(values) != n:
        raise GeneTestError("%s: %d %s columns for a gene that needs %d" % (path, len(values), what, n))
    return values


def draw_rows(files, burnin, replicates, codons):
    """One posterior draw per replicate and the posterior figures of the gene-level event.

    The rows of every chain after the burn-in are pooled in the order of `files` (M rows); replicate
    r (from 1) takes pooled row floor((r - 1/2) M / N): draws spread evenly over every chain and
    over its length, the same for the same chains. Returns (draws, figures): each draw a dict with
    `file`, `iter`, `mu`, `kappa`, `phi`, `omega` (per site), `rho` (per interval); figures `draws`
    (M), `some_above_1` (rows in which some site's omega is above 1) and `sites_above_1` (their
    number summed over the rows)."""
    layouts = [_columns(path) for path in files]
    counts = [sum(1 for _ in _rows(path, burnin)) for path in files]
    total = sum(counts)
    if total == 0:
        raise GeneTestError("no row of the chains after the burn-in %d" % burnin)
    wanted = {}
    for r in range(1, replicates + 1):
        wanted.setdefault(int(math.floor((r - 0.5) * total / replicates)), []).append(r)
    draws = [None] * replicates
    some, sites = 0, 0
    index = 0
    for path, layout in zip(files, layouts):
        for fields in _rows(path, burnin):
            try:
                omega = [float(fields[i]) for i in layout["omega"]]
            except (ValueError, IndexError):
                raise GeneTestError("%s: row of iter %s: an omega field is missing or not a number" % (path, fields[0]))
            per_site = _per_site(omega, codons, path, "omega")
            above = sum(1 for w in per_site if w > 1.0)
            some += above > 0
            sites += above
            if index in wanted:
                try:
                    draw = {"file": path, "iter": fields[layout["iter"]], "mu": float(fields[layout["mu"]]),
                            "kappa": float(fields[layout["kappa"]]),
                            "phi": float(fields[layout["phi"]]) if layout["phi"] is not None else 0.0,
                            "omega": per_site,
                            "rho": _per_site([float(fields[i]) for i in layout["rho"]], codons - 1, path, "rho")
                            if codons > 1 else []}
                except (ValueError, IndexError):
                    raise GeneTestError("%s: row of iter %s: a field is missing or not a number" % (path, fields[0]))
                for r in wanted[index]:
                    draws[r - 1] = draw
            index += 1
    return draws, {"draws": total, "some_above_1": some, "sites_above_1": sites}


# ---- What the sampler used: codon and indel frequencies ----

def _numbers(text):
    return [float(word) for word in re.split(r"[\s,]+", text.strip()) if word]


def codon_frequencies(template_pi, log_text, where):
    """The codon frequencies the gene's chains used: the control file's `pi`, else those the sampler
    estimated from the alignment and printed after "Estimating codon usage from data:"."""
    if template_pi:
        try:
            return _numbers(template_pi)
        except ValueError:
            raise GeneTestError("the control file's pi is not a list of numbers: %s" % template_pi)
    lines = log_text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() == "Estimating codon usage from data:" and i + 1 < len(lines):
            return _numbers(lines[i + 1])
    raise GeneTestError("%s does not give the codon frequencies the sampler used" % where)


def indel_frequency(template_piindel, log_text):
    """The frequency of the indel state the chains used (0 without gaps)."""
    if template_piindel:
        return float(template_piindel)
    found = re.search(r"^Estimating indel frequency from the data: (\S+)", log_text, re.M)
    return float(found.group(1)) if found else 0.0


# ---- The prior probability of the event ----

def _lower_gamma_regularised(a, x):
    """P(a, x), the regularised lower incomplete gamma function (series, or continued fraction for
    x > a + 1)."""
    if x <= 0:
        return 0.0
    log_front = a * math.log(x) - x - math.lgamma(a)
    if x < a + 1:
        term = total = 1.0 / a
        k = a
        for _ in range(10000):
            k += 1
            term *= x / k
            total += term
            if term < total * 1e-15:
                break
        return total * math.exp(log_front)
    # Lentz's continued fraction for Q(a, x)
    tiny = 1e-300
    b = x + 1 - a
    c, d = 1 / tiny, 1 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        step = d * c
        h *= step
        if abs(step - 1) < 1e-15:
            break
    return 1.0 - math.exp(log_front) * h


def prior_at_most_1(family, params):
    """The prior probability that one omega is at most 1, by the prior's family and parameters (the
    words of the control file), or None for a prior without one (improper)."""
    family = (family or "").strip().lower()
    try:
        p = _numbers(params or "")
    except ValueError:
        return None
    if family == "fixed" and p:
        return 1.0 if p[0] <= 1 else 0.0
    if family == "uniform" and len(p) == 2 and p[1] > p[0]:
        return min(1.0, max(0.0, (1 - p[0]) / (p[1] - p[0])))
    if family == "inverse" and len(p) == 2 and p[1] > p[0] > 0:
        return min(1.0, max(0.0, -math.log(p[0]) / (math.log(p[1]) - math.log(p[0]))))
    if family == "exponential" and len(p) == 1 and p[0] > 0:
        return 1 - math.exp(-p[0])
    if family == "gamma" and len(p) == 2 and p[0] > 0 and p[1] > 0:
        return _lower_gamma_regularised(p[0], 1.0 / p[1])
    if family == "exponential_ratio":
        return 0.5
    if family == "log_normal" and len(p) == 2 and p[1] > 0:
        return 0.5 * math.erfc(p[0] / (p[1] * math.sqrt(2)))
    return None


def beta_hyperprior(family, params):
    """(a, b) of the omega blocks' beta hyperprior on the boundary probability (the template's
    oblockPrior = beta, oblockParam = a, b), or None when the template has none or it cannot be read."""
    if (family or "").strip().lower() != "beta":
        return None
    try:
        a, b = (float(x) for x in (params or "").replace(",", " ").split())
    except ValueError:
        return None
    return (a, b) if a > 0 and b > 0 else None


def log_prior_none_above_1(model, oblock, at_most_1, codons, hyper=None):
    """ln of the prior probability that no site's omega is above 1, or None. Under the variable
    model each of the L - 1 boundaries between sites is a block boundary with probability p =
    1 / oblock, independently, and each block's omega is drawn from the prior, so the probability is
    F (1 - p (1 - F))^(L - 1) with F the prior probability that one omega is at most 1; the constant
    model is one block (F), the independent one a block per site (F^L). With a beta hyperprior (a, b)
    on p (`hyper`), the mean of that over p ~ Beta(a, b): with c = 1 - F and m = L - 1,
    E (1 - p c)^m = (1 - c)^m sum_k C(m, k) (b)_k / (a + b)_k (c / (1 - c))^k, a sum of positive terms
    (Euler's transformation of the hypergeometric series 2F1(-m, a; a + b; c))."""
    if at_most_1 is None:
        return None
    if at_most_1 <= 0:
        return -math.inf
    model = (model or "").strip().lower()
    if model == "variable" and hyper is not None and codons > 1:
        a, b = hyper
        m, c = codons - 1, 1 - at_most_1
        if c <= 0:
            return 0.0
        terms, log_term = [], 0.0  # ln of C(m, k) (b)_k / (a + b)_k (c / (1 - c))^k
        for k in range(m + 1):
            if k > 0:
                log_term += math.log((m - k + 1) / k) + math.log((b + k - 1) / (a + b + k - 1)) + math.log(c / at_most_1)
            terms.append(log_term)
        top = max(terms)
        log_sum = top + math.log(sum(math.exp(t - top) for t in terms))
        return math.log(at_most_1) + m * math.log(at_most_1) + log_sum
    if model == "constant":
        p = 0.0
    elif model == "independent":
        p = 1.0
    elif model == "variable":
        try:
            p = 1.0 / float(oblock)
        except (TypeError, ValueError, ZeroDivisionError):
            return None
        if not 0 < p <= 1:
            return None
    else:
        return None
    step = 1 - p * (1 - at_most_1)
    return math.log(at_most_1) + ((codons - 1) * math.log(step) if step > 0 else (0 if codons == 1 else -math.inf))


# ---- The statistic and the p-value ----

def largest_p(table):
    """(the largest P(omega > 1) of any site of a tidy posterior table, its site from 0, its codon
    from 1, its original codon): the first such site."""
    best = None
    with open(table) as f:
        names = f.readline().rstrip("\n").split("\t")
        if "p_omega_above_1" not in names:
            raise GeneTestError("%s has no column p_omega_above_1" % table)
        for line in f:
            row = dict(zip(names, line.rstrip("\n").split("\t")))
            try:
                p = float(row["p_omega_above_1"])
            except ValueError:
                continue
            if math.isnan(p):
                continue
            if best is None or p > best[0]:
                codon = row.get("codon") or str(int(row["site"]) + 1)
                best = (p, int(row["site"]), codon, row.get("original_codon") or codon)
    if best is None:
        raise GeneTestError("%s has no site with a P(omega > 1)" % table)
    return best


def p_value(observed, statistics):
    """(p, its Monte Carlo standard error, the replicates at or above the observed statistic):
    p = (1 + #{T_r >= T}) / (N + 1), the share of the N + 1 genes (the replicates and the gene)
    at or above the gene's value, so that a gene without selection gets p <= alpha with
    probability at most alpha; standard error sqrt(p (1 - p) / N)."""
    n = len(statistics)
    if n == 0:
        raise GeneTestError("no replicate")
    at_or_above = sum(1 for t in statistics if t >= observed)
    p = (1 + at_or_above) / (n + 1)
    return p, math.sqrt(p * (1 - p) / n), at_or_above


def _scientific(log10):
    """A number given by its log10, printed with 3 significant digits however large or small."""
    if log10 == math.inf:
        return "inf"
    if log10 == -math.inf:
        return "0"
    if abs(log10) < 5:
        return "%.3g" % (10 ** log10)
    exponent = math.floor(log10)
    mantissa = 10 ** (log10 - exponent)
    if round(mantissa, 2) >= 10:
        mantissa, exponent = mantissa / 10, exponent + 1
    return "%.3ge%+d" % (mantissa, exponent)


def model_figures(figures, log_none_prior, at_most_1, codons):
    """The posterior and prior probability that some site has omega > 1, the Bayes factor of that
    event against none, and the expected number of sites with omega > 1 under both."""
    m, some = figures["draws"], figures["some_above_1"]
    out = {"draws": m, "posterior_some_site_above_1": some / m,
           "posterior_sites_above_1": figures["sites_above_1"] / m,
           "prior_some_site_above_1": None, "prior_sites_above_1": None,
           "bayes_factor": None, "log10_bayes_factor": None, "bayes_factor_bound": None}
    if at_most_1 is not None:
        out["prior_sites_above_1"] = codons * (1 - at_most_1)
    if log_none_prior is None:
        return out
    out["prior_some_site_above_1"] = -math.expm1(log_none_prior) if log_none_prior > -math.inf else 1.0
    # log10 of the prior odds of "some site above 1" against "none"
    if log_none_prior == -math.inf:
        return out
    prior_some = -math.expm1(log_none_prior)
    if prior_some <= 0:
        return out
    log_prior_odds = (math.log(prior_some) - log_none_prior) / math.log(10)
    # A share of 0 or 1 gives only a bound: the Bayes factor is at least (or at most) what one draw
    # on the other side would give.
    bound = ""
    k = some
    if some == m:
        k, bound = m - 1, "at least"
    elif some == 0:
        k, bound = 1, "at most"
    if k <= 0 or k >= m:
        return out
    log_bf = (math.log10(k) - math.log10(m - k)) - log_prior_odds
    out["log10_bayes_factor"] = log_bf
    out["bayes_factor"] = 10 ** log_bf if abs(log_bf) < 300 else None
    out["bayes_factor_bound"] = bound or None
    return out


def fmt(x, digits=3):
    if x is None:
        return "NA"
    if isinstance(x, str):
        return x
    return "%.*g" % (digits, x)


def write_draws(path, draws, seeds):
    """The replicates' parameters, a line per replicate: its seed, the chain row drawn, mu, kappa,
    the indel rate, every site's omega capped at 1 and every interval's rho."""
    codons = len(draws[0]["omega"])
    names = (["replicate", "seed", "chain_file", "iter", "mu", "kappa", "phi"] +
             ["omega%d" % j for j in range(codons)] + ["rho%d" % j for j in range(codons - 1)])
    with open(path, "w") as f:
        f.write("\t".join(names) + "\n")
        for r, (draw, seed) in enumerate(zip(draws, seeds), 1):
            values = ([str(r), str(seed), draw["file"], draw["iter"], "%r" % draw["mu"], "%r" % draw["kappa"],
                       "%r" % draw["phi"]] + ["%r" % min(1.0, w) for w in draw["omega"]] +
                      ["%r" % x for x in draw["rho"]])
            f.write("\t".join(values) + "\n")


def read_draw(path, replicate):
    """Replicate r's line of write_draws' table, as a dict of lists and numbers."""
    with open(path) as f:
        names = f.readline().rstrip("\n").split("\t")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == str(replicate):
                row = dict(zip(names, fields))
                return {"seed": int(row["seed"]), "mu": row["mu"], "kappa": row["kappa"], "phi": float(row["phi"]),
                        "omega": [row[n] for n in names if n.startswith("omega")],
                        "rho": [row[n] for n in names if n.startswith("rho")]}
    raise GeneTestError("%s has no line for replicate %d" % (path, replicate))


def read_statistic(path):
    with open(path) as f:
        names = f.readline().rstrip("\n").split("\t")
        return dict(zip(names, f.readline().rstrip("\n").split("\t")))


def write_statistic(path, values):
    names = ["status", "reason", "statistic", "site", "verdict"]
    with open(path, "w") as f:
        f.write("\t".join(names) + "\n" + "\t".join(str(values.get(n, "NA")) for n in names) + "\n")


def report(gene, observed, replicates, model, settings):
    """The text of gene_test.txt and the dict of gene_test.json.

    replicates: per replicate a dict with `statistic`, `site`, `verdict`, `seed`, `chain_file`,
    `iter`; model: model_figures(); settings: `iterations` (per replicate chain), `chains`,
    `gene_iterations`, `gene_verdict`."""
    statistics = [rep["statistic"] for rep in replicates]
    p, mcse, at_or_above = p_value(observed[0], statistics)
    n = len(replicates)
    converged = sum(1 for rep in replicates if rep["verdict"] == "CONVERGED")
    data = {
        "gene": gene,
        "statistic": {"name": "largest P(omega > 1) of any site", "observed": observed[0], "site": observed[1],
                      "codon": observed[2], "original_codon": observed[3]},
        "replicates": n, "at_or_above": at_or_above, "p_value": p, "p_value_mcse": mcse,
        "replicate_iterations": settings["iterations"], "replicate_chains": settings["chains"],
        "replicates_converged": converged,
        "gene_iterations": settings["gene_iterations"], "gene_verdict": settings["gene_verdict"],
        "model": model,
        "per_replicate": [{"replicate": r, "statistic": rep["statistic"], "site": rep["site"], "verdict": rep["verdict"],
                           "seed": rep["seed"], "chain_file": rep["chain_file"], "iter": rep["iter"]}
                          for r, rep in enumerate(replicates, 1)],
    }
    bf = None
    if model["log10_bayes_factor"] is not None:
        bf = _scientific(model["log10_bayes_factor"])
        if model["bayes_factor_bound"]:
            bf = "%s %s" % (model["bayes_factor_bound"], bf)
    lines = [
        "gene_test: %s: p = %s (Monte Carlo standard error %s, %d replicates): the largest P(omega > 1) of any "
        "site, %s at codon %s, was reached or exceeded by %d of %d genes simulated without positive selection"
        % (gene, fmt(p), fmt(mcse, 2), n, fmt(observed[0], 6), observed[2], at_or_above, n),
        "",
        "The gene-level test (calibrated by simulation)",
        "statistic\tlargest P(omega > 1) of any site",
        "observed\t%s" % fmt(observed[0], 6),
        "site\t%d" % observed[1],
        "codon\t%s" % observed[2],
        "original_codon\t%s" % observed[3],
        "replicates\t%d" % n,
        "at_or_above\t%d" % at_or_above,
        "p_value\t%s" % fmt(p, 4),
        "p_value_mcse\t%s" % fmt(mcse, 2),
        "replicate_iterations\t%d per chain, %d chains" % (settings["iterations"], settings["chains"]),
        "replicates_converged\t%d of %d" % (converged, n),
        "gene_verdict\t%s after %d iterations per chain" % (settings["gene_verdict"], settings["gene_iterations"]),
        "",
        "Under the model (the gene's posterior draws after the burn-in, and the prior)",
        "draws\t%d" % model["draws"],
        "posterior_some_site_above_1\t%s" % fmt(model["posterior_some_site_above_1"], 4),
        "prior_some_site_above_1\t%s" % fmt(model["prior_some_site_above_1"], 4),
        "bayes_factor_some_site_above_1\t%s" % (bf if bf is not None else "NA"),
        "posterior_sites_above_1\t%s" % fmt(model["posterior_sites_above_1"], 4),
        "prior_sites_above_1\t%s" % fmt(model["prior_sites_above_1"], 4),
        "",
        "Replicates (statistic: the replicate's largest P(omega > 1); drawn from: the chain row whose "
        "parameters it was simulated with, every omega capped at 1)",
        "replicate\tstatistic\tsite\tverdict\tseed\tchain_file\titer",
    ]
    for r, rep in enumerate(replicates, 1):
        lines.append("%d\t%s\t%s\t%s\t%d\t%s\t%s" % (r, fmt(rep["statistic"], 6), rep["site"], rep["verdict"],
                                                    rep["seed"], rep["chain_file"], rep["iter"]))
    return "\n".join(lines) + "\n", data


def write_json(path, data):
    with open(path, "w") as f:
        json.dump(data, f, indent=1, allow_nan=False)
        f.write("\n")
