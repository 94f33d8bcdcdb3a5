#!/bin/bash
# Prepares a Wine prefix for the x86_64 tests: a template is made once per machine
# (about 15 s) and copied into place for each build tree (under a second).
#   wine-prefix.sh PREFIX   make PREFIX ready, if it is not already
set -eu
prefix=$1
template=${ZEL_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornik/wine-template}

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
export WINELOADER=/usr/lib/wine/wine64 LANG=C.UTF-8
unset DISPLAY

make_template() {
  local t=$1
  rm -rf "$t.tmp"
  mkdir -p "$(dirname "$t")"
  export WINEPREFIX=$t.tmp
  /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
  # x11 where a display exists, the null driver otherwise: hidden windows need a driver
  /usr/lib/wine/wine64 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\Drivers' \
    /v Graphics /d 'x11,null' /f </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -w
  rm -f "$t.tmp/.update-timestamp.lock"
  touch "$t.tmp/.zel-ready"
  mv "$t.tmp" "$t"
}

[ -f "$prefix/.zel-ready" ] && exit 0
mkdir -p "$(dirname "$template")" "$(dirname "$prefix")"
(
  flock 9
  [ -f "$template/.zel-ready" ] || make_template "$template"
) 9>"$template.lock"
(
  flock 9
  if [ ! -f "$prefix/.zel-ready" ]; then
    rm -rf "$prefix"
    cp -a "$template" "$prefix"
  fi
) 9>"$prefix.lock"
