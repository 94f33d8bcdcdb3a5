#!/bin/bash
# The interpreter's speed under Wine beside its native speed, on one script
# (tools/bench/loop.zel: assignments, arithmetic and conditions in a While loop).
# zelbuild builds the setup; it runs silently under Wine with ROUNDS=N on its command line.
# Start-up costs the same for every N: each pair times a run of 0 rounds and a run of N under
# Wine (N chosen so that the loop takes a few seconds, far above the start-up's noise) and the
# same N rounds natively; the Wine side is the difference of its two runs.
#   tools/bench-wine.sh [--no-build]   (--no-build: build/native and build/win64 are built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/bench/figures.sh
. tools/bench/figures.sh
script=tools/bench/loop.zel
per_two_passes=19  # statements that two passes of the loop run (see the script)

[ "${1:-}" = --no-build ] || build_setup_tools script_rate

out=build/bench-wine
rm -rf "$out"
mkdir -p "$out"
build/native/builder/zelbuild "$script" --setup "$out/setup" \
  --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib >/dev/null
build/native/builder/zelbuild "$script" --payload "$out/loop.payload" >/dev/null

prefix=$root/build/win64/wineprefix
# seconds of one run under Wine with ROUNDS=$1
wine_run() {
  local t0 t1
  t0=$(now)
  "$root/tools/wine-run.sh" "$prefix" "$out/setup/setup.exe" /s "ROUNDS=$1"
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
native_run() { build/native/engine/script/script_rate "$out/loop.payload" "ROUNDS=$1"; }
rate() { echo "$per_two_passes * $rounds / 2 / $1" | bc -l; }

wine_run 0 >/dev/null  # the prefix's server and daemons come up
# more rounds until a run under Wine takes a few seconds beyond its start-up
rounds=2000
while :; do
  wine_seconds=$(echo "$(wine_run "$rounds") - $(wine_run 0)" | bc -l)
  if [ "$(echo "$wine_seconds >= 2 || $rounds >= 4000000" | bc)" = 1 ]; then break; fi
  rounds=$((rounds * 4))
done

# the pairs: Wine (its run of N rounds less its run of 0), native; the order alternates
pairs=5
wine=() native=() startup=() wine_rates=() native_rates=()
for i in $(seq 0 "$pairs"); do
  if [ $((i % 2)) = 0 ]; then
    base=$(wine_run 0)
    w=$(echo "$(wine_run "$rounds") - $base" | bc -l)
    n=$(native_run "$rounds")
  else
    n=$(native_run "$rounds")
    base=$(wine_run 0)
    w=$(echo "$(wine_run "$rounds") - $base" | bc -l)
  fi
  [ "$i" = 0 ] && continue  # the warm-up pair
  wine+=("$w") native+=("$n") startup+=("$base")
  wine_rates+=("$(rate "$w")") native_rates+=("$(rate "$n")")
done

statements=$((per_two_passes * rounds / 2))
printf 'interpreter, loop of assignments, arithmetic and conditions (%s), %d statements:\n' "$script" "$statements"
print_pairs "  seconds of the loop" "under Wine" natively "${wine[*]}" "${native[*]}"
print_runs "under Wine, statements per second" "${wine_rates[*]}" "" %.0f
print_runs "natively, statements per second" "${native_rates[*]}" "" %.0f
print_runs "under Wine, a run of 0 rounds (start-up, subtracted)" "${startup[*]}"
