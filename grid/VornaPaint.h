#pragma once
// The painter interface of the grid, its draw information and the two colour helpers.
#include <cstdint>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"

class TVornaGridModel;

enum TVornaDrawPlace { vdpSpace, vdpGripper, vdpIndex };

enum TVornaDrawState { vekDisable, vekHotOver, vekFocused, vekCurrent, vekPressed, vekRowOver, vekSkipRendering };
using TVornaDrawStates = uint8_t; // bit n = state n

constexpr TVornaDrawStates DrawState(TVornaDrawState s) {
  return TVornaDrawStates(1u << s);
}
constexpr bool HasState(TVornaDrawStates set, TVornaDrawState s) {
  return (set & DrawState(s)) != 0;
}

struct TVornaDrawInfo {
  TVornaGridModel* Target = nullptr;
  TCanvas* Canvas = nullptr;
  TVornaDrawPlace Place = vdpSpace;
  TPoint Index{-2, -2}; // X = -1 the indicator column, Y = -1 the header row
  TVornaDrawStates States = 0;
};

class IVornaPainter {
public:
  virtual ~IVornaPainter() = default;
  virtual void Draw(const TVornaDrawInfo& info, const TRect& rect) = 0;
};

// Part/Whole of A and the rest of B, per channel, each term truncated; system colours resolved first.
TColor CombineColors(TColor a, TColor b, int part, int whole);
// 60 % of Back and 40 % of Color when selected, else Color.
TColor SelectColor(TColor back, TColor color, bool selected);

// Text against background contrast, 1 to 21 (relative luminance of sRGB); system colours resolved first.
double ContrastRatio(TColor a, TColor b);
// Text on a state background must read at least this well.
constexpr double MinTextContrast = 4.5;
// Text when it reads on Back, else black or white, whichever reads better.
TColor ReadableTextColor(TColor back, TColor text);
