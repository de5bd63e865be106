#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 16 into build-fuzz/ and runs each one for a while
# on its seeds: the committed ones in fuzz/<target>/ and the shipped data files of its format.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     # default: 240 s each, every target
#
# At most $KESTRUNE_FUZZ_JOBS targets (default 4) run at once, one process each. Every
# target works in fuzz-corpus-<target>/ (ignored by git), which keeps what it found for the
# next run, and logs to fuzz-corpus-<target>.log; a finding lands in that folder's
# findings/ as crash-*, timeout-* or leak-*. The last line per target gives its runs and
# coverage; the script fails when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-240}
shift || true
all=(notation fighter replay world save controls cli look scene arena)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build=${KESTRUNE_FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -G Ninja -DKESTRUNE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 -DKESTRUNE_WERROR=OFF >/dev/null
cmake --build "$build" --parallel "${KESTRUNE_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

program() {
  case $1 in
    notation) echo "$build/notation/fuzz_notation" ;;
    fighter | replay | world) echo "$build/kestrune_sim/fuzz_$1" ;;
    *) echo "$build/kestrune_game/fuzz_$1" ;;
  esac
}

# The shipped files of each target's format, beside the committed seeds.
seed() {
  local corpus=$1
  shift
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$corpus/"; done
  return 0
}

arena_kills() {
  # A scene record is what an arena file holds under `kill`.
  python3 - "$1" assets/arenas/*.ron <<'EOF'
import sys
from pathlib import Path
for f in sys.argv[2:]:
    t = Path(f).read_text()
    Path(sys.argv[1], "kill_" + Path(f).stem + ".ron").write_text(t[t.index("kill: ") + 6:t.rindex(",\n)")])
EOF
}

run_one() {
  local t=$1 corpus=fuzz-corpus-$1 args=(-max_len=20000)
  mkdir -p "$corpus/findings"
  [ -d "fuzz/$t" ] && cp fuzz/"$t"/* "$corpus/"
  case $t in
    notation) seed "$corpus" notation/testdata/*.ron kestrune_sim/testdata/*.ron assets/trials.ron assets/looks/hel.ron \
                    assets/arenas/throne.ron; args+=(-dict=kestrune_sim/testdata/fighter.dict) ;;
    fighter) seed "$corpus" kestrune_sim/testdata/*.ron assets/fighters/*.ron; args+=(-dict=kestrune_sim/testdata/fighter.dict) ;;
    replay) seed "$corpus" kestrune_sim/testdata/*.replay assets/trials.ron ;;
    world) args=(-max_len=8192) ;;
    save | controls) seed "$corpus" kestrune_game/testing/testdata/default_save.json ;;
    look) seed "$corpus" assets/looks/*.ron; args+=(-dict=kestrune_game/testing/testdata/looks.dict) ;;
    scene) arena_kills "$corpus"; args+=(-dict=kestrune_game/testing/testdata/looks.dict) ;;
    arena) seed "$corpus" assets/arenas/*.ron; args+=(-dict=kestrune_game/testing/testdata/looks.dict) ;;
  esac
  "$(program "$t")" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$corpus/findings/" \
    "${args[@]}" "$corpus" >"$corpus.log" 2>&1 || true
}

jobs=${KESTRUNE_FUZZ_JOBS:-4}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$t" &
done
wait

status=0
for t in "${targets[@]}"; do
  line=$(grep -E '^#[0-9]+[[:space:]]+[A-Z]' "fuzz-corpus-$t.log" | tail -1 || true)
  found=$(find "fuzz-corpus-$t/findings" -type f | wc -l)
  echo "$t: ${line:-no figures, see fuzz-corpus-$t.log} ($found findings)"
  [ "$found" -eq 0 ] || status=1
done
exit $status
