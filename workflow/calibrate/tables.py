#!/usr/bin/env python3
"""Runs the named calibration designs of a table (workflow/calibrate/designs.yaml) through the
calibration workflow and prints the table in Markdown.

    python3 workflow/calibrate/tables.py neutral
    python3 workflow/calibrate/tables.py neutral selected --label new --extra "MU_MODEL = variable"

Each design runs with its own output folder, OUTROOT/LABEL/DESIGN (by default
results/calibration/current/DESIGN), so a run with other control-file lines (--extra, added after
the template and after the design's own lines; a key given twice takes its last value) never mixes
with an earlier one. A design already finished in its folder is not run again (snakemake sees its
outputs). The table is also written to OUTROOT/LABEL/TABLE.md.
"""

import argparse
import json
import os
import re
import subprocess
import sys

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))


def calls(pair):
    return "%d of %d (%.3f)" % (pair[0], pair[1], pair[0] / pair[1] if pair[1] else float("nan"))


def share(pair):
    return "%d of %d" % tuple(pair)


def ms_per_iteration(folder, niter):
    """Mean CPU time per iteration of the chains, from the "Completed N of N in X minutes" lines."""
    times = []
    logs = os.path.join(folder, "logs")
    for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
        with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as handle:
            found = re.findall(r"Completed \d+ of \d+ in ([0-9.eE+-]+) minutes", handle.read())
        if found:
            times.append(float(found[-1]) * 60000.0 / niter)
    return sum(times) / len(times) if times else float("nan")


