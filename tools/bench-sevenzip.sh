#!/bin/bash
# The 7z reader's benchmark: extraction against 7zz x (its threads on) as interleaved pairs,
# and peak memory. The first run makes its data and archives (a minute or so). Configures
# the build folder only when it has no build yet; --no-build runs what is built.
#   tools/bench-sevenzip.sh [--no-build] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build_it=1
if [ "${1:-}" = "--no-build" ]; then
  build_it=0
  shift
fi
build=${1:-build/native}
if [ "$build_it" = 1 ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
  cmake --build "$build" --target sevenzip_bench
fi
bench="$build/formats/sevenzip/sevenzip_bench"
[ -x "$bench" ] || { echo "bench-sevenzip.sh: $bench is not built" >&2; exit 2; }
"$bench"
