#!/usr/bin/env bash
# tools/fuzz-target.sh [--fresh] TARGET_FILE SECONDS [LIBFUZZER_FLAG...]
#
# Runs one libFuzzer target of a fuzz build for SECONDS. TARGET_FILE is the
# target's description that the build writes (build-fuzz/fuzz/NAME.target).
# The target starts from its corpus, its shipped seeds and the seeds it writes
# itself; new inputs join its corpus, and a finding stops the run and stays in
# its findings folder as a reproducer (crash-..., leak-..., timeout-...,
# oom-...). Rerun one with: EXECUTABLE FINDING. The exit status is libFuzzer's.
# --fresh (the short ctest runs): start from the seeds alone and keep new
# inputs only for the run, so that the run's length does not grow with the
# corpus.
set -euo pipefail

fresh=0
if [ "${1:-}" = --fresh ]; then
  fresh=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--fresh] TARGET_FILE SECONDS [LIBFUZZER_FLAG...]" >&2
  exit 2
fi
target_file=$1
seconds=$2
shift 2

# name executable corpus findings written_seeds writes_seeds, and the arrays
# seeds and options
# shellcheck source=/dev/null
source "$target_file"

if [ "$fresh" = 1 ]; then
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
fi
mkdir -p "$corpus" "$findings"
corpora=("$corpus")
if [ "$writes_seeds" = 1 ]; then
  mkdir -p "$written_seeds"
  export ZELVANE_FUZZ_SEEDS=$written_seeds
  corpora+=("$written_seeds")
fi
corpora+=("${seeds[@]}")

"$executable" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
  "${options[@]}" "$@" "${corpora[@]}"
