/*
 * Declares a canvas that keeps its own pen, brush, font and pen position, so setters change only
 * these members and drawing reads them later. Clip state has two levels, a base region and the
 * narrowed rectangle in force. Calls to PushLayer() and PopLayer() must be paired, since nested
 * pushes are counted and each needs its own pop.
 */
#pragma once
// The layered back end: antialiasing per primitive, opacity of pens and brushes, axis-aligned clips (one
// pushed at a time) and one translucent layer (nested pushes only counted); the only animatable one.
#include <memory>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>

#include "controls/draw/zrDrawing.h"

class QPainter;

class TZRCanvasD2D : public TZRCustomCanvas {
public:
  TZRCanvasD2D(TCanvas* canvas, const TRect& targetRect, bool monochrome);
  ~TZRCanvasD2D() override;
  static const TZRCanvasClassInfo ClassInfo;
  static bool Animatable() { return true; }

  TPoint GetPenPos() override { return fPenPos; }
  void SetPenPos(TPoint value) override { fPenPos = value; }
  void BeginDraw() override;
  void EndDraw() override;
  void InitPenAlpha(TColor color, uint8_t alpha, int width, TPenStyle style) override;
  void InitBrushAlpha(TColor color, uint8_t alpha) override;
  // Only the flag changes; fBrush keeps its colour, which FrameRect() still uses.
  void DropBrush() override { fBrushClear = true; }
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
  void PushLayer(const TRect& rect, double opacity) override;
  void PopLayer() override;

  bool LayerPushed() const { return fLayer != nullptr; }
  int SkippedLayers() const { return fSkippedLayers; }
  int ClipCount() const { return fClipCount; }
  const QFont& D2DFont() const { return fFont; }
  QColor FontColor() const { return fFontColor; }

protected:
  // Nothing to do here, because G() applies fAntialiased each time a painter is fetched.
  void DoSetAntialiased(bool) override {}
  void DoCircle(int x, int y, int r) override;
  void DoEllipse(const TRect& rect) override;
  void DoLineTo(int x, int y) override;
  void DoPolyline(const TPoint* points, int high) override;
  void DoPolygon(const TPoint* points, int high) override;
  void DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3) override;
  void DoStretchDraw(const TRect& rect, const TGraphic& graphic) override;

private:
  // Painter draws on Image and must go first. Members are destroyed in reverse order, so keep
  // Painter declared after Image.
  struct TLayer {
    QImage Image;
    std::unique_ptr<QPainter> Painter;
    // Position and size in canvas coordinates, including the one-pixel margin; its top left is
    // where the image is drawn back.
    QRect Bounds;
    double Opacity = 1;
  };
  QPainter* G();
  void Clip(const TRect& rect, bool force);
  void Shape(const class QPainterPath& path, bool fill);

  QPen fPen;
  QColor fBrush;
  // When set, fills and text backgrounds are left out.
  bool fBrushClear = false;
  QFont fFont;
  QColor fFontColor;
  TPoint fPenPos;
  std::unique_ptr<TLayer> fLayer;
  // Pushes made while a layer was already open; that layer stays until this is back to 0.
  int fSkippedLayers = 0;
  // The base region that SelectClipRgn() restores; it means something only while fCurrentClipped
  // is true.
  TRect fCurrentClip;
  bool fCurrentClipped = false;
  // The rectangle last installed by Clip(), which IntersectClipRect() narrows further.
  TRect fIntersectClip;
  bool fIntersectClipped = false;
  // Either 0 or 1, because Clip() resets it before installing a rectangle.
  int fClipCount = 0;
};
