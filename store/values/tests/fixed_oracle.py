#!/usr/bin/env python3
"""Reference results for the fixed-point differential test, computed with the decimal module.

Reads one case per line on stdin and writes one result per line:
  "V S" (a fixed value), "I n" (an integer), "T text" (a text; text may be empty) or "E kind"
  with kind one of scale, overflow, range, rounding, zerodiv, convert.
Cases (fields separated by single blanks; V, S integers; M a rounding mode 0..7):
  add V S V S | sub V S V S | mul V S V S | mulr V S V S D M F | div V S V S D M | roundto V S D M
  cmp V S V S | compact V S MIN | fmt V S D G | fromdouble HEX | parse DECSEP-HEX THOUSEP-HEX TEXT-HEX
fmt uses '.' and ',' unless the case ends with DECSEP-HEX THOUSEP-HEX; G is 1 for grouping.
"""
import sys
from decimal import (Context, Decimal, Inexact, ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR, ROUND_HALF_DOWN,
                     ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_UP)

MAX = 2**63 - 1
MIN = -2**63
I16 = (-32768, 32767)
MODES = [None, ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR, ROUND_UP, ROUND_HALF_DOWN, ROUND_HALF_EVEN, ROUND_HALF_UP]
CTX = Context(prec=500, Emax=10**6, Emin=-10**6)


class Fail(Exception):
    pass


def dec(v, s):
    return Decimal(v).scaleb(-s, CTX)


def fits(v):
    return MIN <= v <= MAX


def check64(v):
    if not fits(v):
        raise Fail("overflow")
    return v


def check16(s):
    if not I16[0] <= s <= I16[1]:
        raise Fail("scale")
    return s


def pow10(k):
    if k < 0 or k > 18:
        raise Fail("scale")
    return 10**k


def round_int(x, mode):
    """The decimal x rounded to an integer under mode (0 = no rounding allowed)."""
    CTX.clear_flags()
    if mode == 0:
        q = x.quantize(Decimal(1), rounding=ROUND_DOWN, context=CTX)
        if q != x:
            raise Fail("rounding")
        return int(q)
    return int(x.quantize(Decimal(1), rounding=MODES[mode], context=CTX))


def as_fixed(x, s):
    """The fixed (V, s) of the exact decimal x, which must have no digits beyond scale s."""
    v = x.scaleb(s, CTX)
    assert v == v.to_integral_value(), (x, s)
    return int(v), s


def compact(v, s, min_scale):
    if v == 0:
        return 0, (0 if min_scale == -32768 else max(min(min_scale, 32767), -32768))
    while v % 10 == 0 and s > min_scale:
        v //= 10
        s -= 1
    return v, s


def add(a, b):
    (av, as_), (bv, bs) = a, b
    total = dec(av, as_) + dec(bv, bs)
    if as_ == bs:
        return check64(as_fixed(total, as_)[0]), as_
    f, c = (a, b) if as_ > bs else (b, a)
    fv, fs = compact(f[0], f[1], c[1])
    if c[0] == 0:
        return fv, fs
    shifted = check64(c[0] * pow10(fs - c[1]))
    check64(shifted + fv)
    return as_fixed(total, fs)


def negate(a):
    if a[0] == MIN:
        raise Fail("overflow")
    return -a[0], a[1]


def shift(v, k, mode):
    """v brought k digits to the right (k < 0 multiplies) under mode."""
    if k == 0:
        return v
    if k < 0:
        return check64(v * pow10(-k))
    pow10(k)
    return round_int(Decimal(v).scaleb(-k, CTX), mode)


def mul(a, b):
    return check64(a[0] * b[0]), check16(a[1] + b[1])


def mulr(a, b, d, mode, force):
    if a[0] == 0 or b[0] == 0:
        return 0, check16(d)
    p = a[0] * b[0]
    s = a[1] + b[1]
    if s >= d or force:
        check16(d)
        k = s - d
        if k == 0:
            return check64(p), d
        if k < 0:
            pow10(-k)
            return check64(check64(p) * 10**-k), d
        pow10(k)
        return check64(round_int(Decimal(p).scaleb(-k, CTX), mode)), d
    for j in range(0, 39):
        v = p if j == 0 else round_int(Decimal(p).scaleb(-j, CTX), mode)
        if fits(v):
            return v, check16(s - j)
    raise Fail("overflow")


