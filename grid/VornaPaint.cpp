/*
 * Mixes colours and picks readable text colours; system colours are resolved before their channels
 * are used, and ReadableTextColor rests on ContrastRatio, which rests on Luminance.
 */
#include "grid/VornaPaint.h"

#include <algorithm>
#include <cmath>

TColor CombineColors(TColor a, TColor b, int part, int whole) {
  a = ColorToRGB(a);
  b = ColorToRGB(b);
  if (part <= 0 || whole <= 0)
    return b;
  if (part >= whole)
    return a;
  // Both terms are truncated separately, so a mix can fall one short: 60 of 100 of channel 201
  // with itself gives 120 + 80 = 200.
  auto mix = [&](int shift) {
    const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    return (part * ca / whole + cb * (whole - part) / whole) & 0xFF;
  };
  return TColor(mix(0) | (mix(8) << 8) | (mix(16) << 16));
}

TColor SelectColor(TColor back, TColor color, bool selected) {
  return selected ? CombineColors(back, color, 60, 100) : color;
}

namespace {

double Luminance(TColor c) {
  c = ColorToRGB(c);
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

} // namespace

double ContrastRatio(TColor a, TColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColor ReadableTextColor(TColor back, TColor text) {
  if (ContrastRatio(back, text) >= MinTextContrast)
    return text;
  // The two ratios multiply to 21, so the better one is at least about 4.58 and meets
  // MinTextContrast on every background. Grey 128 on white reaches only about 3.95 and becomes
  // black.
  return ContrastRatio(back, clBlack) >= ContrastRatio(back, clWhite) ? clBlack : clWhite;
}
