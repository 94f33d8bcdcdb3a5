#!/bin/bash
# The main job: builds everything, installs the layout into build/dist (tools/make-dist.sh),
# builds the demo setup from examples/demo with the installed zelbuild and checks it with the
# installed zelcheck (docs/testing-your-setup.md): installed silently under Wine in a new
# prefix, with its exit code, the trace log's reasons and what it changed (the files of
# examples/demo/payload, the registry values, the uninstall entry and the engine cache), then
# uninstalled through the command it registered, with what that left.
# Then zelcheck installs the same setup through its wizard, on the user's display when there
# is one, otherwise on a virtual display, going through every page to the end with a picture
# of each page in build/demo/screenshots; and uninstalls it again.
# Exit code: the setup's own when a run failed (its low 8 bits, or 1 when those are 0: a Unix
# exit code has no more), 8 when the installed files, values or the registration are not there,
# 9 when the uninstall left any. The codes shown are whole.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs=$(nproc)
for flavour in native win64 win32; do
  echo "== building $flavour"
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour" -j "$jobs" | tail -n 1
done

echo "== installing the layout into build/dist"
tools/make-dist.sh --no-build --prefix build/dist

out=build/demo
rm -rf "$out"
mkdir -p "$out"
echo "== building the demo setup with build/dist/bin/zelbuild"
# zelbuild carries the application's files (its "Install Files" statement); the data folder
# also gets an archive of them, which the setup unpacks with the archive library
mkdir -p "$out/data"
(cd examples/demo/payload && 7zz a -bso0 -bsp0 "../../../$out/data/mirrowen.7z" .)
# the installed zelbuild finds its engine and zel.lib itself; --arch x64 because this machine
# runs only 64-bit programs (the default, x86, is the engine as shipped)
build/dist/bin/zelbuild examples/demo/setup.zel --setup "$out/setup" --arch x64 \
  --support examples/demo/support --data "$out/data"

zelcheck=build/dist/bin/zelcheck
winroot='C:\Program Files (x86)\Mirrowen'
# a Windows exit code as a Unix one: its low 8 bits, 1 when those are 0
unix_code() { local c=$(($1 % 256)); [ "$1" = 0 ] || [ "$c" != 0 ] || c=1; echo "$c"; }
# the exit codes zelcheck read whole, install first ("exit code: N" lines of its report)
codes() { sed -n 's/^  exit code: \([0-9]*\).*/\1/p' "$1"; }
# what zelcheck's report says the install put there, compared with what it should be
# (checked=8 when not): every file of examples/demo/payload and the two settings
check_installed() {
  local report=$1 f
  while IFS= read -r f; do
    f=${f#./}
    grep -qF "+ $winroot\\${f//\//\\} (" "$report" || { echo "   not installed: $f"; checked=8; }
  done < <(cd examples/demo/payload && find . -type f)
  for value in 'HKLM\Software\Wow6432Node\Pellory\Mirrowen\InstallDir' 'HKCU\Software\Pellory\Mirrowen\Greeting'; do
    grep -qF "+ $value = " "$report" || { echo "   not written: the setting $value"; checked=8; }
  done
  grep -qF 'REMOVE=TRUE MODIFY=FALSE' "$report" || { echo "   no uninstall command was registered"; checked=8; }
  if [ "$checked" = 0 ]; then
    echo "   the files are those of examples/demo/payload, the settings and the registration are there"
  fi
}
# the setup's exit codes (code, ucode) and whether the uninstall left anything (left=9)
settle() {
  local report=$1 rc=$2 all
  all=$(codes "$report")
  local c u
  c=$(printf '%s\n' "$all" | sed -n 1p)
  u=$(printf '%s\n' "$all" | sed -n 2p)
  [ -n "$c" ] || c=1
  [ "$c" = 0 ] || [ "$c" = 3010 ] || code=$c
  [ -z "$u" ] || [ "$u" = 0 ] || [ "$u" = 3010 ] || ucode=$u
  if [ "$rc" != 0 ] && [ "$code" = 0 ] && [ "$ucode" = 0 ]; then left=9; fi
}

code=0 checked=0 left=0 ucode=0
echo "== checking it with $zelcheck: installed silently under Wine (setup.exe /s) in a new prefix,"
echo "   then uninstalled through the command it registered"
rc=0
# what the demo leaves on purpose: examples/demo/zelcheck-allow.txt
allow=examples/demo/zelcheck-allow.txt
"$zelcheck" "$out/setup" --allow "$allow" --junit "$out/zelcheck.xml" >"$out/zelcheck.txt" || rc=$?
cat "$out/zelcheck.txt"
echo "== what it installed, compared with the demo's payload:"
check_installed "$out/zelcheck.txt"
settle "$out/zelcheck.txt" "$rc"

echo "== the same setup through its wizard"
shots=$out/screenshots
rc=0
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "   on your display: zelcheck goes through every page to the end, then uninstalls"
  "$zelcheck" "$out/setup" --wizard "$shots" --allow "$allow" >"$out/zelcheck-wizard.txt" || rc=$?
else
  echo "   on a virtual display: zelcheck goes through every page to the end, then uninstalls"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$zelcheck" "$out/setup" --wizard "$shots" --allow "$allow" \
    >"$out/zelcheck-wizard.txt" || rc=$?
fi
cat "$out/zelcheck-wizard.txt"
for bmp in "$shots"/*.bmp; do
  [ -e "$bmp" ] || continue
  /usr/bin/convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
done
echo "   pictures of the pages:"
ls "$shots" 2>/dev/null | sed "s|^|     $shots/|"
check_installed "$out/zelcheck-wizard.txt"
settle "$out/zelcheck-wizard.txt" "$rc"

[ "$code" = 0 ] || exit "$(unix_code "$code")"
[ "$checked" = 0 ] || exit "$checked"
[ "$ucode" = 0 ] || exit "$(unix_code "$ucode")"
exit "$left"
