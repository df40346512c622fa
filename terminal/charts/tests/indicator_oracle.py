# Independent reference of the indicator formulas: reads candles CSV, writes one line per case and
# series: "case<TAB>series<TAB>v0,v1,..." with "nan" where nothing is computed.
import sys

import numpy as np
import pandas as pd

df = pd.read_csv(sys.argv[1])
H, L, O, C = (df[k].to_numpy(dtype=float) for k in ("High", "Low", "Open", "Close"))
N = len(df)
NAN = float("nan")


def basis(b):
    return [H, L, O, C, (H + L) / 2, (H + O + C) / 3, (H + L + O + C) / 4][b]


def nan_array():
    return np.full(N, NAN)


def wsum(src, i, p):
    s = 0.0
    for j in range(i - p + 1, i + 1):
        s += src[j]
    return s


def sma(src, p, start=None):
    out = nan_array()
    for i in range(max(p - 1, start if start is not None else 0), N):
        out[i] = wsum(src, i, p) / p
    return out


def wma(src, p):
    out = nan_array()
    for i in range(p - 1, N):
        s = 0.0
        w = 0.0
        for j in range(1, p + 1):
            s += j * src[i - p + j]
            w += j
        out[i] = s / w
    return out


def ema(src, p, start=None):
    out = nan_array()
    k = 2.0 / (p + 1)
    first = p - 1 if start is None else start
    if p - 1 >= N:
        return out
    out[p - 1] = wsum(src, p - 1, p) / p
    for i in range(p, N):
        out[i] = k * src[i] + (1 - k) * out[i - 1]
    out[: max(first, 0)] = NAN
    return out


def zeros_below(a):
    return np.where(np.isnan(a), 0.0, a)


def adx(p):
    up = np.zeros(N)
    dn = np.zeros(N)
    for i in range(1, N):
        u = max(H[i] - H[i - 1], 0.0)
        d = max(L[i - 1] - L[i], 0.0)
        if u > d:
            d = 0.0
        elif d > u:
            u = 0.0
        else:
            u = d = 0.0
        tr = max(abs(H[i] - L[i]), abs(L[i] - C[i - 1]), abs(H[i] - C[i - 1]))
        if tr != 0:
            up[i] = 100 * u / tr
            dn[i] = 100 * d / tr
    pos = ema(up, p)
    neg = ema(dn, p)
    P0, N0 = zeros_below(pos), zeros_below(neg)
    dx = np.zeros(N)
    for i in range(1, N):
        s = abs(P0[i] + N0[i])
        dx[i] = 100 * abs(P0[i] - N0[i]) / s if s != 0 else 0.0
    return {"Positive": pos, "Negative": neg, "Averages": ema(dx, p)}


def bollinger(p, ratio, b):
    x = basis(b)
    mid, top, btm = nan_array(), nan_array(), nan_array()
    for i in range(p - 1, N):
        m = wsum(x, i, p) / p
        q = 0.0
        for j in range(i - p + 1, i + 1):
            q += (x[j] - m) * (x[j] - m)
        sd = np.sqrt(q / p)
        mid[i], top[i], btm[i] = m, m - ratio * sd, m + ratio * sd
    return {"Top": top, "Mid": mid, "Btm": btm}


def cci(p):
    typ = (H + L + C) / 3
    mov = sma(typ, p)
    med, ch = nan_array(), nan_array()
    for i in range(p - 1, N):
        s = 0.0
        for j in range(i - p + 1, i + 1):
            s += abs(mov[i] - typ[j])
        med[i] = s / p
        ch[i] = (typ[i] - mov[i]) / (med[i] * 0.015) if med[i] != 0 else 0.0
    t = typ.copy()
    return {"Typical": t, "Movings": mov, "Medians": med, "Channel": ch}


def demarker(p):
    dmin, dmax = np.zeros(N), np.zeros(N)
    for j in range(1, N):
        dmin[j] = max(L[j - 1] - L[j], 0.0)
        dmax[j] = max(H[j] - H[j - 1], 0.0)
    mins, maxs = sma(dmin, p), sma(dmax, p)
    data = nan_array()
    for i in range(p - 1, N):
        s = maxs[i] + mins[i]
        data[i] = maxs[i] / s if s != 0 else 0.0
    return {"Mins": mins, "Maxs": maxs, "Data": data}


