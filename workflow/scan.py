"""The genes of a scan and the summary across them, for workflow/Snakefile.

A scan is given by the setting `genes`: a folder (every alignment in it), a list file (one alignment a
line) or a table (tab-separated, a heading line with the columns `gene` and `alignment` and, if
wanted, per-gene settings). docs/workflow.md, "Scanning many genes", describes them and the summary.
"""

import fcntl
import html
import math
import os
import re

# The files of a folder that are alignments (the others, such as maps and notes, are left alone).
ALIGNMENT_SUFFIXES = (".fasta", ".fa", ".fas", ".fna", ".ffn", ".aln", ".nex", ".nexus", ".nxs", ".phy",
                      ".phylip", ".clustal")
# The settings a table may give per gene; an empty cell leaves the workflow's setting.
PER_GENE = ("template", "genetic_code", "map", "truth")
# A gene's name is the name of its folder below outdir.
NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]*$")
RESERVED = ("summary.tsv", "summary.html")

SUMMARY_COLUMNS = ("gene", "status", "reason", "sequences", "codons", "verdict", "rounds", "iterations",
                   "cpu_seconds", "n_selected", "selected_sites", "selected_original_codons", "gene_answer",
                   "max_ordering_difference")


class Gene:
    def __init__(self, name, alignment, settings, where):
        if not NAME.match(name) or name in RESERVED:
            raise ValueError("%s: %r cannot be a gene's name (letters, digits and . _ + - only, a letter or "
                             "digit first; it names the gene's folder)" % (where, name))
        self.name = name
        self.alignment = alignment
        self.settings = settings
        self.where = where


def gene_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def _relative(path, base):
    return path if os.path.isabs(path) else os.path.normpath(os.path.join(base, path))


def _data_lines(path):
    """(line number, text) of the lines that are neither empty nor comments (#)."""
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip("\r\n")
            if text.strip() and not text.lstrip().startswith("#"):
                yield number, text


def read_genes(source):
    """The genes of the setting `genes`, in order. Relative paths in a list or table are taken from
    the folder of that file. Raises ValueError naming the file (and line) of what is wrong."""
    if os.path.isdir(source):
        found = sorted(name for name in os.listdir(source)
                       if name.lower().endswith(ALIGNMENT_SUFFIXES) and not name.startswith("."))
        if not found:
            raise ValueError("config: genes: the folder %s holds no alignment (files ending %s)"
                             % (source, ", ".join(ALIGNMENT_SUFFIXES)))
        genes = [Gene(gene_name(name), os.path.join(source, name), {}, "config: genes: %s/%s" % (source, name))
                 for name in found]
    elif os.path.isfile(source):
        base = os.path.dirname(source)
        lines = list(_data_lines(source))
        if not lines:
            raise ValueError("config: genes: %s names no alignment" % source)
        first = lines[0][1].split("\t")
        if first[0].strip().lower() == "gene":
            genes = _read_table(source, base, lines)
        else:
            genes = []
            for number, text in lines:
                path = _relative(text.strip(), base)
                genes.append(Gene(gene_name(path), path, {}, "config: genes: %s line %d" % (source, number)))
    else:
        raise ValueError("config: genes: %s is neither a folder nor a file" % source)
    seen = {}
    for gene in genes:
        if gene.name in seen:
            raise ValueError("%s: the gene %s is named twice (also %s)" % (gene.where, gene.name, seen[gene.name]))
        seen[gene.name] = gene.where
        if not os.path.exists(gene.alignment):
            raise ValueError("%s: no alignment %s" % (gene.where, gene.alignment))
    return genes


def _read_table(source, base, lines):
    heading = [name.strip().lower() for name in lines[0][1].split("\t")]
    for required in ("gene", "alignment"):
        if required not in heading:
            raise ValueError("config: genes: the table %s has no column %s (its columns: %s)"
                             % (source, required, ", ".join(heading)))
    for name in heading:
        if name not in ("gene", "alignment") + PER_GENE:
            raise ValueError("config: genes: the table %s has a column %s; the columns are gene, alignment "
                             "and, per gene, %s" % (source, name, ", ".join(PER_GENE)))
    genes = []
    for number, text in lines[1:]:
        cells = [cell.strip() for cell in text.split("\t")]
        where = "config: genes: %s line %d" % (source, number)
        if len(cells) > len(heading):
            raise ValueError("%s: %d fields, the heading has %d" % (where, len(cells), len(heading)))
        row = dict(zip(heading, cells + [""] * (len(heading) - len(cells))))
        if not row["alignment"]:
            raise ValueError("%s: no alignment" % where)
        settings = {}
        for key in PER_GENE:
            value = row.get(key, "")
            if not value:
                continue
            if key == "genetic_code" and not value.isdigit():
                raise ValueError("%s: genetic_code must be an NCBI table number, not %s" % (where, value))
            settings[key] = value if key == "genetic_code" or value.lower() == "none" else _relative(value, base)
        alignment = _relative(row["alignment"], base)
        genes.append(Gene(row["gene"] or gene_name(alignment), alignment, settings, where))
    if not genes:
        raise ValueError("config: genes: the table %s has a heading but no gene" % source)
    return genes


