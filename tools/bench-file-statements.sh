#!/bin/bash
# The file statements under Wine:
# - "Find All Files" over a tree of 100,000 files (1,000 folders of 100) beside
#   `cmd /c dir /s /b` of the same tree, in the same Wine session: interleaved pairs of whole
#   runs (each side's start-up included, both being a program started under Wine);
# - "Read from Text File" over a 100,000-line file, read line by line: the time a line of the
#   first half against a line of the second half (a reader that went back to the start of the
#   file for every line would take longer for the later lines). Each round runs the setup with
#   0, 50,000 and 100,000 lines: the first half is the 50,000-line run less the start-up run,
#   the second half the 100,000-line run less the 50,000-line one, each half well above the
#   noise of a start-up.
#   tools/bench-file-statements.sh [--no-build]   (--no-build: build/native and build/win64 are built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tools/bench/figures.sh
. tools/bench/figures.sh

[ "${1:-}" = --no-build ] || build_setup_tools

out=$root/build/bench-files
rm -rf "$out"
mkdir -p "$out"
for s in find read; do
  build/native/builder/zelbuild "tools/bench/$s.zel" --setup "$out/$s" \
    --engine build/win64/engine/zelstub.exe --archive-library build/win64/archive/zel.lib >/dev/null
done
python3 - "$out" <<'PY'
import os, sys
out = sys.argv[1]
for d in range(1000):
    folder = os.path.join(out, "tree", "group%02d" % (d // 100), "folder%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        open(os.path.join(folder, "file%03d.txt" % f), "w").close()
with open(os.path.join(out, "lines.txt"), "w", newline="") as f:
    for n in range(100000):
        f.write("line %06d with some text after it\r\n" % n)
PY

prefix=$root/build/win64/wineprefix
win() { echo "Z:${1//\//\\}"; }
# seconds of one program run under Wine
timed() { seconds_of "$root/tools/wine-run.sh" "$prefix" "$@"; }
pairs=5
tree=$(win "$out/tree")
# the list is appended to: each run starts without it
find_run() {
  rm -f "$out/list.txt"
  timed "$out/find/setup.exe" /s MODE=1 "TREE=$tree" "LIST=$(win "$out/list.txt")"
}
dir_run() { timed C:\\windows\\system32\\cmd.exe /c dir /s /b "$tree" ">" "$(win "$out/dir.txt")"; }
find_times=() dir_times=()
for i in $(seq 0 "$pairs"); do  # pair 0 warms up (and brings the prefix's server up)
  time_pair find_run dir_run "$i"
  [ "$i" = 0 ] && continue
  find_times+=("$pair_ours") dir_times+=("$pair_reference")
done
found=$(tr -cd '|' <"$out/list.txt" | wc -c)
listed=$(grep -c 'file[0-9]*\.txt' "$out/dir.txt" || true)
print_pairs "\"Find All Files\" over $((found + 1)) files against cmd /c dir /s /b ($listed files), whole runs" \
  "Find All Files" "dir /s /b" "${find_times[*]}" "${dir_times[*]}"

file=$(win "$out/lines.txt")
read_run() { timed "$out/read/setup.exe" /s "LINES=$1" "FILE=$file"; }
first=() second=() ratio=() whole=()
for i in $(seq 0 "$pairs"); do
  t0=$(read_run 0)
  t50=$(read_run 50000)
  t100=$(read_run 100000)
  [ "$i" = 0 ] && continue
  a=$(echo "($t50 - $t0) * 1000000 / 50000" | bc -l)   # microseconds a line, lines 1 to 50,000
  b=$(echo "($t100 - $t50) * 1000000 / 50000" | bc -l) # lines 50,001 to 100,000
  first+=("$a") second+=("$b") ratio+=("$(echo "$b / $a" | bc -l)") whole+=("$(echo "$t100 - $t0" | bc -l)")
done
printf '"Read from Text File", 100,000 lines one at a time (with the loop around it), %d rounds after a warm-up\n' \
  "$pairs"
print_runs "all 100,000 lines (start-up subtracted)" "${whole[*]}" s %.2f
print_runs "lines 1 to 50,000" "${first[*]}" "us a line" %.1f
print_runs "lines 50,001 to 100,000" "${second[*]}" "us a line" %.1f
print_runs "ratio second half / first half" "${ratio[*]}" "" %.2f
