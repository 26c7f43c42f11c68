#!/usr/bin/env bash
# Builds the fuzz targets of the readers with clang, libFuzzer and the sanitizers, and runs each for a
# bounded time on a working copy of its seed corpus. Any crash, hang, leak or sanitizer report stops
# the script with a non-zero status; the input that caused it is left in the findings folder.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_BUILD     build folder (default build-fuzz)
#   FUZZ_TARGETS   targets to run (default: all nine)
#   FUZZ_JOBS      parallel build jobs (default: number of processors)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-$root/build-fuzz}
# Findings (crash files) must land in a known folder whatever the folder the script is started from:
# libFuzzer writes its artifacts relative to its own working folder otherwise.
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=${FUZZ_TARGETS:-"fasta_fuzz controlwizard_fuzz argumentwizard_fuzz hpdsummary_fuzz statedump_fuzz startup_fuzz chaindiag_fuzz alnprep_fuzz checkpoint_fuzz"}

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON \
  -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

work="$build/fuzz-work"
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for t in $targets; do
  corpus="$work/$t/corpus"
  findings="$work/$t/findings"
  mkdir -p "$corpus" "$findings"
  cp -n "$here/corpus/$t/"* "$corpus/" 2>/dev/null || true
  # Inputs that once failed are replayed first: they must pass now.
  regressions=()
  for f in "$here/regressions/$t"-*; do
    [ -e "$f" ] && regressions+=("$f")
  done
  if [ ${#regressions[@]} -gt 0 ]; then
    if ! "$build/fuzz/$t" -close_fd_mask=1 "${regressions[@]}" >"$work/$t/regressions.log" 2>&1; then
      echo "FAIL: $t on its regression inputs (see $work/$t/regressions.log)"
      status=1
      continue
    fi
  fi
  echo "== $t for $seconds s"
  # -close_fd_mask=1 drops the readers' own messages on standard output; reports go to standard error.
  if ! "$build/fuzz/$t" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -close_fd_mask=1 -artifact_prefix="$findings/" -print_final_stats=1 >"$work/$t/fuzz.log" 2>&1; then
    echo "FAIL: $t (see $work/$t/fuzz.log; inputs in $findings)"
    tail -n 30 "$work/$t/fuzz.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$t/fuzz.log" | sed "s/^/   /"
  fi
done
exit $status
