#!/bin/bash
# The RunOnce entry that "Reboot and Resume" writes runs when Wine simulates a restart
# (wineboot -r). The restart runs in a private copy of the Wine prefix, so that it touches
# no other test's entries or pending renames.
#   resume_entry_test.sh WRITER_EXE
set -eu
writer=$1
template=${ZEL_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornik/wine-template}
[ -f "$template/.zel-ready" ] || { echo "no Wine prefix template at $template"; exit 1; }

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
export WINELOADER=/usr/lib/wine/wine64 LANG=C.UTF-8
unset DISPLAY
cleanup() {
  /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# the prefix's files are shared with the template; Wine replaces the registry files as a
# whole when it saves them, and those are the copy's own
cp -al "$template" "$WINEPREFIX"
for f in "$WINEPREFIX"/*.reg; do cp --remove-destination "$template/${f##*/}" "$f"; done

marker=$scratch/resumed.txt
winmarker="Z:${marker//\//\\}"
entry=$(/usr/lib/wine/wine64 "$writer" 'C:\windows\system32\' cmd.exe "/c echo resumed> $winmarker" </dev/null 2>/dev/null | tr -d '\r')
echo "entry: $entry"
[ "$entry" = "C:\\windows\\system32\\cmd.exe /c echo resumed> $winmarker" ] || { echo "unexpected entry"; exit 1; }
[ ! -e "$marker" ] || { echo "the command ran before the restart"; exit 1; }

/usr/lib/wine/wine64 wineboot -r </dev/null >/dev/null 2>&1
for _ in $(seq 100); do
  [ -s "$marker" ] && break
  sleep 0.1
done
[ -s "$marker" ] || { echo "the entry did not run at the restart"; exit 1; }
echo "the entry ran at the restart"
