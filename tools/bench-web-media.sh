#!/bin/bash
# Web media throughput: a 100 MB block downloaded from the loopback server of the test
# support and extracted by a setup under Wine, against the same archive fetched with curl and
# extracted with 7zz natively, in the same run.
#   tools/bench-web-media.sh [MB]     (builds what it needs: native and win64)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mb=${1:-100}

cmake --preset native >/dev/null
cmake --build --preset native -j 2 --target zelbuild | tail -n 1
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j 2 --target zelstub zel_lib web_media_bench_server | tail -n 1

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
Terminate with Exit Code: 100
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

now() { date +%s.%N; }
mkdir -p "$out/tmp"
engine_run() {
  local t0 t1 code
  t0=$(now)
  code=0
  TMP=$(win "$out/tmp") TEMP=$(win "$out/tmp") "$root/tools/wine-run.sh" "$prefix" "$out/setup/setup.exe" /s \
    "OVERRIDECACHE=$(win "$out/cache")" "URL=$url" || code=$?
  t1=$(now)
  [ "$code" = 100 ] || { echo "the setup ended with $code" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}
engine_run >/dev/null                    # fetches the block: the prefix warms up
fetched=$(engine_run)                    # the block is complete: start-up and the rest
rm -rf "$out/cache"
full=$(engine_run)                       # download, extraction, marker
engine=$(echo "$full - $fetched" | bc -l)

rm -rf "$out/native"
mkdir -p "$out/native"
t0=$(now)
curl -s -o "$out/native/core.7zip" "$url"
7zz x -y -o"$out/native/x" "$out/native/core.7zip" >/dev/null
t1=$(now)
native=$(echo "$t1 - $t0" | bc -l)

mbs() { echo "$size / 1048576 / $1" | bc -l; }
printf 'web media block of %.1f MB (%d files of random bytes), loopback server of the test support:\n' \
  "$(echo "$size / 1048576" | bc -l)" 10
printf '  engine under Wine, download + extraction: %.2f s, %.1f MB/s (a run without the fetch: %.2f s)\n' \
  "$engine" "$(mbs "$engine")" "$fetched"
printf '  curl + 7zz natively:                      %.2f s, %.1f MB/s\n' "$native" "$(mbs "$native")"
printf '  ratio: %.2f\n' "$(echo "$engine / $native" | bc -l)"
