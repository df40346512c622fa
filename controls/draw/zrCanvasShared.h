#pragma once
// Pieces the QPainter back ends share.
#include "platform/vcl/Graphics.h"

#include <optional>

#include <QPen>

// The dashed styles as Qt draws them; `clear` is what a clear pen becomes in the calling back end.
inline Qt::PenStyle ZRQtPenStyle(TPenStyle style, Qt::PenStyle clear) {
  switch (style) {
  case psDash:
    return Qt::DashLine;
  case psDot:
    return Qt::DotLine;
  case psDashDot:
    return Qt::DashDotLine;
  case psDashDotDot:
    return Qt::DashDotDotLine;
  case psClear:
    return clear;
  default:
    return Qt::SolidLine;
  }
}

// The clipping region set by BeginDraw, kept in device coordinates and selected again after a
// narrowing (clips are not stacked).
class TZRClipRegion {
public:
  void Setup(TCanvas& canvas, const TRect& rect) {
    Reset(canvas);
    TRect r = rect;
    TPoint org = canvas.ViewportOrg();
    OffsetRect(r, org.X, org.Y);
    fCurrent = r;
    Select(canvas);
  }
  void Reset(TCanvas& canvas) {
    fCurrent.reset();
    Select(canvas);
  }
  void Select(TCanvas& canvas) const {
    if (fCurrent)
      canvas.SelectClipRect(*fCurrent);
    else
      canvas.SelectClipRgn(nullptr);
  }

private:
  std::optional<TRect> fCurrent;
};
