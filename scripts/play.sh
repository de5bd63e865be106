#!/usr/bin/env bash
# Sets up, builds and starts the game. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build=${KESTRUNE_BUILD:-build}
exec "$build/kestrune_game/kestrune" "$@"
