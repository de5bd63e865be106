#!/usr/bin/env bash
# Captures every arena's probe with the game itself into the build's asset folder
# (build/assets/arenas/ID.probe), where the game reads it. Needs a display: run under
# xvfb-run when there is none. The probes are made here, never committed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRUNE_BUILD:-build}
game="$build/kestrune_game/kestrune"
out="$build/assets/arenas"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export KESTRUNE_DATA="$data" ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export MESA_EXTENSION_OVERRIDE="-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent"
for id in ${@:-firmament helheim cathedral throne masquerade aerie ossuary ninth}; do
  start=$(date +%s.%N)
  "$game" --arena "$id" --mute --size 640x360 --probe "$out/$id.probe.new"
  mv "$out/$id.probe.new" "$out/$id.probe"
  echo "probes: $id in $(echo "$(date +%s.%N) - $start" | bc) s"
done
