#!/bin/bash
# The main job: builds everything, installs the layout into build/dist (tools/make-dist.sh),
# builds the demo setup from examples/demo with the installed zelbuild and runs it under
# Wine, silently, showing the engine's trace log and exit code, what it installed (the files
# of examples/demo/payload and the registry values), the uninstall entry it registered and
# its engine cache, and that the registered uninstall command removes it all.
# Then the same setup runs with its wizard: on the user's display for a person to click
# through (DISPLAY usable and a terminal on stdin), otherwise on a virtual display driven
# through every page to the end by tests/support/wizard_driver, with a picture of each page in
# build/demo/screenshots; and it is uninstalled again.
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

# a prefix of its own, new each run: what the demo finds there is what it did
prefix=$PWD/$out/wineprefix
log=$PWD/$out/trace.log
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
# A Windows program's exit code, whole (a Unix parent of Wine sees only its low 8 bits):
# runs PROGRAM [ARGS] under Wine through exit_code, which prints it last, and sets rc to it.
run_whole() {
  local said
  said=$(tools/wine-run.sh "$prefix" build/win64/tests/support/exit_code.exe "$@") || true
  printf '%s\n' "$said" | grep -v '^exit code: ' || true
  rc=$(printf '%s\n' "$said" | sed -n 's/^exit code: \([0-9]*\).*/\1/p' | tail -n 1)
  [ -n "$rc" ] || { echo "   $1 did not start"; rc=1; }
}
# a Windows exit code as a Unix one: its low 8 bits, 1 when those are 0
unix_code() { local c=$(($1 % 256)); [ "$1" = 0 ] || [ "$c" != 0 ] || c=1; echo "$c"; }
echo "== running it under Wine: setup.exe /s"
run_whole "$out/setup/setup.exe" /s "/l=$(winpath "$log")"
code=$rc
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
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Mirrowen'
ident_key='HKLM\SOFTWARE\Taldmoor\Vornik\Ident.Cache\{3D0C7E51-9A2B-4F64-8B1D-5E2A7C90F413}'
cache_root="$prefix/drive_c/ProgramData"
registration() {
  echo "   uninstall entry and cache key:"
  for key in "$uninstall_key" "$ident_key"; do
    tools/wine-run.sh "$prefix" 'C:\windows\system32\reg.exe' query "$key" /reg:32 2>/dev/null | tr -d '\r' |
      grep -v -e '^$' -e 'Unable to find' | sed 's/^/     /' || echo "     $key: none"
  done
  echo "   engine cache:"
  find "$cache_root" -path '*{3D0C7E51-9A2B-4F64-8B1D-5E2A7C90F414}*' 2>/dev/null | sed "s|$prefix/drive_c/|     C:/|" || true
  # a cache the running engine held: moved aside, deleted at the next restart
  find "$cache_root" -maxdepth 2 -path '*/~[0-9]*' 2>/dev/null |
    sed -e "s|$prefix/drive_c/|     C:/|" -e 's/$/   (moved aside: deleted at the next restart)/' || true
}
# what a run installed, shown and compared with what it should be (checked=8 when not)
check_installed() {
  echo "== what it installed:"
  installed
  if diff -r examples/demo/payload "$app" >/dev/null 2>&1; then
    echo "   the files are those of examples/demo/payload"
  else
    echo "   the files differ from examples/demo/payload:"
    diff -r examples/demo/payload "$app" 2>&1 | sed 's/^/     /' || true
    checked=8
  fi
  for key in "${keys[@]}"; do key_present "$key" || { echo "   $key is missing"; checked=8; }; done
  echo "== the registration:"
  registration
  for key in "$uninstall_key" "$ident_key"; do key_present "$key" || { echo "   $key is missing"; checked=8; }; done
}
# the registered uninstall command run silently, and what is left (ucode its exit code,
# left=9 when anything is)
uninstall() {
  command=$(tools/wine-run.sh "$prefix" 'C:\windows\system32\reg.exe' query "$uninstall_key" /v UninstallString /reg:32 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *UninstallString *REG_SZ *//p')
  echo "== uninstalling through the registered command: $command /s"
  # the command is a quoted engine path and its arguments: run it as the system would
  engine=$(printf '%s' "$command" | sed -n 's/^"\([^"]*\)".*/\1/p')
  args=$(printf '%s' "$command" | sed -n 's/^"[^"]*" *//p')
  # shellcheck disable=SC2086
  run_whole "$engine" $args /s
  u=$rc
  [ "$u" = 0 ] || ucode=$u
  echo "== exit code: $u; what is left:"
  installed
  registration
  [ -n "$command" ] || { echo "   no uninstall command was registered"; left=9; }
  [ ! -e "$app" ] || { echo "   $app is still there"; left=9; }
  for key in "${keys[@]}" "$uninstall_key" "$ident_key"; do
    ! key_present "$key" || { echo "   $key is still there"; left=9; }
  done
  # the engine that ran from the cache could not delete itself: its folder was moved aside to
  # "~0" and waits for the next restart
  if find "$cache_root" -path '*{3D0C7E51-9A2B-4F64-8B1D-5E2A7C90F414}*' 2>/dev/null | grep -q .; then
    echo "   the engine cache is still there"; left=9
  fi
  if [ "$left" = 0 ]; then
    echo "   nothing: the files, folders, registry values, the registration and the cache are gone"
  fi
}
checked=0 left=0 ucode=0
check_installed
uninstall

echo "== the same setup with its wizard"
shots=$out/screenshots
set +e
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && [ -t 0 ]; then
  echo "   on your display: go through its pages"
  run_whole "$out/setup/setup.exe"
  wcode=$rc
else
  echo "   on a virtual display, driven through every page to the end:"
  tools/gui-test.sh "$prefix" build/win64/tests/support/wizard_driver.exe \
    "$(winpath "$PWD/$out/setup/setup.exe")" Mirrowen "$(winpath "$PWD/$shots")" | tee "$out/wizard-driver.txt"
  # the driver prints the setup's exit code whole, last
  wcode=$(sed -n 's/^exit code: \([0-9]*\).*/\1/p' "$out/wizard-driver.txt" | tail -n 1)
  [ -n "$wcode" ] || wcode=90
  for bmp in "$shots"/*.bmp; do
    [ -e "$bmp" ] || continue
    /usr/bin/convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
  echo "   pictures of the pages:"
  ls "$shots" 2>/dev/null | sed "s|^|     $shots/|"
fi
set -e
echo "== exit code: $wcode"
if [ "$wcode" = 1602 ]; then
  echo "   cancelled in the wizard: nothing was installed"
else
  [ "$wcode" = 0 ] || code=$wcode
  check_installed
  uninstall
fi
WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k || true
[ "$code" = 0 ] || exit "$(unix_code "$code")"
[ "$checked" = 0 ] || exit "$checked"
[ "$ucode" = 0 ] || exit "$(unix_code "$ucode")"
exit "$left"
