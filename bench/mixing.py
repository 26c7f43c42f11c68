#!/usr/bin/env python3
"""Mixing of the sampler: effective sample size per CPU-second of every varying column.

Runs K chains of vellaKor on one control file, all on the same orderings of the sequences (one
group, so that they sample one posterior) and with distinct seeds, times each chain's CPU use, and
runs chaindiag over them. For each column that varies (the likelihood left out, as in chaindiag's
verdict) it writes the bulk ESS of all chains together divided by the CPU-seconds that all chains
spent, burn-in included: what one CPU-second of this control file buys for that column. The
column with the smallest value is the one that decides how long a run must be.

    bench/mixing.py --control workflow/template.ini --fasta examples/demo/demo.fasta \\
        --niter 100000 --thinning 50 --set fast=true --out /tmp/mix/default

Writes <out>/columns.tsv (column, ess, rhat, ess_per_cpu_s) and prints one summary line, tab
separated: label, chains, niter, CPU seconds, wall seconds, the smallest ESS per CPU-second and its
column, the median over columns, the smallest ESS per wall-second, and the largest R-hat within the
group. --header prints the names of those fields first.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def fail(message):
    print("ERROR: mixing.py: " + message)
    sys.exit(13)


def fasta_count(path):
    try:
        with open(path) as f:
            return sum(1 for line in f if line.startswith(">"))
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e.strerror))


def control_value(path, key):
    """The value of `key` in a control file, or None (labels are not case-sensitive)."""
    try:
        with open(path) as f:
            for line in f:
                name, eq, value = line.partition("=")
                if eq and name.strip().lower() == key.lower() and not name.strip().startswith("#"):
                    return value.strip()
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e.strerror))
    return None


def orderings(args, n, norders):
    """The orderings of the group as words: the first n * norders of --orders-file, or fresh ones."""
    if args.orders_file:
        with open(args.orders_file) as f:
            words = f.read().replace(",", " ").split()
    else:
        text = subprocess.run([os.path.join(args.bin, "makeorders"), str(n), str(norders)],
                              stdout=subprocess.PIPE, check=True).stdout.decode()
        words = text.replace(",", " ").replace("\b", " ").split()
    if len(words) < n * norders:
        fail("%s holds %d indices; %d orderings of %d sequences need %d" %
             (args.orders_file or "makeorders", len(words), norders, n, n * norders))
    return words[:n * norders]


HEADER = ["label", "chains", "niter", "cpu_s", "wall_s", "min_ess_per_cpu_s", "min_column",
          "median_ess_per_cpu_s", "min_ess_per_wall_s", "max_rhat"]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--control", required=True, help="control file of the chains")
    p.add_argument("--fasta", help="alignment (default: the control file's FASTA)")
    p.add_argument("--bin", default="build/bin", help="folder of vellaKor, makeorders, chaindiag")
    p.add_argument("--chains", type=int, default=2, help="chains of the group (default 2)")
    p.add_argument("--niter", type=int, required=True)
    p.add_argument("--thinning", type=int, default=50)
    p.add_argument("--burnin", type=int, help="iteration; default niter / 5")
    p.add_argument("--norders", type=int, help="orderings per chain (default: the control file's, or 1)")
    p.add_argument("--orders-file", help="file of ordering indices; its first n * norders are used")
    p.add_argument("--seed", type=int, default=500, help="chain k runs with seed -(seed + k)")
    p.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                   help="a control-file setting for every chain, e.g. fast=true or CHANGE_ORDER=0.05")
    p.add_argument("--jobs", type=int, help="chains run at once (default: all)")
    p.add_argument("--label", help="name of the line (default: the --set values)")
    p.add_argument("--out", required=True, help="folder of the chains and tables")
    p.add_argument("--header", action="store_true", help="print the names of the summary fields first")
    args = p.parse_args()
    if args.chains < 1 or args.niter < 1 or args.thinning < 1:
        fail("--chains, --niter and --thinning must be at least 1")

    fasta = args.fasta or control_value(args.control, "FASTA")
    if not fasta:
        fail("no --fasta and no FASTA in " + args.control)
    n = fasta_count(fasta)
    norders = args.norders or int(control_value(args.control, "norders") or 1)
    words = orderings(args, n, norders)
    burnin = args.burnin if args.burnin is not None else args.niter // 5
    overrides = []
    for item in args.set:
        key, eq, value = item.partition("=")
        if not eq or not key:
            fail("--set needs KEY=VALUE, not " + item)
        overrides += ["-" + key, value]
    os.makedirs(args.out, exist_ok=True)

    files, running, cpu = [], {}, 0.0
    jobs = args.jobs or args.chains
    start = time.monotonic()
    for k in range(1, args.chains + 1):
        out = os.path.join(args.out, "chain%d.txt" % k)
        files.append(out)
        command = [os.path.join(args.bin, "vellaKor"), args.control, "-FASTA", fasta, "-outfile", out,
                   "-seed", str(-(args.seed + k)), "-norders", str(norders), "-orders"] + words + \
                  ["-niter", str(args.niter), "-thinning", str(args.thinning)] + overrides + \
                  ["-coutput", "false", "-overwrite", "true"]
        log = open(os.path.join(args.out, "chain%d.log" % k), "w")
        proc = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        running[proc.pid] = (proc, log, k)
        while len(running) >= jobs or (k == args.chains and running):
            pid, status, usage = os.wait4(-1, 0)
            if pid not in running:
                continue
            _, done_log, done_k = running.pop(pid)
            done_log.close()
            cpu += usage.ru_utime + usage.ru_stime
            if status != 0:
                fail("chain %d stopped (see %s)" % (done_k, os.path.join(args.out, "chain%d.log" % done_k)))
    wall = time.monotonic() - start

    table = os.path.join(args.out, "diagnostics.tsv")
    with open(os.path.join(args.out, "diagnostics.txt"), "w") as report:
        subprocess.run([os.path.join(args.bin, "chaindiag"), "--burnin", str(burnin), "--tsv", table] + files,
                       stdout=report, check=True)
    rows = []
    with open(table) as f:
        names = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(names, line.rstrip("\n").split("\t")))
            if row["group"] == "all" and row["pass"] != "NA" and row["ess"] != "NA":
                rows.append((row["column"], float(row["ess"]), float(row["rhat"])))
    if not rows:
        fail("no column varies in " + table)
    with open(os.path.join(args.out, "columns.tsv"), "w") as f:
        f.write("column\tess\trhat\tess_per_cpu_s\n")
        for column, ess, rhat in rows:
            f.write("%s\t%.1f\t%.4f\t%.4g\n" % (column, ess, rhat, ess / cpu))
    worst = min(rows, key=lambda r: r[1])
    label = args.label or (" ".join(args.set) or "as the control file")
    fields = [label, str(args.chains), str(args.niter), "%.1f" % cpu, "%.1f" % wall, "%.3g" % (worst[1] / cpu),
              worst[0], "%.3g" % (statistics.median(r[1] for r in rows) / cpu), "%.3g" % (worst[1] / wall),
              "%.3f" % max(r[2] for r in rows)]
    if args.header:
        print("\t".join(HEADER))
    print("\t".join(fields))


if __name__ == "__main__":
    main()
