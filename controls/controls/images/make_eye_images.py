"""Draws the password edit's eye images (eye and crossed eye, normal and hot, 16 and 48 pixels) as PNGs.
Run once; the PNGs are committed beside this script."""
import math
import struct
import zlib

NAMES = ["VORNAPASSWORDEDIT_EYESHOW", "VORNAPASSWORDEDIT_EYEHIDE", "VORNAPASSWORDEDIT_EYESHOWHOT",
         "VORNAPASSWORDEDIT_EYEHIDEHOT"]
GREY = (96, 96, 96)
HOT = (0, 102, 204)
SS = 8  # samples per pixel along each axis


def coverage(size, crossed):
    """Ink coverage 0..1 of each pixel, in a 0..1 unit square."""
    out = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size
                    y = (py + (sy + 0.5) / SS) / size
                    hits += ink(x, y, size, crossed)
            row.append(hits / (SS * SS))
        out.append(row)
    return out


def ink(x, y, size, crossed):
    stroke = max(1.2 / size, 0.07)
    cx, cy = 0.5, 0.5
    # the lids: two arcs meeting at the corners of the eye
    dx = (x - cx) / 0.46
    if abs(dx) <= 1:
        lid = 0.30 * (1 - dx * dx)
        for sign in (-1, 1):
            if abs((y - cy) * sign - lid) < stroke * 0.6:
                if not crossed or not cut(x, y, stroke):
                    return 1
    # the iris: a ring, the pupil filled
    r = math.hypot(x - cx, y - cy)
    if r < 0.11 or abs(r - 0.19) < stroke * 0.5:
        if not crossed or not cut(x, y, stroke):
            return 1
    if crossed and abs((x - 0.12) - (y - 0.12)) < stroke * 0.8 and 0.1 < x < 0.9:
        return 1
    return 0


def cut(x, y, stroke):
    """The gap either side of the stroke through the crossed eye."""
    return abs((x - 0.12) - (y - 0.12)) < stroke * 2.2


def png(path, size, cov, color):
    raw = b""
    for row in cov:
        raw += b"\x00" + b"".join(struct.pack("BBBB", *color, int(round(a * 255))) for a in row)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


for i, name in enumerate(NAMES):
    crossed = i in (1, 3)
    color = HOT if i >= 2 else GREY
    for size, suffix in ((16, ""), (48, "_48")):
        png(name + suffix + ".png", size, coverage(size, crossed), color)