def moving(p, method, b):
    x = basis(b)
    data = [sma, wma, ema][method](x, p)
    return {"Data": data}


def envelope(p, dev, b):
    data = sma(basis(b), p)
    return {"Data": data, "Top": data * (1 - dev / 100), "Btm": data * (1 + dev / 100)}


def oscillator(fast, slow, b):
    x = basis(b)
    f, s = ema(x, fast), ema(x, slow)
    first = max(fast, slow) - 1
    d = nan_array()
    d[first:] = f[first:] - s[first:]
    return f, s, d, first


def macd(fast, slow, sig, b):
    f, s, d, first = oscillator(fast, slow, b)
    m = nan_array()
    for i in range(first + sig - 1, N):
        m[i] = wsum(d, i, sig) / sig
    return {"Fasts": f, "Slows": s, "Diffs": d, "MACDs": m}


def ppo(fast, slow, b):
    f, s, d, first = oscillator(fast, slow, b)
    r = nan_array()
    for i in range(first, N):
        r[i] = d[i] * 100 / f[i] if f[i] != 0 else 0.0
    return {"Fasts": f, "Slows": s, "Diffs": d, "Ratio": r}


def momentum(p):
    out = nan_array()
    for i in range(p - 1, N):
        out[i] = C[i] - C[i - p + 1]
    return {"Data": out}


def roc(p):
    out = nan_array()
    for i in range(p - 1, N):
        out[i] = 100 * C[i] / C[i - p + 1] if C[i - p + 1] != 0 else 0.0
    return {"Data": out}


def rsi(p, b):
    x = basis(b)
    out = nan_array()
    for i in range(p - 1, N):
        g = d = 0.0
        for j in range(max(i - p + 1, 1), i + 1):
            diff = x[j] - x[j - 1]
            if diff > 0:
                g += diff
            elif diff < 0:
                d -= diff
        G, D = g / p, d / p
        out[i] = 100 - 100 / (G / D + 1) if D > 0 else 100.0
    return {"Data": out}


def stddev(p, b):
    x = basis(b)
    avg = sma(x, p)
    out = nan_array()
    for i in range(p - 1, N):
        q = 0.0
        for j in range(i - p + 1, i + 1):
            q += (x[j] - avg[i]) ** 2
        out[i] = np.sqrt(q / p)
    return {"Avrg": avg, "Data": out}


def window(i, p):
    return L[i - p + 1 : i + 1].min(), H[i - p + 1 : i + 1].max()


def stochastic(p, m):
    k = nan_array()
    for i in range(p - 1, N):
        ll, hh = window(i, p)
        k[i] = 100 * (C[i] - ll) / (hh - ll) if ll < hh else 0.0
    d = nan_array()
    for i in range(p + m - 2, N):
        d[i] = wsum(k, i, m) / m
    return {"Diffs": k, "Avrgs": d}


def williams(p):
    out = nan_array()
    for i in range(p - 1, N):
        ll, hh = window(i, p)
        out[i] = -100 * (hh - C[i]) / (hh - ll) if ll < hh else -100.0
    return {"Data": out}


def sar(step, maximum):
    lo, hi = np.minimum(O, C), np.maximum(O, C)
    data = np.zeros(N)
    rising = C[0] > O[0]
    ep, af = hi[0], step
    data[0] = hi[0]
    for i in range(1, N):
        prev = data[i - 1]
        if i == 1:
            rising = not rising
            ep = hi[1] if rising else lo[1]
        elif rising:
            if lo[i] > prev:
                if hi[i] > ep:
                    ep, af = hi[i], min(af + step, maximum)
            else:
                rising, prev, ep, af = False, ep, min(ep, lo[i]), step
        else:
            if prev > hi[i]:
                if ep > lo[i]:
                    ep, af = lo[i], min(af + step, maximum)
            else:
                rising, prev, ep, af = True, ep, max(ep, hi[i]), step
        data[i] = prev + af * (ep - prev)
    return {"Data": data}


