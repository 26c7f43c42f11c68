#!/bin/bash
# chaindiag --json: the file is strict JSON (no NaN or Infinity), has every field of the schema in
# docs/workflow.md with the documented types, says what the report and the table say, and reads back
# unchanged through Python's json module. Both rules, with and without groups. Exit 77 (skipped)
# without python3 or in a build made without nlohmann-json.
set -u
build=${1:?usage: chaindiag_json_test.sh BUILD_DIR}
bin="$build/bin/chaindiag"
command -v python3 > /dev/null || { echo "skipped: no python3"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
if "$bin" --json x.json a.txt 2>&1 | grep -q "without nlohmann-json"; then
    echo "skipped: chaindiag built without nlohmann-json"
    exit 77
fi

# Four chains of AR(1) draws with a move type column; omega2 is above 1 in most draws of group B.
python3 - <<'PY'
import math, random
for m, name in enumerate(["a1", "a2", "b1", "b2"]):
    rng = random.Random(100 + m)
    x = [0.0] * 8
    with open(name + ".txt", "w") as f:
        f.write("iter\tmoveType\taccepted\tlikelihood\tmu\tkappa\tnblocks\tomega0\tomega1\tomega2\trho0\trho1\n")
        for i in range(600):
            x = [0.7 * v + math.sqrt(1 - 0.49) * rng.gauss(0, 1) for v in x]
            shift = 2.0 if (m >= 2) else 0.0
            vals = [-300 + x[0], math.exp(0.3 * x[1]), math.exp(1 + 0.2 * x[2]), float(3 + (x[3] > 0)),
                    math.exp(x[4] - 1), math.exp(x[5]), math.exp(x[6] + shift - 1), math.exp(x[7] - 2), 0.5]
            f.write("%d\t%d\t%d\t" % (50 * i, 2 + i % 11, i % 2) + "\t".join("%.6g" % v for v in vals) + "\n")
PY

fail=0
run() {  # tag, options...
    local tag=$1
    shift
    "$bin" "$@" --tsv "$tag.tsv" --json "$tag.json" > "$tag.txt" 2> "$tag.err" || { echo "FAIL: chaindiag $*"; fail=1; }
}
run mcse --burnin 0.2 --group A a1.txt a2.txt --group B b1.txt b2.txt
run mcse1 --burnin 1000 a1.txt a2.txt
run percol --rule per-column --burnin 0.2 --group A a1.txt a2.txt --group B b1.txt b2.txt
run percol1 --rule per-column --keep all a1.txt a2.txt b1.txt

python3 - mcse mcse1 percol percol1 <<'PY' || fail=1
import json, math, sys

def strict(text):
    def refuse(name):
        raise ValueError("not JSON: " + name)
    return json.loads(text, parse_constant=refuse)

def need(obj, key, types, where):
    if key not in obj:
        raise AssertionError("%s: no field %s" % (where, key))
    if not isinstance(obj[key], types):
        raise AssertionError("%s: %s is %r" % (where, key, obj[key]))
    return obj[key]

num = (int, float)
opt = (int, float, type(None))

def same(a, b, where):
    # a table field (text, NA) against a JSON value
    if b is None or isinstance(b, bool):
        ok = a == "NA" if b is None else a == ("yes" if b else "no")
    elif isinstance(b, str):
        ok = a == b
    else:
        ok = a != "NA" and math.isclose(float(a), b, rel_tol=1e-5, abs_tol=1e-300)
    if not ok:
        raise AssertionError("%s: table %r, JSON %r" % (where, a, b))

for tag in sys.argv[1:]:
    text = open(tag + ".json").read()
    j = strict(text)
    if strict(json.dumps(j)) != j:
        raise AssertionError(tag + ": does not read back unchanged")
    for key, types in [("program", str), ("version", str), ("settings", dict), ("verdict", dict),
                       ("chains", list), ("acceptance", list)]:
        need(j, key, types, tag)
    s = j["settings"]
    for key, types in [("rule", str), ("burnin", dict), ("ess", num), ("rhat", num), ("alpha", num),
                       ("keep", opt), ("judge_likelihood", bool), ("p_high", num), ("p_low", num),
                       ("diff_mcse", num), ("diff_p", num), ("diff_ln", num)]:
        need(s, key, types, tag + " settings")
    v = j["verdict"]
    headline = open(tag + ".txt").read().split("\n")[0]
    if need(v, "headline", str, tag) != headline:
        raise AssertionError(tag + ": the headline is not the report's first line")
    if need(v, "converged", bool, tag) != headline.startswith("CONVERGED"):
        raise AssertionError(tag + ": converged disagrees with the headline")
    for c in j["chains"]:
        for key, types in [("chain", int), ("group", str), ("file", str), ("rows", int), ("kept", int),
                           ("burnin", num), ("first_iter", num), ("last_iter", num)]:
            need(c, key, types, tag + " chain")
    for a in j["acceptance"]:
        for key, types in [("move", int), ("name", str), ("rows", int), ("accepted", int), ("rate", num),
                           ("chains", list)]:
            need(a, key, types, tag + " acceptance")
    rows = [line.split("\t") for line in open(tag + ".tsv").read().splitlines()]
    names = rows[0]
    rows = [dict(zip(names, r)) for r in rows[1:]]
    if s["rule"] == "mcse":
        m = need(j, "mcse", dict, tag)
        for key, types in [("rows", int), ("agreement_tests", int), ("agreement_threshold", num),
                           ("rms_ratio_scalar", opt), ("rms_ratio_site", opt), ("quantities", list)]:
            need(m, key, types, tag + " mcse")
        table = [r for r in rows if r["group"] == "all" and r["column"] != "rms_site"]
        if len(table) != len(m["quantities"]):
            raise AssertionError(tag + ": %d quantities, %d table rows" % (len(m["quantities"]), len(table)))
        for q, r in zip(m["quantities"], table):
            w = tag + " " + q["column"]
            for key, types in [("column", str), ("per_site", bool), ("status", str), ("rhat", opt), ("ess", opt),
                               ("agree_p", opt), ("median", opt), ("mcse_median", opt), ("p_omega_above_1", opt),
                               ("mcse_p", opt), ("mcse_ratio", opt), ("disagree", bool), ("imprecise", bool),
                               ("pass", (bool, type(None)))]:
                need(q, key, types, w)
            same(r["column"], q["column"], w)
            for key in ["rhat", "ess", "agree_p", "median", "mcse_median", "p_omega_above_1", "mcse_p",
                        "mcse_ratio", "pass"]:
                same(r[key], q[key], w + " " + key)
        between = [r for r in rows if r["group"] == "between"]
        if len(s_groups := {c["group"] for c in j["chains"]}) > 1:
            cmp = need(m, "comparison", dict, tag)
            need(cmp, "groups_agree", bool, tag)
            sites = need(cmp, "sites", list, tag)
            if len(sites) != len(between):
                raise AssertionError(tag + ": comparison rows differ")
            for d, r in zip(sites, between):
                w = tag + " between " + d["column"]
                for key, types in [("column", str), ("kind", str), ("site", int), ("groups", dict),
                                   ("d_ln_median", opt), ("z_ln_median", opt), ("d_p_omega_above_1", opt),
                                   ("z_p_omega_above_1", opt), ("call", str)]:
                    need(d, key, types, w)
                if set(d["groups"]) != s_groups:
                    raise AssertionError(w + ": groups")
                same(r["status"], d["call"], w)
                for key in ["d_ln_median", "z_ln_median", "d_p_omega_above_1", "z_p_omega_above_1"]:
                    same(r[key], d[key], w + " " + key)
            # group B's omega2 is above 1 in most draws, group A's is not
            o2 = [d for d in sites if d["column"] == "omega2"][0]
            if not (o2["groups"]["B"]["p_omega_above_1"] > 0.5 > o2["groups"]["A"]["p_omega_above_1"]):
                raise AssertionError(tag + ": omega2 " + repr(o2))
            if o2["call"] == "agree":
                raise AssertionError(tag + ": omega2 should differ between the groups")
    else:
        p = need(j, "per_column", dict, tag)
        groups = need(p, "groups", list, tag)
        for g in groups:
            for key, types in [("group", str), ("rows", int), ("converged", bool), ("verdict", str),
                               ("columns", list)]:
                need(g, key, types, tag + " group")
            table = [r for r in rows if r["group"] == g["group"]]
            if len(table) != len(g["columns"]):
                raise AssertionError(tag + ": columns of group " + g["group"])
            for c, r in zip(g["columns"], table):
                w = tag + " " + g["group"] + " " + c["column"]
                for key in ["column", "status", "rhat", "ess", "pass", "median", "p_omega_above_1"]:
                    same(r[key], c[key], w + " " + key)
        if len(groups) > 1:
            cmp = need(p, "comparison", dict, tag)
            need(cmp, "verdict", str, tag)
            for d in need(cmp, "sites", list, tag):
                for key, types in [("column", str), ("kind", str), ("site", int), ("groups", dict),
                                   ("d_ln_median", opt), ("d_p_omega_above_1", opt), ("call", (str, type(None)))]:
                    need(d, key, types, tag + " between")
    print(tag + ": JSON valid, agrees with the report and the table, reads back unchanged")
PY

# Without a file name, and onto a chain file, --json is refused.
out=$("$bin" --json 2>&1) && { echo "FAIL: --json without a name"; fail=1; }
echo "$out" | grep -q "ERROR: chaindiag: --json needs a value" || { echo "FAIL: $out"; fail=1; }
out=$("$bin" --json a1.txt a1.txt 2>&1) && { echo "FAIL: --json onto a chain"; fail=1; }
echo "$out" | grep -q "ERROR: chaindiag: --json a1.txt is one of the chain files" || { echo "FAIL: $out"; fail=1; }
exit $fail
