#!/bin/sh
# Builds the example: the package with wixl, then the setup folder with zelbuild.
#   examples/windows-installer/build.sh OUTPUT-FOLDER [ZELBUILD] [ENGINE [ZEL.LIB]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
zelbuild=${2:-zelbuild}
engine=${3:-}
archive=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$here/package" && wixl -o "$work/notes.msi" notes.wxs)
# the package code is the setup's revision code (wixl makes a random one)
msibuild "$work/notes.msi" -s "Mirrowen Notes" Pellory "Intel;1033" "{8C8C8C8C-3333-4000-8000-000000000002}"
"$zelbuild" --list-properties "$here/setup.zel"
if [ -n "$engine" ]; then
  "$zelbuild" "$here/setup.zel" --engine "$engine" ${archive:+--archive-library "$archive"} --setup "$out" \
    --msi "$work/notes.msi"
else
  "$zelbuild" "$here/setup.zel" --setup "$out" --msi "$work/notes.msi"
fi
