#!/usr/bin/env bash
# Checkpoints against SIGKILL at random moments: a run of M iterations is killed at a random time
# (often while a checkpoint is being written, as they come every few iterations), then continued
# from whatever checkpoint survived, the continued run itself killed again at random now and then,
# until one run completes; plain runs and coupled chains. Its text output, trace file and dump must
# equal, byte for byte (the dump's two timing lines aside), those of one uninterrupted run.
# Usage: kill_loop_test.sh BUILD_DIR [TRIALS]
set -euo pipefail
build=$(cd "$1" && pwd)
trials=${2:-${KILL_TRIALS:-8}}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
vk="$build/bin/vellaKor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/tests/sampler/chain_golden/chain.ini" "$source_dir/tests/sampler/chain_golden/speed_chain.fasta" "$work/"
cd "$work"
# The same alignment without its gaps, for the runs without indels.
sed 's/---/CCC/g' speed_chain.fasta > plain.fasta
M=1500
untimed() { grep -v -e '^memTime = ' -e '^compTime = ' "$1"; }

# A random time in seconds, below $1 milliseconds.
random_time() {
  local ms=$(((RANDOM * 32768 + RANDOM) % $1))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

failures=0
# Both modes on 1 and 4 threads, each with indels and a dump or with neither.
# And coupled chains (K = 3), whose checkpoints hold every chain and the exchanges.
for config in "-fast false -threads 1" "-fast false -threads 4 -FASTA plain.fasta -CHANGE_INDEL 0" \
  "-fast true -threads 1 -FASTA plain.fasta -CHANGE_INDEL 0" "-fast true -threads 4" \
  "-fast false -threads 2 -heatedChains 3 -heat 0.3 -swapEvery 5"; do
  # With indels, a dump and a trace file; an empty name: no dump (the control file names one). A
  # coupled run has no trace file.
  dump=(-datafile out.dump -tracefile out.trace)
  case "$config" in *plain*) dump=(-datafile "") ;; *heatedChains*) dump=(-datafile out.dump) ;; esac
  rm -f ref.txt ref.dump ref.trace
  # shellcheck disable=SC2086
  "$vk" chain.ini $config -niter $M -outfile ref.txt "${dump[@]/out/ref}" >/dev/null 2>&1
  # How long a whole run with checkpoints takes here: the kills fall anywhere within it.
  rm -f out.txt out.dump out.trace run.ckpt
  started=$(date +%s%N)
  # shellcheck disable=SC2086
  "$vk" chain.ini $config -niter $M -outfile out.txt "${dump[@]}" -checkpoint run.ckpt -checkpointEvery 25 >/dev/null 2>&1
  span=$((($(date +%s%N) - started) / 1000000 + 1))
  kills=0; resumes=0; fresh=0; during=0
  for ((t = 1; t <= trials; t++)); do
    rm -f out.txt out.dump out.trace run.ckpt run.ckpt.tmp
    # shellcheck disable=SC2086
    "$vk" chain.ini $config -niter $M -outfile out.txt "${dump[@]}" -checkpoint run.ckpt \
      -checkpointEvery 25 >/dev/null 2>&1 &
    pid=$!
    sleep "$(random_time $span)"
    kill -KILL $pid 2>/dev/null && kills=$((kills + 1)) || true
    wait $pid 2>/dev/null || true
    # The temporary file is left only by a kill between its creation and its rename.
    [ -e run.ckpt.tmp ] && during=$((during + 1))
    # Continue until a run completes; a resumed run is killed too, every other time.
    for ((round = 0; ; round++)); do
      if [ ! -e run.ckpt ]; then
        # Killed before the first checkpoint: nothing to continue, the run starts again.
        fresh=$((fresh + 1))
        rm -f out.txt out.dump out.trace
        # shellcheck disable=SC2086
        "$vk" chain.ini $config -niter $M -outfile out.txt "${dump[@]}" -checkpoint run.ckpt \
          -checkpointEvery 25 >/dev/null 2>&1
        break
      fi
      resumes=$((resumes + 1))
      "$vk" -resume run.ckpt >log 2>&1 &
      pid=$!
      if [ $((RANDOM % 2)) = 1 ] && [ $round -lt 4 ]; then
        sleep "$(random_time $span)"
        if kill -KILL $pid 2>/dev/null; then
          kills=$((kills + 1))
          wait $pid 2>/dev/null || true
          [ -e run.ckpt.tmp ] && during=$((during + 1))
          continue
        fi
      fi
      if ! wait $pid; then
        echo "FAIL ($config, trial $t): the continued run failed:"; tail -3 log; failures=$((failures + 1))
      fi
      break
    done
    if ! cmp -s out.txt ref.txt; then
      echo "FAIL ($config, trial $t): text output differs"; failures=$((failures + 1))
    elif [ -n "${dump[1]}" ] && ! cmp -s <(untimed out.dump) <(untimed ref.dump); then
      echo "FAIL ($config, trial $t): dump differs"; failures=$((failures + 1))
    elif [ -n "${dump[3]:-}" ] && ! cmp -s out.trace ref.trace; then
      echo "FAIL ($config, trial $t): trace file differs"; failures=$((failures + 1))
    fi
  done
  echo "$config (a run takes $span ms): $trials trials, $kills kills ($during while a checkpoint was written), $resumes resumes, $fresh fresh starts"
done
if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every surviving checkpoint resumed to the same files"
