#!/usr/bin/python3
"""Draws the order-book setup sheet's previews QUOTES<mode><sell on top><highlight>.png (120 x 150):
mode 0 Classic (buy quantity, price, sell quantity; the sides above each other), 1 Alternative (buy and
sell side by side, best quotes in the first row), 2 Simple (one quote a row). Alternative has no
"sell on top" pictures."""
from make_images import png

W, H, ROWS, HEAD = 120, 150, 10, 14
GRID, HEADER, TEXT = (200, 200, 200), (230, 230, 230), (70, 70, 70)
BUY, SELL, PLAIN = (213, 255, 213), (255, 213, 213), (255, 255, 255)
SEP = (128, 128, 128)
ROW_H = (H - HEAD) // ROWS


def picture(mode, top, hilight):
    cols = [0, 40, 80, 120] if mode == 0 else [0, 60, 120] if mode == 1 else [0, 30, 80, 120]

    def side(x, row):
        """'B', 'S' or None for the cell at column x and row."""
        if mode == 1:
            return "B" if x < 60 else "S"
        sell_first = top
        first = "S" if sell_first else "B"
        second = "B" if sell_first else "S"
        if mode == 0:
            if x < 40:
                return "B" if (row < 5) != sell_first else None
            if x >= 80:
                return "S" if (row >= 5) != sell_first else None
            return first if row < 5 else second
        return first if row < 5 else second

    def px(x, y):
        if y < HEAD:
            return (GRID if y == HEAD - 1 or x in cols or x == W - 1 else HEADER) + (255,)
        row = (y - HEAD) // ROW_H
        inner = (y - HEAD) % ROW_H
        if row >= ROWS:
            return PLAIN + (255,)
        if any(x == c or x == c - 1 for c in cols[1:-1]) and mode == 1 and x in (59, 60):
            return SEP + (255,)
        if mode != 1 and row == 4 and inner == ROW_H - 1:
            return SEP + (255,)
        if inner == ROW_H - 1 or x in cols or x == W - 1:
            return GRID + (255,)
        s = side(x, row)
        back = PLAIN if not hilight or s is None else BUY if s == "B" else SELL
        # a bar of text in every filled cell
        col = max(i for i, c in enumerate(cols) if c <= x)
        left, right = cols[col] + 5, cols[col + 1] - 5 if col + 1 < len(cols) else W - 5
        if s is not None and 3 <= inner <= ROW_H - 5 and left <= x < right:
            return TEXT + (255,)
        return back + (255,)

    return px


if __name__ == "__main__":
    for mode in (0, 1, 2):
        for top in (0, 1):
            if mode == 1 and top:
                continue
            for hilight in (0, 1):
                png("QUOTES%d%d%d.png" % (mode, top, hilight), W, H, picture(mode, top, hilight))
