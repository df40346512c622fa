#pragma once
// The drawing canvas of owner-drawn controls: one interface over three back ends (GDI, GDI+, Direct2D
// styles over QPainter), the back end chosen once per process.
#include <memory>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/vcl/DrawText.h"
#include "platform/vcl/Graphics.h"

QB_DECLARE_EXCEPTION(EAbstractError, Exception)

struct TPolyline {
  int Count = 0;
  TPointDynArray Items;
};

enum TGraphicsKind { gkUnknown, gkDefault, gkGDI, gkGDIPlus, gkD2D };

class TZRCustomCanvas;

// A canvas class: its name, its constructor and whether it animates.
struct TZRCanvasClassInfo {
  const char* ClassName;
  std::unique_ptr<TZRCustomCanvas> (*Create)(TCanvas* canvas, const TRect& targetRect, bool monochrome);
  bool (*Animatable)();
};
using TZRCanvasClass = const TZRCanvasClassInfo*;

class TZRCustomCanvas {
public:
  TZRCustomCanvas(TCanvas* canvas, const TRect& targetRect, bool monochrome);
  TZRCustomCanvas(const TZRCustomCanvas&) = delete;
  TZRCustomCanvas& operator=(const TZRCustomCanvas&) = delete;
  virtual ~TZRCustomCanvas() = default;

  TCanvas* RawCanvas() const { return fCanvas; }
  const TRect& TargetRect() const { return fTargetRect; }
  bool Monochrome() const { return fMonochrome; }
  bool Antialiased() const { return fAntialiased; }
  TPoint PenPos() { return GetPenPos(); }

  virtual TPoint GetPenPos();
  virtual void SetPenPos(TPoint value);
  virtual void BeginDraw();
  virtual void EndDraw();
  virtual void InitPenAlpha(TColor color, uint8_t alpha, int width, TPenStyle style);
  virtual void InitBrushAlpha(TColor color, uint8_t alpha);
  virtual void DropBrush();
  virtual void MoveTo(int x, int y);
  virtual void Rectangle(const TRect& rect);
  virtual void FrameRect(const TRect& rect);
  virtual void FillRect(const TRect& rect);
  virtual void VLine(int x, int t, int b);
  virtual void AssignFont(const TFont& font);
  virtual void SetFont(int size, TColor color);
  virtual void TextOut(int x, int y, const std::string& text);
  virtual void TextRect(TRect& rect, std::string& text, TTextFormat textFormat);
  virtual void TextRect(const TRect& rect, int x, int y, std::string& text);
  virtual int TextWidth(const std::string& text);
  virtual TSize TextExtent(const std::string& text);
  virtual TSize TextMetrics(TRect& rect, std::string& text, TTextFormat textFormat);
  virtual void SetupRegion(const TRect& rect);
  virtual void ResetRgn();
  virtual void IntersectClipRect(const TRect& rect);
  virtual void SelectClipRgn();
  virtual void Draw(int x, int y, const TGraphic& graphic);
  virtual void PushLayer(const TRect& rect, double opacity);
  virtual void PopLayer();
  static bool Animatable() { return false; }

  void InitPen(TColor color, int width = 1, TPenStyle style = psSolid) {
    InitPenAlpha(color, 255, width, style);
  }
  void InitBrush(TColor color) { InitBrushAlpha(color, 255); }
  void SetAntialiased(bool value);
  void Line(int x1, int y1, int x2, int y2);
  void LineTo(int x, int y);
  void Circle(int x, int y, int r);
  void Ellipse(const TRect& rect);
  // high: index of the last point (-1: none).
  void Polyline(const TPoint* points, int high);
  void Polyline(const TPolyline& line);
  void Polygon(const TPoint* points, int high);
  void Polygon(const TPolyline& line);
  void Curve(const TPolyline& line);
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
  void RoundRect(const TRect& rect, int x3, int y3) {
    RoundRect(rect.Left, rect.Top, rect.Right, rect.Bottom, x3, y3);
  }
  void StretchDraw(const TRect& rect, const TGraphic& graphic);

protected:
  virtual void DoSetAntialiased(bool value);
  virtual void DoCircle(int x, int y, int r);
  virtual void DoEllipse(const TRect& rect);
  virtual void DoCurve(const TPolyline& line);
  virtual void DoLineTo(int x, int y);
  virtual void DoPolyline(const TPoint* points, int high);
  virtual void DoPolygon(const TPoint* points, int high);
  virtual void DoRoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
  virtual void DoStretchDraw(const TRect& rect, const TGraphic& graphic);

  TRect fTargetRect;
  bool fMonochrome;
  TCanvas* fCanvas;
  bool fAntialiased = false;
};

// The class in force (GDI until InitGraphicsKind or InitializeZRDrawing chose another).
TZRCanvasClass ZRCanvasClass();
// "DirectX 2D", "GDI Plus" or "GDI".
std::string ZRCanvasClassCaption();
void InitGraphicsKind(TGraphicsKind kind);
// The kind a "Graphics" switch value asks for (upper-cased first): DIRECTX, GDI+, GDI, else gkUnknown.
TGraphicsKind GraphicsKindFromSwitch(const std::string& value);
// Start-up of the library: the default kind, then the command line's "Graphics" switch.
void InitializeZRDrawing();
// Whether the translucent-layer back end can run here (always, over QPainter); tests may turn it off.
bool Direct2DSupported();
void SetDirect2DSupported(bool value);
// Constructs a canvas of the class in force.
std::unique_ptr<TZRCustomCanvas> CreateZRCanvas(TCanvas* canvas, const TRect& targetRect, bool monochrome);
