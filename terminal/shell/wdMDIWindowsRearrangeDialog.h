#pragma once
// TdlgWindowsRearrange ("Rearrange Windows"): tiles the frames of a sheet in an automatic grid, in a
// given number of columns or lines, or cascades them, with a live preview; Tile and Cascade of the Window
// menu use it without showing it. The layout rules are free functions so that the benchmark and the tests
// reach them.
#include <memory>
#include <vector>

#include "base/wdBaseOkCancelDialog.h"
#include "controls/controls/MDI.h"

class QGroupBox;
class QRadioButton;
class TVornaNumberEdit;
class TMDIManager;
class TBitmap;

// X counts columns, Y lines.
struct TRearrangeLimits {
  TPoint Min, Max, Norm;
};
// The allowed and automatic grid for n frames on a W x H panel; with a frame, every count lies in 1..n.
TRearrangeLimits CalculateOptimalConsts(int n, int w, int h);
// The bounds of count frames in N groups inside rect: columns (Vertical false) or lines (Vertical true).
std::vector<TRect> TileRects(int count, bool vertical, int n, const TRect& rect);
struct TCascadeSize {
  int W, H, Period;
};
TCascadeSize CascadeSize(int w, int h, int n);
// Frame k, counted from the least recently used, of a cascade.
inline TRect CascadeRect(const TCascadeSize& c, int k) {
  int at = (k % c.Period) * 20;
  return Rect(at, at, at + c.W, at + c.H);
}

class TdlgWindowsRearrange : public TdlgBaseOkCancel, public IMDIObserver {
public:
  explicit TdlgWindowsRearrange(QWidget* owner);
  ~TdlgWindowsRearrange() override;
  int Display(TMDILayer* sheet);
  void ArrangeWithoutDialog(TMDILayer* sheet, bool tile);
  void Init(TMDILayer* sheet);
  void Arrange();
  void UpdateControls();
  const TRearrangeLimits& Limits() const { return fLimits; }
  // Preview rectangles, most recently used frame first.
  const std::vector<TRect>& Rects() const { return fRects; }
  int FrameCount() const { return int(fUnAllocated.size()); }

  QRadioButton *rbTile, *rbCascade, *rbVertical, *rbHorizontal;
  TVornaNumberEdit *neVertical, *neHorizontal;
  QWidget* Preview;

  void HandleEvent(const TMDIEvent& event) override;

private:
  void Showing();
  void ClampEdit(TVornaNumberEdit* edit, int min, int max);
  bool EditValid(TVornaNumberEdit* edit, int min, int max) const;
  void PaintPreview();
  bool fShrinked = false;
  std::vector<TMDIFrame*> fUnAllocated;
  std::vector<TRect> fRects;
  TMDILayer* fLayer = nullptr;
  TRearrangeLimits fLimits{};
  TRect fCurrentRect;
  TPoint fCurrentPos;
  TMDIManager* fMDIManager = nullptr;
  std::unique_ptr<TBitmap> fBitmap;
  double fScaleBy = 1;
  bool fHasActiveFrame = false;
  bool fShowing = false;
  bool fAttached = false;
  friend class TRearrangePreview;
};
