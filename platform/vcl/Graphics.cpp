/*
 * Renders the platform's drawing classes through Qt. A canvas opens a QPainter at the first call
 * that needs one and keeps it; fApplied records which tools that painter already carries. Changing
 * a pen, brush or font clears its bits, and the next Prepare or PrepareText sets the tool again. A
 * bitmap lends its image to its canvas, so it makes the canvas release the painter before the
 * image is replaced or handed out. Clip and origin are stored in the canvas and are applied again
 * when a new painter begins.
 */
#include "platform/vcl/Graphics.h"

#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/DrawText.h"

const char* const DefFontName = "DejaVu Sans";

namespace {

struct TColorName {
  TColor Color;
  const char* Name;
};

// Serves both directions: ColorToString returns the first entry with an equal value, IdentToColor
// the first with a matching name.
const TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
};

// System colours when there is no application palette (RGB as written).
const uint32_t kSystemDefaults[31] = {0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464,
                                      0x000000, 0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7,
                                      0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF,
                                      0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1, 0xB5D5FF, 0x0066CC, 0xB9D1EA,
                                      0xD7E4F2, 0x3399FF, 0xF0F0F0};

// False means that no GUI application exists or that the index has no palette role assigned here;
// ColorToRGB then falls back to its fixed table.
bool PaletteColor(int index, QColor& out) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
  case 4:
  case 30:
    out = pal.color(QPalette::Window);
    return true;
  case 5:
    out = pal.color(QPalette::Base);
    return true;
  case 7:
    out = pal.color(QPalette::WindowText);
    return true;
  case 8:
    out = pal.color(QPalette::Text);
    return true;
  case 13:
    out = pal.color(QPalette::Highlight);
    return true;
  case 14:
    out = pal.color(QPalette::HighlightedText);
    return true;
  case 15:
    out = pal.color(QPalette::Button);
    return true;
  case 16:
    out = pal.color(QPalette::Dark);
    return true;
  case 17:
    out = pal.color(QPalette::Disabled, QPalette::Text);
    return true;
  case 18:
    out = pal.color(QPalette::ButtonText);
    return true;
  case 20:
    out = pal.color(QPalette::Light);
    return true;
  case 21:
    out = pal.color(QPalette::Shadow);
    return true;
  case 22:
    out = pal.color(QPalette::Midlight);
    return true;
  case 23:
    out = pal.color(QPalette::ToolTipText);
    return true;
  case 24:
    out = pal.color(QPalette::ToolTipBase);
    return true;
  case 26:
    out = pal.color(QPalette::Link);
    return true;
  default:
    return false;
  }
}

// pf32bit keeps premultiplied alpha, the other formats become opaque RGB32. DirectLine writes
// exactly these two layouts; images of another format would go through the painter.
QImage::Format ImageFormat(TPixelFormat f) {
  return f == pf32bit ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// Raster operations combine the pen's bits with those already there. Modes without a case draw
// normally: Prepare expresses pmBlack and pmWhite through the colour and pmNop through an empty
// pen.
QPainter::CompositionMode ModeFor(TPenMode m) {
  switch (m) {
  case pmXor:
    return QPainter::RasterOp_SourceXorDestination;
  case pmNotXor:
    return QPainter::RasterOp_NotSourceXorDestination;
  case pmNot:
    return QPainter::RasterOp_NotDestination;
  case pmNotCopy:
    return QPainter::RasterOp_NotSource;
  case pmMask:
    return QPainter::RasterOp_SourceAndDestination;
  case pmMerge:
    return QPainter::RasterOp_SourceOrDestination;
  case pmNotMask:
    return QPainter::RasterOp_NotSourceOrNotDestination;
  case pmNotMerge:
    return QPainter::RasterOp_NotSourceAndNotDestination;
  case pmMaskPenNot:
    return QPainter::RasterOp_SourceAndNotDestination;
  case pmMaskNotPen:
    return QPainter::RasterOp_NotSourceAndDestination;
  case pmMergePenNot:
    return QPainter::RasterOp_SourceOrNotDestination;
  case pmMergeNotPen:
    return QPainter::RasterOp_NotSourceOrDestination;
  default:
    return QPainter::CompositionMode_SourceOver;
  }
}

void Normalize(int& a, int& b) {
  if (b < a) std::swap(a, b);
}

// Gives the image to draw. Just a TBitmap marked Transparent has its key colour cleared; other
// graphics come back as they are.
QImage WithTransparency(const TGraphic& g) {
  QImage img = g.ToImage();
  auto* bmp = dynamic_cast<const TBitmap*>(&g);
  if (!g.Transparent || !bmp || img.isNull()) return img;
  // With clDefault the bottom-left pixel supplies the key, so that corner has to show the
  // background.
  QRgb key = bmp->TransparentColor == clDefault ? img.pixel(0, img.height() - 1)
                                                : ToQColor(ColorToRGB(bmp->TransparentColor)).rgb();
  // Plain ARGB32 holds colours that are not scaled by alpha, so they can be compared with the key
  // directly.
  img = img.convertToFormat(QImage::Format_ARGB32);
  // Both sides get full alpha before the comparison, so red, green and blue alone decide: with key
  // FF00FF a pixel 80FF00FF matches too. Zero is fully transparent.
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] | 0xFF000000u) == (key | 0xFF000000u)) line[x] = 0;
  }
  return img;
}

} // namespace

