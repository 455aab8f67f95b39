#!/usr/bin/env bash
# run.sh vst3|lxvst BUILD_DIR [--expect-sound]
# Loads the plug-in into Debian's Ardour 7 as a user's installation of it: in a
# private HOME, `cmake --install BUILD_DIR --component user` puts the VST 3
# bundle in ~/.vst3, where Ardour looks without being told, and the VST 2
# library in ~/.vst, which Ardour 7 does not search, so that folder goes on its
# LXVST path. Then the format's scanner, then headless sessions (session.lua): one
# that plays the instrument and saves, a second process that reloads it and
# plays again, and one that switches the instrument off and on while chords
# play. Every step is bounded in time and its result lines are checked.
# A missing Ardour is a failure: CI installs it (tools/setup.sh).
set -uo pipefail
kind=$1
build=$2
expect_sound=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
lua=$(command -v ardour7-lua || true)
case $kind in
  vst3) scanner=/usr/lib/ardour7/ardour-vst3-scanner name="Zelvane E-Piano" ;;
  lxvst) scanner=/usr/lib/ardour7/ardour-vst-scanner name="Zelvane E-Piano Module" ;;
  *) echo "FAIL: unknown plug-in kind $kind"; exit 1 ;;
esac
if [ ! -x "$scanner" ] || [ -z "$lua" ]; then
  echo "FAIL: ardour7-lua or ${scanner##*/} is missing (Debian package ardour)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home LD_LIBRARY_PATH=/usr/lib/ardour7
mkdir -p "$HOME/.config/ardour7/scripts"
cp "$here/chord_keys.lua" "$HOME/.config/ardour7/scripts/"
# Ardour's scan cache keeps whole seconds: a binary newer by a fraction of a
# second than its cache entry counts as changed and is not offered.
stamp=$(($(date +%s) - 60))
# Other tests install from the same build; each run rewrites its manifests.
if ! flock "$build/.install-lock" "${CMAKE:-cmake}" --install "$build" --component user >"$work/install.log" 2>&1; then
  echo "FAIL: cmake --install $build --component user"
  cat "$work/install.log"
  exit 1
fi
if [ "$kind" = vst3 ]; then
  installed="$HOME/.vst3/Zelvane E-Piano.vst3"
else
  export LXVST_PATH=$HOME/.vst
  installed=$LXVST_PATH/ZelvaneEPiano.so
fi
find "$installed" -exec touch -d "@$stamp" {} +

failures=0
expect() {  # expect FILE PATTERN DESCRIPTION
  if grep -qE -- "$2" "$1"; then echo "ok - $3"; else echo "FAIL - $3"; failures=$((failures + 1)); fi
}

timeout -k 5 60 "$scanner" -v -f "$installed" >"$work/scan.log" 2>&1
echo "scanner exit: $?"
expect "$work/scan.log" "Found Plugin" "the scanner finds the instrument"
expect "$work/scan.log" "name=\"$name\".*category=\"Instrument\"" "it is scanned as an instrument"
expect "$work/scan.log" 'n_inputs="0" n_outputs="2".*n_midi_inputs="1"' "with two outputs and MIDI input"
[ "$kind" = lxvst ] && expect "$work/scan.log" 'creator="Zelvane".*can_process_replace="1" has_editor="0"' \
  "from its vendor, replacing, without an editor"

run_phase() {  # run_phase PHASE SESSION_DIR
  ZELVANE_KIND=$kind ZELVANE_PLUGIN_NAME=$name ZELVANE_PHASE=$1 ZELVANE_SESSION_DIR=$2 \
    timeout -k 5 120 "$lua" "$here/session.lua" >"$work/$1.log" 2>&1
  local status=$?
  echo "--- $1 (ardour7-lua exit $status)"
  grep '^RESULT' "$work/$1.log"
  [ $status -eq 0 ] || { echo "FAIL - ardour7-lua $1 exited with $status"; failures=$((failures + 1)); }
  expect "$work/$1.log" "^RESULT session yes" "$1: the session opens"
  expect "$work/$1.log" "^RESULT plugin-present yes" "$1: the instrument sits on its track"
  expect "$work/$1.log" "^RESULT closed yes" "$1: the session closes"
}

# The instrument's state as the session file stores it, base64.
chunk_of() { sed -n 's:.*<chunk[^>]*>\([^<]*\)</chunk>.*:\1:p' "$1" 2>/dev/null | head -1; }

sessions=$work/session
run_phase create "$sessions"
expect "$work/create.log" "^RESULT saved yes" "create: the session is saved"
[ "$expect_sound" = --expect-sound ] && expect "$work/create.log" "^RESULT level-rises yes" "create: a note sounds"
chunk=$(chunk_of "$sessions/zelvane.ardour")
state=$(printf '%s' "$chunk" | base64 -d 2>/dev/null | od -An -tx1 | tr -d ' \n')
if [ "$kind" = vst3 ]; then
  # The component state travels inside Ardour's chunk; ours starts with "Size".
  description='the saved session holds the state stream: "Size", 4, the end word'
  wanted=53697a650400000000000080
else
  description="the saved session holds the chunk: the end word alone"
  wanted=00000080
fi
if [[ $state == *"$wanted"* ]]; then echo "ok - $description"; else
  echo "FAIL - $description (chunk \"$chunk\")"; failures=$((failures + 1)); fi

run_phase reload "$sessions"
expect "$work/reload.log" "^RESULT saved yes" "reload: the snapshot is saved"
[ "$expect_sound" = --expect-sound ] && expect "$work/reload.log" "^RESULT level-rises yes" "reload: a note sounds"
reloaded=$(chunk_of "$sessions/reloaded.ardour")
if [ -n "$chunk" ] && [ "$chunk" = "$reloaded" ]; then echo "ok - the reloaded instrument reports the state it was saved with"
else echo "FAIL - the state after the reload differs: \"$reloaded\""; failures=$((failures + 1)); fi

run_phase bypass "$work/bypass"
expect "$work/bypass.log" "^RESULT chord-player yes" "bypass: the chord player feeds the instrument"
if [ "$expect_sound" = --expect-sound ]; then
  expect "$work/bypass.log" "^RESULT chord-sounds yes" "bypass: a chord sounds"
  expect "$work/bypass.log" "^RESULT no-burst yes" "bypass: switching on plays no burst of what was played while off"
  expect "$work/bypass.log" "^RESULT no-hanging-notes yes" "bypass: nothing released while off sounds on"
fi

echo "ardour $kind: $failures failed"
if [ $failures -ne 0 ]; then
  echo "--- logs"
  tail -n 30 "$work"/*.log 2>/dev/null
fi
[ $failures -eq 0 ]
