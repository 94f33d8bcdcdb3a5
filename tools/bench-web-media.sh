#!/bin/bash
# Web media throughput: a 100 MB block downloaded from the loopback server of the test
# support and extracted by a setup under Wine, against the same archive fetched with curl and
# extracted with 7zz natively: interleaved pairs of whole runs (the engine's start-up included;
# a run whose block is already fetched gives that start-up and the rest apart).
#   tools/bench-web-media.sh [--no-build] [MB]   (--no-build: build/native and build/win64 are built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/bench/figures.sh
. tools/bench/figures.sh
build=1
if [ "${1:-}" = --no-build ]; then
  build=0
  shift
fi
mb=${1:-100}

if [ $build = 1 ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j 2 --target zelbuild | tail -n 1
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j 2 --target zelstub zel_lib web_media_bench_server | tail -n 1
fi

out=$root/build/bench-web-media
rm -rf "$out"
mkdir -p "$out/src/app"
# incompressible content: the archive is as large as the block
for i in $(seq 1 10); do head -c $((mb * 1024 * 1024 / 10)) /dev/urandom >"$out/src/app/part$i.bin"; done
cat >"$out/src/bench.zel" <<'ZEL'
@title WebBench
@product-code {B0B0B0B0-3333-4000-8000-000000000001}
@revision-code {B0B0B0B0-3333-4000-8000-000000000002}
Set Variable: NATIVE_ENGINE TRUE
Set Variable: DELAYUNTIL_APPLYCHANGES TRUE
Set Variable: URL none
Web Media Block: core $URL$
Install Files: app to $TEMPDIR$app recursive
If: ABORTEDONERROR equals TRUE
  Terminate with Exit Code: 50
End
Terminate with Exit Code: 0
ZEL
build/native/builder/zelbuild "$out/src/bench.zel" --setup "$out/setup" --web-media \
  --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib >/dev/null
archive=$out/setup/web/core.7zip
size=$(stat -c %s "$archive")

prefix=$root/build/win64/wineprefix
win() { echo "Z:${1//\//\\}"; }
rm -f "$out/url" "$out/stop"
"$root/tools/wine-run.sh" "$prefix" build/win64/tests/e2e/web_media_bench_server.exe \
  "$(win "$archive")" core.7zip "$(win "$out/url")" "$(win "$out/stop")" &
server=$!
trap 'touch "$out/stop"; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$out/url" ] && break; sleep 0.1; done
url=$(cat "$out/url")

mkdir -p "$out/tmp"
# seconds of one run of the setup; it ends with 0 when it installed (a failure's code is told
# by wine-run.sh and ends the bench)
engine_run() {
  local t0 t1 code
  rm -rf "$out/tmp/app"
  t0=$(now)
  code=0
  TMP=$(win "$out/tmp") TEMP=$(win "$out/tmp") "$root/tools/wine-run.sh" "$prefix" "$out/setup/setup.exe" /s \
    "OVERRIDECACHE=$(win "$out/cache")" "URL=$url" || code=$?
  t1=$(now)
  [ "$code" = 0 ] || { echo "the setup ended with $code" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}
# download and extraction by the engine: its cache emptied first
fetch_run() {
  rm -rf "$out/cache"
  engine_run
}
# curl and 7zz natively
native_run() {
  local t0 t1
  rm -rf "$out/native"
  mkdir -p "$out/native"
  t0=$(now)
  curl -s -o "$out/native/core.7zip" "$url"
  7zz x -y -o"$out/native/x" "$out/native/core.7zip" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

pairs=5
engine=() native=() fetched=()
for i in $(seq 0 "$pairs"); do  # pair 0 warms up (and the prefix)
  time_pair fetch_run native_run "$i"
  f=$(engine_run)  # the block is complete: start-up, the check of the cached block, the rest
  [ "$i" = 0 ] && continue
  engine+=("$pair_ours") native+=("$pair_reference") fetched+=("$f")
done

mbs=()
for e in "${engine[@]}"; do mbs+=("$(echo "$size / 1048576 / $e" | bc -l)"); done
printf 'web media block of %.1f MB (%d files of random bytes), loopback server of the test support:\n' \
  "$(echo "$size / 1048576" | bc -l)" 10
print_pairs "  download and extraction, whole runs" "engine under Wine" "curl + 7zz natively" "${engine[*]}" \
  "${native[*]}"
print_runs "engine under Wine, MB/s" "${mbs[*]}" "" %.1f
print_runs "engine under Wine, a run whose block is fetched already" "${fetched[*]}"
