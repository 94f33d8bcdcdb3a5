#!/bin/bash
# The cost of a plug-in call under Wine: a setup with 500 variables of its own (besides the
# predefined ones) calls a plug-in that returns at once with the variables text it was given
# (the whole set each way), CALLS times in a loop. Each round runs the setup with 0 and with
# 200 calls; the difference over 200 is one call: the worker thread, the library's load, two
# calls of the entry point, the unload, and the variables saved and restored.
#   tools/bench-plugins.sh [--no-build] [--pinned]   (--no-build: build/win64 is built)
# --pinned: the program and Wine's server on one core (taskset -c 0), which measures the
# call's own work; spread over the cores every round trip to the server may wake a halted
# core, which on a virtual machine costs about a millisecond.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/bench/figures.sh
. tools/bench/figures.sh

# the win64 build's zelbuild, under Wine like the setup, builds the setup: the engine it packs
# is that build's, and so is the plug-in
build=1 pinned=0
for arg in "$@"; do
  case $arg in
    --no-build) build=0 ;;
    --pinned) pinned=1 ;;
    *) echo "bench-plugins.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
[ "$build" = 0 ] || cmake --build --preset win64 -j 2 --target zelbuild zelstub zel_lib plugin_probe | tail -n 1

prefix=$root/build/win64/wineprefix
if [ "$pinned" = 1 ] && [ -z "${ZEL_BENCH_PINNED:-}" ]; then
  # a server started by the pinned run is pinned too; the next run starts its own again
  WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  status=0
  ZEL_BENCH_PINNED=1 taskset -c 0 "$0" --no-build --pinned || status=$?
  WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  exit $status
fi
win() { echo "Z:${1//\//\\}"; }
out=$root/build/bench-plugins
rm -rf "$out"
mkdir -p "$out/src"
cp build/win64/tests/e2e/plugin_probe.dll "$out/src/probe.dll"
{
  echo "@title Plugin Bench"
  echo "@product-code  {B3B3B3B3-0000-4000-8000-000000000011}"
  echo "@revision-code {B3B3B3B3-0000-4000-8000-000000000012}"
  echo "@plugin Probe: probe.dll"
  for i in $(seq 1 500); do echo "Set Variable: BENCH$i \"value $i, with a comma and \"\"quotes\"\"\""; done
  echo "Set Variable: I 0"
  echo "Set Variable: CALLS 0"
  echo "While: not I equals \$CALLS\$"
  echo "  Mathematics: \$I\$ 1 add I"
  echo "  Probe: echo"
  echo "Wend"
  echo "Terminate with Exit Code: 0"
} >"$out/src/bench.zel"
"$root/tools/wine-run.sh" "$prefix" build/win64/builder/zelbuild.exe "$(win "$out/src/bench.zel")" \
  --setup "$(win "$out/setup")" --engine "$(win "$root/build/win64/engine/zelstub.exe")" \
  --archive-library "$(win "$root/build/win64/archive/zel.lib")" >/dev/null
timed() { seconds_of "$root/tools/wine-run.sh" "$prefix" "$out/setup/setup.exe" /s "CALLS=$1"; }
calls=200 rounds=5
per_call=()
for i in $(seq 0 "$rounds"); do  # round 0 warms up
  t0=$(timed 0)
  tn=$(timed "$calls")
  [ "$i" = 0 ] && continue
  per_call+=("$(echo "($tn - $t0) * 1000 / $calls" | bc -l)")
done
echo "A plug-in call that returns at once, 500 variables of the script's own each way (goal: at most 5 ms)$([ "$pinned" = 1 ] && echo ', program and server on one core')"
print_runs "one call" "${per_call[*]}" ms
