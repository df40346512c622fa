#pragma once
// Colours, pens, brushes, fonts, graphics and the drawing canvas over QPainter, with the platform's pixel
// rules: rectangles and fills leave out their right and bottom edge, a line leaves out its end point.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QRegion>

#include "platform/rtl/Exception.h"
#include "platform/vcl/Types.h"

QB_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

class QPainter;
class QPaintDevice;
class QFontMetricsF;
class TStream;

// ---- Colours ($00BBGGRR; system colours are $FF0000nn) -------------------------------------------
using TColor = int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                 clLtGray = 0xC0C0C0, clDkGray = 0x808080;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5, clWindowFrame = clSystemColor | 6,
                 clMenuText = clSystemColor | 7, clWindowText = clSystemColor | 8,
                 clCaptionText = clSystemColor | 9, clActiveBorder = clSystemColor | 10,
                 clInactiveBorder = clSystemColor | 11, clAppWorkSpace = clSystemColor | 12,
                 clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                 clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16,
                 clGrayText = clSystemColor | 17, clBtnText = clSystemColor | 18,
                 clInactiveCaptionText = clSystemColor | 19, clBtnHighlight = clSystemColor | 20,
                 cl3DDkShadow = clSystemColor | 21, cl3DLight = clSystemColor | 22,
                 clInfoText = clSystemColor | 23, clInfoBk = clSystemColor | 24,
                 clHotLight = clSystemColor | 26, clGradientActiveCaption = clSystemColor | 27,
                 clGradientInactiveCaption = clSystemColor | 28, clMenuHighlight = clSystemColor | 29,
                 clMenuBar = clSystemColor | 30;

inline uint8_t GetRValue(TColor c) {
  return uint8_t(c);
}
inline uint8_t GetGValue(TColor c) {
  return uint8_t(c >> 8);
}
inline uint8_t GetBValue(TColor c) {
  return uint8_t(c >> 16);
}
inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r | (g << 8) | (b << 16));
}
// System colours resolved through the application palette (fixed defaults without one); clNone is white,
// clDefault black; plain colours lose their top byte.
TColor ColorToRGB(TColor color);
// "clRed" for named colours, else "$00BBGGRR".
std::string ColorToString(TColor color);
// Names ("clRed", case-blind), "$hex" or decimal; false when the text is none of them.
bool IdentToColor(const std::string& text, TColor& color);
// As IdentToColor, EConvertError on bad text.
TColor StringToColor(const std::string& text);
QColor ToQColor(TColor color, uint8_t alpha = 255);
TColor FromQColor(const QColor& color);

// ---- Pen, brush, font ------------------------------------------------------------------------------
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};
enum TBrushStyle { bsSolid, bsClear };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t; // bit n: TFontStyle n
constexpr TFontStyles FontStyle(TFontStyle s) {
  return TFontStyles(1u << s);
}

// Base of the graphics objects: a change calls the canvas's own notifier and then OnChange.
class TGraphicsObject {
public:
  virtual ~TGraphicsObject() = default;
  std::function<void()> OnChange;

protected:
  friend class TCanvas;
  void Changed();
  std::function<void()> fNotify; // the owning canvas
  int fUpdate = 0;
};

class TPen : public TGraphicsObject {
public:
  TColor Color() const { return fColor; }
  int Width() const { return fWidth; }
  TPenStyle Style() const { return fStyle; }
  TPenMode Mode() const { return fMode; }
  void SetColor(TColor v);
  void SetWidth(int v);
  void SetStyle(TPenStyle v);
  void SetMode(TPenMode v);
  void Assign(const TPen& other);

private:
  TColor fColor = clBlack;
  int fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

class TBrush : public TGraphicsObject {
public:
  TColor Color() const { return fColor; }
  TBrushStyle Style() const { return fStyle; }
  void SetColor(TColor v); // a colour makes a clear brush solid, as on the platform
  void SetStyle(TBrushStyle v);
  void Assign(const TBrush& other);

private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
};

// Logical pixels per inch of the screen the sizes are computed for.
constexpr int PixelsPerInch = 96;
// The face new fonts start with (the pinned face of the terminal).
extern const char* const DefFontName;

class TFont : public TGraphicsObject {
public:
  TFont();
  const std::string& Name() const { return fName; }
  // Points; derived from Height.
  int Size() const;
  // Pixels: negative is the character height, positive the cell height.
  int Height() const { return fHeight; }
  TColor Color() const { return fColor; }
  TFontStyles Style() const { return fStyle; }
  void SetName(const std::string& v);
  void SetSize(int points);
  void SetHeight(int pixels);
  void SetColor(TColor v);
  void SetStyle(TFontStyles v);
  void Assign(const TFont& other);
  bool Equals(const TFont& other) const;
  // The Qt font of these settings (pixel-sized, so independent of the device's resolution).
  QFont ToQFont() const;

private:
  std::string fName;
  int fHeight = -11;
  TColor fColor = clWindowText;
  TFontStyles fStyle = 0;
};

// ---- Graphics --------------------------------------------------------------------------------------
class TCanvas;

class TGraphic {
public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  // The picture as an image (transparent pixels have alpha 0).
  virtual QImage ToImage() const = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  bool Transparent = false;
};

enum TPixelFormat { pf24bit, pf32bit };

// A bitmap over QImage: pf24bit is opaque RGB, pf32bit keeps alpha. Loads PNG and BMP; saves BMP, or PNG
// with SaveToFile of a ".png" name or SaveToStreamAs.
class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  ~TBitmap() override;
  int Width() const override { return fImage.width(); }
  int Height() const override { return fImage.height(); }
  void SetSize(int width, int height);
  TPixelFormat PixelFormat() const { return fFormat; }
  void SetPixelFormat(TPixelFormat format);
  TCanvas& Canvas();
  // Ends painting on the canvas, so the image is complete.
  const QImage& Image() const;
  QImage ToImage() const override { return Image(); }
  void Assign(const QImage& image);
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  void SaveToStreamAs(TStream& stream, const char* format) const;
  // Pixels of this colour are not drawn when Transparent is set (clDefault: the bottom-left pixel).
  TColor TransparentColor = clDefault;

private:
  QImage fImage;
  TPixelFormat fFormat = pf24bit;
  std::unique_ptr<TCanvas> fCanvas;
};

