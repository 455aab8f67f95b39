#!/usr/bin/env bash
# tools/setup.sh [demo]
# Installs the Debian packages the build, the tests and the demo need; with
# "demo", only what tools/demo.sh builds and runs (no test libraries, clang,
# X test tools or Ardour), without the packages' recommendations.
# Idempotent: does nothing, and says nothing, when everything is there.
set -euo pipefail

demo_packages=(
  g++ cmake ninja-build pkg-config
  libcairo2-dev libpixman-1-dev libfreetype-dev libfontconfig-dev libpng-dev zlib1g-dev libminizip-dev
  libsndfile1-dev libsmf-dev
  libx11-dev ttf-bitstream-vera
)
test_packages=(
  build-essential
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxtst-dev xvfb xauth
  lua5.4
  ardour
)

# Unpacking without a sync after every file halves the install's time.
apt_options=(-o Dpkg::Options::=--force-unsafe-io)
packages=("${demo_packages[@]}")
if [ "${1:-}" = demo ]; then
  apt_options+=(--no-install-recommends)
else
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >/dev/null
