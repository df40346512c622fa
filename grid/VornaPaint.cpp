#include "grid/VornaPaint.h"

TColor CombineColors(TColor a, TColor b, int part, int whole) {
  a = ColorToRGB(a);
  b = ColorToRGB(b);
  if (part <= 0 || whole <= 0)
    return b;
  if (part >= whole)
    return a;
  auto mix = [&](int shift) {
    const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    return (part * ca / whole + cb * (whole - part) / whole) & 0xFF;
  };
  return TColor(mix(0) | (mix(8) << 8) | (mix(16) << 16));
}

TColor SelectColor(TColor back, TColor color, bool selected) {
  return selected ? CombineColors(back, color, 60, 100) : color;
}
