#!/bin/bash
# Cross-compiling emulator of the win64 build: runs an x86_64 Windows program under wine64.
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is prepared on first use. Its wineserver and one idle Wine process are kept
# alive between programs, with their standard streams on /dev/null so that Wine's daemons
# never hold a test runner's pipes: a program then starts in well under 0.1 s.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift

export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 LANG=C.UTF-8
[ -f "$prefix/.zel-ready" ] || "$here/wine-prefix.sh" "$prefix"

if /usr/lib/wine/wineserver64 -p30 </dev/null >/dev/null 2>&1; then
  # a new server: start Wine's system processes and one idle process that keeps them up
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1 || true
  setsid /usr/lib/wine/wine64 'C:\windows\system32\cmd.exe' /c 'ping -n 3600 127.0.0.1' \
    </dev/null >/dev/null 2>&1 &
fi
exec /usr/lib/wine/wine64 "$@"
