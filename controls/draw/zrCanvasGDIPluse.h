#pragma once
// The smoothing back end: antialiased shapes, pens and brushes with alpha, cardinal-spline curves and
// its own pen, brushes, font and pen position; the platform canvas's objects are read once and never
// changed. Coordinates are pixel centres, as this back end's library has them.
#include <optional>

#include <QColor>
#include <QFont>
#include <QPen>

#include "controls/draw/zrCanvasShared.h"
#include "controls/draw/zrDrawing.h"

class QPainter;
class QTextOption;

class TZRCanvasGDIPlus : public TZRCustomCanvas {
public:
  TZRCanvasGDIPlus(TCanvas* canvas, const TRect& targetRect, bool monochrome);
  static const TZRCanvasClassInfo ClassInfo;

  TPoint GetPenPos() override { return fPenPos; }
  void SetPenPos(TPoint value) override { fPenPos = value; }
  void InitPenAlpha(TColor color, uint8_t alpha, int width, TPenStyle style) override;
  void InitBrushAlpha(TColor color, uint8_t alpha) override;
  void DropBrush() override { fClearBrushStyle = true; }
  void MoveTo(int x, int y) override { fPenPos = {x, y}; }
  void Rectangle(const TRect& rect) override;
  void FrameRect(const TRect& rect) override;
  void FillRect(const TRect& rect) override;
  void AssignFont(const TFont& font) override;
  void SetFont(int size, TColor color) override;
  void TextOut(int x, int y, const std::string& text) override;
  void TextRect(TRect& rect, std::string& text, TTextFormat textFormat) override;
  void TextRect(const TRect& rect, int x, int y, std::string& text) override;
  int TextWidth(const std::string& text) override;
  TSize TextExtent(const std::string& text) override;
  TSize TextMetrics(TRect& rect, std::string& text, TTextFormat textFormat) override;
  void SetupRegion(const TRect& rect) override;
  void ResetRgn() override;
  void IntersectClipRect(const TRect& rect) override;
  void SelectClipRgn() override;
  void Draw(int x, int y, const TGraphic& graphic) override;

  bool BrushDropped() const { return fClearBrushStyle; }
  int FontSize() const { return fFontSize; }
  const QFont& GPFont() const { return fFont; }
  // Qt text flags and trimming of a text-format set, the flags walked in ascending order.
  struct TGPTextFormat {
    int Flags = 0;    // Qt::Alignment and text flags
    int Trimming = 0; // 0 none, 1 character, 2 word, 3 path
    bool NoWrap = false;
  };
  static TGPTextFormat ToGPTextFormat(TTextFormat textFormat);

protected:
  void DoSetAntialiased(bool) override {}
  void DoCircle(int x, int y, int r) override;
  void DoEllipse(const TRect& rect) override;
  void DoCurve(const TPolyline& line) override;
  void DoLineTo(int x, int y) override;
  void DoPolyline(const TPoint* points, int high) override;
  void DoPolygon(const TPoint* points, int high) override;
  void DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3) override;
  void DoStretchDraw(const TRect& rect, const TGraphic& graphic) override;

private:
  QPainter* G();
  void InitFont(const std::string& face, int size, TColor color);
  void FillAndOutline(const class QPainterPath& path);
  QString Shown(const std::string& text, const TGPTextFormat& f, double width) const;

  QPen fPen;
  QColor fBrush;
  QColor fFontBrush;
  QFont fFont;
  int fFontSize = 8;
  TPoint fPenPos;
  float fCurveTension = 0.5f;
  std::string fParentFontName;
  TZRClipRegion fRegion;
  bool fClearBrushStyle = false;
};
