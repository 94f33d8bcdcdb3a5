#!/bin/bash
# Fuzzes the 7z reader: builds the libFuzzer target (preset "fuzz"), makes small seed
# archives with 7zz (every method, filter and the AES coder with few key rounds), and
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
import os, random, subprocess, sys, tempfile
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