// ---- Colours ---------------------------------------------------------------------------------------

TColor ColorToRGB(TColor color) {
  // These two stand for no real colour, so they get fixed answers before the system colour test.
  if (color == clNone) return clWhite;
  if (color == clDefault) return clBlack;
  // A top byte of FF marks a system colour whose index is the low byte. Index 13 gives the
  // palette's highlight colour or, without a GUI application, the table's 0078D7. An index of 31
  // or more that the palette does not know gives black.
  if ((uint32_t(color) & 0xFF000000u) == 0xFF000000u) {
    int index = color & 0xFF;
    QColor q;
    if (PaletteColor(index, q)) return FromQColor(q);
    uint32_t rgb = index < 31 ? kSystemDefaults[index] : 0;
    return RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
  }
  return color & 0x00FFFFFF;
}

std::string ColorToString(TColor color) {
  for (auto& n : kColorNames)
    if (n.Color == color) return n.Name;
  char buf[16];
  // A colour without a name is written as eight hex digits, 0x123456 as "$00123456", a form that
  // IdentToColor reads back.
  snprintf(buf, sizeof buf, "$%08X", uint32_t(color));
  return buf;
}

// Accepts a name from the table, a hex number after "$" or "0x", or a decimal number. On failure
// color keeps its old value.
bool IdentToColor(const std::string& text, TColor& color) {
  for (auto& n : kColorNames)
    if (SameText(text, n.Name)) {
      color = n.Color;
      return true;
    }
  std::string t = Trim(text);
  if (t.empty()) return false;
  const char* s = t.c_str();
  char* end = nullptr;
  errno = 0;
  long long v;
  if (*s == '$')
    v = strtoll(s + 1, &end, 16);
  else if (t.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    v = strtoll(s + 2, &end, 16);
  else
    v = strtoll(s, &end, 10);
  // Rejects overflow, trailing characters and a "$" without digits. The range covers signed and
  // unsigned 32-bit notation, so -1 and $FFFFFFFF both pass and give the same colour.
  if (errno || !end || *end || end == s + (*s == '$') || v < INT32_MIN || v > int64_t(UINT32_MAX))
    return false;
  color = TColor(uint32_t(v));
  return true;
}

// For callers that cannot go on without a colour: bad text raises EConvertError instead of
// returning false.
TColor StringToColor(const std::string& text) {
  TColor c;
  if (!IdentToColor(text, c)) throw EConvertError("'" + text + "' is not a valid colour");
  return c;
}

QColor ToQColor(TColor color, uint8_t alpha) {
  // System colours are resolved at the time of the call, so a result kept by a caller does not
  // follow a later palette change.
  TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c), alpha);
}

