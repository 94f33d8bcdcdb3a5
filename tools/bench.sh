#!/bin/bash
# Builds the native benchmarks and runs them, then the interpreter benchmark under Wine
# (tools/bench-wine.sh); each prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
for b in $(find build/native -name '*_bench' -type f -perm -u+x | sort); do
  echo "== $(basename "$b")"
  "$b"
done
# the interpreter under Wine, beside the same script natively
echo "== interpreter under Wine"
./tools/bench-wine.sh
