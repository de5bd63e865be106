#!/usr/bin/env bash
# Sets up, builds and runs every test. Rendering tests need an X server: one is started
# with Xvfb when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build=${KESTRUNE_BUILD:-build}
# GCC warns about other things at -O3: a second build type, built and not run, keeps every
# build type free of warnings.
release=${KESTRUNE_RELEASE_BUILD:-$build-release}
# Its program is never run, so it captures no arena probes.
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_PROBES=OFF >/dev/null
cmake --build "$release" --parallel "$(nproc)"
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
# Many program tests render at once on the software rasteriser; each would start a thread per
# core, and together they would starve one another past their time limits.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
export MESA_EXTENSION_OVERRIDE="-GL_EXT_shader_framebuffer_fetch -GL_EXT_shader_framebuffer_fetch_non_coherent"
# The program tests render real scenes on the software rasteriser, so only a few run at once.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/run_tests.sh "$build"
fi
exec bash scripts/run_tests.sh "$build"
