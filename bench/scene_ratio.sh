#!/usr/bin/env bash
# The game's fight frame against the same content drawn by hand (gl_scene) and against the small
# lit scene (gl_baseline), all in one X server session, alternating, RUNS rounds each.
#
# First bench_render's Low and Medium fight frames are written out (KESTRUNE_FRAME_OUT), with the
# game's own picture of that frame; gl_scene draws each and keeps its picture beside it. Then each
# round runs the baseline, the game at Low, the reference at Low, the game at Medium and the
# reference at Medium, the order turned round every other round. A program's figure is the median
# of its rounds, as wall time and as processor time (all threads, the rasteriser's included),
# which moves far less with the machine's load.
#
# Usage: bash bench/scene_ratio.sh [BUILD_DIR]   (from the project's root; default build)
# Settings: RUNS (default 3), SECONDS_EACH (the reference's and baseline's timed seconds, 3),
#           OUT (where the frames and pictures go; default a fresh temporary folder, kept)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-3}
SECONDS_EACH=${SECONDS_EACH:-3}
OUT=${OUT:-$(mktemp -d)}
mkdir -p "$OUT"
for p in bench/bench_render bench/gl_scene bench/gl_baseline; do
  [ -x "$build/$p" ] || { echo "scene_ratio.sh: no $build/$p (build the project first)" >&2; exit 1; }
done

export MESA_EXTENSION_OVERRIDE="${MESA_EXTENSION_OVERRIDE:--GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent}"
export vblank_mode=0 ALSOFT_DRIVERS=null

cat > "$OUT/session.sh" <<'EOF'
#!/usr/bin/env bash
# Inside xvfb-run: prints "name wall_ms cpu_ms gl_thread_ms raster_threads_ms" lines.
set -euo pipefail
game() {  # quality: Low or Medium
  local filter=BM_GameFrame960x540/ json="$OUT/game.json"
  [ "$1" = Low ] && filter=BM_GameFrameLow960x540/
  KESTRUNE_DATA=$(mktemp -d) "$BUILD/bench/bench_render" --benchmark_filter="$filter" \
    --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
  python3 -c 'import json,sys; b=json.load(open(sys.argv[1]))["benchmarks"][0]; print(b["real_time"], b["cpu_ms"], b["driver_ms"], b["raster_ms"])' "$json"
}
reference() {
  "$BUILD/bench/gl_scene" --frame "$OUT/frame_$1.json" --materials "$SOURCE" --seconds "$SECONDS_EACH" 2>/dev/null |
    sed -n 's/.*median_ms=\([0-9.]*\) cpu_ms=\([0-9.]*\) gl_ms=\([0-9.]*\) raster_ms=\([0-9.]*\).*/\1 \2 \3 \4/p'
}
baseline() {
  local line
  line=$("$BUILD/bench/gl_baseline" --seconds "$SECONDS_EACH" 2>/dev/null)
  echo "$line" | sed -n 's/.*median_ms=\([0-9.]*\).*/\1 0 0 0/p'
}
for q in Low Medium; do
  KESTRUNE_DATA=$(mktemp -d) KESTRUNE_FRAME_OUT="$OUT/frame_$q.json" "$BUILD/bench/bench_render" \
    --benchmark_filter="$([ $q = Low ] && echo BM_GameFrameLow960x540/ || echo BM_GameFrame960x540/)" >/dev/null 2>&1
  "$BUILD/bench/gl_scene" --frame "$OUT/frame_$q.json" --materials "$SOURCE" --seconds 0.1 --shot "$OUT/reference_$q.ppm" >/dev/null 2>&1
done
for r in $(seq "$RUNS"); do
  steps="baseline game:Low reference:Low game:Medium reference:Medium"
  [ $((r % 2)) -eq 0 ] && steps="reference:Medium game:Medium reference:Low game:Low baseline"
  for s in $steps; do
    name=${s%%:*} q=${s#*:}
    if [ "$name" = baseline ]; then echo "baseline $(baseline)"; else echo "$name:$q $($name "$q")"; fi
  done
done
EOF
chmod +x "$OUT/session.sh"
OUT="$OUT" BUILD="$build" SOURCE="$source_dir" RUNS="$RUNS" SECONDS_EACH="$SECONDS_EACH" \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$OUT/session.sh" > "$OUT/results.txt"

median() {  # name column
  grep "^$1 " "$OUT/results.txt" | awk -v c="$2" '{print $c}' | sort -g |
    awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$OUT/results.txt" | sed 's/^/run  /'
base=$(median baseline 2)
for q in Low Medium; do
  gw=$(median "game:$q" 2) gc=$(median "game:$q" 3) rw=$(median "reference:$q" 2) rc=$(median "reference:$q" 3)
  gg=$(median "game:$q" 4) gr=$(median "game:$q" 5) rg=$(median "reference:$q" 4) rr=$(median "reference:$q" 5)
  awk -v q="$q" -v gw="$gw" -v gc="$gc" -v rw="$rw" -v rc="$rc" -v b="$base" 'BEGIN {
    printf "%-6s game %7.2f ms (%5.1f fps, cpu %7.1f ms)  reference %7.2f ms (cpu %7.1f ms)  game/reference %.2f (cpu %.2f)  game/baseline %.2f\n",
           q, gw, 1000 / gw, gc, rw, rc, gw / rw, gc / rc, gw / b }'
  # The thread that makes the GL calls (where the rasteriser also shades vertices and bins) and
  # the rasteriser's threads together, per frame.
  awk -v q="$q" -v gg="$gg" -v gr="$gr" -v rg="$rg" -v rr="$rr" 'BEGIN {
    printf "%-6s threads: game GL thread %5.1f ms, rasteriser %6.1f ms;  reference GL thread %5.1f ms, rasteriser %6.1f ms\n",
           q, gg, gr, rg, rr }'
done
echo "baseline $base ms; frames and pictures in $OUT"