// Alpha is dropped, since the result is built from red, green and blue alone.
TColor FromQColor(const QColor& color) {
  return RGB(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

// ---- Graphics objects --------------------------------------------------------------------------------

void TGraphicsObject::Changed() {
  // The canvas's hook runs first, so an OnChange handler that draws at once already gets the
  // changed tool.
  if (fNotify) fNotify();
  if (OnChange) OnChange();
}

void TPen::SetColor(TColor v) {
  // As in the other setters, an unchanged value returns early and neither clears painter state nor
  // calls OnChange.
  if (v == fColor) return;
  fColor = v;
  Changed();
}
void TPen::SetWidth(int v) {
  if (v < 0) v = 0;
  if (v == fWidth) return;
  fWidth = v;
  Changed();
}
void TPen::SetStyle(TPenStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  Changed();
}
void TPen::SetMode(TPenMode v) {
  if (v == fMode) return;
  fMode = v;
  Changed();
}
void TPen::Assign(const TPen& o) {
  // All fields are copied before one single notification, so a handler never sees a half-assigned
  // pen.
  if (fColor == o.fColor && fWidth == o.fWidth && fStyle == o.fStyle && fMode == o.fMode) return;
  fColor = o.fColor, fWidth = o.fWidth, fStyle = o.fStyle, fMode = o.fMode;
  Changed();
}

void TBrush::SetColor(TColor v) {
  // The early exit asks for a solid brush as well, because setting the same colour on a clear
  // brush must still make it solid.
  if (v == fColor && fStyle == bsSolid) return;
  fColor = v;
  if (fStyle == bsClear) fStyle = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  Changed();
}
void TBrush::Assign(const TBrush& o) {
  if (fColor == o.fColor && fStyle == o.fStyle) return;
  fColor = o.fColor, fStyle = o.fStyle;
  Changed();
}

TFont::TFont() : fName(DefFontName) {}

// A negative height is the em size and gives positive points; a positive height is the cell and
// gives negative points. At 96 pixels per inch, -16 gives 16 * 72 / 96 = 12.
int TFont::Size() const {
  int h = fHeight < 0 ? -fHeight : fHeight;
  int s = int(std::lround(h * 72.0 / PixelsPerInch));
  return fHeight < 0 ? s : -s;
}
void TFont::SetName(const std::string& v) {
  // An empty name is ignored, so the font keeps the face it has.
  if (v == fName || v.empty()) return;
  fName = v;
  Changed();
}
void TFont::SetSize(int points) {
  // The sign is turned round to match Size: at 96 pixels per inch, 10 points give 13.33, stored as
  // -13, and Size returns 9.75 rounded to 10.
  SetHeight(-int(std::lround(points * double(PixelsPerInch) / 72.0)));
}
void TFont::SetHeight(int pixels) {
  if (pixels == fHeight) return;
  fHeight = pixels;
  Changed();
}
void TFont::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  Changed();
}
void TFont::SetStyle(TFontStyles v) {
  if (v == fStyle) return;
  fStyle = v;
  Changed();
}
bool TFont::Equals(const TFont& o) const {
  return fName == o.fName && fHeight == o.fHeight && fColor == o.fColor && fStyle == o.fStyle;
}
void TFont::Assign(const TFont& o) {
  // Handlers are not part of the comparison or the copy; each font keeps its own.
  if (Equals(o)) return;
  fName = o.fName, fHeight = o.fHeight, fColor = o.fColor, fStyle = o.fStyle;
  Changed();
}

QFont TFont::ToQFont() const {
  QFont f(QString::fromStdString(fName));
  int px = fHeight < 0 ? -fHeight : fHeight;
  if (fHeight > 0) {
    // a positive height is the cell (ascent + descent): scale it to the em size
    QFont probe(f);
    // Measures the face at 100 pixels and scales from there: if the cell is 120 high, a height of
    // 24 gives 24 * 100 / 120 = 20.
    probe.setPixelSize(100);
    double cell = QFontMetricsF(probe).height();
    if (cell > 0) px = int(std::lround(fHeight * 100.0 / cell));
  }
  // Qt needs a pixel size above zero, so height 0 ends up as 1.
  f.setPixelSize(std::max(px, 1));
  f.setBold(fStyle & FontStyle(fsBold));
  f.setItalic(fStyle & FontStyle(fsItalic));
  f.setUnderline(fStyle & FontStyle(fsUnderline));
  f.setStrikeOut(fStyle & FontStyle(fsStrikeOut));
  // Without kerning a character's advance does not depend on such pairs. Metrics and PrepareText
  // both build their font here, so measured and drawn text agree.
  f.setKerning(false);
  return f;
}

// ---- Graphics --------------------------------------------------------------------------------------

void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream fs(fileName, fmOpenRead);
  LoadFromStream(fs);
}

void TGraphic::SaveToFile(const std::string& fileName) const {
  TFileStream fs(fileName, fmCreate);
  auto* bmp = dynamic_cast<const TBitmap*>(this);
  // The file name decides the encoding, in any letter case, and just for bitmaps; other names and
  // graphics use the class's own stream format.
  std::string lower = LowerCase(fileName);
  if (bmp && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0)
    bmp->SaveToStreamAs(fs, "PNG");
  else
    SaveToStream(fs);
}

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height, TPixelFormat format) : fFormat(format) {
  SetSize(width, height);
}
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  if (width == fImage.width() && height == fImage.height() && !fImage.isNull()) return;
  // The painter must end before the image it draws on is replaced. The canvas itself stays usable,
  // as it points to the fImage member and not to the pixels.
  if (fCanvas) fCanvas->Release();
  QImage img(std::max(width, 0), std::max(height, 0), ImageFormat(fFormat));
  img.fill(Qt::white);
  if (!fImage.isNull()) {
    // The old picture is kept at the top left and new area is white. Source mode copies alpha as
    // it is instead of blending it over the white.
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, fImage);
  }
  fImage = img;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == fFormat) return;
  if (fCanvas) fCanvas->Release();
  fFormat = format;
  if (!fImage.isNull()) fImage = fImage.convertToFormat(ImageFormat(format));
}

TCanvas& TBitmap::Canvas() {
  // Created at first use. The canvas holds the address of fImage, so it must not outlive this
  // bitmap.
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(&fImage);
  return *fCanvas;
}

const QImage& TBitmap::Image() const {
  // Ending the painter lets the caller copy or save an image that nobody is painting on. The next
  // drawing call opens a new one.
  if (fCanvas) fCanvas->Release();
  return fImage;
}

void TBitmap::Assign(const QImage& image) {
  if (fCanvas) fCanvas->Release();
  // The pixel format follows the source: an alpha channel selects pf32bit, anything else pf24bit.
  fFormat = image.hasAlphaChannel() ? pf32bit : pf24bit;
  fImage = image.convertToFormat(ImageFormat(fFormat));
}

void TBitmap::LoadFromStream(TStream& stream) {
  // Takes everything from the current position to the end of the stream, so a picture has to be
  // the last thing in it.
  int64_t size = stream.Size() - stream.Position();
  QByteArray data;
  data.resize(qsizetype(std::max<int64_t>(size, 0)));
  stream.ReadBuffer(data.data(), data.size());
  QImage img;
  // Qt detects the format from the data. A failure throws before Assign, so the bitmap keeps its
  // old picture.
  if (!img.loadFromData(data)) throw EInvalidGraphic("Bitmap image is not valid");
  Assign(img);
}

