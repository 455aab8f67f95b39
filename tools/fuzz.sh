#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz build (build-fuzz) and runs every fuzz target, or the named
# ones, for SECONDS each (60 by default), FUZZ_JOBS of them at a time (by
# default as many as there are cores), each through tools/fuzz-target.sh. Then
# prints one row per target: executions, executions per second, coverage
# (libFuzzer's edge count "cov" and feature count "ft"), corpus size and
# findings, and lists the reproducer of each finding. Each run's output is in
# build-fuzz/fuzz-runs/NAME.log. The exit status is 1 when a target found
# anything or failed to run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in
  '' | *[!0-9]*)
    echo "usage: $0 [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
jobs=${FUZZ_JOBS:-$(nproc)}
build=build-fuzz

bash tools/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DZELVANE_FUZZ=ON -DZELVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

targets=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [ -f "$build/fuzz/$name.target" ] || { echo "no fuzz target $name" >&2; exit 2; }
    targets+=("$build/fuzz/$name.target")
  done
else
  targets=("$build"/fuzz/*.target)
fi

runs=$build/fuzz-runs
mkdir -p "$runs"

run_one() {  # run_one TARGET_FILE
  local name
  name=$(basename "$1" .target)
  local status=0
  bash tools/fuzz-target.sh "$1" "$seconds" >"$runs/$name.log" 2>&1 || status=$?
  echo "$status" >"$runs/$name.status"
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '\n%-32s %12s %9s %8s %9s %8s %9s\n' target executions exec/s cov ft corpus findings
for target in "${targets[@]}"; do
  name=$(basename "$target" .target)
  log=$runs/$name.log
  status=$(cat "$runs/$name.status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # The last status line of the run: "#N ... cov: C ft: F corp: U/S ...".
  line=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$line")
  findings=$(grep -c 'Test unit written to' "$log" || true)
  if [ "$status" != 0 ] && [ "$findings" = 0 ]; then
    findings="failed($status)"
  fi
  [ "$status" != 0 ] && failed=1
  printf '%-32s %12s %9s %8s %9s %8s %9s\n' "$name" "${executions:--}" "${rate:--}" "${cov:--}" "${ft:--}" \
    "${corpus:--}" "$findings"
done

if [ "$failed" = 1 ]; then
  echo
  for target in "${targets[@]}"; do
    name=$(basename "$target" .target)
    [ "$(cat "$runs/$name.status")" = 0 ] && continue
    echo "$name ($runs/$name.log):"
    grep -E 'SUMMARY|Test unit written to' "$runs/$name.log" | sed 's/^/  /' || echo "  see the log"
  done
fi
exit "$failed"
