#!/bin/bash
# Every benchmark: builds their targets once (build presets bench-native and bench-win64),
# then runs them one after another; each prints its own figures, as interleaved pairs against
# its reference or as repeated runs (minimum, median and maximum).
#   tools/bench.sh [--no-build]   (--no-build: build/native and build/win64 are built already)
# The benchmarks under Wine run in the shared test prefix build/win64/wineprefix (the dialog
# benchmark in the GUI tests' prefix, on a display of its own: tools/gui-test.sh). The figures
# depend on the machine's load (under Wine most of all: see docs/architecture.md,
# "Benchmarks"), so the load is printed first. A benchmark that fails is told and the others still run; the exit code is then 1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ "${1:-}" != --no-build ]; then
  set -e
  ./tools/install-deps.sh
  cmake --preset native >/dev/null
  cmake --preset win64 >/dev/null
  cmake --build --preset bench-native -j 2 | tail -n 1
  cmake --build --preset bench-win64 -j 2 | tail -n 1
  set +e
fi
native=build/native win64=build/win64
prefix=$root/$win64/wineprefix
failed=0
# bench TITLE COMMAND...: one benchmark, under its title
bench() {
  local title=$1
  shift
  echo "== $title"
  "$@" || {
    echo "== $title: failed ($?)"
    failed=1
  }
}
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

bench variables_bench "$native/engine/script/variables_bench"
bench interpreter_bench "$native/engine/script/interpreter_bench"
bench compile_bench "$native/builder/compile_bench"
bench "the 7z reader (tools/bench-sevenzip.sh)" ./tools/bench-sevenzip.sh --no-build

# The dialog benchmark twice: first with the program, Wine's server and the display on one
# core, which measures the engine's own work; then spread over the cores, where every round
# trip to Wine's server or the display may wake a halted core (on a virtual machine that
# costs about a millisecond each, more than the work itself).
bench "dialog_runtime_bench (under Wine, on a display of its own; program, server and display on one core)" \
  taskset -c 0 ./tools/gui-test.sh "$root/$win64/wineprefix-gui" "$win64/engine/ui/dialog_runtime_bench.exe"
bench "dialog_runtime_bench (the same, spread over the cores)" \
  ./tools/gui-test.sh "$root/$win64/wineprefix-gui" "$win64/engine/ui/dialog_runtime_bench.exe"
bench "progress_bench (under Wine)" ./tools/wine-run.sh "$prefix" "$win64/engine/ui/progress_bench.exe"
bench "native_install_bench (under Wine)" \
  env ZEL_BUILD_DIR="$root/$win64" ./tools/wine-run.sh "$prefix" "$win64/tests/e2e/native_install_bench.exe"
bench "maintenance_bench (under Wine)" \
  env ZEL_BUILD_DIR="$root/$win64" ./tools/wine-run.sh "$prefix" "$win64/tests/e2e/maintenance_bench.exe"

bench "the interpreter under Wine and natively (tools/bench-wine.sh)" ./tools/bench-wine.sh --no-build
bench "the file statements under Wine (tools/bench-file-statements.sh)" ./tools/bench-file-statements.sh --no-build
bench "web media (tools/bench-web-media.sh)" ./tools/bench-web-media.sh --no-build
bench "a plug-in call (tools/bench-plugins.sh; program and server on one core)" ./tools/bench-plugins.sh --no-build --pinned
bench "a plug-in call (spread over the cores)" ./tools/bench-plugins.sh --no-build
echo "== done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit $failed
