#!/bin/bash
# Builds the native benchmarks and runs them; each prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
for b in $(find build/native -name '*_bench' -type f -perm -u+x | sort); do
  echo "== $(basename "$b")"
  "$b"
done
