#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) under the prefix /usr, as `make install
# PREFIX=/usr DESTDIR=...` does, and checks the listed files: every program of build/bin and the
# plot command in bin/, the plot script and the workflow in share/vellaKor/, a manual page for each
# program whose --help works (when the build made them), and the docs. The installed programs and
# the installed plot command run from there, and nothing lands outside the staging folder.
#
# Usage: test_install.sh <build-folder>
# Exit status: 0 pass, 1 fail.
set -u

build=$(cd "${1:?usage: test_install.sh <build-folder>}" && pwd)
. "$(dirname "$0")/../support/testlib.sh"
scratch_dir "$build"
stage=$scratch

DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$stage.log" 2>&1 || fail "cmake --install: $(tail -3 "$stage.log")"
grep -v "^-- \(Install configuration\|Installing\|Up-to-date\): " "$stage.log" | grep . && fail "unexpected install output"
outside=$(grep -E "^-- (Installing|Up-to-date): " "$stage.log" | grep -v -- ": $stage/usr/")
[ -z "$outside" ] || fail "installed outside DESTDIR/prefix: $outside"
rm -f "$stage.log"
usr="$stage/usr"

for program in "$build"/bin/*; do
    name=$(basename "$program")
    [ -x "$usr/bin/$name" ] || fail "bin/$name not installed"
    if "$program" --help >/dev/null 2>&1; then
        [ ! -d "$build/man" ] || [ -s "$usr/share/man/man1/$name.1" ] || fail "no manual page of $name"
        "$usr/bin/$name" --version | grep -q "^$name " || fail "installed $name --version"
    fi
done
for file in bin/plot-posterior share/vellaKor/plot_posterior.py share/vellaKor/workflow/Snakefile \
    share/vellaKor/workflow/config.yaml share/vellaKor/workflow/template.ini share/doc/vellaKor/README.md \
    share/doc/vellaKor/docs/tutorial.md share/doc/vellaKor/docs/control-file.md \
    share/doc/vellaKor/examples/demo/demo.fasta share/doc/vellaKor/examples/demo/demo.ini; do
    [ -s "$usr/$file" ] || fail "$file not installed"
done
[ ! -d "$build/man" ] || [ -s "$usr/share/man/man1/plot-posterior.1" ] || fail "no manual page of plot-posterior"
[ ! -e "$usr/share/vellaKor/workflow/test_workflow.sh" ] || fail "the workflow's test was installed"
# The installed command finds the installed script (its --version needs no matplotlib).
out=$("$usr/bin/plot-posterior" --version 2>&1) || fail "installed plot-posterior: $out"
grep -q "^plot-posterior (vellaKor suite) " <<<"$out" || fail "installed plot-posterior --version: $out"

finish "make install DESTDIR=..."
