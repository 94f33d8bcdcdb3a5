#!/bin/bash
# Fuzzes the undo-log reader: builds the libFuzzer target (preset "fuzz"), writes a few seed
# logs (the input is the four files separated by "@@@@") and runs the fuzzer for the given
# number of seconds (default 600) with the given number of workers (default 2).
#   tools/fuzz-undo-log.sh [seconds] [workers] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
workers=${2:-2}
build=${3:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target undo_log_fuzz
work="$build/undo-log-fuzz"
mkdir -p "$work/corpus" "$work/seeds"
python3 - "$work/seeds" <<'PY'
import os, sys
out = sys.argv[1]
def log(name, entries, sep="\r\n", head=b""):
    files = ["".join(e[k] + sep for e in entries).encode("cp1252") for k in range(4)]
    open(os.path.join(out, name), "wb").write(b"@@@@".join(head + f for f in files))
log("plain", [("Delete File", "\"C:\\Program Files (x86)\\M\\a b.txt\"", "1024", "Win32"),
              ("Delete Registry", "-2147483646,SOFTWARE\\Pellory\\Mirrowen,Dir,SOFTWARE\\Pellory", "1024", "x64"),
              ("Delete Environment", "\"-2147483647,Environment,PATH,\"\"C:\\M;\"\",2,FALSE\"", "1024", "Win32"),
              ("Remove INI Entry", "\"\"\"C:\\w.ini\"\",Fonts,List,\"\"a, b\"\"\"", "10240", "ia64"),
              ("Delete Folder", "C:\\P\\M\\bin,C:\\P\\M", "2048", "Win32")])
log("lf", [("Unshare File", "C:\\Caf\u00e9.dll", "512", "Win32")] * 3, sep="\n")
log("bom", [("Delete File", "C:\\x", "1024", "Win32")], head=b"\xef\xbb\xbf")
words = ["@@@@", "\\x0d\\x0a", "\\xef\\xbb\\xbf", "\\xff\\xfe", "\\xfe\\xff", "Win32", "x64", "ia64", "Delete Registry",
         "Remove INI Entry", "\\x22\\x22", "0x", "$"]
open(os.path.join(out, "..", "undo-log.dict"), "w").write("".join('"%s"\n' % w for w in words))
PY
fuzzer=$(pwd)/$build/formats/undo_log_fuzz
cd "$work"  # the workers' logs (fuzz-N.log) and any crash files land here
exec "$fuzzer" corpus seeds -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
  -dict=undo-log.dict -jobs="$workers" -workers="$workers" -print_final_stats=1
