#!/usr/bin/env python3
"""Writes the seed corpus of the reader fuzz targets (fuzz/corpus/)."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def bmp(width, height, bits, pixels, extra=b""):
    offset = 54 + len(extra)
    head = struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    return head + info + extra + pixels


def vqt(width, height, flags, maps):
    head = b"0tqv" + struct.pack("<IIII", height, width, flags, 0)
    book = bytes((i * 37 + 11) & 0xFF for i in range(2048))
    return head + book + b"".join(maps)


def pattern(n, seed):
    return bytes((i * seed + (i >> 3) * 7) & 0xFF for i in range(n))


seeds = {
    "bmp": {
        "rgb24_2x2": bmp(2, 2, 24, bytes([0x10, 0x20, 0x30] * 4)),
        "rgb24_1x1": bmp(1, 1, 24, b"\x01\x02\x03"),
        "rgb24_8x4": bmp(8, 4, 24, pattern(96, 13)),
        "rgb24_16x16": bmp(16, 16, 24, pattern(768, 29)),
        "rgb16_4x4": bmp(4, 4, 16, pattern(32, 5)),
        "rgb16_1555_8x8": bmp(8, 8, 16, pattern(128, 131)),
        "rgb16_masks_8x8": bmp(8, 8, 16, pattern(128, 3), struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
        "rgb16_2x32": bmp(2, 32, 16, pattern(128, 71)),
        "rgb8_4x4": bmp(4, 4, 8, pattern(16, 3)),
        "topdown_4x4": bmp(4, -4, 24, pattern(48, 9)),
    },
    "vqt": {
        "tex_2x2": vqt(2, 2, 0x8001, [b"\x05"]),
        "tex_4x4": vqt(4, 4, 0x8001, [b"\x01\x02\x03\x04"]),
        "tex_8x4_mip": vqt(8, 4, 0x8003, [pattern(8, 7), b"\x01\x02", b"\x03"]),
        "tex_16x16": vqt(16, 16, 0x8001, [pattern(64, 17)]),
        "tex_foreign_magic": b"ABCD" + vqt(4, 2, 0x8001, [b"\x09\x0a"])[4:],
    },
}

for kind, files in seeds.items():
    os.makedirs(os.path.join(ROOT, kind), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(ROOT, kind, name), "wb") as f:
            f.write(data)