def spectrum(p):
    n = 2**p
    half = n // 2
    hi = N - 1
    rows = np.zeros((N, half))
    for i in range(N):
        idx = np.arange(n) + i - half
        w = np.where(idx <= 0, C[0], np.where(idx >= hi, C[hi], C[np.clip(idx, 0, hi)]))
        X = np.abs(np.fft.fft(w))
        for k in range(1, half):
            rows[i, half - 1 - k] = X[k + 1]
    emax = max(0.0, rows[:hi].max())
    return {"Data": rows.reshape(-1), "EMax": np.array([emax])}


cases = []
for per in (1, 2, 14, 26):
    cases += [
        (f"AverageDirection;Period={per}", adx(per)),
        (f"CommodityChannel;Period={per}", cci(per)),
        (f"DeMarker;Period={per}", demarker(per)),
        (f"Momentum;Period={per}", momentum(per)),
        (f"RateOfChange;Period={per}", roc(per)),
        (f"WilliamsPercentRange;Period={per}", williams(per)),
        (f"StochasticOscillator;Period={per};MoaPeriod=3", stochastic(per, 3)),
        (f"BollingerBands;Period={per}", bollinger(per, 2.0, 3)),
        (f"Envelope;Period={per}", envelope(per, 0.3, 3)),
        (f"RelativeStrengthIndex;Period={per}", rsi(per, 3)),
        (f"StandardDeviation;Period={per}", stddev(per, 3)),
        (f"MACD;FastEMA={per};SlowEMA=26;MACDSMA=9", macd(per, 26, 9, 3)),
        (f"PriceOscillator;FastEMA=12;SlowEMA={per}", ppo(12, per, 3)),
    ]
    for m, name in enumerate(("maSimple", "maWeight", "maExponent")):
        cases.append((f"MovingAverage;Period={per};Method={name}", moving(per, m, 3)))
cases += [
    ("AverageDirection", adx(12)),
    ("CommodityChannel", cci(12)),
    ("DeMarker", demarker(12)),
    ("Momentum", momentum(14)),
    ("RateOfChange", roc(14)),
    ("WilliamsPercentRange", williams(14)),
    ("StochasticOscillator", stochastic(14, 3)),
    ("StochasticOscillator;Period=5;MoaPeriod=1", stochastic(5, 1)),
    ("MovingAverage", moving(21, 0, 3)),
    ("MACD", macd(12, 26, 9, 3)),
    ("PriceOscillator", ppo(12, 26, 3)),
    ("BollingerBands;Ratio=0", bollinger(20, 0.0, 3)),
    ("Envelope;Deviation=2.5", envelope(21, 2.5, 3)),
    ("ParabolicSAR", sar(0.02, 0.2)),
    ("ParabolicSAR;Step=0.04;Maximum=0.3", sar(0.04, 0.3)),
]
for b in range(7):
    cases += [
        (f"BollingerBands;BasedOn={b}", bollinger(20, 2.0, b)),
        (f"Envelope;BasedOn={b}", envelope(21, 0.3, b)),
        (f"MACD;BasedOn={b}", macd(12, 26, 9, b)),
        (f"MovingAverage;Period=10;Method=maExponent;BasedOn={b}", moving(10, 2, b)),
        (f"MovingAverage;Period=7;Method=maWeight;BasedOn={b}", moving(7, 1, b)),
        (f"PriceOscillator;BasedOn={b}", ppo(12, 26, b)),
        (f"RelativeStrengthIndex;BasedOn={b}", rsi(14, b)),
        (f"StandardDeviation;BasedOn={b}", stddev(14, b)),
    ]
for p in (3, 5, 9):
    cases.append((f"Spectre;Period={p}", spectrum(p)))

with open(sys.argv[2], "w") as f:
    for name, series in cases:
        for key, values in series.items():
            f.write(name + "\t" + key + "\t" + ",".join(repr(float(v)) for v in values) + "\n")
