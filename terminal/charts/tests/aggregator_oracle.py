# Independent reference of the candle aggregation: groups source candles by the aligned step with
# pandas, then inserts the flat gap candles by the rules. Input CSV: time (days since 1899-12-30),
# High, Low, Open, Close, Volume, Value. Output per step: "step,ms,high,low,open,close,volume,value,kind".
import sys

import numpy as np
import pandas as pd

EPOCH = pd.Timestamp("1899-12-30")
STEPS = [("N", 1), ("N", 5), ("N", 10), ("N", 15), ("N", 30), ("H", 1), ("H", 4), ("D", 1), ("W", 1), ("M", 1)]

src = pd.read_csv(sys.argv[1], header=None, names=["t", "High", "Low", "Open", "Close", "Volume", "Value"])
stamp = EPOCH + pd.to_timedelta(np.rint(src["t"].to_numpy() * 86400000).astype("int64"), unit="ms")
stamp = stamp + pd.Timedelta(milliseconds=1)  # 1 ms is added before cutting


def align(ts, unit, factor):
    """ts: a DatetimeIndex."""
    if unit == "N":
        return ts.floor(f"{factor}min")
    if unit == "H":
        return ts.floor(f"{factor}h")
    d = ts.floor("D")
    if unit == "D":
        return d
    if unit == "W":
        return d - pd.to_timedelta(d.weekday, unit="D")
    return d.to_period("M").start_time


def shift(t, unit, factor):
    if unit == "N":
        return t + pd.Timedelta(minutes=factor)
    if unit == "H":
        return t + pd.Timedelta(hours=factor)
    if unit == "D":
        return t + pd.Timedelta(days=factor)
    if unit == "W":
        return t + pd.Timedelta(days=7 * factor)
    return t + pd.DateOffset(months=factor)


def single_kind(h, l):
    return 1 if h - l < 1e-12 else 0


out = open(sys.argv[2], "w")
for si, (unit, factor) in enumerate(STEPS):
    a = align(pd.DatetimeIndex(stamp), unit, factor)
    frame = src.assign(a=np.asarray(a))
    g = frame.groupby("a", sort=True).agg(
        High=("High", "max"), Low=("Low", "min"), Open=("Open", "first"), Close=("Close", "last"),
        Volume=("Volume", "sum"), Value=("Value", "sum"))
    rows = []
    prev = None
    for t, r in g.iterrows():
        if prev is not None:
            pt, pr = prev
            nxt = shift(pt, unit, factor)
            if t > nxt:
                flat = pr["Close"]
                gap = (flat, flat, flat, flat, 0.0, 0.0, 2)
                if unit in ("N", "H"):
                    if pt.normalize() == t.normalize():
                        while nxt < t:
                            rows.append((nxt,) + gap)
                            nxt = shift(nxt, unit, factor)
                else:
                    if shift(nxt, unit, factor) >= t:  # exactly one empty step
                        rows.append((nxt,) + gap)
        rows.append((t, r["High"], r["Low"], r["Open"], r["Close"], r["Volume"], r["Value"],
                     single_kind(r["High"], r["Low"])))
        prev = (t, r)
    for row in rows:
        ms = int((row[0] - EPOCH) / pd.Timedelta(milliseconds=1))
        out.write(f"{si},{ms}," + ",".join(repr(float(v)) for v in row[1:7]) + f",{row[7]}\n")
out.close()
