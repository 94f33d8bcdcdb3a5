#!/bin/bash
# Fuzzes the 7z reader: builds the libFuzzer target (preset "fuzz"), makes small seed
# archives with 7zz (every method, filter and the AES coder with few key rounds; several
# folders, BZip2 blocks and an LZMA2 stream in parts for the reader's threads), and
# runs the fuzzer for the given number of seconds (default 600) with FUZZ_JOBS workers
# (default 2: both cores).
#   [FUZZ_JOBS=1] tools/fuzz-sevenzip.sh [seconds] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build/fuzz}
./tools/install-deps.sh
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target sevenzip_reader_fuzz
work="$build/sevenzip-fuzz"
mkdir -p "$work/corpus" "$work/seeds"
python3 - "$work/seeds" <<'PY'
import lzma, os, random, struct, subprocess, sys, tempfile, zlib
sys.path.insert(0, "formats/sevenzip")
from make_test_archives import number  # the 7z variable-length number
out = os.path.abspath(sys.argv[1])
rng = random.Random(3)
src = tempfile.mkdtemp()
open(os.path.join(src, "a.txt"), "w").write("hello seven zip " * 20)
code = bytearray()
while len(code) < 600:
    code += bytes([0xE8]) + rng.randint(-900, 900).to_bytes(4, "little", signed=True) + bytes([0x55, 0x8B, 0xEC])
open(os.path.join(src, "b.exe"), "wb").write(code)
os.mkdir(os.path.join(src, "dir"))
open(os.path.join(src, "dir", "empty"), "w").close()
# repetitive text for several BZip2 blocks of 100 KB in little packed data
blocks = tempfile.mkdtemp()
open(os.path.join(blocks, "long.txt"), "w").write("".join("line %d of the setup log\n" % (i % 977) for i in range(12000)))
subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-mhc=off", "-m0=BZip2:d=100k", "-mmt=2", os.path.join(out, "bzip2-blocks.7z"),
                "."], cwd=blocks, check=True)

# One LZMA2 folder of two files whose stream restarts its dictionary for each part: raw LZMA2
# streams joined (end marks dropped) and a stored chunk that resets the dictionary.
files = [("one.txt", b"first part of the stream " * 40), ("two.bin", bytes(rng.randrange(256) for _ in range(300)))]
raw = lambda d: lzma.compress(d, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16}])
tail = b"stored after a reset"
content = files[0][1] + files[1][1] + tail
files[1] = (files[1][0], files[1][1] + tail)
packed = raw(content[:500])[:-1] + raw(content[500:-len(tail)])[:-1] + b"\x01" + struct.pack(">H", len(tail) - 1) + tail + b"\x00"
h = bytearray(b"\x01\x04")
h += b"\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
h += b"\x07\x0b" + number(1) + b"\x00" + b"\x01\x21\x21\x01\x10" + b"\x0c" + number(len(content)) + b"\x00"
h += b"\x08\x0d" + number(2) + b"\x09" + number(len(files[0][1]))
h += b"\x0a\x01" + b"".join(struct.pack("<I", zlib.crc32(c)) for _, c in files) + b"\x00\x00"
names = b"".join(n.encode("utf-16-le") + b"\0\0" for n, _ in files)
h += b"\x05" + number(2) + b"\x11" + number(len(names) + 1) + b"\x00" + names + b"\x00\x00"
start = struct.pack("<QQI", len(packed), len(h), zlib.crc32(h))
with open(os.path.join(out, "lzma2-parts.7z"), "wb") as f:
    f.write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + h)
settings = {"lzma2": ["-m0=LZMA2"], "lzma": ["-m0=LZMA"], "copy": ["-m0=Copy"], "bcj": ["-m0=BCJ", "-m1=LZMA2"],
            "bcj2": ["-m0=BCJ2", "-m1=LZMA2", "-m2=LZMA", "-m3=LZMA", "-mb0s0:1", "-mb0s1:2", "-mb0s2:3"],
            "nonsolid": ["-ms=off"], "aes": ["-pSecret123"], "aeshdr": ["-pSecret123", "-mhe=on"],
            "plain": ["-mhc=off"], "ppmd": ["-m0=PPMd:mem=64k:o=6"], "bzip2": ["-m0=BZip2"],
            "deflate": ["-m0=Deflate"], "deflate64": ["-m0=Deflate64"], "deflate-ns": ["-m0=Deflate", "-ms=off"],
            "arm": ["-mf=ARM"], "armt": ["-mf=ARMT"], "arm64": ["-mf=ARM64"], "ia64": ["-mf=IA64"],
            "ppc": ["-mf=PPC"], "sparc": ["-mf=SPARC"], "riscv": ["-mf=RISCV"], "delta": ["-mf=Delta:3"],
            "swap4": ["-mf=SWAP4"], "delta-bzip2": ["-mf=Delta:2", "-m0=BZip2"]}
for name, switches in settings.items():
    path = os.path.join(out, name + ".7z")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-mhc=off"] + switches + [path, "."], cwd=src, check=True)
    data = bytearray(open(path, "rb").read())
    # the AES coder with 2^12 key rounds (the fuzzer's limit): garbage to decrypt, but quickly
    at = data.find(b"\x06\xf1\x07\x01")
    if at >= 0 and name == "aes":
        data[at + 5] = (data[at + 5] & 0xC0) | 12
        open(os.path.join(out, "aes-fewrounds.7z"), "wb").write(data)
PY
fuzzer=$(pwd)/$build/formats/sevenzip/sevenzip_reader_fuzz
cd "$work"  # the workers' logs (fuzz-N.log) and any crash files land here
exec "$fuzzer" corpus seeds -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 -timeout=10 \
  -jobs="${FUZZ_JOBS:-2}" -workers="${FUZZ_JOBS:-2}" -print_final_stats=1
