#!/bin/bash
# The main job: builds everything, builds the demo setup from examples/demo with zelbuild and
# runs it under Wine, silently, showing the engine's trace log and exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(nproc)
for flavour in native win64 win32; do
  echo "== building $flavour"
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$jobs" | tail -n 1
done

out=build/demo
rm -rf "$out"
mkdir -p "$out"
echo "== building the demo setup"
# the application's files travel in the setup's data folder as one archive
mkdir -p "$out/data"
(cd examples/demo/payload && 7zz a -bso0 -bsp0 "../../../$out/data/mirrowen.7z" .)
build/native/builder/zelbuild examples/demo/setup.zel --setup "$out/setup" \
  --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib \
  --support examples/demo/support --data "$out/data"

prefix=$PWD/build/win64/wineprefix
log=$PWD/$out/trace.log
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
echo "== running it under Wine: setup.exe /s"
set +e
tools/wine-run.sh "$prefix" "$out/setup/setup.exe" /s "/l=$(winpath "$log")"
code=$?
set -e
echo "== trace log"
iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r'
echo "== exit code: $code"
echo "== files the demo unpacked:"
find "$prefix/drive_c/users" -path "*mirrowen-demo*" -type f 2>/dev/null | sed "s|$prefix/drive_c/|C:/|" || true
installed() {
  echo "   files:"
  find "$prefix/drive_c/Program Files (x86)/Mirrowen" -type f 2>/dev/null | sed "s|$prefix/drive_c/|     C:/|" || true
  echo "   registry:"
  for key in 'HKLM\SOFTWARE\Pellory\Mirrowen' 'HKCU\SOFTWARE\Pellory\Mirrowen'; do
    tools/wine-run.sh "$prefix" 'C:\windows\system32\reg.exe' query "$key" /reg:32 2>/dev/null | tr -d '\r' |
      grep -v -e '^$' -e 'Unable to find' | sed 's/^/     /' || echo "     $key: none"
  done
}
echo "== what it installed:"
installed
echo "== running it again to uninstall: setup.exe /s UNINSTALL=TRUE"
set +e
tools/wine-run.sh "$prefix" "$out/setup/setup.exe" /s UNINSTALL=TRUE
ucode=$?
set -e
echo "== exit code: $ucode; what is left:"
installed
WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k || true
[ "$ucode" = 0 ] || exit "$ucode"
exit "$code"
