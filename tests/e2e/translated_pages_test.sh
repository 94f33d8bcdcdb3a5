#!/bin/bash
# A translated setup for a German, a Russian and a Japanese user: each runs in a private copy of the Wine
# prefix started under the user's locale (the ANSI code page and the user's language follow it),
# on a virtual display, and leaves pictures of the language question, the Welcome and Licence
# pages and the cancel question in OUTPUT (default: a scratch folder, removed).
#   translated_pages_test.sh DRIVER_EXE [OUTPUT]
set -eu
driver=$1
template=${ZEL_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vornik/wine-template}
[ -f "$template/.zel-ready" ] || { echo "no Wine prefix template at $template"; exit 1; }
scratch=$(mktemp -d)
out=${2:-$scratch/pictures}
mkdir -p "$out"
cleanup() {
  WINEPREFIX=$scratch/prefix /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
rc=0
for pair in de:de_DE.UTF-8 ru:ru_RU.UTF-8 ja:ja_JP.UTF-8; do
  code=${pair%%:*} locale=${pair#*:}
  if ! locale -a | grep -qi "^${locale%%.*}.utf-\?8$"; then
    echo "the locale $locale is not generated (locale-gen); skipped"
    continue
  fi
  rm -rf "$scratch/prefix"
  cp -al "$template" "$scratch/prefix"
  for f in "$scratch/prefix"/*.reg; do cp --remove-destination "$template/${f##*/}" "$f"; done
  mkdir -p "$out/$code"
  echo "== $code ($locale)"
  WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64 \
    WINELOADER=/usr/lib/wine/wine64 LANG=$locale LC_ALL=$locale \
    xvfb-run -a -s "-screen 0 1024x768x24" /usr/lib/wine/wine64 "$driver" "$code" "Z:${out//\//\\}\\$code" \
    </dev/null || rc=1
  WINEPREFIX=$scratch/prefix /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true
  WINEPREFIX=$scratch/prefix /usr/lib/wine/wineserver64 -w >/dev/null 2>&1 || true
done
exit $rc
