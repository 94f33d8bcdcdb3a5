#!/usr/bin/env python3
"""Makes the 7z test archives: a small tree of files (text, random and repetitive data,
x86-like code, empty files and folders, a non-ASCII name, fixed times, a read-only file)
packed by 7-Zip (7zz) with every method, filter, solid mode and password setting the
reader supports. Usage: make_test_archives.py OUTDIR (OUTDIR/src and OUTDIR/*.7z)."""
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

PASSWORD = "Secret123"
PASSWORD_NON_ASCII = "Gr\u00fc\u00dfe-7z"

# name: 7zz switches
ARCHIVES = {
    "lzma2": ["-m0=LZMA2"],
    "lzma": ["-m0=LZMA"],
    "copy": ["-m0=Copy"],
    "bcj": ["-m0=BCJ", "-m1=LZMA2"],
    "bcj2": ["-m0=BCJ2", "-m1=LZMA2", "-m2=LZMA", "-m3=LZMA", "-mb0s0:1", "-mb0s1:2", "-mb0s2:3"],
    "nonsolid": ["-m0=LZMA2", "-ms=off"],
    "blocks": ["-m0=LZMA2", "-ms=3f"],
    "lzma2mt": ["-m0=LZMA2:d=64k", "-mmt=2", "-mx=1"],
    "aes": ["-m0=LZMA2", "-p" + PASSWORD],
    "aeshdr": ["-m0=LZMA2", "-p" + PASSWORD, "-mhe=on"],
    "aesbcj2": ["-m0=BCJ2", "-m1=LZMA2", "-m2=LZMA", "-m3=LZMA", "-mb0s0:1", "-mb0s1:2", "-mb0s2:3",
                "-ms=off", "-p" + PASSWORD, "-mhe=on"],
    "aesuni": ["-m0=LZMA", "-p" + PASSWORD_NON_ASCII],
}

# Every further method and filter 7-Zip writes, as 7zz chains them. Methods: solid, not
# solid, and not solid with encrypted data and header (NAME, NAME-ns, NAME-ns-aes); filters
# (quickly compressed): solid, and not solid encrypted.
METHODS = {
    "ppmd": ["-m0=PPMd"],
    "ppmd-o32": ["-m0=PPMd:o=32:mem=16m"],
    "ppmd-o2": ["-m0=PPMd:o=2:mem=1m"],
    "ppmd-full": ["-m0=PPMd:o=16:mem=1m"],  # the model fills its memory and starts again
    "bzip2": ["-m0=BZip2"],
    "bzip2-mt": ["-m0=BZip2:d=100k", "-mmt=2", "-mx=9"],
    "deflate": ["-m0=Deflate"],
    "deflate-x9": ["-m0=Deflate", "-mx=9"],
    "deflate64": ["-m0=Deflate64"],
}
FILTERS = {
    "arm": ["-mf=ARM"],
    "armt": ["-mf=ARMT"],
    "arm64": ["-mf=ARM64"],
    "ia64": ["-mf=IA64"],
    "ppc": ["-mf=PPC"],
    "sparc": ["-mf=SPARC"],
    "riscv": ["-mf=RISCV"],
    "delta": ["-mf=Delta:4"],
    "swap2": ["-mf=SWAP2"],
    "swap4": ["-mf=SWAP4"],
    "arm64-deflate64": ["-mf=ARM64", "-m0=Deflate64"],
    "delta-bzip2": ["-mf=Delta:2", "-m0=BZip2"],
    "riscv-ppmd": ["-mf=RISCV", "-m0=PPMd:o=4:mem=4m"],
}
for _name, _switches in METHODS.items():
    ARCHIVES[_name] = _switches
    ARCHIVES[_name + "-ns"] = _switches + ["-ms=off"]
    ARCHIVES[_name + "-ns-aes"] = _switches + ["-ms=off", "-p" + PASSWORD, "-mhe=on"]
for _name, _switches in FILTERS.items():
    ARCHIVES[_name] = _switches + ["-mx=1"]
    ARCHIVES[_name + "-ns-aes"] = _switches + ["-mx=1", "-ms=off", "-p" + PASSWORD, "-mhe=on"]

