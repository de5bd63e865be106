#!/usr/bin/env bash
# Captures arena probes with the game itself into the build's asset folder
# (build/assets/arenas/ID.probe), where the game reads them: the arenas named, or every arena
# of assets/arenas/. The build runs this once per arena. Under the software renderer, so that
# a probe is the same on every machine; without a display, under xvfb-run. The probes are
# made here, never committed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRUNE_BUILD:-build}
game="$build/kestrune_game/kestrune"
out=${KESTRUNE_PROBES_OUT:-$build/assets/arenas}
if [ $# -eq 0 ]; then
  set -- $(for f in assets/arenas/*.ron; do basename "$f" .ron; done)
fi
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export KESTRUNE_DATA="$data" ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null} LIBGL_ALWAYS_SOFTWARE=1
export MESA_EXTENSION_OVERRIDE="-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent"
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1280x720x24"); fi
mkdir -p "$out"
for id in "$@"; do
  start=$(date +%s.%N)
  "${run[@]}" "$game" --arena "$id" --mute --size 640x360 --probe "$out/$id.probe.new" >"$data/log" 2>&1 || {
    cat "$data/log" >&2
    echo "probes: $id failed" >&2
    exit 1
  }
  mv "$out/$id.probe.new" "$out/$id.probe"
  echo "probes: $id in $(echo "$(date +%s.%N) - $start" | bc) s"
done
