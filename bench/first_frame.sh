#!/usr/bin/env bash
# Time from process start to the first presented frame of a direct match, over five runs
# after one warm-up run (so the shader cache is warm): min, median and max in milliseconds.
#
# The first presented frame is caught as the picture that --screenshot-at 0 takes: it is
# read back from the first frame drawn once the match is ready, so the figure includes one
# read-back and nothing else the player would not wait for.
#
#   bash bench/first_frame.sh [build folder]     (starts Xvfb itself when DISPLAY is unset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${KESTRUNE_BUILD:-build}}
program="$build/kestrune_game/kestrune"
[ -x "$program" ] || { echo "no program at $program; build first" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build"
fi
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export MESA_EXTENSION_OVERRIDE="-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRUNE_DATA="$work"

one_run() {
  local shot="$work/first.png"
  rm -f "$shot"
  local start end
  start=$(date +%s%N)
  "$program" --mash 1 --screenshot-at 0 --screenshot "$shot" >/dev/null 2>&1 &
  local pid=$!
  while [ ! -s "$shot" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "the program ended without a picture" >&2; exit 1; fi
    sleep 0.005
  done
  end=$(date +%s%N)
  wait "$pid" || true
  echo $(( (end - start) / 1000000 ))
}

one_run >/dev/null  # warm-up
times=()
for _ in 1 2 3 4 5; do times+=("$(one_run)"); done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
min=$(echo "$sorted" | head -1)
median=$(echo "$sorted" | sed -n 3p)
max=$(echo "$sorted" | tail -1)
echo "first frame of a direct match: min ${min} ms, median ${median} ms, max ${max} ms (goal: 1000 ms)"