# ---- What alnprep and the estimate said ----

def alnprep_problems(report):
    """The headings of the problems in alnprep's report, e.g. "internal stop codons (standard code) (1)"."""
    problems, inside = [], False
    for line in report.splitlines():
        if line.strip() == "Problems:":
            inside = True
            continue
        if inside:
            if not line.startswith("  "):
                inside = False
            elif not line.startswith("    "):
                problems.append(line.strip().rstrip(":"))
    errors = [line[len("ERROR: "):] for line in report.splitlines() if line.startswith("ERROR: ")]
    return problems or errors


def read_estimate(path):
    """The lines of `vellaKor --estimate` as a dict of numbers (an empty dict for a refusal)."""
    values = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) == 2 and re.match(r"^[a-z_]+$", words[0]):
                try:
                    values[words[0]] = float(words[1])
                except ValueError:
                    pass
    return values


def chain_resources(estimate, round_iter, mem_margin, mem_extra_mb, time_margin, min_minutes,
                    attempt=1):
    """(mem_mb, runtime in minutes) of one chain in one round from its gene's estimate: memory the
    larger of the estimate and the measured peak, times mem_margin, plus mem_extra_mb; time the
    start-up and round_iter iterations at the measured rate, times time_margin, at least min_minutes;
    both times the attempt (a job that a scheduler killed asks for more when it is run again)."""
    memory = max(estimate.get("memory_mb", 0.0), estimate.get("peak_rss_mb", 0.0))
    mem_mb = int(math.ceil((memory * mem_margin + mem_extra_mb) * attempt))
    seconds = estimate.get("startup_seconds", 0.0) + round_iter * estimate.get("seconds_per_iteration", 0.0)
    minutes = int(math.ceil(max(min_minutes, seconds * time_margin / 60.0) * attempt))
    return mem_mb, minutes


# ---- The summary ----

def completed_cpu_seconds(log):
    """Processor seconds a chain reports at its end ("Completed N of N in T minutes"; a continued
    run's figure includes the earlier runs'), or None."""
    found = None
    try:
        with open(log) as f:
            for line in f:
                m = re.search(r"Completed (\d+) of \1 in ([0-9.eE+-]+) minutes", line)
                if m:
                    found = float(m.group(2)) * 60.0
    except OSError:
        return None
    return found


def selected_sites(table, threshold=0.95):
    """(codons from 1, original codons) of the sites of a tidy posterior table with P(omega > 1) above
    the threshold. The original codons are the map's when the table has them, else the codons."""
    codons, originals = [], []
    with open(table) as f:
        names = f.readline().rstrip("\n").split("\t")
        p_column = next((n for n in names if n.startswith("p_omega")), None)
        for line in f:
            row = dict(zip(names, line.rstrip("\n").split("\t")))
            try:
                p = float(row[p_column])
            except (TypeError, ValueError, KeyError):
                continue
            if p > threshold:
                codon = row.get("codon") or str(int(row["site"]) + 1)
                codons.append(codon)
                originals.append(row.get("original_codon") or codon)
    return codons, originals


def largest_ordering_difference(table):
    """The largest difference of P(omega > 1) between groups at any site (chaindiag's table: the
    `between` rows of the omega columns), or None."""
    largest = None
    with open(table) as f:
        names = f.readline().rstrip("\n").split("\t")
        columns = [n for n in names if n.startswith("d_p")]
        if not columns:
            return None
        for line in f:
            row = dict(zip(names, line.rstrip("\n").split("\t")))
            if row.get("group") != "between" or not row.get("column", "").startswith("omega"):
                continue
            try:
                value = float(row[columns[0]])
            except ValueError:
                continue
            if not math.isnan(value) and (largest is None or value > largest):
                largest = value
    return largest


def row_text(values):
    cells = []
    for name in SUMMARY_COLUMNS:
        value = values.get(name)
        cells.append("NA" if value is None or value == "" else str(value).replace("\t", " ").replace("\n", " "))
    return "\t".join(cells) + "\n"


def read_row(path):
    with open(path) as f:
        names = f.readline().rstrip("\n").split("\t")
        return dict(zip(names, f.readline().rstrip("\n").split("\t")))


