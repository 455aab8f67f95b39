#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the sanitizer builds
# (ASan+UBSan and TSan) for the tests labelled for them, then short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

stage() {  # stage DIR LABEL [cmake options...]
  local dir=$1 label=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  if [ -z "$label" ]; then
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
  else
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure -L "$label" --no-tests=ignore
  fi
}

stage build "" -DZELVANE_TESTS=ON -DZELVANE_BENCH=ON
stage build-asan asan -DZELVANE_SANITIZE=address -DZELVANE_BENCH=OFF
stage build-tsan tsan -DZELVANE_SANITIZE=thread -DZELVANE_BENCH=OFF
CC=clang CXX=clang++ stage build-fuzz fuzz -DZELVANE_FUZZ=ON -DZELVANE_BENCH=OFF
