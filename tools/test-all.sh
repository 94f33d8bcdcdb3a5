#!/bin/bash
# Builds the three flavours and runs every test: native (under AddressSanitizer and UBSan),
# win64 (under wine64) and win32 (checks of the shipping build that need no running).
# Every flavour is built before any test runs, and zelbuild and zelcheck of the native preset too: the
# installed layout's test (a win64 test) assembles the layout from all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(nproc)
status=0
for flavour in native-asan win64 win32; do
  echo "== $flavour: configure and build"
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$jobs"
done
echo "== native: configure and build zelbuild and zelcheck (for the installed layout and the checks of built setups)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target zelbuild zelcheck
for flavour in native-asan win64 win32; do
  test_preset=$flavour
  [ "$flavour" = native-asan ] && test_preset=native
  echo "== $flavour: test"
  ctest --preset "$test_preset" -j "$jobs" || status=1
done
exit $status
