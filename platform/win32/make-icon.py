#!/usr/bin/env python3
"""Writes Velmo.ico, the programs' icon (resource 101): a corridor seen down its length, fogged,
with the one warm light at its end. Sizes 16, 32 and 48, 32-bit BGRA DIBs with an AND mask, as
Windows icons store them. Deterministic: the committed file is this script's output.

    python3 platform/win32/make-icon.py platform/win32/Velmo.ico
"""
import math
import struct
import sys


def pixel(u, v):
    """Colour (r, g, b, a) at u, v in [-1, 1] (v down) of the picture."""
    # Corridor: the far opening is a small square; walls, floor and ceiling run out to the edges.
    far = 0.22
    m = max(abs(u), abs(v))
    if m < far:
        depth = 1.0  # the far end
    else:
        depth = far / m  # 1 at the far opening, smaller towards the viewer
    # Plank seams on the floor, block joints on the walls: lines at equal steps of 1/depth.
    seam = (1.0 / max(depth, 1e-3)) % 1.0 < 0.12 and m >= far
    side_wall = abs(u) > abs(v)
    base = (70, 64, 60) if side_wall else ((92, 64, 40) if v > 0 else (48, 48, 56))
    if seam:
        base = tuple(c // 2 for c in base)
    # The light at the far end and the fog that carries it towards the viewer.
    r = math.hypot(u, v + 0.05)
    glow = math.exp(-(r / 0.18) ** 2)
    fog = 0.25 + 0.75 * depth
    col = [base[i] * (1.0 - 0.6 * depth) + (255, 214, 140)[i] * (0.55 * fog * depth + 0.9 * glow)
           for i in range(3)]
    col = [max(0, min(255, int(round(c)))) for c in col]
    # Rounded corners, the icon's only transparency.
    inside = abs(u) <= 0.8 or abs(v) <= 0.8 or math.hypot(abs(u) - 0.8, abs(v) - 0.8) <= 0.2
    return (*col, 255) if inside else (0, 0, 0, 0)


def image(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # 4x4 supersampling: the small sizes stay legible.
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    u = ((x + (sx + 0.5) / 4) / size) * 2 - 1
                    v = ((y + (sy + 0.5) / 4) / size) * 2 - 1
                    p = pixel(u, v)
                    for i in range(4):
                        acc[i] += p[i]
            row.append(tuple(int(round(c / 16)) for c in acc))
        rows.append(row)
    return rows


def dib(size):
    """BITMAPINFOHEADER (height doubled for the mask), bottom-up BGRA rows, then the AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = image(size)
    xor = b''.join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    stride = ((size + 31) // 32) * 4
    mask = b''
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + xor + mask


def main(path):
    sizes = (16, 32, 48)
    images = [dib(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'Velmo.ico')
