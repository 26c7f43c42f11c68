#!/usr/bin/env bash
# Builds the sampler of two commits and compares the outputs of both builds byte for byte (the dump's
# two timing lines aside) over a table of runs: exact and fast mode on 1 and 4 threads with indels, a
# dump and a trace file; coupled chains (heatedChains = 3); gamma priors on every parameter; a
# genetic code other than the standard one; and a run stopped by SIGTERM and continued from its checkpoint until it completes (whose files
# must also equal those of one uninterrupted run of the same build), the same for coupled chains
# (skipped where a build refuses their checkpoints). Where both builds have simgene
# (CLI11 found), also simgene's files under the standard and the vertebrate mitochondrial code.
#
# Usage: compare_builds.sh REV_A REV_B
#   A REV is anything git names a commit by (HEAD~1, main, a hash), or the path of a source tree,
#   which is built as it stands (to compare work not yet committed). Commits are checked out into
#   temporary worktrees of this repository and removed again. COMPARE_CACHE=DIR keeps the builds of
#   commits there (by hash) for the next call; COMPARE_JOBS sets the build's -j (default 4);
#   COMPARE_ITER the iterations of each run (default 900).
# Exit status 0 when every case is identical, 1 when one differs, 2 on a usage or build error.
set -euo pipefail
if [ $# -ne 2 ]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${COMPARE_JOBS:-4}
M=${COMPARE_ITER:-900}
work=$(mktemp -d)
worktrees=()
cleanup() {
    for w in "${worktrees[@]}"; do git -C "$source_dir" worktree remove --force "$w" >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Prints the path of a vellaKor built from $1 (a commit or a source tree).
build() {
    local rev=$1 tag=$2 src bdir hash
    if [ -d "$rev" ] && [ -f "$rev/CMakeLists.txt" ]; then
        src=$(cd "$rev" && pwd)
        bdir="$work/build_$tag"
    else
        hash=$(git -C "$source_dir" rev-parse --verify "$rev^{commit}") || { echo "not a commit: $rev" >&2; exit 2; }
        if [ -n "${COMPARE_CACHE:-}" ] && [ -x "$COMPARE_CACHE/$hash/bin/vellaKor" ]; then
            echo "$COMPARE_CACHE/$hash/bin/vellaKor"
            return
        fi
        src="$work/src_$tag"
        git -C "$source_dir" worktree add --detach "$src" "$hash" >/dev/null 2>&1
        worktrees+=("$src")
        bdir="$work/build_$tag"
        [ -n "${COMPARE_CACHE:-}" ] && bdir="$COMPARE_CACHE/$hash"
    fi
    cmake -S "$src" -B "$bdir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF \
        -DBUILD_ALNPREP=OFF >"$work/cmake_$tag.log" 2>&1 &&
        cmake --build "$bdir" --target vellaKor -j "$jobs" >"$work/build_$tag.log" 2>&1 ||
        { echo "build of $rev failed:" >&2; tail -20 "$work/build_$tag.log" >&2; exit 2; }
    cmake --build "$bdir" --target simgene -j "$jobs" >>"$work/build_$tag.log" 2>&1 || true
    echo "$bdir/bin/vellaKor"
}

vk_a=$(build "$1" a)
vk_b=$(build "$2" b)
echo "A: $1 ($vk_a)"
echo "B: $2 ($vk_b)"

cp "$source_dir/tests/sampler/chain_golden/chain.ini" "$source_dir/tests/sampler/chain_golden/speed_chain.fasta" "$work/"
# The alignment without its gaps, for the runs without indels (and for a code of other stops).
sed 's/---/CCC/g' "$work/speed_chain.fasta" >"$work/plain.fasta"

untimed() { grep -v -e '^memTime = ' -e '^compTime = ' "$1" || true; }

# Runs case $2 with build $1 in directory $3: the outputs are out.txt, out.dump and out.trace.
run_case() {
    local vk=$1 name=$2 dir=$3 opts
    mkdir -p "$dir"
    cp "$work/chain.ini" "$work/speed_chain.fasta" "$work/plain.fasta" "$dir/"
    local files=(-outfile out.txt -datafile out.dump -tracefile out.trace)
    case "$name" in
        exact-1t) opts="-fast false -threads 1" ;;
        exact-4t) opts="-fast false -threads 4" ;;
        fast-1t) opts="-fast true -threads 1" ;;
        fast-4t) opts="-fast true -threads 4" ;;
        coupled-K3) opts="-fast false -threads 4 -heatedChains 3 -heat 0.3 -swapEvery 5"
            files=(-outfile out.txt -datafile out.dump) ;;
        coupled-K3-fast) opts="-fast true -threads 1 -heatedChains 3 -heat 0.3 -swapEvery 5"
            files=(-outfile out.txt -datafile out.dump) ;;
        gamma-priors) opts="-fast false -threads 1 -muPrior gamma -muParam 2 0.5 -kappaPrior gamma -kappaParam 2 1 -omegaPrior gamma -omegaParam 1.5 1 -rhoPrior gamma -rhoParam 1.5 0.5 -indelPrior gamma -indelParam 2 0.5" ;;
        code5) opts="-fast false -threads 2 -geneticCode 5 -FASTA plain.fasta -CHANGE_INDEL 0" ;;
        stop-resume) opts="-fast false -threads 2" ;;
        coupled-stop-resume) opts="-fast false -threads 2 -heatedChains 3 -heat 0.3 -swapEvery 5"
            files=(-outfile out.txt -datafile out.dump) ;;
        simgene)
            local sg="${vk%/vellaKor}/simgene"
            [ -x "$sg" ] || { echo "no simgene" >"$dir/log"; exit 3; }
            (cd "$dir" && "$sg" -n 8 -L 40 --theta 0.05 --omega 0.2,10-19:3 --rho 0.5 --indel-freq 0.05 \
                --indel-rate 1 --seed 7 --trees -o out.c1 >log 2>&1 &&
                "$sg" -n 6 -L 30 --theta 0.1 --code 2 --f3x4 0.3,0.2,0.3,0.2 --seed 9 -o out.c2 >>log 2>&1) ||
                { echo "simgene failed" >>"$dir/log"; exit 1; }
            return 0 ;;
        *) echo "unknown case $name" >&2; exit 2 ;;
    esac
    (
        cd "$dir"
        if [ "$name" = coupled-stop-resume ]; then
            # A build whose coupled chains take no checkpoint refuses the run: the case is skipped.
            # shellcheck disable=SC2086
            "$vk" chain.ini $opts -niter 10 -outfile probe.txt -checkpoint probe.ckpt -overwrite true \
                >probe.log 2>&1 || true
            if grep -q "cannot be combined with a checkpoint" probe.log; then exit 3; fi
            rm -f probe.*
        fi
        if [ "${name%stop-resume}" = "$name" ]; then
            # shellcheck disable=SC2086
            "$vk" chain.ini $opts -niter $M "${files[@]}" >log 2>&1 || { echo "run failed" >>log; exit 1; }
            exit 0
        fi
        # Stopped by SIGTERM once a checkpoint exists, continued, stopped again, until a run completes.
        # shellcheck disable=SC2086
        "$vk" chain.ini $opts -niter $M "${files[@]}" -checkpoint run.ckpt -checkpointEvery 20 >log 2>&1 &
        local pid=$! stops=0 round done=0
        for ((round = 0; round < 6; round++)); do
            while [ ! -e run.ckpt ] && kill -0 $pid 2>/dev/null; do sleep 0.02; done
            sleep 0.$((RANDOM % 3))
            if kill -TERM $pid 2>/dev/null; then stops=$((stops + 1)); fi
            if wait $pid 2>/dev/null; then done=1; break; fi
            "$vk" -resume run.ckpt >>log 2>&1 &
            pid=$!
        done
        if [ $done = 0 ]; then wait $pid || { echo "the last continued run failed" >>log; exit 1; }; fi
        echo "stops: $stops" >stops
        # The same run without interruption, for the check against itself.
        mkdir -p whole
        # shellcheck disable=SC2086
        local wholeFiles=(-outfile whole/out.txt -datafile whole/out.dump -tracefile whole/out.trace)
        [ "$name" = coupled-stop-resume ] && wholeFiles=(-outfile whole/out.txt -datafile whole/out.dump)
        "$vk" chain.ini $opts -niter $M "${wholeFiles[@]}" >whole/log 2>&1
    )
}

