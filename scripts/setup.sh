#!/usr/bin/env bash
# Installs what the project builds and runs with, on Debian 12. Safe to run again:
# it stays quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libtbb-dev libbackward-cpp-dev libdw-dev libstb-dev libtinygltf-dev
  libsdl2-dev libfilament-dev libfilament-tools
  libopenal-dev libvorbis-dev libfreetype-dev libharfbuzz-dev
  xvfb xauth x11-utils imagemagick
  python3 python3-numpy python3-scipy python3-matplotlib python3-fonttools
  woff2
  fluidsynth fluid-soundfont-gm espeak-ng sox libsox-fmt-all vorbis-tools
  python3-mido python3-numpy python3-scipy python3-skimage libmeshoptimizer-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come bundled with a nodejs of its own, which conflicts with Debian's npm package.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The two interface fonts come from npm as woff2 and are unpacked to TrueType.
fonts=assets/fonts
if [ ! -s "$fonts/NewRocker-Regular.ttf" ] || [ ! -s "$fonts/BarlowCondensed-SemiBold.ttf" ]; then
  echo "setup: fetching fonts"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm init -y >/dev/null && npm install --silent --no-audit --no-fund \
      @fontsource/new-rocker @fontsource/barlow-condensed >/dev/null)
  mkdir -p "$fonts"
  cp "$work/node_modules/@fontsource/new-rocker/files/new-rocker-latin-400-normal.woff2" "$work/rocker.woff2"
  cp "$work/node_modules/@fontsource/barlow-condensed/files/barlow-condensed-latin-600-normal.woff2" "$work/barlow.woff2"
  woff2_decompress "$work/rocker.woff2" >/dev/null
  woff2_decompress "$work/barlow.woff2" >/dev/null
  mv "$work/rocker.ttf" "$fonts/NewRocker-Regular.ttf"
  mv "$work/barlow.ttf" "$fonts/BarlowCondensed-SemiBold.ttf"
fi

# The Khronos glTF validator checks the generated models in the tests; it comes from npm
# into a folder of its own that git ignores.
validator=.tools/node_modules/gltf-validator
if [ ! -s "$validator/package.json" ]; then
  echo "setup: fetching the glTF validator"
  mkdir -p .tools
  npm install --silent --no-audit --no-fund --no-save --prefix .tools gltf-validator@2.0.0-dev.3.10 >/dev/null
fi
