#!/usr/bin/env python3
"""Writes resources/toolbar.bmp: the four 16 x 15 toolbar images (Open,
Save, Print, About) side by side, 4 bits a pixel, 16-colour palette.
Run it again after changing a drawing below."""
import os
import struct

# The classic 16-colour palette; light gray (7) is the button face.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# One character a pixel: '.' button face, then the palette index in hex.
KEY = {'.': 7, 'k': 0, 'y': 11, 'o': 3, 'g': 8, 'w': 15, 'b': 4, 'B': 12, 'c': 6, 'r': 9}

OPEN = [
    "................",
    "..........kkk...",
    ".........k...k.k",
    "..............kk",
    ".kkk.........kkk",
    "kyyykkkkkkk.....",
    "kywyywyywyk.....",
    "kwyywkkkkkkkkk..",
    "kyywkoooooooook.",
    "kywkoooooooook..",
    "kwkoooooooook...",
    "kkoooooooook....",
    "kkkkkkkkkkk.....",
    "................",
    "................",
]
SAVE = [
    "................",
    ".kkkkkkkkkkkkkk.",
    ".kbkwwwwwwwwkBk.",
    ".kbkwwwwwwwwkbk.",
    ".kbkwwwwwwwwkbk.",
    ".kbkwwwwwwwwkbk.",
    ".kbbkkkkkkkkbbk.",
    ".kbbbbbbbbbbbbk.",
    ".kbbkkkkkkkkbbk.",
    ".kbbkggkwwwkbbk.",
    ".kbbkggkwwwkbbk.",
    ".kbbkggkwwwkbbk.",
    "..kkkkkkkkkkkkk.",
    "................",
    "................",
]
PRINT = [
    "................",
    "....kkkkkkkkk...",
    "....kwwwwwwwk...",
    "....kwkkkkkwk...",
    "....kwwwwwwwk...",
    "..kkkkkkkkkkkkk.",
    ".k............k.",
    ".k..........r.k.",
    ".kkkkkkkkkkkkkk.",
    ".k............k.",
    ".kgggggggggggg.k",
    "..kkkkkkkkkkkkk.",
    "................",
    "................",
    "................",
]
ABOUT = [
    "................",
    ".....kkkkkk.....",
    "....kccccccck...",
    "...kcckkkkccck..",
    "...kcck...kcck..",
    "...kcckk..kcck..",
    "........kkcck...",
    ".......kcck.....",
    "......kcck......",
    "......kcck......",
    "......kkkk......",
    "................",
    "......kcck......",
    "......kcck......",
    "......kkkk......",
]

IMAGES = [OPEN, SAVE, PRINT, ABOUT]
W, H = 16 * len(IMAGES), 15


def pixel(x, y):
    rows = IMAGES[x // 16]
    row = rows[y]
    ch = row[x % 16] if x % 16 < len(row) else '.'
    return KEY[ch]


def main():
    stride = ((W * 4 + 31) // 32) * 4
    pixels = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(0, W, 2):
            row.append((pixel(x, y) << 4) | pixel(x + 1, y))
        row += bytes(stride - len(row))
        pixels += row
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 4, 0, len(pixels), 3780, 3780, 16, 0)
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "toolbar.bmp")
    with open(out, "wb") as f:
        f.write(header + info + palette + pixels)


if __name__ == "__main__":
    main()
