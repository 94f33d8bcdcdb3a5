#!/bin/bash
# Runs an x86_64 Windows program that shows windows under wine64 on a virtual display of
# its own (Xvfb), with a Wine prefix whose server starts and ends with the run:
#   gui-test.sh PREFIX PROGRAM [ARGS...]
# ZEL_GUI_DPI=144 runs it with the screen at 144 pixels per inch (96 otherwise).
# The program runs inside Wine's own desktop window, which draws window captions; there is no
# window manager, and without that desktop every hidden top-level window would cost a 2 s
# wait for one (ZEL_GUI_DESKTOP=0 runs without it).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift
"$here/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 LANG=C.UTF-8
export ZEL_GUI_DPI=${ZEL_GUI_DPI:-96} ZEL_GUI_DESKTOP=${ZEL_GUI_DESKTOP:-1}
exec 9>"$prefix.gui.lock"
flock 9
# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  dpi=$(printf "0x%x" "$ZEL_GUI_DPI")
  /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wine64 "C:\\windows\\system32\\reg.exe" add "HKCU\\Control Panel\\Desktop" /v LogPixels \
    /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
  reg() { /usr/lib/wine/wine64 "C:\\windows\\system32\\reg.exe" "$@" </dev/null >/dev/null 2>&1; }
  if [ "$ZEL_GUI_DESKTOP" = 1 ]; then
    reg add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f
    reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d 1024x768 /f
  else
    reg delete "HKCU\\Software\\Wine\\Explorer" /v Desktop /f || true
  fi
  /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true
  rc=0
  /usr/lib/wine/wine64 "$@" || rc=$?
  /usr/lib/wine/wineserver64 -k </dev/null >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1 || true
  exit $rc' gui "$@"
