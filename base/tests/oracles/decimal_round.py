"""Oracle of the decimal rounding tests: reads "value ndfd" lines (value in its shortest repr), writes
one line per input with the nine rules' results, each as the float of the decimal quantised."""
import sys
from decimal import (Decimal, localcontext, ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_HALF_DOWN, ROUND_FLOOR,
                     ROUND_CEILING, ROUND_DOWN, ROUND_UP)

# drHalfEven .. drRndUp; HalfPos and HalfNeg depend on the sign.
def modes(negative):
    return [ROUND_HALF_EVEN,
            ROUND_HALF_DOWN if negative else ROUND_HALF_UP,
            ROUND_HALF_UP if negative else ROUND_HALF_DOWN,
            ROUND_HALF_DOWN, ROUND_HALF_UP, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN, ROUND_UP]

out = []
with localcontext() as ctx:
    ctx.prec = 60
    for line in sys.stdin:
        text, ndfd = line.split()
        d = Decimal(text)
        q = Decimal(1).scaleb(-int(ndfd))
        out.append(" ".join(repr(float(d.quantize(q, rounding=m))) for m in modes(d < 0)))
sys.stdout.write("\n".join(out) + "\n")
