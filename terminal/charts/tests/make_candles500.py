# Writes data/candles500.csv: 500 candles with trends, a flat stretch, High = Low candles and a zero
# close. Run once; the file is checked in so the series never changes.
import random

rnd = random.Random(48)
rows = []
price = 100.0
for i in range(500):
    if 150 <= i < 190:  # flat stretch at an exactly representable price
        o = h = l = c = 100.0
    else:
        drift = 0.35 if i < 150 else (-0.3 if i < 320 else 0.1)
        o = price
        c = max(1.0, o + drift + rnd.gauss(0, 1.2))
        h = max(o, c) + abs(rnd.gauss(0, 0.6))
        l = min(o, c) - abs(rnd.gauss(0, 0.6))
        if i % 37 == 0:  # High = Low
            o = h = l = c
        o, h, l, c = (round(v, 2) for v in (o, h, l, c))
        price = c
    if i == 400:
        c = 0.0
        l = 0.0
    vol = float(rnd.randint(0, 5000))
    rows.append((h, l, o, c, vol, round(vol * c, 2)))
with open("data/candles500.csv", "w") as f:
    f.write("High,Low,Open,Close,Volume,Value\n")
    for r in rows:
        f.write(",".join(repr(v) for v in r) + "\n")
