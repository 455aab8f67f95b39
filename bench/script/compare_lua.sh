#!/usr/bin/env bash
# Times each benchmark program with the sq shell and the same program with
# Debian's lua5.4, side by side in one run: seconds of wall time, best of
# three, both pinned to the same core. The last line is the geometric mean of
# the ratios.
#
#   compare_lua.sh [--callgrind] [SQ] [PROGRAM...]
#
# --callgrind also counts the instructions each run executes (valgrind's
# callgrind; deterministic, so it can be compared across machines and busy
# hours). SQ defaults to build/tools/sq/sq; BENCH_CPU picks the core (default:
# the last one this shell may run on).
set -euo pipefail
count=0
if [ "${1:-}" = --callgrind ]; then
  count=1
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
sq=$(realpath "${1:-$here/../../build/tools/sq/sq}")
shift || true
cd "$here/programs"
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for nut in *.nut; do programs+=("${nut%.nut}"); done
fi
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}

best() {
  local b=999
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N)
    taskset -c "$cpu" "$@" > /dev/null
    e=$(date +%s.%N)
    b=$(echo "$e - $s" | bc | awk -v b="$b" '{ print ($1 < b) ? $1 : b }')
  done
  printf '%.3f' "$b"
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}

if [ $count = 1 ]; then
  printf '%-11s %8s %8s %6s %15s %15s\n' program sq lua5.4 ratio 'sq Ir' 'lua5.4 Ir'
else
  printf '%-11s %8s %8s %6s\n' program sq lua5.4 ratio
fi
logsum=0
for p in "${programs[@]}"; do
  a=$(best "$sq" "$p.nut")
  b=$(best lua5.4 "$p.lua")
  r=$(echo "$a / $b" | bc -l)
  logsum=$(echo "$logsum + l($r)" | bc -l)
  if [ $count = 1 ]; then
    printf '%-11s %8s %8s %6.2f %15s %15s\n' "$p" "$a" "$b" "$r" \
      "$(instructions "$sq" "$p.nut")" "$(instructions lua5.4 "$p.lua")"
  else
    printf '%-11s %8s %8s %6.2f\n' "$p" "$a" "$b" "$r"
  fi
done
printf '%-11s %8s %8s %6.2f\n' geomean '' '' "$(echo "e($logsum / ${#programs[@]})" | bc -l)"