void TBitmap::SaveToStream(TStream& stream) const {
  SaveToStreamAs(stream, "BMP");
}

void TBitmap::SaveToStreamAs(TStream& stream, const char* format) const {
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  // Encoding goes to memory first, so a failure writes nothing to the stream. A bitmap without
  // pixels fails here too, because Qt does not save a null image.
  if (!Image().save(&buf, format)) throw EInvalidGraphic(std::string("Cannot save the image as ") + format);
  stream.WriteBuffer(data.constData(), data.size());
}

// ---- Canvas ----------------------------------------------------------------------------------------

namespace {
// Bits of fApplied: a set bit means the painter already carries that tool. kPen and kFont exclude
// each other, as both use the painter's pen; so do kBrush and kNoBrush.
constexpr unsigned kPen = 1, kBrush = 2, kNoBrush = 4, kFont = 8;
}

TCanvas::TCanvas() {
  // The hooks capture this, so a canvas has to stay at its address while its tools can change.
  fPen.fNotify = [this] { fApplied &= ~kPen; };
  fBrush.fNotify = [this] { fApplied &= ~(kBrush | kNoBrush); };
  fFont.fNotify = [this] {
    fApplied &= ~kFont;
    fMetricsValid = false;
  };
}

TCanvas::TCanvas(QPaintDevice* device) : TCanvas() {
  fDevice = device;
}

TCanvas::TCanvas(QPainter* painter) : TCanvas() {
  // A painter from outside is borrowed: Release never ends it and the caller keeps it alive.
  fExternal = painter;
  fDevice = painter ? painter->device() : nullptr;
}

TCanvas::~TCanvas() {
  Release();
}

void TCanvas::Release() {
  // Ends just the canvas's own painter. Tools, clip and origin survive, and with fApplied at 0
  // they are all set again on the next painter.
  if (fOwn) {
    fOwn->end();
    fOwn.reset();
  }
  fApplied = 0;
}

QPainter* TCanvas::Painter() {
  QPainter* p = Prepare(false, false);
  // The caller may change anything on the painter, so nothing counts as applied any more. Clip and
  // transform are not tracked by these bits; the caller has to put those back itself.
  fApplied = 0;
  return p;
}

TSize TCanvas::DeviceSize() const {
  if (!fDevice) return {};
  return {fDevice->width(), fDevice->height()};
}

const QFontMetricsF& TCanvas::Metrics() {
  // Rebuilt at the first use after a font change, which also ends the life of references returned
  // earlier.
  if (!fMetricsValid) {
    fMetrics = std::make_unique<QFontMetricsF>(fFont.ToQFont());
    fMetricsValid = true;
  }
  return *fMetrics;
}

void TCanvas::ApplyClip() {
  QPainter* p = fExternal ? fExternal : fOwn.get();
  if (!p) return;
  // The clip is kept in device pixels, while Qt reads a region through the current transform. So
  // the transform is reset first and the origin set afterwards; the other way round, the clip
  // would move with the origin.
  p->setWorldTransform(QTransform());
  if (fClip)
    p->setClipRegion(*fClip);
  else
    p->setClipping(false);
  p->setWorldTransform(QTransform::fromTranslate(fOrg.X, fOrg.Y));
}

// Returns the painter with the requested tools set, or null when there is no device or it cannot
// be painted on; callers must test for that. A borrowed painter keeps its owner's clip and
// transform until this canvas sets a clip or origin.
QPainter* TCanvas::Prepare(bool pen, bool brush) {
  QPainter* p = fExternal;
  if (!p) {
    if (!fDevice) return nullptr;
    if (!fOwn) {
      fOwn = std::make_unique<QPainter>();
      if (!fOwn->begin(fDevice)) {
        fOwn.reset();
        return nullptr;
      }
      fApplied = 0;
      ApplyClip();
    }
    p = fOwn.get();
  }
  if (!(fApplied & (kPen | kBrush | kNoBrush | kFont))) {
    // someone else used the painter: back to the platform's rendering
    p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing,
                      false);
    p->setOpacity(1.0);
  }
  if (pen && !(fApplied & kPen)) {
    QPen qp;
    // Both modes ignore the pen's colour and then draw as a plain copy.
    TColor c = fPen.Mode() == pmBlack ? clBlack : fPen.Mode() == pmWhite ? clWhite : fPen.Color();
    qp.setColor(ToQColor(c));
    int w = fPen.Width();
    switch (fPen.Style()) {
    case psClear:
      qp.setStyle(Qt::NoPen);
      break;
    case psDash:
      // Patterns exist for thin pens; one wider than 1 draws solid, here and in the next three
      // styles.
      qp.setStyle(w > 1 ? Qt::SolidLine : Qt::DashLine);
      break;
    case psDot:
      qp.setStyle(w > 1 ? Qt::SolidLine : Qt::DotLine);
      break;
    case psDashDot:
      qp.setStyle(w > 1 ? Qt::SolidLine : Qt::DashDotLine);
      break;
    case psDashDotDot:
      qp.setStyle(w > 1 ? Qt::SolidLine : Qt::DashDotDotLine);
      break;
    default:
      qp.setStyle(Qt::SolidLine);
      break;
    }
    if (fPen.Mode() == pmNop) qp.setStyle(Qt::NoPen);
    if (w <= 1) {
      // a cosmetic pen with flat caps leaves out the end point, as the platform does
      qp.setWidth(1);
      qp.setCosmetic(true);
      qp.setCapStyle(Qt::FlatCap);
    } else {
      qp.setWidth(w);
      qp.setCapStyle(Qt::RoundCap);
    }
    qp.setJoinStyle(Qt::MiterJoin);
    p->setPen(qp);
    // The mode stays on the painter after the pen is set. Methods that need another one change it
    // and clear kPen, so the pen's mode comes back with the next outline.
    p->setCompositionMode(ModeFor(fPen.Mode()));
    fApplied = (fApplied & ~kFont) | kPen; // text sets the pen to the font colour
  }
  if (brush) {
    if (!(fApplied & kBrush)) {
      p->setBrush(fBrush.Style() == bsClear ? QBrush() : QBrush(ToQColor(fBrush.Color())));
      fApplied = (fApplied & ~kNoBrush) | kBrush;
    }
  } else if (pen && !(fApplied & kNoBrush)) {
    // Open figures ask for a pen without a brush. Without this, drawPath in PolyBezier would fill
    // the curve with the brush of an earlier shape.
    p->setBrush(Qt::NoBrush);
    fApplied = (fApplied & ~kBrush) | kNoBrush;
  }
  return p;
}

