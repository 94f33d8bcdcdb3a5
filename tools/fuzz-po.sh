#!/bin/bash
# Fuzzes the PO reader: builds the libFuzzer target (preset "fuzz"), writes a few seed files
# and runs the fuzzer for the given number of seconds (default 600) with the given number of
# workers (default 1).
#   tools/fuzz-po.sh [seconds] [workers] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
workers=${2:-1}
build=${3:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target po_file_fuzz
work="$build/po-fuzz"
mkdir -p "$work/corpus" "$work/seeds"
python3 - "$work/seeds" <<'PY'
import os, sys
out = sys.argv[1]
header = ('msgid ""\nmsgstr ""\n"Language: pl\\n"\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
          '"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : 1);\\n"\n\n')
seeds = {
  "entries": header + '# note\n#. Welcome: Label1\n#: setup.zel:4\n#, fuzzy, c-format\n#| msgid "old"\n'
             'msgctxt "Welcome.Label1"\nmsgid ""\n"Two\\n"\n"lines \\"q\\" \\t\\\\ \\x41\\102"\n'
             'msgstr "Dwie\\nlinie \\"zażółć\\""\n\n'
             'msgid "file"\nmsgid_plural "files"\nmsgstr[0] "plik"\nmsgstr[1] "pliki"\nmsgstr[2] "plików"\n\n'
             '#~ msgid "gone"\n#~ msgstr "było"\n',
  "bom": "\ufeff" + header + 'msgid "Next >"\r\nmsgstr "Dalej >"\r\n',
  "template": 'msgctxt "Set Variable:2"\nmsgid "Hello"\nmsgstr ""\n',
}
for name, text in seeds.items():
    open(os.path.join(out, name), "wb").write(text.encode("utf-8"))
words = ["msgctxt", "msgid", "msgid_plural", "msgstr", "msgstr[0]", "msgstr[1]", "#~", "#,", "#:", "#.", "#|",
         "fuzzy", "\\\"", "\\\\n", "\\\\x", "\\\\0", "\\xef\\xbb\\xbf", "nplurals=", "charset=", "\\x0a"]
open(os.path.join(out, "..", "po.dict"), "w").write("".join('"%s"\n' % w for w in words))
PY
fuzzer=$(pwd)/$build/formats/po_file_fuzz
cd "$work"  # the workers' logs (fuzz-N.log) and any crash files land here
exec "$fuzzer" corpus seeds -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -timeout=10 \
  -dict=po.dict -jobs="$workers" -workers="$workers" -print_final_stats=1
