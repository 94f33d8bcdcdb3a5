#!/bin/bash
# A full disk during an install: a 1 MB tmpfs becomes drive T: of the test prefix, the
# native installation tests' full-disk case installs onto it, and the drive goes again.
#   full_disk_test.sh WINE_RUN PREFIX TEST_EXE
set -eu
wine_run=$1 prefix=$2 exe=$3
mount_point=$(mktemp -d)
link=$prefix/dosdevices/t:
cleanup() {
  rm -f "$link"
  umount "$mount_point" 2>/dev/null || true
  rmdir "$mount_point"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=1m tmpfs "$mount_point"; then
  # skipped on a developer's machine without the right; CI must run it
  [ "${CI:-}" = true ] && { echo "cannot mount a tmpfs on CI: the full-disk tests cannot run"; exit 1; }
  echo "cannot mount a tmpfs here"
  exit 77
fi
mkdir -p "$prefix/dosdevices"
ln -sfn "$mount_point" "$link"
ZEL_SMALL_DRIVE='T:\' "$wine_run" "$prefix" "$exe" --gtest_filter=NativeFullDisk.* </dev/null
left=$(find "$mount_point" -mindepth 1 | head -5)
[ -z "$left" ] || { echo "left on the drive: $left"; exit 1; }
