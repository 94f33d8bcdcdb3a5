#!/bin/bash
# The main job: builds everything, builds the demo setup and runs it under Wine, showing the
# engine's trace log and exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(nproc)
for flavour in native win64 win32; do
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$jobs"
done

out=build/demo
rm -rf "$out"
mkdir -p "$out"
build/native/builder/zelbuild --example-payload "$out/example.payload"
build/native/builder/zelbuild --append build/win64/engine/zelstub.exe "$out/example.payload" "$out/setup.exe"

prefix=$PWD/build/win64/wineprefix
log=$out/trace.log
set +e
tools/wine-run.sh "$prefix" "$out/setup.exe" /s "/l=$(winepath_of() { echo "Z:${1//\//\\}"; }; winepath_of "$PWD/$log")" TITLE=Demo
code=$?
set -e
echo "== trace log ($log)"
iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r'
echo "== exit code: $code"
WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k || true