WORDS = ("setup engine archive folder file install remove registry value window dialog "
         "progress script variable compress decode stream block header entry attribute "
         "time password the of and to in is for with on").split()


def text(rng, size):
    out, n = [], 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + ".\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def x86_code(rng, size):
    """Bytes with many CALL/JMP/Jcc opcodes and near targets, as compiled code has."""
    b = bytearray(b"MZ" + bytes(62))
    while len(b) < size:
        r = rng.random()
        if r < 0.12:
            b += bytes([0xE8]) + rng.randint(-40000, 40000).to_bytes(4, "little", signed=True)
        elif r < 0.16:
            b += bytes([0xE9]) + rng.randint(-4000, 4000).to_bytes(4, "little", signed=True)
        elif r < 0.19:
            b += bytes([0x0F, 0x80 | rng.randint(0, 15)]) + rng.randint(-300, 300).to_bytes(4, "little", signed=True)
        else:
            b += bytes(rng.choice([0x8B, 0x89, 0x48, 0x83, 0xC3, 0x55, 0x5D, 0x90, 0x00, 0xFF]) for _ in range(3))
    return bytes(b[:size])


# Hostile archives: entry names that would leave the target folder. Each archive holds a
# harmless entry first and the hostile one second; a reader must refuse before writing
# either. (file name, hostile entry name)
HOSTILE = [
    ("hostile-parent", "../evil.txt"),
    ("hostile-deep-parent", "a/../../evil.txt"),
    ("hostile-backslash-parent", "a\\..\\..\\evil.txt"),
    ("hostile-absolute", "/tmp/evil.txt"),
    ("hostile-root", "\\evil.txt"),
    ("hostile-drive", "C:evil.txt"),
    ("hostile-drive-root", "C:\\evil.txt"),
    ("hostile-stream", "harmless.txt:stream"),
    ("hostile-device", "NUL.txt"),
    ("hostile-dots", "... /evil.txt"),
]


def number(v):
    """The 7z variable-length number."""
    for extra in range(9):
        if extra == 8 or v < (1 << (7 * (extra + 1))):
            break
    first = (0xFF00 >> extra) & 0xFF
    if extra < 8:
        first |= v >> (8 * extra)
    return bytes([first & 0xFF]) + (v & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")


def stored_archive(path, entries):
    """A 7z archive of stored files (one folder each) with a plain header."""
    data = b"".join(content for _, content in entries)
    n = len(entries)
    h = bytearray(b"\x01\x04")
    h += b"\x06" + number(0) + number(n) + b"\x09" + b"".join(number(len(c)) for _, c in entries) + b"\x00"
    h += b"\x07\x0b" + number(n) + b"\x00" + b"\x01\x01\x00" * n
    h += b"\x0c" + b"".join(number(len(c)) for _, c in entries)
    h += b"\x0a\x01" + b"".join(struct.pack("<I", zlib.crc32(c)) for _, c in entries) + b"\x00\x00"
    names = b"".join(name.encode("utf-16-le") + b"\0\0" for name, _ in entries)
    h += b"\x05" + number(n) + b"\x11" + number(len(names) + 1) + b"\x00" + names + b"\x00\x00"
    start = struct.pack("<QQI", len(data), len(h), zlib.crc32(h))
    with open(path, "wb") as f:
        f.write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + data + h)


def with_method_replaced(path, old, new, out):
    """A copy of an archive with a plain header whose coder id `old` becomes `new` (the same
    length), with the header checksums made right again."""
    data = bytearray(open(path, "rb").read())
    offset, size = struct.unpack("<QQ", data[12:28])
    at = data.index(old, 32 + offset)
    data[at:at + len(old)] = new
    header = bytes(data[32 + offset:32 + offset + size])
    data[28:32] = struct.pack("<I", zlib.crc32(header))
    data[8:12] = struct.pack("<I", zlib.crc32(bytes(data[12:32])))
    with open(out, "wb") as f:
        f.write(data)