QPainter* TCanvas::PrepareText() {
  QPainter* p = Prepare(false, false);
  if (!p) return nullptr;
  // Qt draws text with the pen, so the pen takes the font colour and kPen is cleared; the next
  // line or shape then sets its own pen again.
  if (!(fApplied & kFont)) {
    p->setFont(fFont.ToQFont());
    p->setPen(ToQColor(fFont.Color()));
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    fApplied = (fApplied & ~kPen) | kFont;
  }
  return p;
}

void TCanvas::FillOpaque(QPainter* p, const QRectF& r) {
  // Paints the background behind text without touching the painter's pen or brush, so the text
  // state set by PrepareText stays valid.
  if (fBrush.Style() != bsClear) p->fillRect(r, ToQColor(fBrush.Color()));
}

void TCanvas::MoveTo(int x, int y) {
  fPenPos = {x, y};
}

namespace {
int FloorDiv(long a, long b) {
  // Division that rounds down for negative values too: -1 / 4 gives -1 where C++ gives 0. Rounding
  // towards zero would bend lines differently on either side of the start point.
  long q = a / b;
  return int((a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q);
}

// A thin line from a to b with b left out, as runs of pixels along the major axis; the same pixels
// whichever way it is drawn (but for the ends). Dashed pens go through Qt's stroker.
void ThinLine(QPainter* p, TPoint a, TPoint b) {
  int dx = b.X - a.X, dy = b.Y - a.Y;
  if (!dx && !dy) return;
  // A clear pen takes this way as well and draws nothing.
  if (p->pen().style() != Qt::SolidLine) {
    p->drawLine(a.X, a.Y, b.X, b.Y);
    return;
  }
  const QColor c = p->pen().color();
  int adx = std::abs(dx), ady = std::abs(dy);
  if (adx >= ady) {
    int sx = dx > 0 ? 1 : -1;
    int runStart = 0, runY = a.Y;
    // Walks the longer axis and rounds the other coordinate to the nearest pixel. From (0,0) to
    // (4,2) y becomes 0, 1, 1, 2, drawn as the runs x 0, x 1 to 2 and x 3. At i == adx the
    // impossible value INT32_MIN closes the last run, just before b.
    for (int i = 1; i <= adx; ++i) {
      int y = i < adx ? a.Y + FloorDiv(2L * i * dy + adx, 2L * adx) : INT32_MIN;
      if (y != runY) {
        int x0 = a.X + runStart * sx, x1 = a.X + (i - 1) * sx;
        p->fillRect(QRect(std::min(x0, x1), runY, std::abs(x1 - x0) + 1, 1), c);
        runStart = i, runY = y;
      }
    }
  } else {
    // The same walk with the axes exchanged, for steep lines.
    int sy = dy > 0 ? 1 : -1;
    int runStart = 0, runX = a.X;
    for (int i = 1; i <= ady; ++i) {
      int x = i < ady ? a.X + FloorDiv(2L * i * dx + ady, 2L * ady) : INT32_MIN;
      if (x != runX) {
        int y0 = a.Y + runStart * sy, y1 = a.Y + (i - 1) * sy;
        p->fillRect(QRect(runX, std::min(y0, y1), 1, std::abs(y1 - y0) + 1), c);
        runStart = i, runX = x;
      }
    }
  }
}
} // namespace

// Writes a solid thin line straight into an image's pixels (same pixels as ThinLine); false when the
// device, the pen or the clip needs the painter.
bool TCanvas::DirectLine(TPoint a, TPoint b) {
  // A borrowed painter may carry a transform or clip unknown to this canvas, so its lines are left
  // to it.
  if (fExternal || !fDevice || fDevice->devType() != QInternal::Image) return false;
  if (fPen.Style() != psSolid && fPen.Style() != psInsideFrame) return false;
  // The loop below writes just these two modes; the others need Qt's raster operations.
  if (fPen.Mode() != pmCopy && fPen.Mode() != pmXor) return false;
  auto* img = static_cast<QImage*>(fDevice);
  if (img->format() != QImage::Format_RGB32 && img->format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  QRect bounds = img->rect();
  if (fClip) {
    // One rectangle can be tested with four comparisons per pixel; a region of several goes to the
    // painter.
    if (fClip->rectCount() > 1) return false;
    bounds &= fClip->boundingRect();
  }
  const QRgb color = ToQColor(fPen.Color()).rgb();
  const bool xorMode = fPen.Mode() == pmXor;
  // No painter transform applies here, so the origin is added by hand. The clip is in device
  // pixels already.
  a.X += fOrg.X, a.Y += fOrg.Y, b.X += fOrg.X, b.Y += fOrg.Y;
  int dx = b.X - a.X, dy = b.Y - a.Y;
  int adx = std::abs(dx), ady = std::abs(dy);
  int n = std::max(adx, ady);
  // A line without length has no pixels, as its end is left out. True tells LineTo that the work
  // is done.
  if (n == 0) return true;
  // the raster painter draws straight into the same bits, so both kinds of drawing stay in order
  uchar* bits = img->bits();
  const qsizetype stride = img->bytesPerLine();
  const int l = bounds.left(), t = bounds.top(), r = bounds.right(), btm = bounds.bottom();
  const bool xMajor = adx >= ady;
  const int s = xMajor ? (dx > 0 ? 1 : -1) : (dy > 0 ? 1 : -1);
  // Uses the same rounding as ThinLine, so a line looks alike on either path; change both
  // together. The factor 2L makes the products long instead of int.
  for (int i = 0; i < n; ++i) {
    int px, py;
    if (xMajor)
      px = a.X + i * s, py = a.Y + FloorDiv(2L * i * dy + adx, 2L * adx);
    else
      py = a.Y + i * s, px = a.X + FloorDiv(2L * i * dx + ady, 2L * ady);
    // QRect's right and bottom are the last pixels inside, hence the strict comparisons. The test
    // also keeps writes within the image when end points lie outside.
    if (px < l || px > r || py < t || py > btm) continue;
    auto* pix = reinterpret_cast<QRgb*>(bits + py * stride) + px;
    *pix = xorMode ? ((*pix ^ color) | 0xFF000000u) : (color | 0xFF000000u);
  }
  return true;
}

void TCanvas::LineTo(int x, int y) {
  // The fast path needs no Prepare. A wide pen goes through Qt, which draws its round caps.
  if (fPen.Width() <= 1 && DirectLine(fPenPos, {x, y})) {
    fPenPos = {x, y};
    return;
  }
  if (QPainter* p = Prepare(true, false)) {
    if (fPen.Width() <= 1)
      ThinLine(p, fPenPos, {x, y});
    else if (fPenPos.X != x || fPenPos.Y != y)
      p->drawLine(fPenPos.X, fPenPos.Y, x, y);
  }
  // The position moves even if nothing could be painted, so following calls continue from the
  // right point.
  fPenPos = {x, y};
}

// Right and bottom are exclusive and the corners may come in any order.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Normalize(x1, x2), Normalize(y1, y2);
  QPainter* p = Prepare(true, true);
  if (!p || x1 == x2 || y1 == y2) return;
  if (fPen.Style() == psClear || fPen.Mode() == pmNop) {
    // without a pen the fill is one pixel smaller on the right and bottom
    if (fBrush.Style() != bsClear && x2 - x1 > 1 && y2 - y1 > 1)
      p->fillRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), ToQColor(fBrush.Color()));
    return;
  }
  if (fPen.Width() <= 1 && (x2 - x1 <= 2 || y2 - y1 <= 2)) {
    // too thin for an outline with an inside: the pen covers it all
    QColor c = p->pen().color();
    p->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), c);
    return;
  }
  // Qt's one-pixel outline covers one pixel more than the given size. For (0,0,10,6) the size
  // passed is 9 by 5, and 10 by 6 pixels are covered.
  p->drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::FillRect(const TRect& r) {
  QPainter* p = Prepare(false, false);
  if (!p || fBrush.Style() == bsClear) return;
  int x1 = r.Left, x2 = r.Right, y1 = r.Top, y2 = r.Bottom;
  Normalize(x1, x2), Normalize(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  // The painter may still have a pen mode such as xor, which must not affect a fill.
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(fBrush.Color()));
  fApplied &= ~kPen; // composition mode may differ from the pen's
}

