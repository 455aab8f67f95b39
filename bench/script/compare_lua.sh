#!/usr/bin/env bash
# Times each benchmark program with the sq shell and the same program with
# Debian's lua5.4, side by side (seconds of wall time, best of three).
set -euo pipefail
cd "$(dirname "$0")/programs"
sq=${1:-../../../build/tools/sq/sq}
best() {
  local b=999
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N)
    b=$(echo "$e - $s" | bc | awk -v b="$b" '{ print ($1 < b) ? $1 : b }')
  done
  printf '%.3f' "$b"
}
printf '%-10s %8s %8s %6s\n' program sq lua5.4 ratio
for nut in *.nut; do
  p=${nut%.nut}
  a=$(best "$sq" "$nut")
  b=$(best lua5.4 "$p.lua")
  printf '%-10s %8s %8s %6.1f\n' "$p" "$a" "$b" "$(echo "$a / $b" | bc -l)"
done
