#!/usr/bin/python3
"""Draws the render images as two strips of 23 images (16 and 32 pixels): arrows 0 (down, red) and 1 (up,
green), check marks 6 to 14 (coloured flags A to I), export states 20 to 22 (A active, C closed, F failed).
Unused positions are transparent."""
import struct
import zlib

T = (0, 0, 0, 0)
MARKS = [(220, 30, 30), (240, 140, 0), (230, 200, 0), (40, 160, 40), (0, 160, 200),
         (30, 60, 200), (140, 50, 190), (120, 120, 120), (20, 20, 20)]
STATES = {20: (0, 170, 60), 21: (130, 130, 130), 22: (210, 30, 30)}


def png(name, w, h, px):
    raw = b"".join(b"\0" + b"".join(bytes(px(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(name, "wb").write(data)


def image(i, x, y, s):
    u, v = (x + 0.5) / s, (y + 0.5) / s  # 0..1 inside the image
    if i in (0, 1):  # a triangle pointing down (0) or up (1)
        t = v if i == 1 else 1 - v
        if 0.2 <= t <= 0.8 and abs(u - 0.5) <= (t - 0.2) * 0.6:
            return (200, 0, 0, 255) if i == 0 else (0, 150, 0, 255)
        return T
    if 6 <= i <= 14:  # a flag: pole and cloth
        c = MARKS[i - 6]
        if 0.2 <= u <= 0.3 and 0.1 <= v <= 0.95:
            return (60, 60, 60, 255)
        if 0.3 < u <= 0.85 and 0.1 <= v <= 0.55:
            return c + (255,)
        return T
    if i in STATES:  # a round lamp with a dark rim
        d = (u - 0.5) ** 2 + (v - 0.5) ** 2
        if d <= 0.16:
            return (40, 40, 40, 255) if d > 0.11 else STATES[i] + (255,)
        return T
    return T


for s in (16, 32):
    png("RENDER_IMAGES_%d.png" % s, 23 * s, s, lambda x, y: image(x // s, x % s, y, s))