// Draws a one-pixel border in the brush colour, not the pen's, as four strips inside the
// rectangle.
void TCanvas::FrameRect(const TRect& r) {
  QPainter* p = Prepare(false, false);
  if (!p || fBrush.Style() == bsClear) return;
  int x1 = r.Left, x2 = r.Right, y1 = r.Top, y2 = r.Bottom;
  Normalize(x1, x2), Normalize(y1, y2);
  if (x1 == x2 || y1 == y2) return;
  QColor c = ToQColor(fBrush.Color());
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->fillRect(QRect(x1, y1, x2 - x1, 1), c);
  p->fillRect(QRect(x1, y2 - 1, x2 - x1, 1), c);
  p->fillRect(QRect(x1, y1, 1, y2 - y1), c);
  p->fillRect(QRect(x2 - 1, y1, 1, y2 - y1), c);
  fApplied &= ~kPen;
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Normalize(x1, x2), Normalize(y1, y2);
  QPainter* p = Prepare(true, true);
  if (!p || x2 - x1 < 1 || y2 - y1 < 1) return;
  // One less in both directions, as in Rectangle, so the outline stays inside the exclusive right
  // and bottom edges.
  p->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) {
  Normalize(x1, x2), Normalize(y1, y2);
  QPainter* p = Prepare(true, true);
  if (!p || x2 - x1 < 1 || y2 - y1 < 1) return;
  double w = x2 - x1 - 1, h = y2 - y1 - 1;
  // x3 and y3 are the full width and height of the corner ellipse, limited to the sides. For
  // (0,0,21,11,30,6) w is 20 and h is 10, so rx is min(15, 10) = 10 and ry is min(3, 5) = 3.
  double rx = std::min(std::abs(x3) / 2.0, w / 2), ry = std::min(std::abs(y3) / 2.0, h / 2);
  p->drawRoundedRect(QRectF(x1, y1, w, h), rx, ry, Qt::AbsoluteSize);
}

