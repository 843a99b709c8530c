#!/usr/bin/env python3
"""Writes the palette indices of an indexed-colour PNG as text: one line per
pixel row, one digit (0-9) per pixel. Standard library only.

    python3 png_to_indices.py bggfx.png > bggfx.indices.txt
"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_indices(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if colour != 3 or interlace != 0 or depth not in (1, 2, 4, 8):
        raise ValueError("only non-interlaced indexed-colour PNGs are handled")

    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    bpp = 1  # filters work on whole bytes; indexed pixels fit in one
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                raise ValueError("bad filter type %d" % kind)
        per_byte, mask = 8 // depth, (1 << depth) - 1
        row = []
        for x in range(width):
            byte = line[x // per_byte]
            shift = 8 - depth * (x % per_byte + 1)
            row.append((byte >> shift) & mask)
        rows.append(row)
        prev = line
    return rows


if __name__ == "__main__":
    for row in read_indices(sys.argv[1]):
        if max(row) > 9:
            raise ValueError("index above 9")
        print("".join(str(v) for v in row))