# The columns of each table: heading and a function of the figures of calibrate.py.
COLUMNS = {
    "neutral": [
        ("genes with a site at P(omega > 1) > 0.95", lambda f: share(f["genes_called"])),
        ("sites at P > 0.95 (false-positive rate)", lambda f: calls(f["fpr_calls"])),
        ("largest P(omega > 1) of a gene, median", lambda f: "%.3f" % sorted(f["max_prob_unselected"])[len(f["max_prob_unselected"]) // 2]),
        ("omega coverage", lambda f: "%.3f" % f["omega_coverage"]),
        ("rho coverage", lambda f: "%.3f" % f["rho_coverage"] if "rho_coverage" in f else "-"),
        ("rho HPD upper end at the prior's bound", lambda f: share(f["rho_upper_at_bound"]) if "rho_upper_at_bound" in f else "-"),
    ],
    "rhoprior": [
        ("rho coverage", lambda f: "%.3f" % f["rho_coverage"] if "rho_coverage" in f else "-"),
        ("rho error log10(est/true): mean, rms", lambda f: "%.3f, %.3f" % tuple(f["rho_error"]) if "rho_coverage" in f else "-"),
        ("median rho estimate", lambda f: "%.3g" % f["rho_estimate_median"]),
        ("median HPD upper end", lambda f: "%.3g" % f["rho_upper_median"]),
        ("upper end at the prior's bound", lambda f: share(f["rho_upper_at_bound"]) if "rho_upper_at_bound" in f else "-"),
        ("upper end at 9 or more", lambda f: share(f["rho_upper_at_least_9"])),
        ("genes with a site at P > 0.95", lambda f: share(f["genes_called"])),
    ],
    "selected": [
        ("AUC", lambda f: "%.3f" % f["auc"]),
        ("power at P > 0.95", lambda f: calls(f["power_calls"])),
        ("false-positive rate", lambda f: calls(f["fpr_calls"])),
        ("genes with a false call", lambda f: share(f["genes_called"])),
        ("genes with a selected site called", lambda f: share(f["genes_detected"])),
        ("omega coverage", lambda f: "%.3f" % f["omega_coverage"]),
    ],
    "rate": [
        ("calls in the fast stretch (rate 3)", lambda f: calls(f["rates"]["3"]["calls"])),
        ("calls elsewhere (rate 1)", lambda f: calls(f["rates"]["1"]["calls"])),
        ("mean P(omega > 1) fast / elsewhere", lambda f: "%.3f / %.3f" % (f["rates"]["3"]["mean_prob"], f["rates"]["1"]["mean_prob"])),
        ("genes with a call in the stretch / elsewhere", lambda f: "%d / %d of %d" % (f["rates"]["3"]["genes_called"][0], f["rates"]["1"]["genes_called"][0], f["replicates"])),
    ],
    "single": [
        ("AUC", lambda f: "%.3f" % f["auc"]),
        ("power at P > 0.95", lambda f: calls(f["power_calls"])),
        ("selected among the top 6", lambda f: calls(f["top_sites"])),
        ("false-positive rate", lambda f: calls(f["fpr_calls"])),
        ("genes with a false call", lambda f: share(f["genes_called"])),
        ("genes with a selected site called", lambda f: share(f["genes_detected"])),
    ],
}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tables", nargs="+", help="tables of designs.yaml to run (%(default)s)")
    parser.add_argument("--extra", action="append", default=[], metavar="LINE",
                        help="a control-file line added after the template (repeat for more)")
    parser.add_argument("--label", default="current", help="name of this run's folder (default %(default)s)")
    parser.add_argument("--outroot", default="results/calibration", help="folder of the runs (default %(default)s)")
    parser.add_argument("--designs", default=os.path.join(HERE, "designs.yaml"), help="the designs file")
    parser.add_argument("--cores", type=int, default=5, help="snakemake --cores (default %(default)s)")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                        help="a setting for every design (e.g. niter=400000), after the design's own")
    parser.add_argument("--snakemake", default="snakemake", help="the snakemake program")
    args = parser.parse_args(argv)

    with open(args.designs, encoding="utf-8") as handle:
        book = yaml.safe_load(handle)
    overrides = {}
    for item in args.set:
        key, _, value = item.partition("=")
        if not _:
            parser.error("--set takes KEY=VALUE, not %r" % item)
        overrides[key.strip()] = yaml.safe_load(value)
    for table in args.tables:
        if table not in book["tables"]:
            parser.error("no table %r in %s (tables: %s)" % (table, args.designs, ", ".join(book["tables"])))

    for table in args.tables:
        rows = []
        for name in book["tables"][table]:
            settings = dict(book.get("defaults") or {})
            settings.update(book["designs"][name])
            settings.update(overrides)
            settings["control_lines"] = list(settings.get("control_lines") or []) + args.extra
            folder = os.path.join(args.outroot, args.label, name)
            settings["outdir"] = folder
            os.makedirs(folder, exist_ok=True)
            design_file = os.path.join(folder, "design.yaml")
            with open(design_file, "w", encoding="utf-8") as handle:
                yaml.safe_dump(settings, handle, sort_keys=True)
            command = [args.snakemake, "--cores", str(args.cores), "--snakefile", os.path.join(HERE, "Snakefile"),
                       "--configfile", design_file, "--quiet"]
            print("tables: %s: %s" % (name, " ".join(command)), file=sys.stderr)
            if subprocess.run(command).returncode != 0:
                sys.exit("tables: the design %s failed (its logs are in %s/logs)" % (name, folder))
            with open(os.path.join(folder, "calibration.json"), encoding="utf-8") as handle:
                figures = json.load(handle)
            converged = share(figures["converged"]) if "converged" in figures else "-"
            cells = [name] + [column(figures) for _, column in COLUMNS[table]]
            cells += [converged, "%.2f" % ms_per_iteration(folder, int(settings["niter"]))]
            rows.append(cells)
        heading = ["design"] + [h for h, _ in COLUMNS[table]] + ["chains converged", "ms per iteration"]
        text = "| " + " | ".join(heading) + " |\n|" + "---|" * len(heading) + "\n"
        text += "".join("| " + " | ".join(cells) + " |\n" for cells in rows)
        if args.extra:
            text += "\nControl-file lines added: %s\n" % "; ".join("`%s`" % line for line in args.extra)
        with open(os.path.join(args.outroot, args.label, table + ".md"), "w", encoding="utf-8") as handle:
            handle.write(text)
        print("\n%s (%s)\n\n%s" % (table, args.label, text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
