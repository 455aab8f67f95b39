#!/usr/bin/env bash
# Builds the plug-in, plays the demo piece through it into a WAV file and
# takes a picture of its editor beside it. Installs and builds only what that
# needs; a build folder that tools/test.sh configured keeps its settings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh demo
options=()
[ -f build/CMakeCache.txt ] || options=(-DZELVANE_TESTS=OFF -DZELVANE_BENCH=OFF)
cmake -S . -B build -G Ninja "${options[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target zelvane-demo
out="$PWD/build/demo.wav"
./build/tools/render/zelvane-render build/tools/render/demo.mid "$out"
echo "demo: listen to $out"
picture="$PWD/build/editor.png"
./build/tools/snapshot/zelvane-snapshot "$picture"
echo "demo: look at the editor in $picture"
