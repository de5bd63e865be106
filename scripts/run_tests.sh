#!/usr/bin/env bash
# Runs every test of a build once (scripts/test.sh calls it under an X server).
# The one second chance: a test that ctest saw crash (a fatal signal in the test program itself,
# as the software rasteriser has been seen to cause at start-up when several windowed runs share
# it) runs once more, and the run ends by naming every test that needed it. A test that failed
# in any other way fails the run at once.
set -uo pipefail
build=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" --output-on-failure --parallel "${KESTRUNE_TEST_JOBS:-4}" --timeout 1800 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
((status == 0)) && exit 0
failed=()
while IFS= read -r line; do failed+=("${line#*:}"); done <"$build/Testing/Temporary/LastTestsFailed.log"
((${#failed[@]})) || exit "$status"
for name in "${failed[@]}"; do
  # ctest's own verdict on a test program that died by a signal.
  grep -Eq "Test +#[0-9]+: $name \.+\*\*\*Exception: (SegFault|Illegal|Bus error|Child aborted)" "$log" || exit "$status"
done
pattern=$(printf '^%s$|' "${failed[@]}")
ctest --test-dir "$build" --output-on-failure --timeout 1800 -R "${pattern%|}"
status=$?
echo
echo "run a second time after a crash: ${failed[*]}"
exit "$status"
