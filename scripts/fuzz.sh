#!/usr/bin/env bash
# fuzz.sh [seconds-per-target]: builds the fuzz configuration (clang,
# libFuzzer with ASan and UBSan, in build-fuzz/) and runs every target in
# fuzz/ for the given time (default 20 s) from its seeds in
# fuzz/corpus/<target>/. Fails on any finding: a crash, a sanitizer report,
# a leak, an input that runs too long or takes too much memory; the input
# that shows it is left in build-fuzz/findings/ and its report in
# build-fuzz/findings/<target>.log.
#
# test.sh runs it briefly; the long run is the same script with more time,
# e.g. `scripts/fuzz.sh 3600` (an hour a target). New inputs the runs find
# are kept in build-fuzz/corpus/<target>/, so a later run goes on from
# there. FUZZ_JOBS=N runs N targets side by side (default 2; each takes
# about one core, the HID targets a little more); FUZZ_BUILD_JOBS=N limits
# the build (default: every processor).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
seconds=${1:-20}
jobs=${FUZZ_JOBS:-2}
build=build-fuzz

BUILD_JOBS=${FUZZ_BUILD_JOBS:-$(nproc)} scripts/build.sh $build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMORA_FUZZ=ON

mkdir -p $build/findings
export LUMORA_OBJECT_NAMESPACE=fuzz-$$
# Runs one target; its own corpus folder takes the new inputs, the seeds
# stay as committed.
run() {
  local target=$1 log=$build/findings/$1.log
  mkdir -p "$build/corpus/$target"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
       -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
       "$build/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs," \
      "$(grep -o 'cov: [0-9]*' "$log" | tail -n 1), no finding"
  else
    echo "fuzz $target: FINDING (see $log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix)' "$log" || tail -n 20 "$log"
    return 1
  fi
}

targets=()
for f in fuzz/corpus/*/; do targets+=("$(basename "$f")"); done
failed=0
pids=()
for target in "${targets[@]}"; do
  run "$target" &
  pids+=($!)
  if (( ${#pids[@]} >= jobs )); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
