#!/bin/bash
# The interpreter's speed under Wine beside its native speed, on one script
# (tools/bench/loop.zel: assignments, arithmetic and conditions in a While loop).
# zelbuild builds the setup; it runs silently under Wine with ROUNDS=N on its command line.
# Start-up costs the same for every N, so statements per second come from the difference
# between a run of 0 rounds and a run long enough to take a few seconds.
#   tools/bench-wine.sh            (builds what it needs: native and win64)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
script=tools/bench/loop.zel
per_two_passes=19  # statements that two passes of the loop run (see the script)

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target zelbuild script_rate | tail -n 1
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$(nproc)" --target zelstub zel_lib | tail -n 1

out=build/bench-wine
rm -rf "$out"
mkdir -p "$out"
build/native/builder/zelbuild "$script" --setup "$out/setup" \
  --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib >/dev/null
build/native/builder/zelbuild "$script" --payload "$out/loop.payload" >/dev/null

prefix=$root/build/win64/wineprefix
now() { date +%s.%N; }
# seconds of one run under Wine with ROUNDS=$1
wine_run() {
  local t0 t1
  t0=$(now)
  "$root/tools/wine-run.sh" "$prefix" "$out/setup/setup.exe" /s "ROUNDS=$1"
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
rate() { echo "$per_two_passes * $1 / 2 / $2" | bc -l; }

wine_run 0 >/dev/null  # the prefix's server and daemons come up
base=$(wine_run 0)
# more rounds until a run takes a few seconds beyond its start-up
rounds=2000
while :; do
  wine_seconds=$(echo "$(wine_run "$rounds") - $base" | bc -l)
  if [ "$(echo "$wine_seconds >= 2 || $rounds >= 4000000" | bc)" = 1 ]; then break; fi
  rounds=$(( rounds * 4 ))
done

native_seconds=$(build/native/engine/script/script_rate "$out/loop.payload" "ROUNDS=$rounds")

statements=$(( per_two_passes * rounds / 2 ))
printf 'interpreter, loop of assignments, arithmetic and conditions (%s):\n' "$script"
printf '  under Wine: %.0f statements per second (%d statements in %.2f s; start-up %.2f s)\n' \
  "$(rate "$rounds" "$wine_seconds")" "$statements" "$wine_seconds" "$base"
printf '  natively:   %.0f statements per second (%d statements in %.2f s)\n' \
  "$(rate "$rounds" "$native_seconds")" "$statements" "$native_seconds"
