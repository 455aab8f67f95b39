#!/usr/bin/env bash
# Loads the plug-in as a Linux VST 2.4 instrument (LXVST) in Debian's Ardour 7:
# scanner, then a headless session that plays a note, saves (the chunk),
# reloads and plays again. Usage: ardour_lxvst_test.sh PLUGIN.so EXPECT_SOUND
set -uo pipefail
plugin=$1
expect_sound=$2
here=$(cd "$(dirname "$0")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst-scanner
name="Zelvane E-Piano Module"

if [ ! -x "$scanner" ] || ! command -v ardour7-lua >/dev/null; then
  echo "SKIP: Ardour 7 is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/lxvst"
cp "$plugin" "$work/lxvst/ZelvaneEPiano.so"
# The scanner's cache keeps whole seconds and must be newer than the binary:
# give the copy a whole-second time in the past.
touch -d "@$(($(date +%s) - 60))" "$work/lxvst/ZelvaneEPiano.so"
export HOME="$work/home" LXVST_PATH="$work/lxvst" LD_LIBRARY_PATH=/usr/lib/ardour7
failures=0

check() {  # check LABEL PATTERN FILE
  if grep -qF -- "$2" "$3"; then
    echo "ok:   $1"
  else
    echo "FAIL: $1 (no \"$2\")"
    failures=$((failures + 1))
  fi
}

timeout 60 "$scanner" -v -f "$work/lxvst/ZelvaneEPiano.so" >"$work/scan.log" 2>&1
check "scanner found the plug-in" "Found Plugin" "$work/scan.log"
check "scanned as an instrument" "name=\"$name\" creator=\"Zelvane\" category=\"Instrument\"" "$work/scan.log"
check "scanned pins" 'n_inputs="0" n_outputs="2" n_midi_inputs="1"' "$work/scan.log"
check "scanned without editor" 'can_process_replace="1" has_editor="0"' "$work/scan.log"

run_phase() {  # run_phase PHASE
  ZELVANE_PHASE=$1 ZELVANE_SESSION_DIR="$work/session" ZELVANE_PLUGIN_NAME="$name" \
    timeout 120 ardour7-lua "$here/ardour/lxvst_session.lua" >"$work/$1.log" 2>&1
  echo "--- $1"
  grep '^RESULT' "$work/$1.log"
  check "$1: session" "RESULT session ok" "$work/$1.log"
  check "$1: instrument loaded" "RESULT loaded ok" "$work/$1.log"
  if [ "$expect_sound" = 1 ]; then
    check "$1: level rises on a note" "RESULT level-rise ok" "$work/$1.log"
  fi
  check "$1: saved" "RESULT saved ok" "$work/$1.log"
  check "$1: closed" "RESULT closed ok" "$work/$1.log"
}

run_phase create
saved_chunk=$(grep -o '<chunk program="0">[^<]*</chunk>' "$work/session/session.ardour")
if [ -n "$saved_chunk" ]; then echo "ok:   chunk stored: $saved_chunk"; else
  echo "FAIL: no chunk in the saved session"; failures=$((failures + 1)); fi

run_phase reload
reloaded_chunk=$(grep -o '<chunk program="0">[^<]*</chunk>' "$work/session/reloaded.ardour" 2>/dev/null)
if [ -n "$saved_chunk" ] && [ "$saved_chunk" = "$reloaded_chunk" ]; then
  echo "ok:   chunk survives the reload"
else
  echo "FAIL: chunk after reload: \"$reloaded_chunk\""
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "--- logs"
  tail -n 40 "$work/scan.log" "$work/create.log" "$work/reload.log" 2>/dev/null
  exit 1
fi
echo "PASS"