void TCanvas::Polyline(const TPoint* points, int count) {
  QPainter* p = Prepare(true, false);
  if (!p || count < 2) return;
  // Thin segments leave out their end point and the next one starts there, so a joint is drawn
  // once, which matters in xor mode. The very last point stays unpainted.
  if (fPen.Width() <= 1) {
    for (int i = 1; i < count; ++i)
      ThinLine(p, points[i - 1], points[i]);
    return;
  }
  // A wide line is passed on as a whole so that Qt can join its corners.
  QVarLengthArray<QPoint, 64> pts(count);
  for (int i = 0; i < count; ++i)
    pts[i] = QPoint(points[i].X, points[i].Y);
  p->drawPolyline(pts.data(), count);
}

void TCanvas::Polygon(const TPoint* points, int count) {
  QPainter* p = Prepare(true, true);
  if (!p || count < 2) return;
  QVarLengthArray<QPoint, 64> pts(count);
  for (int i = 0; i < count; ++i)
    pts[i] = QPoint(points[i].X, points[i].Y);
  // Qt closes the figure from the last point to the first. PolyFillMode decides whether areas
  // enclosed twice are filled.
  p->drawPolygon(pts.data(), count, PolyFillMode == fmWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

void TCanvas::PolyBezier(const TPoint* points, int count) {
  QPainter* p = Prepare(true, false);
  if (!p || count < 4) return;
  QPainterPath path(QPointF(points[0].X, points[0].Y));
  // After the start point, three points make a curve: two controls and an end. Four points give
  // one curve, seven give two; with six, the last two are ignored.
  for (int i = 1; i + 2 < count; i += 3)
    path.cubicTo(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X,
                 points[i + 2].Y);
  p->drawPath(path);
}

TColor TCanvas::Pixel(int x, int y) {
  // Reading works on image devices; other devices and points outside the image give clNone. The
  // clip plays no part.
  if (!fDevice || fDevice->devType() != QInternal::Image) return clNone;
  auto* img = static_cast<QImage*>(fDevice);
  int dx = x + fOrg.X, dy = y + fOrg.Y;
  if (!img->valid(dx, dy)) return clNone;
  return FromQColor(QColor(img->pixel(dx, dy)));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  QPainter* p = Prepare(false, false);
  if (!p) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Going through the painter makes the pixel obey clip and origin.
  p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
  fApplied &= ~kPen;
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  QPainter* p = PrepareText();
  if (p && !text.empty()) {
    QString s = QString::fromUtf8(text);
    const QFontMetricsF& m = Metrics();
    FillOpaque(p, QRectF(x, y, m.horizontalAdvance(s), m.height()));
    // y is the top of the text, while Qt wants the baseline, hence the ascent.
    p->drawText(QPointF(x, y + m.ascent()), s);
  }
  // The pen position moves behind the text, so output can be continued from there.
  MoveTo(x + TextWidth(text), y);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  QPainter* p = PrepareText();
  if (!p) return;
  // The background fills the whole rectangle, even when there is no text to draw.
  FillOpaque(p, QRectF(r.Left, r.Top, r.Width(), r.Height()));
  if (text.empty() || r.IsEmpty()) return;
  QString s = QString::fromUtf8(text);
  const QFontMetricsF& m = Metrics();
  QRectF box(x, y, m.horizontalAdvance(s), m.height());
  QRectF clip(r.Left, r.Top, r.Width(), r.Height());
  // Text that fits needs no clip. Otherwise save and restore bracket it, which brings back the pen
  // and font that fApplied still counts as set.
  if (clip.contains(box)) {
    p->drawText(QPointF(x, y + m.ascent()), s);
    return;
  }
  p->save();
  p->setClipRect(clip, Qt::IntersectClip);
  p->drawText(QPointF(x, y + m.ascent()), s);
  p->restore();
}

void TCanvas::TextRect(TRect& r, std::string& text, uint32_t textFormat) {
  uint32_t dt = TextFormatToDT(textFormat);
  if (!(textFormat & tfModifyString)) {
    // DrawText takes the string by reference, so without tfModifyString it works on a copy. The
    // rectangle is still passed through and tfCalcRect changes it.
    std::string copy = text;
    DrawText(*this, copy, r, dt);
  } else {
    DrawText(*this, text, r, dt);
  }
}

int TCanvas::TextWidth(const std::string& text) {
  if (text.empty()) return 0;
  // Rounds up but forgives 0.01: 10.005 gives 10, 10.3 gives 11.
  return int(std::ceil(Metrics().horizontalAdvance(QString::fromUtf8(text)) - 0.01));
}

int TCanvas::TextHeight(const std::string& text) {
  return TextExtent(text).cy;
}

TSize TCanvas::TextExtent(const std::string& text) {
  // The height comes from the font alone, so an empty text has width 0 but full height.
  return {TextWidth(text), int(std::ceil(Metrics().height() - 0.01))};
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  QPainter* p = Prepare(false, false);
  if (!p || graphic.Empty()) return;
  // Blending lets the pixels cleared by WithTransparency show what lies below.
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(QPoint(x, y), WithTransparency(graphic));
  fApplied &= ~kPen;
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic& graphic, bool smooth) {
  QPainter* p = Prepare(false, false);
  if (!p || graphic.Empty() || r.IsEmpty()) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), WithTransparency(graphic));
  // Prepare resets the hints just when no tool counts as applied, so this one is switched off
  // here.
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  fApplied &= ~kPen;
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  QPainter* p = Prepare(false, false);
  if (!p || !source.fDevice || source.fDevice->devType() != QInternal::Image) return;
  auto* img = static_cast<QImage*>(source.fDevice);
  // The source rectangle is in the source canvas's coordinates, so that canvas's origin is added
  // to reach its image pixels.
  QRect src(sourceRect.Left + source.fOrg.X, sourceRect.Top + source.fOrg.Y, sourceRect.Width(),
            sourceRect.Height());
  // Copying the part first allows source and target to be the same canvas with overlapping areas.
  QImage part = img->copy(src);
  // Replaces the target pixels, alpha included. A target of another size stretches the part.
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), part);
  fApplied &= ~kPen;
}

