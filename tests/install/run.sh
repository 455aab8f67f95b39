#!/usr/bin/env bash
# run.sh BUILD_DIR RENDER_TOOL DEMO_MIDI
# Installs the build twice, the default way into a scratch prefix (through
# DESTDIR, as packagers do) and per user into a scratch HOME, then checks each
# installed binary: where it lies, that it finds its libraries beside itself,
# and that the demo piece played through it matches the direct render.
set -uo pipefail
build=$1 render=$2 midi=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@" >"$work/check.log" 2>&1; then echo "ok - $what"; else
    echo "FAIL - $what"; sed 's/^/    /' "$work/check.log"; failures=$((failures + 1)); fi
}
# install HOME DESTDIR [ARGS]: cmake --install; other tests install from the
# same build, and each run rewrites the build's install manifests.
install() {
  local home=$1 destdir=$2; shift 2
  HOME=$home DESTDIR=$destdir flock "$build/.install-lock" "${CMAKE:-cmake}" --install "$build" "$@"
}

mkdir -p "$work/home"
check "the default install runs" install "$work/home" "$work/root"
check "the default install leaves HOME alone" test -z "$(ls -A "$work/home")"
check "the per-user install runs" install "$work/home" "" --component user

"$render" "$midi" "$work/direct.wav" >/dev/null || { echo "FAIL - the direct render"; exit 1; }
same_audio() {  # same_audio A.wav B.wav: only the header's time stamp may differ
  [ "$(stat -c %s "$1")" -eq "$(stat -c %s "$2")" ] &&
    { cmp -l "$1" "$2" || true; } | awk '$1 > 80 { n++ } END { if (n) print n " bytes of audio differ"; exit n > 0 }'
}
plays() {  # plays INTERFACE PATH
  "$render" --interface "$1" --plugin "$2" "$midi" "$work/$1.wav" && same_audio "$work/direct.wav" "$work/$1.wav"
}
runpath_is_origin() { readelf -d "$1" | grep -q 'RUNPATH.*\[\$ORIGIN\]$'; }

bundle="Zelvane E-Piano.vst3"
# install    interface  path
while read -r where interface path; do
  [ -n "$where" ] || continue
  path=${path//BUNDLE/$bundle}
  case $where in default) path=$work/root/usr/local/$path ;; user) path=$work/home/$path ;; esac
  binary=$path
  [ "$interface" = vst3 ] && binary="$path/Contents/x86_64-linux/Zelvane E-Piano.so"
  check "$where $interface: $binary is there" test -f "$binary"
  check "$where $interface: it finds its libraries beside itself" runpath_is_origin "$binary"
  check "$where $interface: the window library lies beside it" test -f "$(dirname "$binary")/libappkit.so.1"
  check "$where $interface: it plays the demo as the direct path does" plays "$interface" "$path"
done <<'CASES'
default vst3 lib/vst3/BUNDLE
default vst2 lib/vst/ZelvaneEPiano.so
user    vst3 .vst3/BUNDLE
user    vst2 .vst/ZelvaneEPiano.so
CASES

echo "install: $failures failed"
[ $failures -eq 0 ]
