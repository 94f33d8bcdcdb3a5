#!/bin/bash
# Assembles the installed layout of Vornik from the three build folders and writes its
# tarball. The layout (docs/installing.md):
#   PREFIX/bin/zelbuild                        the builder (Linux, from build/native)
#   PREFIX/bin/zelcheck                        the setup checker (Linux, from build/native), and its
#   PREFIX/lib/vornik/ARCH/zelcheck-driver.exe  driver inside Wine (x64 is the one it runs)
#   PREFIX/lib/vornik/x86/zelstub.exe, zel.lib  the shipping i686 engine and archive library (build/win32)
#   PREFIX/lib/vornik/x64/zelstub.exe, zel.lib  the x86_64 ones (build/win64)
#   PREFIX/share/vornik/dialogs/               the default wizard pages as text (zelbuild carries them
#                                               built in; these are to start pages of one's own from)
#   PREFIX/share/vornik/examples/              the example setups
#   PREFIX/share/doc/vornik/                   README.md and docs/
# zelbuild finds lib/vornik/ARCH relative to its own executable, so the prefix may be moved.
# Parts that the tree does not have yet are copied when they exist (see `optional` below).
#
#   make-dist.sh --prefix DIR [--no-build] [--tarball FILE | --no-tarball] [--builds DIR] [-j N]
# --prefix DIR    where the layout goes; only its own files and folders there are replaced
# --no-build      take the build folders as they are (an error names a missing file);
#                 otherwise each flavour's targets are built first (configured when new)
# --tarball FILE  the tarball's path (default: build/vornik-VERSION-linux-x86_64.tar.gz), whose
#                 one top folder vornik-VERSION holds the layout; --no-tarball writes none
# --builds DIR    the folder holding native/, win64/ and win32/ (default: build)
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(Vornik VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
[ -n "$version" ] || { echo "make-dist.sh: no version in CMakeLists.txt" >&2; exit 1; }

prefix='' tarball=$tree/build/vornik-$version-linux-x86_64.tar.gz build=true builds=$tree/build jobs=$(nproc)
usage() { sed -n 's/^#   make-dist/make-dist/p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || usage; prefix=$2; shift ;;
    --tarball) [ $# -ge 2 ] || usage; tarball=$2; shift ;;
    --no-tarball) tarball= ;;
    --no-build) build=false ;;
    --builds) [ $# -ge 2 ] || usage; builds=$2; shift ;;
    -j) [ $# -ge 2 ] || usage; jobs=$2; shift ;;
    *) usage ;;
  esac
  shift
done
[ -n "$prefix" ] || usage
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
builds=$(cd "$builds" 2>/dev/null && pwd || echo "$builds")

# what each flavour gives: its targets, and its files (path in the build folder, path in the layout)
declare -A targets=([native]="zelbuild" [win64]="zelstub zel_lib zelextract" [win32]="zelstub zel_lib zelextract")
files=(
  "native builder/zelbuild bin/zelbuild"
  "win32 engine/zelstub.exe lib/vornik/x86/zelstub.exe"
  "win32 archive/zel.lib lib/vornik/x86/zel.lib"
  "win64 engine/zelstub.exe lib/vornik/x64/zelstub.exe"
  "win64 archive/zel.lib lib/vornik/x64/zel.lib"
)
# the places of what the tree does not build yet, copied when there: the checker, the plug-in
# SDK, the translations of the engine's texts and the single-file extractor
optional=(
  "native checker/zelcheck bin/zelcheck"
  "win32 checker/zelcheck-driver.exe lib/vornik/x86/zelcheck-driver.exe"
  "win64 checker/zelcheck-driver.exe lib/vornik/x64/zelcheck-driver.exe"
  "tree sdk share/vornik/sdk"
  "tree translations share/vornik/translations"
  "win32 extractor/zelextract.exe lib/vornik/x86/zelextract.exe"
  "win64 extractor/zelextract.exe lib/vornik/x64/zelextract.exe"
)
# the checker is built with the rest (a layout without it is still whole)
targets[native]+=" zelcheck"
targets[win64]+=" zelcheck_driver"
targets[win32]+=" zelcheck_driver"

if $build; then
  for flavour in native win64 win32; do
    echo "== building $flavour: ${targets[$flavour]}"
    if [ ! -f "$builds/$flavour/CMakeCache.txt" ]; then
      cmake -S "$tree" --preset "$flavour" -B "$builds/$flavour" >/dev/null
    fi
    # shellcheck disable=SC2086
    cmake --build "$builds/$flavour" -j "$jobs" --target ${targets[$flavour]} | tail -n 1
  done
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$stage/vornik-$version
mkdir -p "$top"
missing=0
for entry in "${files[@]}"; do
  read -r flavour from to <<<"$entry"
  if [ ! -f "$builds/$flavour/$from" ]; then
    echo "make-dist.sh: $builds/$flavour/$from is missing: build it (cmake --preset $flavour &&" \
      "cmake --build --preset $flavour --target ${targets[$flavour]}) or leave out --no-build" >&2
    missing=1
    continue
  fi
  install -D -m 755 "$builds/$flavour/$from" "$top/$to"
done
[ "$missing" = 0 ] || exit 1
strip --strip-debug "$top/bin/zelbuild" 2>/dev/null || true
chmod 644 "$top"/lib/vornik/*/*
for entry in "${optional[@]}"; do
  read -r flavour from to <<<"$entry"
  source=$builds/$flavour/$from
  [ "$flavour" = tree ] && source=$tree/$from
  [ -e "$source" ] || continue
  mkdir -p "$(dirname "$top/$to")"
  cp -R "$source" "$top/$to"
done
mkdir -p "$top/share/vornik/dialogs" "$top/share/vornik/examples" "$top/share/doc/vornik"
cp "$tree"/dialogs/*.zdf "$tree"/dialogs/*.zelf "$top/share/vornik/dialogs/"
cp -R "$tree/examples/." "$top/share/vornik/examples/"
cp "$tree/README.md" "$top/share/doc/vornik/"
cp -R "$tree/docs" "$top/share/doc/vornik/"

if [ -n "$tarball" ]; then
  mkdir -p "$(dirname "$tarball")"
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$tarball" "vornik-$version"
  echo "wrote $tarball"
fi
# into the prefix: what an earlier layout put there is replaced, nothing else is touched
rm -rf "$prefix/lib/vornik" "$prefix/share/vornik" "$prefix/share/doc/vornik"
cp -R "$top/." "$prefix/"
echo "installed Vornik $version into $prefix: run $prefix/bin/zelbuild SCRIPT --setup FOLDER [--arch x64]"
