"""Oracle of the number edit's double conversion: reads lines "hexbits maxdecimals", writes
"ok value decimals" for each, by the same nudge and one rounding in exact decimal arithmetic."""
import struct
import sys
from decimal import Decimal, ROUND_HALF_EVEN, getcontext

getcontext().prec = 400
E = struct.unpack('<d', struct.pack('<Q', 0x3CB3C0000001E5ED))[0]
GUARD = 922337203685477580


def convert(x, max_dec, strict=False):
    if x != x or x in (float('inf'), float('-inf')):
        return None
    max_dec = min(max(max_dec, 0), 18)
    n = max(abs(x) * E, E)
    x = x + n if x > 0 else x - n
    negative = x < 0
    d = Decimal(abs(x))
    # the coarser of the 15th significant digit and the max_dec-th place
    q = max(d.adjusted() - 14, -max_dec)
    r = d.quantize(Decimal(1).scaleb(q), rounding=ROUND_HALF_EVEN)
    sign, digits, exp = r.as_tuple()
    digits = list(digits)
    while digits and digits[0] == 0:
        digits.pop(0)
    while digits and digits[-1] == 0:
        digits.pop()
        exp += 1
    if not digits:
        return (0, 0)
    p = len(digits) + exp  # |x| = 0.d1..dn * 10^p
    m, k = 0, 0
    for dig in digits:
        if m > GUARD:
            return None if strict else (-(2**63) if negative else 2**63 - 1, 0)
        m, k = 10 * m + dig, k + 1
    while k < p:
        if m > GUARD:
            return None if strict else (-(2**63) if negative else 2**63 - 1, 0)
        m, k = 10 * m, k + 1
    return (-m if negative else m, k - p)


out = []
for line in sys.stdin:
    bits, md = line.split()
    x = struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]
    v = convert(x, int(md))
    out.append('0 0 0' if v is None else '1 %d %d' % v)
sys.stdout.write('\n'.join(out) + '\n')
