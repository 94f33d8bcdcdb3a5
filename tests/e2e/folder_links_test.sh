#!/bin/bash
# Folder links: Wine shows a Unix symbolic link to a folder as a folder link (a reparse
# point), which a Windows test cannot make itself. This makes a tree whose link points at a
# folder outside it, runs the file statements' link test on it, and checks that nothing
# outside the tree was touched.
#   folder_links_test.sh WINE_RUN PREFIX TEST_EXE
set -eu
wine_run=$1 prefix=$2 exe=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/outside/deeper" "$dir/tree/real"
echo x >"$dir/outside/precious.txt"
echo x >"$dir/outside/deeper/precious.txt"
echo x >"$dir/tree/real/a.txt"
ln -s ../outside "$dir/tree/link"
ZEL_LINK_TREE="Z:$(echo "$dir" | tr / '\\')\\" "$wine_run" "$prefix" "$exe" \
  --gtest_filter=FileStatements.FolderLinksAreNeverFollowed </dev/null
for f in outside/precious.txt outside/deeper/precious.txt; do
  [ -f "$dir/$f" ] || { echo "the link was followed: $f is gone"; exit 1; }
done
