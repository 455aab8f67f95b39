#!/usr/bin/env bash
# run.sh BUNDLE [--expect-sound]
# Loads the VST 3 bundle into Ardour 7 the way a user's installation would:
# a private HOME with the bundle in ~/.vst3, the VST 3 scanner, then a headless
# session (session.lua) that plays the instrument, saves, and a second process
# that reloads the session and plays it again. Every step is bounded in time,
# and the result lines are checked, not only the exit codes.
set -uo pipefail
bundle=$1
expect_sound=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner
lua=$(command -v ardour7-lua || true)
[ -x "$scanner" ] && [ -n "$lua" ] || { echo "FAIL: ardour7-lua or the VST 3 scanner is missing (Debian package ardour)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
name=$(basename "$bundle")
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/"
# Ardour's scan cache keeps whole seconds: a binary newer by a fraction of a
# second than its cache entry counts as changed and is not offered.
stamp=$(( $(date +%s) - 2 ))
find "$HOME/.vst3/$name" -exec touch -d "@$stamp" {} +

failures=0
expect() {  # expect FILE PATTERN DESCRIPTION
  if grep -qE "$2" "$1"; then echo "ok - $3"; else echo "FAIL - $3"; failures=$((failures + 1)); fi
}

LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 "$scanner" -v -f "$HOME/.vst3/$name" >"$work/scan.log" 2>&1
echo "scanner exit: $?"
expect "$work/scan.log" "Found Plugin: Zelvane E-Piano" "the scanner finds the instrument"
expect "$work/scan.log" 'category="Instrument".*n_outputs="2".*n_midi_inputs="1"' "scanned as a stereo instrument with MIDI input"

run_phase() {  # run_phase PHASE
  ZELVANE_SESSION_DIR=$work/session ZELVANE_PHASE=$1 timeout -k 5 120 "$lua" "$here/session.lua" >"$work/$1.log" 2>&1
  local status=$?
  echo "ardour7-lua $1 exit: $status"
  grep '^RESULT' "$work/$1.log"
  [ $status -eq 0 ] || { echo "FAIL - ardour7-lua $1 exited with $status"; tail -20 "$work/$1.log"; failures=$((failures + 1)); }
}

run_phase create
expect "$work/create.log" "^RESULT plugin-found yes" "Ardour finds the instrument"
expect "$work/create.log" "^RESULT plugin-added yes" "the instrument sits on a MIDI track"
expect "$work/create.log" "^RESULT saved yes" "the session is saved"
[ "$expect_sound" = --expect-sound ] && expect "$work/create.log" "^RESULT level-rises yes" "a played note raises the track's level"

session_file=$work/session/zelvane.ardour
chunk=""
if [ -f "$session_file" ]; then
  # The component state travels inside Ardour's chunk; ours starts with "Size".
  chunk=$(sed -n 's:.*<chunk>\(.*\)</chunk>.*:\1:p' "$session_file" | head -1)
  if printf '%s' "$chunk" | base64 -d 2>/dev/null | grep -qa 'Size'; then
    echo "ok - the saved session holds the instrument's state stream"
  else
    echo "FAIL - no \"Size\" state stream in the saved session"; failures=$((failures + 1))
  fi
else
  echo "FAIL - no session file"; failures=$((failures + 1))
fi

run_phase reload
expect "$work/reload.log" "^RESULT session-loaded yes" "the session reloads"
expect "$work/reload.log" "^RESULT plugin-present yes" "the instrument comes back on its track"
[ "$expect_sound" = --expect-sound ] && expect "$work/reload.log" "^RESULT level-rises yes" "it plays after the reload"
snapshot=$work/session/reloaded.ardour
if [ -f "$snapshot" ] && [ -n "$chunk" ] && grep -qF "<chunk>$chunk</chunk>" "$snapshot"; then
  echo "ok - the reloaded instrument reports the state it was saved with"
else
  echo "FAIL - the state after the reload differs from the saved one"; failures=$((failures + 1))
fi

echo "ardour: $failures failed"
[ $failures -eq 0 ]