def write_row(path, values):
    _write_whole(path, "\t".join(SUMMARY_COLUMNS) + "\n" + row_text(values))


def _write_whole(path, text):
    temporary = path + ".tmp%d" % os.getpid()
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, path)


def failed_jobs(log_text):
    """The jobs that snakemake's log reports as failed: (rule, first output) for each "Error in rule"."""
    failed = []
    for block in log_text.split("Error in rule ")[1:]:
        rule = block.split(":", 1)[0].strip()
        output = re.search(r"^\s+output: ([^,\n]+)", block, re.M)
        if output:
            failed.append((rule, output.group(1).strip()))
    return failed


def _unfinished(gene, folder, ended, failed):
    """The row of a gene without a summary row: still to come, or (once the run has ended with an
    error) failed, with the job that failed and the first ERROR line of its logs."""
    values = {"gene": gene.name, "status": "pending", "reason": "not finished yet"}
    if not ended:
        return values
    values["status"] = "failed"
    values["reason"] = "a job of this gene failed or was not run (see snakemake's output)"
    jobs = ["rule %s failed: %s" % (rule, output) for rule, output in failed if output.startswith(folder + "/")]
    if jobs:
        values["reason"] = "; ".join(jobs)
    logs = os.path.join(folder, "logs")
    if os.path.isdir(logs):
        for name in sorted(os.listdir(logs)):
            try:
                with open(os.path.join(logs, name)) as f:
                    error = next((line.strip() for line in f if line.startswith("ERROR: ")), None)
            except OSError:
                continue
            if error:
                values["reason"] += " (%s: %s)" % (name, error)
                break
    return values


def write_summary(outdir, genes, folder_of, row_of, ended=False, failed=()):
    """summary.tsv and summary.html in outdir from the rows the genes have so far; a gene without a
    row is pending (or failed, once the run has ended; `failed` are the failed jobs of failed_jobs).
    Written whole (renamed into place) and one writer at a time, so a reader never sees half a
    table."""
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, ".summary.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        rows = []
        for gene in genes:
            path = row_of(gene)
            rows.append(read_row(path) if os.path.exists(path) else
                        _unfinished(gene, folder_of(gene), ended, failed))
        _write_whole(os.path.join(outdir, "summary.tsv"),
                     "\t".join(SUMMARY_COLUMNS) + "\n" + "".join(row_text(r) for r in rows))
        _write_whole(os.path.join(outdir, "summary.html"), summary_html(outdir, genes, rows, folder_of))


def summary_html(outdir, genes, rows, folder_of):
    counts = {}
    for row in rows:
        key = row["status"] if row["status"] != "done" else row.get("verdict", "done")
        counts[key] = counts.get(key, 0) + 1
    e = html.escape
    out = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Scan of %d genes</title>\n" % len(rows),
           "<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse;font-size:90%}"
           "td,th{border:1px solid #ccc;padding:2px 6px;vertical-align:top}th{background:#eee}"
           ".NOT{background:#fff3cd}.refused,.failed{background:#f8d7da}.pending{color:#777}"
           "img{height:60px}</style></head><body>\n",
           "<h1>Scan of %d genes</h1>\n<p>%s. The table for scripts: <a href=\"summary.tsv\">summary.tsv</a>."
           " Written as the genes finish: reload for the latest.</p>\n"
           % (len(rows), e(", ".join("%s: %d" % (k, v) for k, v in sorted(counts.items())))),
           "<table>\n<tr>%s<th>figure</th><th>files</th></tr>\n"
           % "".join("<th>%s</th>" % e(c) for c in SUMMARY_COLUMNS)]
    for gene, row in zip(genes, rows):
        folder = os.path.relpath(folder_of(gene), outdir)
        css = "NOT" if row.get("verdict", "").startswith("NOT") else row["status"]
        figure = ""
        if os.path.exists(os.path.join(folder_of(gene), "posterior.png")):
            figure = "<a href=\"%s/posterior.png\"><img src=\"%s/posterior.png\" alt=\"%s\"></a>" % (
                e(folder), e(folder), e(gene.name))
        files = " ".join("<a href=\"%s/%s\">%s</a>" % (e(folder), name, name.split(".")[0])
                         for name in ("convergence.txt", "posterior.tsv", "diagnostics.txt", "alnprep.txt",
                                      "estimate.txt", "gene_test.txt")
                         if os.path.exists(os.path.join(folder_of(gene), name)))
        cells = "".join("<td>%s</td>" % e(str(row.get(c, "NA"))) for c in SUMMARY_COLUMNS)
        out.append("<tr class=\"%s\">%s<td>%s</td><td>%s</td></tr>\n" % (e(css), cells, figure, files))
    out.append("</table>\n</body></html>\n")
    return "".join(out)
