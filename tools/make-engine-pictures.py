#!/usr/bin/env python3
"""Draws the engine's own pictures into engine/res/ (run again after a change of a picture):
the start-up logo (PNG with alpha), the component pictures (a strip of six 32 x 16 images),
the taskbar thumbnail button (24 x 24) and the overlay picture (32 x 32). The bitmaps use
magenta as their transparent colour."""
import os, struct, zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "res")
MAGENTA = (255, 0, 255)
BLUE, WHITE, GREEN, RED, GREY, DARK = (0x2B, 0x6C, 0xB0), (255, 255, 255), (0x2F, 0x9E, 0x44), (0xC8, 0x2A, 0x2A), (0xA0, 0xA0, 0xA0), (0x40, 0x40, 0x40)


def canvas(w, h, fill):
    return [[fill] * w for _ in range(h)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            img[y][x] = c


def line(img, x0, y0, x1, y1, c, width=2):
    steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
    for i in range(steps + 1):
        x = x0 + (x1 - x0) * i / steps
        y = y0 + (y1 - y0) * i / steps
        for dy in range(width):
            for dx in range(width):
                xi, yi = int(round(x)) + dx, int(round(y)) + dy
                if 0 <= yi < len(img) and 0 <= xi < len(img[0]):
                    img[yi][xi] = c


def disc(img, cx, cy, r, c):
    for y in range(len(img)):
        for x in range(len(img[0])):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = c


def write_bmp(name, img):
    h, w = len(img), len(img[0])
    stride = (w * 3 + 3) & ~3
    rows = b""
    for y in range(h - 1, -1, -1):
        row = b"".join(struct.pack("BBB", c[2], c[1], c[0]) for c in img[y])
        rows += row + b"\0" * (stride - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    data = b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + header + rows
    open(os.path.join(OUT, name), "wb").write(data)


def write_png(name, img):
    h, w = len(img), len(img[0])
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *c) for c in row) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(os.path.join(OUT, name), "wb").write(data)


# the logo: a blue disc with a white V; outside the disc fully transparent
logo = canvas(32, 32, (0, 0, 0, 0))
disc(logo, 16, 16, 15, BLUE + (255,))
line(logo, 8, 9, 15, 24, WHITE + (255,), 3)
line(logo, 22, 9, 15, 24, WHITE + (255,), 3)
write_png("logo.png", logo)

# the component pictures, 32 x 16 each: 0 not selected, 1 selected, 2 unavailable,
# 3 unavailable with its sub-components, 4 installed, 5 installed with its sub-components
strip = canvas(6 * 32, 16, MAGENTA)


def box(x, checked):
    rect(strip, x + 2, 2, x + 14, 14, DARK)
    rect(strip, x + 3, 3, x + 13, 13, WHITE)
    if checked:
        line(strip, x + 4, 7, x + 6, 10, GREEN)
        line(strip, x + 6, 10, x + 11, 4, GREEN)


def drive(x, c):
    rect(strip, x + 1, 5, x + 15, 12, GREY)
    rect(strip, x + 2, 6, x + 14, 11, c)
    rect(strip, x + 11, 8, x + 13, 10, WHITE)


def cross(x):
    line(strip, x + 3, 3, x + 12, 12, RED)
    line(strip, x + 12, 3, x + 3, 12, RED)


def subs(x, c):
    # three small squares: the sub-components the action reaches as well
    for i in range(3):
        rect(strip, x + 18 + i * 4, 6, x + 21 + i * 4, 9, c)
        rect(strip, x + 18, 10 + 0, x + 29, 11, c)


box(0, False)
box(32, True)
cross(64)
cross(96)
subs(96, RED)
drive(128, GREEN)
drive(160, GREEN)
subs(160, GREEN)
write_bmp("components.bmp", strip)

# the thumbnail button's picture: an "i" on a blue disc, 24 x 24
thumb = canvas(24, 24, MAGENTA)
disc(thumb, 12, 12, 11, BLUE)
rect(thumb, 11, 5, 13, 7, WHITE)
rect(thumb, 11, 9, 13, 19, WHITE)
write_bmp("thumbnail.bmp", thumb)

# the overlay picture, 32 x 32: a green disc with a white arrow down (installing)
overlay = canvas(32, 32, MAGENTA)
disc(overlay, 16, 16, 15, GREEN)
rect(overlay, 14, 6, 18, 18, WHITE)
for i in range(8):
    rect(overlay, 8 + i, 17 + i, 24 - i, 18 + i, WHITE)
write_bmp("overlay.bmp", overlay)
