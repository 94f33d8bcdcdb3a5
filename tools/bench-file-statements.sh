#!/bin/bash
# The file statements under Wine:
# - "Find All Files" over a tree of 100,000 files (1,000 folders of 100) beside
#   `cmd /c dir /s /b` of the same tree, in the same Wine session;
# - "Read from Text File" over a 100,000-line file, read line by line: the time a line of the
#   first 10,000 against a line of the second half (a reader that went back to the start of
#   the file for every line would take longer for the later lines).
# Each setup run is timed whole; a run without the statement gives the start-up to subtract.
#   tools/bench-file-statements.sh      (builds what it needs: native and win64)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake --preset native >/dev/null
cmake --build --preset native -j 2 --target zelbuild | tail -n 1
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j 2 --target zelstub zel_lib | tail -n 1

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
now() { date +%s.%N; }
# seconds of one program run under Wine
timed() {
  local t0 t1
  t0=$(now)
  "$root/tools/wine-run.sh" "$prefix" "$@" >/dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
tree=$(win "$out/tree")
timed "$out/find/setup.exe" /s MODE=0 "TREE=$tree" >/dev/null  # the prefix's server comes up
base=$(timed "$out/find/setup.exe" /s MODE=0 "TREE=$tree")
find=$(echo "$(timed "$out/find/setup.exe" /s MODE=1 "TREE=$tree" "LIST=$(win "$out/list.txt")") - $base" | bc -l)
cmdbase=$(timed C:\\windows\\system32\\cmd.exe /c exit)
dir=$(echo "$(timed C:\\windows\\system32\\cmd.exe /c dir /s /b "$tree" ">" "$(win "$out/dir.txt")") - $cmdbase" | bc -l)
found=$(tr -cd '|' <"$out/list.txt" | wc -c)
listed=$(grep -c 'file' "$out/dir.txt" || true)
printf '"Find All Files" over %d files: %.2f s (start-up %.2f s subtracted)\n' "$((found + 1))" "$find" "$base"
printf 'cmd /c dir /s /b of the same tree: %.2f s for %d files (cmd start-up %.2f s subtracted); ratio %.2f\n' \
  "$dir" "$listed" "$cmdbase" "$(echo "$find / $dir" | bc -l)"

file=$(win "$out/lines.txt")
rbase=$(timed "$out/read/setup.exe" /s LINES=0 "FILE=$file")
declare -A t
for n in 10000 50000 100000; do
  t[$n]=$(echo "$(timed "$out/read/setup.exe" /s LINES=$n "FILE=$file") - $rbase" | bc -l)
done
first=$(echo "${t[10000]} * 100" | bc -l)                 # microseconds a line, lines 1 to 10,000
last=$(echo "(${t[100000]} - ${t[50000]}) * 20" | bc -l)  # lines 50,001 to 100,000
printf '"Read from Text File", 100,000 lines one at a time (with the loop around it): %.2f s\n' "${t[100000]}"
printf '  lines 1 to 10,000: %.1f us a line; lines 50,001 to 100,000: %.1f us a line (ratio %.2f)\n' \
  "$first" "$last" "$(echo "$last / $first" | bc -l)"