// ---- Canvas ----------------------------------------------------------------------------------------
enum TFillMode { fmAlternate, fmWinding };

class TCanvas {
public:
  // A canvas without a device: measures text, draws nothing.
  TCanvas();
  // Paints on the device; the painter opens on first use.
  explicit TCanvas(QPaintDevice* device);
  // Paints with a painter that the caller keeps active (a paint event's).
  explicit TCanvas(QPainter* painter);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  virtual ~TCanvas();

  TPen& Pen() { return fPen; }
  TBrush& Brush() { return fBrush; }
  TFont& Font() { return fFont; }
  void SetPen(const TPen& v) { fPen.Assign(v); }
  void SetBrush(const TBrush& v) { fBrush.Assign(v); }
  void SetFont(const TFont& v) { fFont.Assign(v); }
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(TPoint p) { fPenPos = p; }
  TFillMode PolyFillMode = fmAlternate;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  // A one-pixel frame in the brush colour.
  void FrameRect(const TRect& r);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
  void RoundRect(const TRect& r, int cx, int cy) { RoundRect(r.Left, r.Top, r.Right, r.Bottom, cx, cy); }
  void Polyline(const TPoint* points, int count);
  void Polyline(const std::vector<TPoint>& points) { Polyline(points.data(), int(points.size())); }
  void Polygon(const TPoint* points, int count);
  void Polygon(const std::vector<TPoint>& points) { Polygon(points.data(), int(points.size())); }
  void PolyBezier(const TPoint* points, int count);
  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor color);

  // Text at (X, Y) as its top-left corner, on the brush colour unless the brush is clear.
  void TextOut(int x, int y, const std::string& text);
  // The rectangle filled with the brush (unless clear), the text at (X, Y) clipped to it.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  // Formatted text (flags of TTextFormats, see DrawText.h).
  void TextRect(TRect& r, std::string& text, uint32_t textFormat);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  TSize TextExtent(const std::string& text);

  void Draw(int x, int y, const TGraphic& graphic);
  void StretchDraw(const TRect& r, const TGraphic& graphic, bool smooth = false);
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // Clipping. Regions are in device coordinates, IntersectClipRect and ClipRect in logical ones.
  void SelectClipRect(const TRect& deviceRect);
  void SelectClipRgn(const QRegion* deviceRegion);
  void IntersectClipRect(const TRect& r);
  void ExcludeClipRect(const TRect& r);
  bool HasClipRgn() const { return fClip.has_value(); }
  QRegion ClipRgn() const { return fClip.value_or(QRegion()); }
  // Logical bounds of what can be drawn (the device size when unclipped).
  TRect ClipRect() const;
  // Logical (0, 0) lies at the origin in device pixels.
  void SetViewportOrg(int x, int y);
  TPoint ViewportOrg() const { return fOrg; }

  // The painter with clip and origin applied; the caller may change its pen, brush, font, render hints,
  // opacity and composition: the canvas sets its own again before its next operation. Null without a
  // device.
  QPainter* Painter();
  // Ends the painter opened over the device (kept painters stay); the next operation opens it again.
  void Release();
  bool HandleAllocated() const { return fDevice != nullptr || fExternal != nullptr; }
  QPaintDevice* Device() const { return fDevice; }
  // Size of the device in pixels (0, 0 without one).
  TSize DeviceSize() const;
  // Font metrics of the current font.
  const QFontMetricsF& Metrics();
  std::function<void()> OnChange;

protected:
  // Paints on another device from now on (the painter over the old one is ended).
  void Rebind(QPaintDevice* device) {
    Release();
    fDevice = device;
  }

private:
  friend int DrawText(TCanvas&, std::string&, TRect&, uint32_t);
  QPainter* Prepare(bool pen, bool brush);
  QPainter* PrepareText();
  bool DirectLine(TPoint a, TPoint b);
  void ApplyClip();
  void Dirty() { fApplied = 0; }
  void FillOpaque(QPainter* p, const QRectF& r);

  TPen fPen;
  TBrush fBrush;
  TFont fFont;
  TPoint fPenPos;
  TPoint fOrg;
  std::optional<QRegion> fClip;
  QPaintDevice* fDevice = nullptr;
  QPainter* fExternal = nullptr;
  std::unique_ptr<QPainter> fOwn;
  unsigned fApplied = 0; // which of pen, brush, font the painter holds now
  std::unique_ptr<QFontMetricsF> fMetrics;
  bool fMetricsValid = false;
};
