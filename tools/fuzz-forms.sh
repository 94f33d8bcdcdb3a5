#!/bin/bash
# Fuzzes a reader of dialog forms: "stream" (the binary form stream) or "text" (the text
# notation). Builds the libFuzzer target (preset "fuzz"), writes a few seed forms and runs the
# fuzzer for the given number of seconds (default 600) with the given number of workers
# (default 1).
#   tools/fuzz-forms.sh stream|text [seconds] [workers] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?stream or text}
seconds=${2:-600}
workers=${3:-1}
build=${4:-build/fuzz}
case "$kind" in stream | text) ;; *) echo "fuzz-forms: stream or text, not $kind" >&2; exit 2 ;; esac
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target "form_${kind}_fuzz"
work="$build/form-$kind-fuzz"
mkdir -p "$work/corpus" "$work/seeds"
python3 - "$kind" "$work/seeds" <<'PY'
import os, struct, sys
kind, out = sys.argv[1], sys.argv[2]
texts = {
  "welcome": "object Welcome: TPoolTemplate\n  Left = 192\n  Caption = 'Welcome to '#13#10'$TITLE$' +\n"
             "    ' Setup'\n  Font.Style = [fsBold]\n  Scale = 1.5\n  Ratio = 0.25s\n  Price = -2.5c\n"
             "  When = 45000.5d\n  Wide = 'a'#1046\n  Lines.Strings = (\n    'one'\n    2)\n"
             "  Columns = <\n    item\n      Caption = 'Name'\n    end\n    item [3]\n    end>\n"
             "  Picture.Data = {0A0B}\n  Glyph = nil\n  OnShow = FormShow\n"
             "  object Label1: TLabel\n    Tag = 1\n  end\n  inherited Panel1: TPanel [2]\n"
             "    inline TBevel\n    end\n  end\nend\n",
  "small": "object W: T\nend\n",
}
def short(s): return bytes([len(s)]) + s
def stream(body): return b"TPF0" + body
# hand-encoded streams: every value type once, a header, children with prefixes
values = (b"\x01A\x00" + b"\x01B\x01\x02\x05\x06\x01x\x00" + b"\x01C\x03\x00\x01" + b"\x01D\x04\x00\x00\x01\x00"
          + b"\x01E\x05" + bytes(7) + b"\xc0\xff\x3f" + b"\x01F\x06\x02hi" + b"\x01G\x07\x04akOk"
          + b"\x01H\x08" + b"\x01I\x09" + b"\x01J\x0a\x02\x00\x00\x00\x0a\x0b" + b"\x01K\x0b\x06akLeft\x05akTop\x00"
          + b"\x01L\x0c\x03\x00\x00\x00abc" + b"\x01M\x0d" + b"\x01N\x0e\x01\x01P\x02\x01\x00\x02\x03\x01\x00\x00"
          + b"\x01O\x0f" + struct.pack("<f", 1.25) + b"\x01Q\x10" + struct.pack("<q", 25000)
          + b"\x01R\x11" + struct.pack("<d", 45000.5) + b"\x01S\x12\x02\x00\x00\x00a\x00\x16\x04"
          + b"\x01T\x13" + struct.pack("<q", -5000000000) + b"\x01U\x14\x02\x00\x00\x00\xc3\xa9")
obj = short(b"TPoolTemplate") + short(b"Welcome") + values + b"\x00"
obj += b"\xf3\x02\x01" + short(b"TPanel") + short(b"P") + b"\x00" + b"\xf4" + short(b"TBevel") + b"\x00\x00\x00\x00"
obj += b"\x00"
streams = {"every-type": stream(obj), "small": stream(b"\x01T\x01W\x00\x00")}
body = streams["every-type"]
streams["header"] = b"\xff\x0a\x00TPOOLTEMPLATE\x00\x30\x10" + struct.pack("<I", len(body)) + body
seeds = streams if kind == "stream" else {k: v.encode("latin-1") for k, v in texts.items()}
for name, data in seeds.items():
    open(os.path.join(out, name), "wb").write(data)
words = (["TPF0", "\\xff\\x0a\\x00", "\\xf1", "\\xf2", "\\xf4", "\\x00\\x00\\x00\\x00", "\\xff\\xff\\xff\\x7f"]
         if kind == "stream" else
         ["object", "inherited", "inline", "end", "item", "nil", "True", "'", "''", "#", "#1046", " + ", "(", ")",
          "<", ">", "[", "]", "{", "}", "=", ":", ".", "$FF", "1.5", "e-300", "s", "c", "d", "\\x0a"])
open(os.path.join(out, "..", "form.dict"), "w").write("".join('"%s"\n' % w for w in words))
PY
fuzzer=$(pwd)/$build/formats/form_${kind}_fuzz
cd "$work"  # the workers' logs (fuzz-N.log) and any crash files land here
exec "$fuzzer" corpus seeds -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -timeout=10 \
  -dict=form.dict -jobs="$workers" -workers="$workers" -print_final_stats=1