same() {  # same FILE_A FILE_B: byte for byte, a dump without its timing lines
    if [ ! -e "$1" ] && [ ! -e "$2" ]; then return 0; fi
    [ -e "$1" ] && [ -e "$2" ] || return 1
    case "$1" in
        *.dump) cmp -s <(untimed "$1") <(untimed "$2") ;;
        *) cmp -s "$1" "$2" ;;
    esac
}

failures=0
cases=(exact-1t exact-4t fast-1t fast-4t coupled-K3 coupled-K3-fast gamma-priors code5 stop-resume coupled-stop-resume simgene)
for c in "${cases[@]}"; do
    run_case "$vk_a" "$c" "$work/a/$c" &
    pa=$!
    run_case "$vk_b" "$c" "$work/b/$c" &
    pb=$!
    ok=1 sa=0 sb=0
    wait $pa || sa=$?
    wait $pb || sb=$?
    [ $sa = 0 ] && [ $sb = 0 ] || ok=0
    verdict=""
    if [ $sa = 3 ] && [ $sb = 3 ]; then
        printf '%-20s %s\n' "$c" "skipped (neither build has it)"
        continue
    elif [ $sa = 3 ] || [ $sb = 3 ]; then
        # One build has the case: its own check, where there is one (a stopped run against a whole one).
        one=a other=A
        [ $sa = 3 ] && one=b other=B
        verdict="skipped for the build without it"
        if [ "${c%stop-resume}" != "$c" ] && [ "$(eval echo \$s$one)" = 0 ]; then
            for f in out.txt out.dump; do
                same "$work/$one/$c/$f" "$work/$one/$c/whole/$f" || verdict+="; FAIL: $f differs from its whole run"
            done
            case "$verdict" in *FAIL*) failures=$((failures + 1)) ;;
                *) verdict+="; the other's stopped run equals its whole run ($(cat "$work/$one/$c/stops"))" ;; esac
        fi
        printf '%-20s %s\n' "$c" "$verdict"
        continue
    elif [ $ok = 0 ]; then
        verdict="FAIL (a run failed: $(tail -1 "$work/a/$c/log") / $(tail -1 "$work/b/$c/log"))"
    else
        files=(out.txt out.dump out.trace)
        [ "$c" = simgene ] && files=($(cd "$work/a/$c" && ls out.c*))
        for f in "${files[@]}"; do
            same "$work/a/$c/$f" "$work/b/$c/$f" || verdict+=" $f differs"
            if [ "${c%stop-resume}" != "$c" ]; then
                same "$work/a/$c/$f" "$work/a/$c/whole/$f" || verdict+=" A's $f differs from its whole run"
                same "$work/b/$c/$f" "$work/b/$c/whole/$f" || verdict+=" B's $f differs from its whole run"
            fi
        done
        [ -s "$work/a/$c/${files[0]}" ] || verdict+=" no output"
        if [ -z "$verdict" ]; then
            bytes=0
            for f in "$work/a/$c"/out.*; do bytes=$((bytes + $(untimed "$f" | wc -c))); done
            verdict="identical ($bytes bytes"
            [ "${c%stop-resume}" != "$c" ] && verdict+="; A $(cat "$work/a/$c/stops"), B $(cat "$work/b/$c/stops")"
            verdict+=")"
        else
            verdict="FAIL:$verdict"
        fi
    fi
    case "$verdict" in FAIL*) failures=$((failures + 1)) ;; esac
    printf '%-20s %s\n' "$c" "$verdict"
done
if [ $failures -gt 0 ]; then
    echo "$failures of ${#cases[@]} cases differ"
    exit 1
fi
echo "all ${#cases[@]} cases identical"
