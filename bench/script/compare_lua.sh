#!/usr/bin/env bash
# Times each benchmark program with the sq shell and the same program with
# Debian's lua5.4, side by side in one run: seconds of wall time, best of
# three (or of --runs N, the runs of both taking turns), all pinned to the
# same core. The last line is the geometric mean of the ratios to Lua.
#
#   compare_lua.sh [--callgrind] [--cpu-time] [--runs N] [--before OLD_SQ] [SQ] [PROGRAM...]
#
# --callgrind also counts the instructions each run executes (valgrind's
# callgrind; deterministic, so it can be compared across machines and busy
# hours). --before adds an older sq build (say, one of an earlier commit) as
# a column of its own. --cpu-time takes the CPU time each run used (perf's
# task-clock) instead of wall time: on a machine busy with other work, wall
# time mostly measures the waiting. SQ defaults to build/tools/sq/sq;
# BENCH_CPU picks the core (default: the last one this shell may run on).
set -euo pipefail
count=0
cputime=0
runs=3
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --callgrind) count=1; shift ;;
    --cpu-time) cputime=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
sq=$(realpath "${1:-$here/../../build/tools/sq/sq}")
shift || true
cd "$here/programs"
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for nut in *.nut; do programs+=("${nut%.nut}"); done
fi
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}

# One timed run, in seconds.
timed() {
  if [ $cputime = 1 ]; then
    perf stat -x, -e task-clock taskset -c "$cpu" "$@" 2>&1 > /dev/null |
      awk -F, '/task-clock/ { print $1 / 1000 }'
  else
    local s e
    s=$(date +%s.%N)
    taskset -c "$cpu" "$@" > /dev/null
    e=$(date +%s.%N)
    echo "$e - $s" | bc
  fi
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}

header=$(printf '%-11s %8s' program lua5.4)
[ -n "$before" ] && header+=$(printf ' %8s' before)
header+=$(printf ' %8s %6s' sq ratio)
if [ $count = 1 ]; then
  header+=$(printf ' %14s' 'lua5.4 Ir')
  [ -n "$before" ] && header+=$(printf ' %14s' 'before Ir')
  header+=$(printf ' %14s' 'sq Ir')
fi
echo "$header"
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
logsum=0
for p in "${programs[@]}"; do
  # the runs of each interpreter take turns, so a busy spell slows them alike
  l=999 o=999 a=999
  for _ in $(seq "$runs"); do
    l=$(min "$l" "$(timed lua5.4 "$p.lua")")
    [ -n "$before" ] && o=$(min "$o" "$(timed "$before" "$p.nut")")
    a=$(min "$a" "$(timed "$sq" "$p.nut")")
  done
  l=$(printf '%.3f' "$l") o=$(printf '%.3f' "$o") a=$(printf '%.3f' "$a")
  r=$(echo "$a / $l" | bc -l)
  logsum=$(echo "$logsum + l($r)" | bc -l)
  row=$(printf '%-11s %8s' "$p" "$l")
  [ -n "$before" ] && row+=$(printf ' %8s' "$o")
  row+=$(printf ' %8s %6.2f' "$a" "$r")
  if [ $count = 1 ]; then
    row+=$(printf ' %14s' "$(instructions lua5.4 "$p.lua")")
    [ -n "$before" ] && row+=$(printf ' %14s' "$(instructions "$before" "$p.nut")")
    row+=$(printf ' %14s' "$(instructions "$sq" "$p.nut")")
  fi
  echo "$row"
done
printf '%-11s %8s' geomean ''
[ -n "$before" ] && printf ' %8s' ''
printf ' %8s %6.2f\n' '' "$(echo "e($logsum / ${#programs[@]})" | bc -l)"
