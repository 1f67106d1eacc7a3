#!/usr/bin/env python3
"""Draws Pelmor's two icons as SVG and as PNGs at the hicolor sizes.

The application icon is a 2x2 block of texels whose lower-right texel is the
same block at half size, like the next level of a mip chain; the document
icon is a page carrying that block. Both are laid out on a 16-unit grid and
every edge is snapped to whole pixels, so the small sizes stay crisp.

Needs only the standard library. The outputs are committed; run this again
after changing the drawing:  python3 resources/icons/make-icons.py
"""

import math
import os
import struct
import sys
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

TILE = (0x26, 0x33, 0x40)
TILE_EDGE = (0x14, 0x1C, 0x24)
RED = (0xE5, 0x4B, 0x3C)
GREEN = (0x3F, 0xB9, 0x5A)
BLUE = (0x2F, 0x80, 0xED)
GOLD = (0xF5, 0xC2, 0x18)
PAPER = (0xFA, 0xFA, 0xF7)
PAPER_EDGE = (0x55, 0x5E, 0x66)
FOLD = (0xD5, 0xDA, 0xDF)


# ---------------------------------------------------------------- shapes
# A shape is a convex polygon in pixel coordinates plus a colour. Rounded
# rectangles become many-sided polygons; outlines are drawn as the shape in
# the edge colour with the shape shrunk by the line width on top.

def round_rect(x0, y0, x1, y1, r):
    if r <= 0:
        return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    pts = []
    corners = ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0),
               (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180))
    for cx, cy, start in corners:
        for k in range(9):
            a = math.radians(start + k * 90 / 8)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def inset(poly, w):
    """Shrinks a clockwise (y down) convex polygon by w on every side."""
    lines = []
    n = len(poly)
    for i in range(n):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % n]
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        if length < 1e-9:
            continue
        nx, ny = -dy / length, dx / length  # inward for clockwise on screen
        lines.append((ax + nx * w, ay + ny * w, dx, dy))
    out = []
    for i in range(len(lines)):
        px, py, dx, dy = lines[i - 1]
        qx, qy, ex, ey = lines[i]
        den = dx * ey - dy * ex
        if abs(den) < 1e-9:
            out.append((qx, qy))
            continue
        t = ((qx - px) * ey - (qy - py) * ex) / den
        out.append((px + t * dx, py + t * dy))
    return out


# ---------------------------------------------------------------- drawings

def texel_block(x0, y0, side, gap, depth):
    """The 2x2 texel block at (x0, y0), all in whole pixels; the lower-right
    texel recurses. Both cells of a row get the same width, so the block
    stays even at sizes that are not multiples of 16."""
    cell = (side - gap + 1) // 2
    if side - 2 * cell < 1:
        cell -= 1
    gap = side - 2 * cell
    shapes = []
    for col, row, colour in ((0, 0, RED), (1, 0, GREEN), (0, 1, BLUE)):
        ax, ay = x0 + col * (cell + gap), y0 + row * (cell + gap)
        shapes.append((ax, ay, ax + cell, ay + cell, colour))
    bx, by = x0 + cell + gap, y0 + cell + gap
    if depth > 1:
        shapes += texel_block(bx, by, cell, max(1, gap // 2), depth - 1)
    else:
        shapes.append((bx, by, bx + cell, by + cell, GOLD))
    return shapes


def app_icon(px):
    """Returns [(polygon, colour)] for the application icon at px pixels."""
    s = px / 16
    snap = lambda v: round(v * s)
    line = max(1, round(px / 32))
    tile = round_rect(0, 0, px, px, max(2, round(2.5 * s)))
    out = [(tile, TILE_EDGE), (inset(tile, line), TILE)]
    depth = 3 if px >= 64 else 2
    for x0, y0, x1, y1, colour in texel_block(snap(2), snap(2), snap(14) - snap(2), snap(2), depth):
        out.append((round_rect(x0, y0, x1, y1, 0.12 * (x1 - x0) if px >= 48 else 0), colour))
    return out


def page(px):
    s = px / 16
    margin = round(0.5 * s) if px > 16 else 0
    x0, y0, x1, y1 = round(2 * s), margin, round(14 * s), px - margin
    f = round(4 * s)
    return [(x0, y0), (x1 - f, y0), (x1, y0 + f), (x1, y1), (x0, y1)], (x0, y0, x1, y1, f)


def doc_icon(px):
    s = px / 16
    snap = lambda v: round(v * s)
    line = max(1, round(px / 32))
    outline, (x0, y0, x1, y1, f) = page(px)
    out = [(outline, PAPER_EDGE), (inset(outline, line), PAPER)]
    fold = [(x1 - f, y0), (x1, y0 + f), (x1 - f, y0 + f)]
    out += [(fold, PAPER_EDGE), (inset(fold, line), FOLD)]
    depth = 2 if px >= 32 else 1
    for bx0, by0, bx1, by1, colour in texel_block(snap(4), snap(6), snap(12) - snap(4), snap(2), depth):
        out.append((round_rect(bx0, by0, bx1, by1, 0), colour))
    return out


# ---------------------------------------------------------------- raster

def rasterise(shapes, px):
    """Paints the shapes in order; coverage from 16 sample rows per pixel row,
    exact horizontal coverage within each row."""
    rows = 16
    img = [[0.0, 0.0, 0.0, 0.0] for _ in range(px * px)]
    for poly, colour in shapes:
        cover = [0.0] * (px * px)
        n = len(poly)
        for sy in range(px * rows):
            y = (sy + 0.5) / rows
            xs = []
            for i in range(n):
                (ax, ay), (bx, by) = poly[i], poly[(i + 1) % n]
                if (ay <= y < by) or (by <= y < ay):
                    xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
            if len(xs) < 2:
                continue
            left, right = max(0.0, min(xs)), min(float(px), max(xs))
            if right <= left:
                continue
            base = (sy // rows) * px
            for cx in range(int(left), min(px, int(math.ceil(right)))):
                c = min(right, cx + 1) - max(left, cx)
                if c > 0:
                    cover[base + cx] += c / rows
        r, g, b = (v / 255 for v in colour)
        for i, a in enumerate(cover):
            if a <= 0:
                continue
            a = min(a, 1.0)
            dst = img[i]
            out_a = a + dst[3] * (1 - a)
            for k, v in enumerate((r, g, b)):
                dst[k] = (v * a + dst[k] * dst[3] * (1 - a)) / out_a
            dst[3] = out_a
    return img


def write_png(path, img, px):
    raw = bytearray()
    for y in range(px):
        raw.append(0)
        for x in range(px):
            r, g, b, a = img[y * px + x]
            raw += bytes(round(v * 255) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", px, px, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_svg(path, shapes, px):
    hexc = lambda c: "#%02x%02x%02x" % c
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (px, px, px, px)]
    for poly, colour in shapes:
        d = " ".join("%s%.2f,%.2f" % ("M" if i == 0 else "L", x, y) for i, (x, y) in enumerate(poly))
        lines.append('  <path fill="%s" d="%s Z"/>' % (hexc(colour), d))
    lines.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sizes = [int(a) for a in sys.argv[1:]] or SIZES
    for name, draw in (("pelmor", app_icon), ("pelmor-doc", doc_icon)):
        write_svg(os.path.join(here, name + ".svg"), draw(256), 256)
        for px in sizes:
            write_png(os.path.join(here, "%s-%d.png" % (name, px)), rasterise(draw(px), px), px)


if __name__ == "__main__":
    main()
