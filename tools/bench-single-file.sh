#!/bin/bash
# The single file's size and build time against 7zz a -t7z -mx=9 of the same setup folder
# (7zz with -mmt=2 for the time), as interleaved pairs; then its start-up under Wine: the
# time to the first statement of the single file less the folder setup's, against
# 7zz x -mmt=2 of the same archive. The payload: the demo's files, a mixed tree of text,
# repetitive binaries and incompressible data, MB megabytes in all (default 100), and copies
# of the tree's Windows programs.
#   tools/bench-single-file.sh [--pairs N] [--mb MB] [--start-only] [BUILDS]
# BUILDS holds native/ (zelbuild) and win64/ (engine, zel.lib, extractor); default build.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/bench/figures.sh
. tools/bench/figures.sh
pairs=3 mb=100 build=1
while [ $# -gt 0 ]; do
  case $1 in
    --pairs) pairs=$2; shift ;;
    --mb) mb=$2; shift ;;
    --start-only) build=0 ;;
    *) break ;;
  esac
  shift
done
builds=${1:-build}
zelbuild=$builds/native/builder/zelbuild win=$builds/win64
for f in "$zelbuild" "$win/engine/zelstub.exe" "$win/archive/zel.lib" "$win/extractor/zelextract.exe"; do
  [ -f "$f" ] || { echo "bench-single-file.sh: $f is not built" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# the payload: a fifth text, a fifth repetitive records, a fifth incompressible, the rest
# programs (the build's Windows binaries, repeated with a changed byte each)
mkdir -p "$work/src/app"
cp -R examples/demo/payload/. "$work/src/app/"
python3 - "$work/src/app" "$mb" <<'PY'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(4000)]
part = mb * 1024 * 1024 // 5
os.makedirs(f'{root}/docs', exist_ok=True)
for i in range(20):
    with open(f'{root}/docs/text{i}.txt', 'w') as f:
        n = 0
        while n < part // 20:
            line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
            f.write(line)
            n += len(line)
