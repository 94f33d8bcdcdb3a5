#!/bin/bash
# The main job: builds everything, builds the demo setup from examples/demo with zelbuild and
# runs it under Wine, silently, showing the engine's trace log and exit code, what it installed
# (the files of examples/demo/payload and the registry values), and that a second run with
# UNINSTALL=TRUE removes it all. Exit code: the setup's own when a run failed, 8 when the
# installed files or values are not what the demo carries, 9 when the uninstall left any.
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
# zelbuild carries the application's files (its "Install Files" statement); the data folder
# also gets an archive of them, which the setup unpacks with the archive library
mkdir -p "$out/data"
(cd examples/demo/payload && 7zz a -bso0 -bsp0 "../../../$out/data/mirrowen.7z" .)
build/native/builder/zelbuild examples/demo/setup.zel --setup "$out/setup" \
  --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib \
  --support examples/demo/support --data "$out/data"

# a prefix of its own, new each run: what the demo finds there is what it did
prefix=$PWD/$out/wineprefix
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
app="$prefix/drive_c/Program Files (x86)/Mirrowen"
keys=('HKLM\SOFTWARE\Pellory\Mirrowen' 'HKCU\SOFTWARE\Pellory\Mirrowen')
key_present() { tools/wine-run.sh "$prefix" 'C:\windows\system32\reg.exe' query "$1" /reg:32 >/dev/null 2>&1; }
installed() {
  echo "   files:"
  find "$app" -type f 2>/dev/null | sed "s|$prefix/drive_c/|     C:/|" || true
  echo "   registry:"
  for key in "${keys[@]}"; do
    tools/wine-run.sh "$prefix" 'C:\windows\system32\reg.exe' query "$key" /reg:32 2>/dev/null | tr -d '\r' |
      grep -v -e '^$' -e 'Unable to find' | sed 's/^/     /' || echo "     $key: none"
  done
}
echo "== what it installed:"
installed
checked=0
if diff -r examples/demo/payload "$app" >/dev/null 2>&1; then
  echo "   the files are those of examples/demo/payload"
else
  echo "   the files differ from examples/demo/payload:"
  diff -r examples/demo/payload "$app" 2>&1 | sed 's/^/     /' || true
  checked=8
fi
for key in "${keys[@]}"; do key_present "$key" || { echo "   $key is missing"; checked=8; }; done
echo "== running it again to uninstall: setup.exe /s UNINSTALL=TRUE"
set +e
tools/wine-run.sh "$prefix" "$out/setup/setup.exe" /s UNINSTALL=TRUE
ucode=$?
set -e
echo "== exit code: $ucode; what is left:"
installed
left=0
[ ! -e "$app" ] || { echo "   $app is still there"; left=9; }
for key in "${keys[@]}"; do ! key_present "$key" || { echo "   $key is still there"; left=9; }; done
[ "$left" = 0 ] && echo "   nothing: the files, folders and registry values are gone"
WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k || true
[ "$code" = 0 ] || exit "$code"
[ "$checked" = 0 ] || exit "$checked"
[ "$ucode" = 0 ] || exit "$ucode"
exit "$left"
