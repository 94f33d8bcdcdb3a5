#!/bin/bash
# Builds the native benchmarks and runs the 7z reader's: decoding speed against 7zz x -mmt1
# and peak memory. The first run makes its data and archive (a minute or so).
#   tools/bench-sevenzip.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
./tools/install-deps.sh
cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target sevenzip_bench
"$build/formats/sevenzip/sevenzip_bench"
