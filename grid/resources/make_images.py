#!/usr/bin/python3
"""Draws the grid's bitmaps: markers (80x16), sorters (16x8) on fuchsia, and the remover cursor (32x32)."""
import struct
import zlib

F, K, W, T = (255, 0, 255, 255), (0, 0, 0, 255), (255, 255, 255, 255), (0, 0, 0, 0)


def png(name, w, h, px):
    raw = b"".join(b"\0" + b"".join(bytes(px(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(name, "wb").write(data)


def triangle_right(x, y, ox):  # points right, centred in 16x16
    return 5 + ox <= x <= 5 + ox + (7 - abs(y - 7)) // 1 and abs(y - 7) <= 4 and x - (5 + ox) <= 4 - abs(y - 7)


def dot(x, y, cx):
    return (x - cx) ** 2 + (y - 7.5) ** 2 <= 4.5


def marker(x, y):
    i, lx = divmod(x, 16)
    if i == 0:  # current row
        return K if 6 <= lx <= 10 and abs(y - 7) <= lx - 6 else F
    if i == 1:  # I-beam
        return K if (lx == 8 and 3 <= y <= 12) or (y in (3, 12) and 6 <= lx <= 10) else F
    if i == 2:  # asterisk
        d = (lx - 8, y - 8)
        on = abs(d[0]) <= 3 and abs(d[1]) <= 3 and (d[0] == 0 or d[1] == 0 or abs(d[0]) == abs(d[1]))
        return K if on else F
    if i == 3:  # dot and chevron: current and selected
        if dot(lx, y, 4.5):
            return K
        return K if 9 <= lx <= 12 and abs(y - 7) == lx - 9 or (10 <= lx <= 13 and abs(y - 7) == lx - 10) else F
    return K if dot(lx, y, 7.5) else F  # selected row


def sorter(x, y):
    i, lx = divmod(x, 8)
    row = y if i == 0 else 7 - y  # 0 up, 1 down
    return K if 1 <= row <= 5 and abs(lx - 3.5) <= (row - 1) * 0.75 + 0.5 else F


def remover(x, y):
    d1, d2 = abs((x - 14) - (y - 15)), abs((x - 14) + (y - 15))
    inside = abs(x - 14) <= 10 and abs(y - 15) <= 10
    if inside and (d1 <= 1 or d2 <= 1):
        return K
    if inside and (d1 <= 3 or d2 <= 3) or (abs(x - 14) <= 12 and abs(y - 15) <= 12 and (d1 <= 1 or d2 <= 1)):
        return W
    return T


png("VORNAGRID_MARKERS.png", 80, 16, marker)
png("VORNAGRID_SORTERS.png", 16, 8, sorter)
png("VORNAGRID_REMOVER.png", 32, 32, remover)