void TCanvas::SelectClipRect(const TRect& d) {
  // Takes device pixels, without the origin. Negative sizes count as 0.
  QRegion rgn(QRect(d.Left, d.Top, std::max(d.Width(), 0), std::max(d.Height(), 0)));
  SelectClipRgn(&rgn);
}

void TCanvas::SelectClipRgn(const QRegion* deviceRegion) {
  // Replaces the former clip; null removes it. The region is copied, so the caller keeps its own.
  if (deviceRegion)
    fClip = *deviceRegion;
  else
    fClip.reset();
  ApplyClip();
}

void TCanvas::IntersectClipRect(const TRect& r) {
  // Unlike SelectClipRect, this takes drawing coordinates and shifts them by the origin to the
  // device pixels in which fClip is kept.
  QRegion rgn(QRect(r.Left + fOrg.X, r.Top + fOrg.Y, std::max(r.Width(), 0), std::max(r.Height(), 0)));
  fClip = fClip ? fClip->intersected(rgn) : rgn;
  ApplyClip();
}

void TCanvas::ExcludeClipRect(const TRect& r) {
  QRegion rgn(QRect(r.Left + fOrg.X, r.Top + fOrg.Y, std::max(r.Width(), 0), std::max(r.Height(), 0)));
  TSize sz = DeviceSize();
  // Without a clip the whole device is the area from which the rectangle is cut.
  QRegion base = fClip ? *fClip : QRegion(0, 0, sz.cx, sz.cy);
  fClip = base.subtracted(rgn);
  ApplyClip();
}

TRect TCanvas::ClipRect() const {
  QRect b;
  if (fClip)
    b = fClip->boundingRect();
  else {
    TSize sz = DeviceSize();
    b = QRect(0, 0, sz.cx, sz.cy);
  }
  // Converts back to drawing coordinates. Left plus width gives the exclusive edge a TRect uses;
  // QRect's own right would be one less.
  return {b.left() - fOrg.X, b.top() - fOrg.Y, b.left() + b.width() - fOrg.X, b.top() + b.height() - fOrg.Y};
}

void TCanvas::SetViewportOrg(int x, int y) {
  // Drawing moves but the clip stays in place on the device: with origin (10,5), point (0,0) lands
  // on device pixel (10,5).
  fOrg = {x, y};
  ApplyClip();
}
