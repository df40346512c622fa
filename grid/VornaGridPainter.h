#pragma once
// The default painter of the grid and the process-wide objects it draws with.
#include <memory>

#include "grid/VornaGridModel.h"
#include "grid/VornaPaint.h"
#include "platform/vcl/ImgList.h"

enum TComboButtonStateFlag { cbsOver = 1, cbsDown = 2 };
using TComboButtonState = uint8_t;

// The image lists of the grid library, made on first use and freed before the application ends.
class TVornaGridImages {
public:
  static TVornaGridImages& Instance();
  TImageList& GetMarkers();
  TImageList& GetSorters();
  // The font of sort ranks: the application's small font at 8 pixels.
  TFont& RankFont();

private:
  std::unique_ptr<TImageList> fMarkers, fSorters;
  std::unique_ptr<TFont> fRankFont;
};

// The size of the platform's check box glyph, measured once per process.
TSize CheckboxSize();

class TVornaGridPainter : public IVornaPainter {
public:
  void Draw(const TVornaDrawInfo& info, const TRect& rect) override;

protected:
  virtual void Init(const TVornaDrawInfo& info);
  virtual void DrawEmptySpace(const TRect& r);
  virtual void DrawGripper(const TRect& r);
  virtual void DrawCornerCell(const TRect& r);
  virtual void DrawMarkerCell(TRect r);
  virtual void DrawHeaderText(const TRect& r, TVornaGridColumn* column, const std::string& caption);
  virtual void DrawHeaderBack(const TRect& r, TVornaGridColumn* column);
  virtual void DrawHeaderCell(TRect r, int index);
  virtual bool FormatDataCell(TRect& r, TPoint cell);
  virtual void RenderDataCell(TRect& r, TPoint cell);
  virtual void DrawSimpleCell(TRect r, TPoint cell);

  void FillEmptySpace(const TRect& r, TColor color);
  void DrawMarkerSign(const TRect& r);
  void DrawSortMarker(const TRect& r, int sortMode);
  void DrawTitleCombo(const TRect& r, TComboButtonState state);
  void DrawCheckState(const TRect& r, bool checked);
  void DrawEdge(const TRect& r, bool sunken);

  TColor fBackColor = clWindow;
  TVornaDrawInfo fInfo;
  TVornaGridModel* fGrid = nullptr;
  bool fStyled = false;
  TCanvas* Canvas() const { return fInfo.Canvas; }
};
