#!/usr/bin/env bash
# run.sh FUZZ_TARGET_SCRIPT TARGET_FILE PLACE
# Runs the script on the described stand-in, which writes one argument a line,
# and checks that each folder and option reached it as one argument.
set -euo pipefail
script=$1 target_file=$2 place=$3
rm -rf "$place"
mkdir -p "$place/seeds one" "$place/it's seeds"
cat >"$place/stand in" <<'STAND_IN'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$(dirname "$0")/arguments"
STAND_IN
chmod +x "$place/stand in"

bash "$script" "$target_file" 5 -runs=1

expected="-max_total_time=5
-print_final_stats=1
-artifact_prefix=$place/stand_in_findings/
-timeout=30
-dict=$place/words list
-runs=1
$place/stand_in_corpus
$place/stand_in_seeds
$place/seeds one
$place/it's seeds"
if [ "$(cat "$place/arguments")" != "$expected" ]; then
  echo "the stand-in was given:" >&2
  cat "$place/arguments" >&2
  echo "instead of:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi
[ -d "$place/stand_in_findings" ] && [ -d "$place/stand_in_corpus" ] && [ -d "$place/stand_in_seeds" ]
