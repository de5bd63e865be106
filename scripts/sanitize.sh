#!/usr/bin/env bash
# Builds the lower layers, the simulation, the game library and their tests with the
# address and undefined-behaviour sanitizers into build-sanitize/ (or $KESTRUNE_SANITIZE_BUILD)
# and runs those tests. Any report of either sanitizer fails the run. With
# KESTRUNE_SANITIZE=lower it stops after the lower layers and the simulation.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KESTRUNE_SANITIZE_BUILD:-build-sanitize}
jobs=${KESTRUNE_JOBS:-$(nproc)}
# The sanitizers' checks make GCC's uninitialised-use analysis see paths that do not exist.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DKESTRUNE_PROBES=OFF "$@" >/dev/null
# The lower layers and the simulation first: they build in minutes and are checked for leaks
# too. The graphics and sound drivers keep allocations until the process ends, so the game's
# tests are not.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
export MESA_EXTENSION_OVERRIDE="-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent"
run=(ctest --test-dir "$build" --output-on-failure --parallel "${KESTRUNE_TEST_JOBS:-4}" --timeout 1800)
lower=(notation_tests kestrune_json_tests kestrune_sim_tests)
cmake --build "$build" --parallel "$jobs" --target "${lower[@]}"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "${run[@]}" -L "^($(IFS='|'; echo "${lower[*]}"))\$" || status=1
[ "${KESTRUNE_SANITIZE:-}" != lower ] || exit $status

# The game's tests read the generated models, arenas, sounds and pictures and start the
# program itself, so everything the build makes is built (but the arena probes, which the
# sanitized program's leak report at its exit would fail).
cmake --build "$build" --parallel "$jobs"
# The crash report's own tests raise fatal signals, which the address sanitizer takes for itself.
game=(env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "${run[@]}" -L '^kestrune_game_tests$' -E '^CrashReport\.')
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${game[@]}" || status=1
else
  "${game[@]}" || status=1
fi
exit $status
