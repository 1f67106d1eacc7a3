#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/)."""
import os
import random
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def bmp(width, height, bits, pixels, extra=b"", compression=0, header=40, colours=0):
    """extra: what follows the first 40 bytes of the header (the rest of a longer one, masks, a
    palette)."""
    offset = 14 + 40 + len(extra)
    head = struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(pixels),
                       2835, 2835, colours, 0)
    return head + info + extra + pixels


def palette_bmp(width, height, bits, compression, colours, pixels):
    palette = b"".join(struct.pack("<I", (c * 0x352F1D) & 0xFFFFFF) for c in range(colours))
    return bmp(width, height, bits, pixels, palette, compression, colours=colours)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, colour_type, depth, rows, plte=b"", trns=b"", interlace=0):
    """rows: the filtered scanlines as they go into IDAT (the caller lays out passes)."""
    head = b"\x89PNG\r\n\x1a\n"
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    body = png_chunk(b"IHDR", ihdr)
    if plte:
        body += png_chunk(b"PLTE", plte)
    if trns:
        body += png_chunk(b"tRNS", trns)
    body += png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b"")
    return head + body


def tga(image_type, bits, descriptor, pixels, width=None, height=None, colour_map=b""):
    """pixels: the data as stored (raw or run-length); sides from the seed's name otherwise."""
    if width is None:
        width, height = {24: (4, 4), 32: (4, 4), 8: (4, 4) if image_type == 1 else (8, 2),
                         16: (4, 2)}[bits]
    entries = len(colour_map) // 3
    head = struct.pack("<BBBHHBHHHHBB", 0, 1 if colour_map else 0, image_type, 0, entries,
                       24 if colour_map else 0, 0, 0, width, height, bits, descriptor)
    return head + colour_map + pixels


def plain_rows(height, row_bytes, seed):
    return b"".join(b"\x00" + pattern(row_bytes, seed + y) for y in range(height))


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
        "rgb16_bitfields555_4x4": bmp(4, 4, 16, pattern(32, 11),
                                      struct.pack("<III", 0x7C00, 0x03E0, 0x001F), 3),
        "rgb24_2x2_padded": bmp(2, 2, 24, bytes([1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0])),
        "palette8_4x4": palette_bmp(4, 4, 8, 0, 5, bytes(b % 5 for b in pattern(16, 7))),
        "palette4_8x2": palette_bmp(8, 2, 4, 0, 16, pattern(8, 9)),
        "palette1_8x2": palette_bmp(8, 2, 1, 0, 2, pattern(8, 5)),
        "rle8_8x4": palette_bmp(8, 4, 8, 1, 6, bytes([
            8, 1, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 4, 3, 0, 0, 3, 2, 0, 2, 2, 1, 0, 3, 1, 2, 3, 0,
            0, 1])),
        "rle4_8x4": palette_bmp(8, 4, 4, 2, 6, bytes([
            8, 0x12, 0, 0, 0, 8, 0x01, 0x23, 0x45, 0x43, 0, 0, 3, 0x22, 5, 0x11, 0, 0, 0, 1])),
        "rgba32_v5_4x4": bmp(4, 4, 32, pattern(64, 23),
                             struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + bytes(68),
                             3, 124),
        "rgb32_4x4": bmp(4, 4, 32, pattern(64, 41)),
    },
    "png": {
        "rgb8_4x4": png(4, 4, 2, 8, plain_rows(4, 12, 3)),
        "rgba8_4x4": png(4, 4, 6, 8, plain_rows(4, 16, 5)),
        "rgb16_2x2": png(2, 2, 2, 16, plain_rows(2, 12, 7)),
        "grey1_8x8": png(8, 8, 0, 1, plain_rows(8, 1, 9)),
        "grey_alpha16_2x2": png(2, 2, 4, 16, plain_rows(2, 8, 11)),
        "palette4_trns_4x4": png(4, 4, 3, 4, plain_rows(4, 2, 13),
                                 plte=bytes(range(48)), trns=b"\x00\x80\xff"),
        "grey8_key_4x4": png(4, 4, 0, 8, plain_rows(4, 4, 15), trns=b"\x00\x20"),
        # Adam7, 8 x 8 grey 8: passes of 1, 1, 2, 2x... rows laid out pass by pass.
        "grey8_interlaced_8x8": png(8, 8, 0, 8, b"".join(
            b"\x00" + pattern(w, 17 + p) for p, (w, h) in enumerate(
                [(1, 1), (1, 1), (2, 1), (2, 2), (4, 2), (4, 4), (8, 4)]) for _ in range(h)),
            interlace=1),
        "rgb8_3x3_bad_sides": png(3, 3, 2, 8, plain_rows(3, 9, 19)),
    },
    "tga": {
        "rgb24_4x4": tga(2, 24, 0, pattern(48, 3)),
        "rgba32_rle_top_4x4": tga(10, 32, 0x28, bytes([0x83, 1, 2, 3, 255, 0x02]) + pattern(12, 5)
                                  + bytes([0x88, 9, 8, 7, 128])),
        "mapped8_4x4": tga(1, 8, 0, bytes(b % 3 for b in pattern(16, 7)), colour_map=pattern(9, 11)),
        "grey_rle_8x2": tga(11, 8, 0x30, bytes([0x87, 40, 0x07]) + pattern(8, 13)),
        "rgb16_alpha_4x2": tga(2, 16, 0x01, pattern(16, 17)),
    },
    "vqt": {
        "tex_2x2": vqt(2, 2, 0x8001, [b"\x05"]),
        "tex_4x4": vqt(4, 4, 0x8001, [b"\x01\x02\x03\x04"]),
        "tex_8x4_mip": vqt(8, 4, 0x8003, [pattern(8, 7), b"\x01\x02", b"\x03"]),
        "tex_16x16": vqt(16, 16, 0x8001, [pattern(64, 17)]),
        "tex_foreign_magic": b"ABCD" + vqt(4, 2, 0x8001, [b"\x09\x0a"])[4:],
    },
}


def quality(fmt, mip, way, again, log_width, log_height, pixels):
    """A picture for the quality target: format (0 565, 1 1555, 2 888), mip chain, the way and
    quality of its second run, sides 2 << log, then pixel bytes (repeated when short)."""
    return bytes([fmt | mip << 2 | way << 3 | again << 6, log_width | log_height << 4]) + pixels


noise = random.Random(2024)
seeds["quality"] = {
    "rgb565_8x8": quality(0, 0, 0, 0, 2, 2, pattern(128, 13)),
    "rgb1555_mip_32x16": quality(1, 1, 1, 1, 4, 3, pattern(1024, 131)),
    "rgb888_mip_64x64": quality(2, 1, 5, 2, 5, 5, pattern(4096, 77)),
    "rgb888_flat_16x16": quality(2, 0, 3, 2, 3, 3, b"\x40\x80\xc0\x11"),
    "rgb565_two_colours_mip_64x2": quality(0, 1, 6, 1, 5, 0, b"\x00\x00\xff\xff"),
    "rgb888_transparent_8x8": quality(2, 1, 4, 2, 2, 2, b"\x10\x20\x30\x00"),
    "rgb888_noise_mip_64x64": quality(2, 1, 7, 2, 5, 5,
                                      bytes(noise.randrange(256) for _ in range(16384))),
}

for kind, files in seeds.items():
    os.makedirs(os.path.join(ROOT, kind), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(ROOT, kind, name), "wb") as f:
            f.write(data)
