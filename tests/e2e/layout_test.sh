#!/bin/bash
# The installed layout as a user gets it: tools/make-dist.sh assembles it from the build
# folders into a new prefix and writes its tarball; the prefix's zelbuild alone, with no path
# into the build tree, builds the demo setup from the prefix's examples with the 64-bit engine
# (--arch x64) and, by default, with the 32-bit one (which cannot run here: its machine type is
# checked); the 64-bit setup runs under Wine, checked by layout_setup_check (its exit code read
# whole, what it installed, its uninstall).
#   layout_test.sh WINE_RUN PREFIX CHECK_EXE BUILDS
# BUILDS holds the flavours' build folders (native/, win64/, win32/). The layout takes the
# native and win32 builds besides this win64 one: tools/test-all.sh builds every flavour
# before it runs any test; without them this test is skipped (77), naming what to build.
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
wine_run=$1 wineprefix=$2 check=$3 builds=$4
for f in native/builder/zelbuild win32/engine/zelstub.exe win32/archive/zel.lib win64/engine/zelstub.exe \
  win64/archive/zel.lib; do
  if [ ! -f "$builds/$f" ]; then
    echo "skipped: the layout needs $builds/$f (cmake --preset native && cmake --build --preset native" \
      "--target zelbuild; cmake --preset win32 && cmake --build --preset win32; or tools/test-all.sh)"
    exit 77
  fi
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
prefix=$dir/prefix
"$tree/tools/make-dist.sh" --no-build --builds "$builds" --prefix "$prefix" --tarball "$dir/vornik.tar.gz" >/dev/null

fail() { echo "$*"; exit 1; }
# the tarball holds the prefix's files below its one folder vornik-VERSION
version=$(sed -n 's/^project(Vornik VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
diff <(tar -tzf "$dir/vornik.tar.gz" | grep -v '/$' | sed "s|^vornik-$version/||" | sort) \
  <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) || fail "the tarball and the prefix differ"
for f in bin/zelbuild lib/vornik/x86/zelstub.exe lib/vornik/x86/zel.lib lib/vornik/x64/zelstub.exe \
  lib/vornik/x64/zel.lib share/vornik/dialogs/Welcome.zdf share/vornik/examples/demo/setup.zel \
  share/doc/vornik/README.md share/doc/vornik/docs/installing.md; do
  [ -f "$prefix/$f" ] || fail "the layout lacks $f"
done
# the machine type of a Windows image: 014c i386, 8664 x86_64
machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j $((pe + 4)) -N2 "$1" | tr -d ' '
}
for f in x86/zelstub.exe:014c x86/zel.lib:014c x64/zelstub.exe:8664 x64/zel.lib:8664; do
  [ "$(machine "$prefix/lib/vornik/${f%:*}")" = "${f#*:}" ] || fail "lib/vornik/${f%:*} is not a ${f#*:} image"
done

# an author's folder: the installed examples and the demo's data archive
mkdir "$dir/work" && cd "$dir/work"
cp -R "$prefix/share/vornik/examples" examples
mkdir data
(cd examples/demo/payload && 7zz a -bso0 -bsp0 ../../../data/mirrowen.7z .)
zelbuild=$prefix/bin/zelbuild
"$zelbuild" examples/demo/setup.zel --setup out --arch x64 --support examples/demo/support --data data >/dev/null
"$zelbuild" examples/demo/setup.zel --setup out86 --support examples/demo/support --data data >/dev/null
[ "$(machine out/setup.exe)" = 8664 ] || fail "--arch x64 did not take the 64-bit engine"
[ "$(machine out86/setup.exe)" = 014c ] || fail "the default is not the 32-bit engine"
cmp -s out86/zel.lib "$prefix/lib/vornik/x86/zel.lib" || fail "the default did not take the 32-bit zel.lib"

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
ZEL_LAYOUT_SETUP=$(winpath "$dir/work/out/setup.exe") ZEL_LAYOUT_PAYLOAD=$(winpath "$dir/work/examples/demo/payload") \
  "$wine_run" "$wineprefix" "$check" --gtest_color=no </dev/null