def div(a, b, d, mode):
    if b[0] == 0:
        raise Fail("zerodiv")
    if a[0] == MIN and b[0] == -1:
        raise Fail("range")
    check16(d)
    if a[0] == 0:
        return 0, d
    e = d + b[1] - a[1]
    if e > 38 or (e > 0 and abs(a[0]) * 10**e >= 2**127):
        raise Fail("overflow")
    CTX.clear_flags()
    q = CTX.divide(dec(a[0], a[1]), dec(b[0], b[1])).scaleb(d, CTX)
    if mode == 0 and CTX.flags[Inexact]:
        raise Fail("rounding")
    return check64(round_int(q, mode)), d


def fmt(f, decimals, grouping, dsep=".", tsep=","):
    v, s = f
    negative = v < 0
    if 0 <= decimals < s:
        # half away from zero at the shown decimals
        v = int(dec(v, s).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP, context=CTX)
                .scaleb(decimals, CTX))
        s = decimals
    sign = "-" if negative else ""
    digits = str(abs(v))
    i = 0 if v == 0 else max(len(digits) - s, 0)
    d = decimals if decimals >= 0 else max(s, 0)
    group = grouping and tsep not in ("", "\0")
    length = len(sign) + (i if i else 1) + ((i - 1) // 3 if group and i else 0) + d + (1 if d > 0 else 0)
    if length > 391:
        return ""
    cut = abs(dec(v, s)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_DOWN, context=CTX)
    whole, _, frac = ("{:f}".format(cut)).partition(".")
    if i == 0:
        whole = "0"
    elif group:
        head = len(whole) % 3 or 3
        whole = tsep.join([whole[:head]] + [whole[k:k + 3] for k in range(head, len(whole), 3)])
    return sign + whole + (dsep + frac.ljust(d, "0") if d > 0 else "")


def parse(text, dsep, tsep):
    if not text:
        raise Fail("convert")
    body = text[1:] if text[0] in "+-" else text
    neg = text[0] == "-"
    intpart, point, frac = body.partition(dsep)
    if dsep in frac:
        raise Fail("convert")
    if tsep not in ("", "\0"):
        intpart = intpart.replace(tsep, "")
    digits = intpart + frac
    if not digits or not digits.isdigit() or not digits.isascii():
        raise Fail("convert")
    if len(frac) > 32767:
        raise Fail("convert")
    mag = int(digits)
    value = -mag if neg else mag
    if not fits(value):
        raise Fail("convert")
    return value, len(frac)


def from_double(x):
    if x == 0:
        return 0, 0
    r = Context(prec=15, rounding=ROUND_HALF_EVEN).plus(Decimal(x)).normalize(Context(prec=15))
    sign, digits, exp = r.as_tuple()
    v = int("".join(map(str, digits)))
    return (-v if sign else v), -exp


def unhex(h):
    return bytes.fromhex(h).decode("latin-1") if h != "-" else ""


def run(line):
    f = line.split(" ")
    op, a = f[0], f[1:]
    n = lambda i: int(a[i])
    try:
        if op in ("add", "sub", "mul", "cmp", "mulr", "div"):
            x, y = (n(0), n(1)), (n(2), n(3))
            if op == "add":
                r = add(x, y)
            elif op == "sub":
                r = add(x, negate(y))
            elif op == "mul":
                r = mul(x, y)
            elif op == "cmp":
                c = dec(*x).compare(dec(*y))
                return "I %d" % int(c)
            elif op == "mulr":
                r = mulr(x, y, n(4), n(5), n(6) != 0)
            else:
                r = div(x, y, n(4), n(5))
            return "%d %d" % r
        if op == "compact":
            return "%d %d" % compact(n(0), n(1), n(2))
        if op == "roundto":
            return "%d %d" % (shift(n(0), n(1) - n(2), n(3)), n(2))
        if op == "fmt":
            seps = (unhex(a[4]), unhex(a[5])) if len(a) > 4 else (".", ",")
            return "T " + fmt((n(0), n(1)), n(2), n(3) != 0, *seps)
        if op == "fromdouble":
            return "%d %d" % from_double(float.fromhex(a[0]))
        if op == "parse":
            return "%d %d" % parse(unhex(a[2]), unhex(a[0]), unhex(a[1]))
        raise ValueError("unknown case " + op)
    except Fail as e:
        return "E " + str(e)


def main():
    # texts are compared byte for byte: one character per byte
    sys.stdin.reconfigure(encoding="latin-1")
    sys.stdout.reconfigure(encoding="latin-1")
    out = sys.stdout
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line:
            out.write(run(line) + "\n")


if __name__ == "__main__":
    main()
