/*
 * Forwards drawing calls to the TCanvas given to the constructor and keeps saved state at two
 * levels around them. The fRaw fields span a whole BeginDraw to EndDraw pass, while fSavedBrush
 * spans a single line or polyline call. The clip is held apart from both, in fRegion.
 */
#pragma once
// The plain back end: draws with the platform canvas itself (no antialiasing, no alpha, no layers) and
// gives the canvas its brush, font, pen and pen position back at EndDraw.
#include <optional>

#include "controls/draw/zrCanvasShared.h"
#include "controls/draw/zrDrawing.h"

// Colour and style are enough for the short swap around a line; the whole brush is kept in
// fRawBrush.
struct TSavedBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

class TZRCanvasGDI : public TZRCustomCanvas {
public:
  TZRCanvasGDI(TCanvas* canvas, const TRect& targetRect, bool monochrome);
  static const TZRCanvasClassInfo ClassInfo;

  TPoint GetPenPos() override;
  void SetPenPos(TPoint value) override;
  void BeginDraw() override;
  void EndDraw() override;
  void InitPenAlpha(TColor color, uint8_t alpha, int width, TPenStyle style) override;
  void InitBrushAlpha(TColor color, uint8_t alpha) override;
  void DropBrush() override;
  void MoveTo(int x, int y) override;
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

protected:
  void DoCircle(int x, int y, int r) override;
  void DoEllipse(const TRect& rect) override;
  void DoLineTo(int x, int y) override;
  void DoPolyline(const TPoint* points, int high) override;
  void DoPolygon(const TPoint* points, int high) override;
  void DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3) override;
  void DoStretchDraw(const TRect& rect, const TGraphic& graphic) override;

private:
  void SaveBrush();
  void RestoreBrush();
  // Remembers the clip given to SetupRegion, so that SelectClipRgn can undo a narrowing by
  // IntersectClipRect.
  TZRClipRegion fRegion;
  TSavedBrush fSavedBrush;
  // Filled by BeginDraw and read by EndDraw; an EndDraw without a BeginDraw would put default
  // objects on the canvas.
  TBrush fRawBrush;
  TFont fRawFont;
  TPen fRawPen;
  TPoint fRawPenPos;
};
