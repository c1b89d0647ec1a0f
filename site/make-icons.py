#!/usr/bin/env python3
"""Writes the site's icons as small GIF images drawn from the character pictures below, so
that no binary file lives in the repository. Browsers recognise an image by its content,
so the logos named .png or .jpg are GIF images too.

    make-icons.py <icons-folder>
"""
import os
import struct
import sys

# Palette: index 0 transparent white, then the drawing colours.
PALETTE = [(255, 255, 255), (0, 128, 0), (192, 0, 0), (0, 0, 128)]

CHECK = """
............
..........1.
.........11.
........11..
.1.....11...
.11...11....
..11.11.....
...111......
....1.......
............
"""
CROSS = """
............
.2........2.
..2......2..
...2....2...
....2..2....
.....22.....
.....22.....
....2..2....
...2....2...
..2......2..
.2........2.
............
"""
PLUS = """
.........
.3333333.
.3..3..3.
.3..3..3.
.3333333.
.3..3..3.
.3..3..3.
.3333333.
.........
"""
MINUS = """
.........
.3333333.
.3.....3.
.3.....3.
.3333333.
.3.....3.
.3.....3.
.3333333.
.........
"""
BALL = """
..3333..
.3....3.
3..33..3
3....3.3
3...3..3
3......3
.3..3.3.
..3333..
"""
BLANK = """
.........
.........
"""


def solid(width, height, colour):
    row = str(colour) * width
    return "\n".join([row] * height)


def pixels(picture):
    rows = [line for line in picture.strip("\n").split("\n")]
    width = max(len(r) for r in rows)
    grid = [[0 if ch == "." else int(ch) for ch in r.ljust(width, ".")] for r in rows]
    return width, len(grid), grid


def lzw_codes(indices):
    """Codes of three bits that never let the table grow: a clear code before every pair."""
    clear, end = 4, 5
    codes = []
    for i, value in enumerate(indices):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(value)
    codes.append(end)
    out = bytearray()
    bits = 0
    nbits = 0
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(picture):
    width, height, grid = pixels(picture)
    data = lzw_codes([v for row in grid for v in row])
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0)
    palette = b"".join(bytes(c) for c in PALETTE)
    transparent = b"\x21\xf9\x04\x01\x00\x00\x00\x00"
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02"
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return head + palette + transparent + image + blocks + b"\x00\x3b"


ICONS = {
    "check.gif": CHECK, "nocheck.gif": CROSS, "redX.gif": CROSS,
    "plus.gif": PLUS, "minus.gif": MINUS, "plusminus_whitespace.gif": BLANK,
    "item_filled.gif": CHECK, "item_not_filled.gif": CROSS,
    "help_ball.png": BALL, "questionMark_w.gif": BALL, "info-button.gif": BALL,
    "home-button.gif": solid(25, 25, 3), "calculate.gif": solid(25, 25, 1),
    "trash_barrel_fire.gif": solid(25, 25, 2), "bar-bluepurple.gif": solid(400, 4, 3),
    "velk-logo-1.gif": solid(120, 40, 3), "velk-nmr-logo-1.gif": solid(120, 40, 3),
    "velk-nmr-logo-med.gif": solid(90, 30, 3), "Tarsel-logo.png": solid(120, 40, 1),
    "Tarsel-logo-med.png": solid(90, 30, 1), "Tavisk.gif": solid(60, 30, 2),
    "Tavisk-med.gif": solid(60, 30, 2), "ustrem_logo_med.jpg": solid(60, 30, 3),
    "qarn-logo-small.png": solid(60, 30, 1), "qarn-logo-smaller.png": solid(45, 22, 1),
    "qox-logo.jpeg": solid(60, 30, 3), "category-title-2.gif": solid(230, 50, 3),
    "dataitems-title-2.gif": solid(321, 50, 3), "torvane.jpg": solid(40, 40, 1),
    "s.jpg": solid(1, 1, 0), "s.gif": solid(1, 1, 0),
}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make-icons.py <icons-folder>\n")
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, picture in ICONS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(gif(picture))
    return 0


if __name__ == "__main__":
    sys.exit(main())
