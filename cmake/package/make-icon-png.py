#!/usr/bin/env python3
"""Writes the programs' icon (the picture of platform/win32/make-icon.py, the Windows build's
icon) as PNG files in the sizes desktops look for:

    python3 make-icon-png.py MAKE-ICON.py OUT-DIR SIZE...     writes OUT-DIR/SIZExSIZE.png
"""
import importlib.util
import struct
import sys
import zlib


def png(rows):
    size = len(rows)
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main(script, folder, sizes):
    spec = importlib.util.spec_from_file_location('make_icon', script)
    icon = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(icon)
    for size in sizes:
        with open(f'{folder}/{size}x{size}.png', 'wb') as f:
            f.write(png(icon.image(size)))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]])
