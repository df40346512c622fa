#pragma once
// The time ruler: an overview of all items under the chart (when its scroll bar is hidden), a small
// price profile with calendar sections and the visible window between two handles.
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"

class TCustomTimeBandChart;
class TZRCustomCanvas;
enum TDragKind : int;

struct TTimeSection {
  int x = 0;
  std::string lbl;
};

class TTimeRuller {
public:
  explicit TTimeRuller(TCustomTimeBandChart* owner) : fOwner(owner) {}

  void SetBounds(const TRect& r) { fBounds = r; }
  const TRect& Bounds() const { return fBounds; }
  // The next drawing rebuilds the profile and the sections.
  void Reset() { fPrevItemCount = -1; }
  void Update();
  // A click outside the window jumps there and answers dNone.
  TDragKind DragInit(TPoint point);
  void DragMove(TDragKind kind, int dx);
  void DrawRuller(TZRCustomCanvas& canvas, const TRect& rect);
  void DrawHandles(TDragKind kind, TZRCustomCanvas& canvas);

  const TRect& LeftHandleRect() const { return fLeftHandleRect; }
  const TRect& RightHandleRect() const { return fRightHandleRect; }
  int LeftHandle() const { return fLeftHandle; }
  int RightHandle() const { return fRightHandle; }
  const std::vector<TPoint>& PricePoints() const { return fPricePoints; }
  const std::vector<TTimeSection>& TimeSections() const { return fTimeSections; }
  int Rebuilds() const { return fRebuilds; }

private:
  void Rebuild(const TRect& rect);

  TCustomTimeBandChart* fOwner;
  TRect fBounds, fLeftHandleRect, fRightHandleRect;
  int fLeftHandle = 0, fRightHandle = 0;
  double fKX = 1;
  int fPrevItemCount = -1, fPrevWidth = 0, fPrevBoundsTop = 0;
  int fStartingLeftHandle = 0, fStartingRightHandle = 0;
  std::vector<TTimeSection> fTimeSections;
  std::vector<TPoint> fPricePoints;
  int fRebuilds = 0;
};

// Each RGB component times k, rounded, at most 255.
TColor Shade(TColor c, double k);