os.makedirs(f'{root}/records', exist_ok=True)
for i in range(10):
    with open(f'{root}/records/r{i}.bin', 'wb') as f:
        f.write(b''.join(i.to_bytes(4, 'little') + rng.randbytes(4) + bytes(8) for i in range(part // 10 // 16)))
os.makedirs(f'{root}/media', exist_ok=True)
for i in range(5):
    with open(f'{root}/media/m{i}.dat', 'wb') as f:
        f.write(rng.randbytes(part // 5))
PY
mkdir -p "$work/src/app/bin"
i=0
while [ "$(du -sm "$work/src/app" | cut -f1)" -lt "$mb" ]; do
  for f in "$win"/engine/zelstub.exe "$win"/archive/zel.lib "$win"/extractor/zelextract.exe; do
    cp "$f" "$work/src/app/bin/$i-$(basename "$f").exe"
    printf '%08d' "$i" | dd of="$work/src/app/bin/$i-$(basename "$f").exe" bs=1 seek=64 conv=notrunc status=none
  done
  i=$((i + 1))
done
cat >"$work/src/setup.zel" <<'ZEL'
@title Bench
@product-code {5A5A5A5A-9999-4000-8000-000000000001}
@revision-code {5A5A5A5A-9999-4000-8000-000000000002}
Install Files: app to $TEMPDIR$app recursive
ZEL
"$zelbuild" "$work/src/setup.zel" --setup "$work/folder" --engine "$win/engine/zelstub.exe" \
  --archive-library "$win/archive/zel.lib" -q
echo "payload: $(du -sm "$work/folder" | cut -f1) MB in $(find "$work/folder" -type f | wc -l) files; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

if [ "$build" = 1 ]; then
  ours() {
    seconds_of "$zelbuild" "$work/src/setup.zel" --single-file "$work/single.exe" --engine "$win/engine/zelstub.exe" \
      --archive-library "$win/archive/zel.lib" --extractor "$win/extractor/zelextract.exe" -q
  }
  reference() {
    rm -f "$work/ref.7z"
    (cd "$work/folder" && seconds_of 7zz a -t7z -mx=9 -mmt=2 -bso0 -bsp0 "$work/ref.7z" .)
  }
  ours >/dev/null
  reference >/dev/null
  a='' b=''
  for n in $(seq 1 "$pairs"); do
    time_pair ours reference "$n"
    a+="$pair_ours " b+="$pair_reference "
  done
  print_pairs "build time: zelbuild --single-file against 7zz a -t7z -mx=9 -mmt=2 of the setup folder" \
    zelbuild 7zz "$a" "$b"
  rm -f "$work/ref9.7z"
  (cd "$work/folder" && 7zz a -t7z -mx=9 -bso0 -bsp0 "$work/ref9.7z" .)
  single=$(stat -c %s "$work/single.exe") extractor=$(stat -c %s "$win/extractor/zelextract.exe")
  reference9=$(stat -c %s "$work/ref9.7z")
  printf 'size: single file %d bytes (extractor %d), 7zz a -t7z -mx=9 %d bytes, ratio %.3f\n' "$single" \
    "$extractor" "$reference9" "$(echo "$single / $reference9" | bc -l)"
fi

# Start-up: the same payload behind a script whose first statement ends the run, so that both
# setups stop where the script begins; the single file's extra time is its extraction (with
# its private folder made and removed), which 7zz x -mmt=2 of its archive is held against.
sed -i '1,/^@revision-code/!d' "$work/src/setup.zel"
printf 'Terminate with Exit Code: 0\nInstall Files: app to $TEMPDIR$app recursive\n' >>"$work/src/setup.zel"
rm -rf "$work/folder"
"$zelbuild" "$work/src/setup.zel" --setup "$work/folder" --engine "$win/engine/zelstub.exe" \
  --archive-library "$win/archive/zel.lib" -q >/dev/null
"$zelbuild" "$work/src/setup.zel" --single-file "$work/start.exe" --engine "$win/engine/zelstub.exe" \
  --archive-library "$win/archive/zel.lib" --extractor "$win/extractor/zelextract.exe" -q >/dev/null
# the archive: what follows the extractor's image (as long as the extractor's file), up to
# the end (the file is not signed)
python3 - "$work/start.exe" "$work/start.7z" "$(stat -c %s "$win/extractor/zelextract.exe")" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b"7z\xbc\xaf\x27\x1c", int(sys.argv[3]))
open(sys.argv[2], 'wb').write(data[at:])
PY
prefix=$(realpath "$win")/wineprefix
folder_run() { seconds_of tools/wine-run.sh "$prefix" "Z:${work//\//\\}\\folder\\setup.exe" /s; }
single_run() { seconds_of tools/wine-run.sh "$prefix" "Z:${work//\//\\}\\start.exe" /s; }
unpack_7zz() {
  rm -rf "$work/x"
  seconds_of 7zz x -mmt=2 -bso0 -bsp0 -o"$work/x" "$work/start.7z"
}
folder_run >/dev/null
single_run >/dev/null
unpack_7zz >/dev/null
a='' b='' f=''
for n in $(seq 1 "$pairs"); do
  f+="$(folder_run) "
  time_pair single_run unpack_7zz "$n"
  a+="$pair_ours " b+="$pair_reference "
done
extraction=$(paste -d' ' <(tr ' ' '\n' <<<"$a" | grep .) <(tr ' ' '\n' <<<"$f" | grep .) | awk '{ printf "%s ", $1 - $2 }')
echo "start-up under Wine, to the first statement ($(du -sm "$work/x" | cut -f1) MB unpacked)"
print_runs "the folder setup" "$f"
print_runs "the single file" "$a"
print_pairs "the single file's extraction (its time less the folder setup's) against 7zz x -mmt=2 of its archive" \
  extraction 7zz "$extraction" "$b"
