#!/bin/bash
# Builds the three flavours and runs every test: native (under AddressSanitizer and UBSan),
# win64 (under wine64) and win32 (checks of the shipping build that need no running).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(nproc)
status=0
for flavour in native-asan win64 win32; do
  test_preset=$flavour
  [ "$flavour" = native-asan ] && test_preset=native
  echo "== $flavour: configure and build"
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$jobs"
  echo "== $flavour: test"
  ctest --preset "$test_preset" -j "$jobs" || status=1
done
exit $status
