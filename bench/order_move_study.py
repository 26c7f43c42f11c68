#!/usr/bin/env python3
"""The order move in the workflow's setting: G groups of K chains, each group on its own orderings.

For every weight of CHANGE_ORDER given, runs the G x K chains of the workflow (same orderings and
seeds for every weight, seeds -(seed + g K + k) as the workflow gives them) once to --max-iter,
timing each chain's processor time, then judges the first r x --round iterations of every chain as
the workflow's round r would (burn-in a fifth):

  within   chaindiag with one group per ordering set (the old workflow's verdict)
  pooled   chaindiag over all G x K chains as one group (the verdict once every chain samples the
           orderings: one target)
  mcse     with --rule-chaindiag, a chaindiag that has the Monte Carlo error rule: its verdict over
           all chains with the groups compared (--rule mcse)
  groups   per site, the difference between the groups of P(omega > 1) and of the medians of ln omega
           and ln rho, against the combined Monte Carlo standard error (batch means, 20 batches per
           chain); a site is flagged when a difference exceeds 4 MCSE and, for P, also 0.05

and writes one tab-separated line per weight and round to <out>/rounds.tsv, and per weight the
smallest ESS per CPU-second (the slowest column) of the pooled and of the within-group judgement at
--max-iter to <out>/summary.tsv.

    bench/order_move_study.py --bin build/bin --template workflow/template.ini \\
        --fasta examples/demo/demo.fasta --weights 0,0.02,0.05,0.1 --out study/demo
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import time


def run_chains(args, jobs):
    """Runs (name, command) pairs, --parallel at a time; returns the processor seconds of each."""
    cpu, running, pending = {}, {}, list(jobs)
    while pending or running:
        while pending and len(running) < args.parallel:
            name, command, log = pending.pop(0)
            with open(log, "w") as f:
                running[subprocess.Popen(command, stdout=f, stderr=subprocess.STDOUT).pid] = name
        pid, status, usage = os.wait4(-1, 0)
        if pid in running:
            name = running.pop(pid)
            if status != 0:
                sys.exit("chain %s failed (status %d)" % (name, status))
            cpu[name] = usage.ru_utime + usage.ru_stime
    return cpu


def read_chain(path, last):
    """Columns of a chain file, rows with iter <= last."""
    with open(path) as f:
        names = f.readline().rstrip("\n").split("\t")
        rows = []
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if int(fields[0]) > last:
                break
            rows.append(fields)
    return names, rows


def group_summaries(files, last, burnin):
    """Per site: P(omega > 1), median ln omega, median ln rho of the pooled chains, and their
    batch-means standard errors."""
    per_chain = []
    for path in files:
        names, rows = read_chain(path, last)
        rows = [r for r in rows if int(r[0]) >= burnin]
        omega = [i for i, n in enumerate(names) if n.startswith("omega")]
        rho = [i for i, n in enumerate(names) if n.startswith("rho") and n[3:].isdigit()]
        per_chain.append((rows, omega, rho))
    sites = len(per_chain[0][1])
    out = {"P": [], "lnomega": [], "lnrho": []}
    for what, index, f in (("P", 1, lambda v: 1.0 if v > 1.0 else 0.0), ("lnomega", 1, math.log),
                           ("lnrho", 2, math.log)):
        columns = per_chain[0][index]
        for c in range(len(columns)):
            pooled, batches = [], []
            for rows, omega, rho in per_chain:
                col = (omega, rho)[index - 1][c]
                values = [f(float(r[col])) for r in rows]
                pooled += values
                n = len(values) // 20
                for b in range(20):
                    chunk = values[b * n:(b + 1) * n]
                    batches.append(statistics.mean(chunk) if what == "P" else statistics.median(chunk))
            estimate = statistics.mean(pooled) if what == "P" else statistics.median(pooled)
            # Batch means: the spread of the batch estimates over sqrt(number of batches).
            se = statistics.stdev(batches) / math.sqrt(len(batches))
            out[what].append((estimate, se))
    return out, sites


def chaindiag(args, arguments, burnin, table):
    text = subprocess.run([os.path.join(args.bin, "chaindiag"), "--burnin", str(burnin), "--tsv", table] + arguments,
                          capture_output=True, text=True).stdout
    converged = "MCMC converged within every group" in text or "\nMCMC converged" in "\n" + text.split("\n\n")[-1]
    ess = []
    with open(table) as f:
        names = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(names, line.rstrip("\n").split("\t")))
            if row["group"] == "between" or row["column"] == "likelihood" or row.get("status") == "constant":
                continue
            try:
                ess.append((float(row["ess"]), row["group"], row["column"]))
            except (KeyError, ValueError):
                pass
    return converged, min(ess) if ess else (float("nan"), "", ""), text


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--template", required=True)
    p.add_argument("--fasta", required=True)
    p.add_argument("--weights", default="0,0.05")
    p.add_argument("--out", required=True)
    p.add_argument("--groups", type=int, default=2)
    p.add_argument("--chains", type=int, default=2)
    p.add_argument("--norders", type=int, default=2)
    p.add_argument("--seed", type=int, default=1000)
    p.add_argument("--round", type=int, default=100000)
    p.add_argument("--max-iter", type=int, default=1000000)
    p.add_argument("--thinning", type=int, default=100)
    p.add_argument("--parallel", type=int, default=4)
    p.add_argument("--judge-only", action="store_true")
    p.add_argument("--rule-chaindiag", default="", help="a chaindiag with --rule mcse, judged as well")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    n = sum(1 for line in open(args.fasta) if line.startswith(">"))
    orders_file = os.path.join(args.out, "orders.txt")
    if not os.path.exists(orders_file):
        words = subprocess.run([os.path.join(args.bin, "makeorders"), str(n), str(args.norders * args.groups)],
                               capture_output=True, text=True, check=True).stdout.replace(",", " ").replace("\b", "").split()
        per = n * args.norders
        with open(orders_file, "w") as f:
            for g in range(args.groups):
                f.write(" ".join(words[g * per:(g + 1) * per]) + "\n")
    orders = [line.split() for line in open(orders_file)]
    groups = [chr(ord("A") + g) for g in range(args.groups)]
    weights = args.weights.split(",")
    cpu_file = os.path.join(args.out, "cpu.tsv")
    cpu = {}
    if os.path.exists(cpu_file):
        for line in open(cpu_file):
            name, seconds = line.split()
            cpu[name] = float(seconds)
    jobs = []
    for w in weights:
        for g in range(args.groups):
            for k in range(1, args.chains + 1):
                name = "w%s_%s%d" % (w, groups[g], k)
                if name in cpu or args.judge_only:
                    continue
                jobs.append((name, [os.path.join(args.bin, "vellaKor"), args.template, "-FASTA", args.fasta,
                                    "-outfile", os.path.join(args.out, name + ".txt"),
                                    "-seed", str(-(args.seed + g * args.chains + k)), "-norders", str(args.norders),
                                    "-orders"] + orders[g] + ["-niter", str(args.max_iter), "-thinning",
                                    str(args.thinning), "-CHANGE_ORDER", w, "-coutput", "false", "-overwrite", "true"],
                             os.path.join(args.out, name + ".log")))
    if jobs:
        start = time.time()
        done = run_chains(args, jobs)
        cpu.update(done)
        with open(cpu_file, "w") as f:
            for name, seconds in sorted(cpu.items()):
                f.write("%s\t%.2f\n" % (name, seconds))
        print("chains: %.0f s wall" % (time.time() - start), file=sys.stderr)

    rounds = open(os.path.join(args.out, "rounds.tsv"), "w")
    rounds.write("weight\tround\titer\twithin\tpooled\tmcse\tmaxdP\tmaxdlnomega\tmaxdlnrho\tflagged\tworst_z\tmin_ess_within\tmin_ess_pooled\n")
    summary = open(os.path.join(args.out, "summary.tsv"), "w")
    summary.write("weight\tcpu_s_per_100k\tfirst_within\tfirst_pooled\tfirst_mcse\tfirst_agree\tess_cpu_within\tess_cpu_pooled\tslowest\n")
    for w in weights:
        files = {g: [os.path.join(args.out, "w%s_%s%d.txt" % (w, g, k)) for k in range(1, args.chains + 1)]
                 for g in groups}
        total_cpu = sum(cpu.get("w%s_%s%d" % (w, g, k), float("nan")) for g in groups for k in range(1, args.chains + 1))
        first = {"within": None, "pooled": None, "mcse": None, "agree": None}
        r, last_line = 0, None
        while r * args.round < args.max_iter:
            r += 1
            last = min(r * args.round, args.max_iter)
            burnin = last // 5
            cut = {}
            for g in groups:
                for path in files[g]:
                    target = path + ".cut"
                    with open(path) as src, open(target, "w") as dst:
                        dst.write(src.readline())
                        for line in src:
                            if int(line.split("\t", 1)[0]) > last:
                                break
                            dst.write(line)
                    cut[path] = target
            within_args = []
            for g in groups:
                within_args += ["--group", g] + [cut[pth] for pth in files[g]]
            within, ess_w, _ = chaindiag(args, within_args, burnin, os.path.join(args.out, "within.tsv"))
            pooled, ess_p, _ = chaindiag(args, [cut[pth] for g in groups for pth in files[g]], burnin,
                                         os.path.join(args.out, "pooled.tsv"))
            mcse = None
            if args.rule_chaindiag:
                text = subprocess.run([args.rule_chaindiag, "--rule", "mcse", "--burnin", str(burnin)] + within_args,
                                      capture_output=True, text=True).stdout
                mcse = text.startswith("CONVERGED")
            summaries = {g: group_summaries([cut[pth] for pth in files[g]], last, burnin)[0] for g in groups}
            flagged, worst, maxd = 0, 0.0, {}
            for what in ("P", "lnomega", "lnrho"):
                maxd[what] = 0.0
                for s in range(len(summaries[groups[0]][what])):
                    for a in range(len(groups)):
                        for b in range(a + 1, len(groups)):
                            (ea, sa), (eb, sb) = summaries[groups[a]][what][s], summaries[groups[b]][what][s]
                            d = abs(ea - eb)
                            se = math.hypot(sa, sb)
                            maxd[what] = max(maxd[what], d)
                            z = d / se if se > 0 else (0.0 if d == 0 else float("inf"))
                            worst = max(worst, z)
                            if z > 4 and (what != "P" or d > 0.05):
                                flagged += 1
            agree = flagged == 0
            for key, value in (("within", within), ("pooled", pooled), ("mcse", mcse), ("agree", agree)):
                if value and first[key] is None:
                    first[key] = r
                if not value and key == "agree":
                    first[key] = None
            rounds.write("%s\t%d\t%d\t%s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%d\t%.1f\t%.0f\t%.0f\n" % (
                w, r, last, within, pooled, mcse, maxd["P"], maxd["lnomega"], maxd["lnrho"], flagged, worst,
                ess_w[0], ess_p[0]))
            rounds.flush()
            last_line = (ess_w, ess_p)
        for path in (p for g in groups for p in files[g]):
            os.remove(path + ".cut")
        ess_w, ess_p = last_line
        summary.write("%s\t%.1f\t%s\t%s\t%s\t%s\t%.3f\t%.3f\t%s/%s\n" % (
            w, total_cpu / (args.groups * args.chains) / (args.max_iter / 100000.0), first["within"],
            first["pooled"], first["mcse"], first["agree"], ess_w[0] / (total_cpu / args.groups), ess_p[0] / total_cpu, ess_w[2], ess_p[2]))
        summary.flush()


if __name__ == "__main__":
    main()
