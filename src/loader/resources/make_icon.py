#!/usr/bin/env python3
"""Draws the loader's icon and writes it as a Windows .ico file with several sizes.

The picture is a closed parcel (the package) on a rounded blue tile with a green arrow pointing
into it, drawn from shapes at each size rather than scaled, so small sizes stay sharp. The sizes
are those the shell asks for at 100 to 200 % display scaling (16, 20, 24, 32, 40, 48, 64) and
256 px for the largest views; Windows scales the 256 px image down for anything between. Every
image is stored as PNG, which Windows reads from Vista on (the oldest system the loader's
manifest names) and which keeps the file, and with it the loader, small. The output depends on
nothing but this script: no time stamps, no randomness.

    make_icon.py OUT.ico [--tile R,G,B]

--tile sets the tile's colour at its top (default 40,100,200: the loader's blue), so that a
demo package can have an icon of its own.
"""
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def inside_rounded(x, y, left, top, right, bottom, radius):
    """Whether the pixel centre (x, y) lies inside the rounded rectangle."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_polygon(x, y, points):
    """Even-odd rule point-in-polygon test."""
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


TILE = (40, 100, 200)


def pixel(u, v):
    """The colour (r, g, b, a) at the unit-square position (u, v), v pointing down."""
    if not inside_rounded(u, v, 0.02, 0.02, 0.98, 0.98, 0.18):
        return (0, 0, 0, 0)
    # The parcel: a front face, a lighter top face and a darker side face.
    front = [(0.20, 0.42), (0.62, 0.42), (0.62, 0.86), (0.20, 0.86)]
    top = [(0.20, 0.42), (0.36, 0.28), (0.78, 0.28), (0.62, 0.42)]
    side = [(0.62, 0.42), (0.78, 0.28), (0.78, 0.72), (0.62, 0.86)]
    arrow = [(0.44, 0.06), (0.58, 0.06), (0.58, 0.20), (0.68, 0.20), (0.51, 0.36),
             (0.34, 0.20), (0.44, 0.20)]
    if in_polygon(u, v, arrow):
        return (46, 170, 70, 255)
    tape = abs(u - 0.41) < 0.04 and 0.42 <= v <= 0.86
    if in_polygon(u, v, front):
        return (160, 110, 50, 255) if tape else (214, 160, 88, 255)
    if in_polygon(u, v, top):
        return (238, 196, 128, 255)
    if in_polygon(u, v, side):
        return (170, 118, 58, 255)
    shade = int(40 * v)
    r, g, b = TILE
    return (min(r + shade // 2, 255), min(g + shade, 255), max(b - shade, 0), 255)


def render(size):
    """Rows of (r, g, b, a), top row first, each pixel the mean of n x n samples for smooth
    edges (fewer samples at large sizes, where an edge pixel matters less)."""
    n = 4 if size <= 48 else 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = pixel((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    acc = [acc[0] + r * a, acc[1] + g * a, acc[2] + b * a, acc[3] + a]
            alpha = acc[3] // (n * n)
            if acc[3]:
                row.append((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], alpha))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def filtered_rows(rows):
    """Each row behind the PNG filter that leaves the smallest sum of (signed) bytes, the usual
    heuristic: None for flat areas, Up for rows like the one above, Sub or Paeth for edges."""
    previous = bytes(len(rows[0]) * 4)
    for row in rows:
        line = b"".join(bytes(p) for p in row)
        candidates = [b"\0" + line]
        candidates.append(b"\1" + bytes((line[i] - (line[i - 4] if i >= 4 else 0)) & 0xFF
                                        for i in range(len(line))))
        candidates.append(b"\2" + bytes((line[i] - previous[i]) & 0xFF for i in range(len(line))))
        paeth = bytearray()
        for i in range(len(line)):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            paeth.append((line[i] - predictor) & 0xFF)
        candidates.append(b"\4" + bytes(paeth))
        yield min(candidates, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1:]))
        previous = line


def png_image(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(filtered_rows(rows))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    global TILE
    if len(sys.argv) == 4 and sys.argv[2] == "--tile":
        TILE = tuple(int(part) for part in sys.argv[3].split(","))
    elif len(sys.argv) != 2:
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rows = render(size)
        images.append(png_image(size, rows))
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        side = 0 if size == 256 else size  # 0 stands for 256 in the one-byte fields
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