def make_tree(src):
    rng = random.Random(7)
    files = {
        "readme.txt": text(rng, 40000),
        "data/random.bin": rng.randbytes(96 * 1024),
        "data/zeros.bin": bytes(150000) + b"end" + bytes(50000),
        "data/big.txt": text(rng, 2600 * 1024),
        "bin/prog.exe": x86_code(rng, 160 * 1024),
        "bin/helper.dll": x86_code(rng, 70 * 1024),
        "empty.txt": b"",
        "deep/a/b/c/note.txt": b"deep note\r\n",
        "caf\u00e9.txt": "caf\u00e9 au lait\n".encode(),
        "readonly.txt": b"do not change\n",
    }
    for name, data in files.items():
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(src, "emptydir"), exist_ok=True)
    # fixed times, two seconds apart, oldest first
    base = 1600000000
    for i, name in enumerate(sorted(files)):
        os.utime(os.path.join(src, name), (base + 2 * i, base + 2 * i))
    os.chmod(os.path.join(src, "readonly.txt"), 0o444)


def main():
    out = os.path.abspath(sys.argv[1])
    src = os.path.join(out, "src")
    if os.path.exists(out):
        for root, dirs, _ in os.walk(out):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
            os.chmod(root, 0o755)
        for root, _, files in os.walk(out):
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        shutil.rmtree(out)
    os.makedirs(src)
    make_tree(src)
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for name, switches in ARCHIVES.items():
        subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-y"] + switches + [os.path.join(out, name + ".7z"), "."],
                       cwd=src, env=env, check=True)
    # small ones for the damage tests: a solid block with the x86 filter, and the same
    # encrypted with its header
    small = ["readme.txt", "bin/prog.exe", "emptydir"]
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-mf=BCJ", os.path.join(out, "small.7z")] + small,
                   cwd=src, env=env, check=True)
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-p" + PASSWORD, "-mhe=on", os.path.join(out, "smallaes.7z")] + small,
                   cwd=src, env=env, check=True)
    # an archive holding only an empty folder and an empty file
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", os.path.join(out, "emptyonly.7z"), "emptydir", "empty.txt"],
                   cwd=src, env=env, check=True)
    # methods this reader does not know: one 7-Zip names, one nobody does
    plain = os.path.join(out, "plain-bcj.7z")
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-mhc=off", "-mf=BCJ", plain, "readme.txt"], cwd=src, env=env,
                   check=True)
    bcj = bytes([3, 3, 1, 3])
    with_method_replaced(plain, bcj, bytes([4, 0xF7, 0x11, 4]), os.path.join(out, "unknown-named.7z"))
    with_method_replaced(plain, bcj, bytes([0x7F, 0x7E, 0x7D, 0x7C]), os.path.join(out, "unknown-id.7z"))
    # a PPMd model of 3 GB: more memory than the reader allows
    plain = os.path.join(out, "plain-ppmd.7z")
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-mhc=off", "-m0=PPMd:o=6:mem=1m", plain, "readme.txt"], cwd=src,
                   env=env, check=True)
    ppmd = bytes([3, 4, 1, 5, 6]) + struct.pack("<I", 1 << 20)
    with_method_replaced(plain, ppmd, ppmd[:5] + struct.pack("<I", 3 << 30), os.path.join(out, "ppmd-huge.7z"))
    with open(os.path.join(out, "hostile.txt"), "w", encoding="utf-8") as f:
        for name, entry in HOSTILE:
            stored_archive(os.path.join(out, name + ".7z"), [("harmless.txt", b"harmless\n"), (entry, b"evil\n")])
            f.write(name + ".7z\n")
    stored_archive(os.path.join(out, "stored.7z"), [("harmless.txt", b"harmless\n"), ("sub/second.txt", b"2\n")])
    with open(os.path.join(out, "passwords.txt"), "w", encoding="utf-8") as f:
        f.write(PASSWORD + "\n" + PASSWORD_NON_ASCII + "\n")


if __name__ == "__main__":
    main()
