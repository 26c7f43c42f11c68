#!/usr/bin/env bash
# Runs the example commands of the documentation, so that the docs cannot drift from the programs.
#
# A command block is runnable when the line before its opening fence is one of
#   <!-- run -->              the block must exit with status 0
#   <!-- run: output -->      as "run", and every line of the ```text block that follows it
#                             directly must appear in the output ("..." lines excepted)
#   <!-- run: exit 13 -->     the block must exit with status 13, and its ```text block is checked
#                             as for "output"
#   <!-- run: matplotlib -->  as "run", skipped when no Python 3 with matplotlib is found
# The blocks of one page run in order, each in a fresh bash (set -e -o pipefail), in a scratch copy
# of the source tree's examples/ and tools/ with build/bin linked to the programs under test, so
# that the commands run exactly as written from the top of a source tree. Files written by one block
# are seen by the next; shell variables and `cd` are not.
#
# Usage: test_doc_commands.sh <build-folder> [page.md ...]   (default: README.md and docs/*.md)
# Exit status: 0 pass, 1 fail, 77 skip (no python3 to read the pages with).
set -u

build=${1:?usage: test_doc_commands.sh <build-folder> [page.md ...]}
shift
build=$(cd "$build" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "$#" -gt 0 ]; then
    pages=("$@")
else
    pages=("$root/README.md" "$root"/docs/*.md)
fi

reader=$(command -v python3 || true)
if [ -z "$reader" ]; then
    echo "SKIP: no python3"
    exit 77
fi
for program in vellaKor hpdsummary ldpermtest makeorders; do
    if [ ! -x "$build/bin/$program" ]; then
        echo "FAIL: $build/bin/$program not found"
        exit 1
    fi
done

# The interpreter for the plotting commands: the first python3 that has matplotlib.
plotter=""
for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
    if [ -n "$candidate" ] && [ -x "$candidate" ] && "$candidate" -c 'import matplotlib' >/dev/null 2>&1; then
        plotter=$candidate
        break
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/doc_commands.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

"$reader" - "$scratch" "$root" "$build" "$plotter" "${pages[@]}" <<'EOF'
import os
import re
import shutil
import subprocess
import sys

scratch, root, build, plotter = sys.argv[1:5]
pages = sys.argv[5:]
MARK = re.compile(r"^<!--\s*run(?::\s*(.*?))?\s*-->\s*$")


def blocks(path):
    """The runnable blocks of a page: (line, kind, code, expected lines)."""
    lines = open(path, encoding="utf-8").read().splitlines()
    found = []
    k = 0
    while k < len(lines):
        mark = MARK.match(lines[k].strip())
        if not mark:
            k += 1
            continue
        kind = (mark.group(1) or "").strip()
        start = k + 1
        if start >= len(lines) or not lines[start].startswith("```"):
            raise SystemExit("%s:%d: a run mark must be followed by a fenced block" % (path, k + 1))
        end = start + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        code = "\n".join(lines[start + 1:end])
        expected = []
        after = end + 1
        while after < len(lines) and not lines[after].strip():
            after += 1
        if after < len(lines) and lines[after].startswith("```text"):
            stop = after + 1
            while stop < len(lines) and not lines[stop].startswith("```"):
                stop += 1
            expected = [line for line in lines[after + 1:stop] if line.strip() and line.strip() != "..."]
        found.append((start + 1, kind, code, expected))
        k = end + 1
    return found


def tree(page):
    """A fresh scratch tree for one page."""
    top = os.path.join(scratch, os.path.splitext(os.path.basename(page))[0])
    os.makedirs(os.path.join(top, "build"))
    for folder in ("examples", "tools"):
        shutil.copytree(os.path.join(root, folder), os.path.join(top, folder))
    os.symlink(os.path.join(build, "bin"), os.path.join(top, "build", "bin"))
    shims = os.path.join(top, ".shims")
    os.makedirs(shims)
    if plotter:
        os.symlink(plotter, os.path.join(shims, "python3"))
    return top, shims


failures = 0
ran = 0
for page in pages:
    name = os.path.relpath(page, root)
    found = blocks(page)
    if not found:
        continue
    top, shims = tree(page)
    env = dict(os.environ, PATH=shims + os.pathsep + os.environ.get("PATH", ""))
    for line, kind, code, expected in found:
        where = "%s:%d" % (name, line)
        if kind == "matplotlib" and not plotter:
            print("skip %s (no matplotlib)" % where)
            continue
        if kind not in ("", "output", "matplotlib", "exit 13"):
            print("FAIL %s: unknown run mark '%s'" % (where, kind))
            failures += 1
            continue
        want = 13 if kind == "exit 13" else 0
        result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", code], cwd=top, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        output = result.stdout.decode("utf-8", "replace")
        ran += 1
        problems = []
        if result.returncode != want:
            problems.append("exit status %d, expected %d" % (result.returncode, want))
        printed = output.splitlines()
        checked = expected if kind in ("output", "exit 13") else []
        for text in checked:
            if text not in printed:
                problems.append("missing output line: %s" % text)
        if problems:
            failures += 1
            print("FAIL %s: %s" % (where, "; ".join(problems)))
            print("---- block ----\n%s\n---- output (last 40 lines) ----\n%s" % (code, "\n".join(printed[-40:])))
        else:
            print("ok   %s" % where)

print("%d block(s) run, %d failed" % (ran, failures))
sys.exit(1 if failures else 0)
EOF
