// Painting of the time-band chart: one pass into the class-wide buffer, then copied to the window.
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <climits>

#include "controls/charts/BandedChart.h"
#include "controls/draw/BufferCanvas.h"
#include "controls/draw/zrDrawing.h"

namespace {

// A static inside a function is made on first use, and the clean-up routine reaches the same slot.
std::unique_ptr<TBufferKeeper>& KeeperSlot() {
  static std::unique_ptr<TBufferKeeper> keeper;
  return keeper;
}

// One buffer for every chart, made on first use and freed before the application ends.
TBufferKeeper& BufferKeeper() {
  auto& k = KeeperSlot();
  if (!k) {
    k = std::make_unique<TBufferKeeper>();
    qAddPostRoutine([] { KeeperSlot().reset(); });
  }
  return *k;
}

// Edges that only touch do not count, and an empty rectangle meets nothing. The label loops rely
// on this: their lastLabel starts empty and lets the first label through.
bool Intersects(const TRect& a, const TRect& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom &&
         b.Top < a.Bottom;
}

TRect Intersection(const TRect& a, const TRect& b) {
  TRect r = Rect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom));
  return r.IsEmpty() ? TRect{} : r;
}

void DrawAxisText(const TAxisLine& axis, TZRCustomCanvas& canvas, std::string text, TRect rect) {
  // Text stands against the plot: right-aligned in an axis on the left, left-aligned otherwise.
  canvas.TextRect(rect, text, tfSingleLine | tfNoPrefix | (axis.Layout() == alLeft ? tfRight : tfLeft));
}

struct TTimeLineFormats {
  const char* Upper;
  const char* Lower;
  uint8_t UpperBit;
};

} // namespace

TColor Blend(TColor a, TColor b) {
  const TColor x = ColorToRGB(a), y = ColorToRGB(b);
  // The mean of one channel, rounded down: 200 and 101 give 150.
  auto c = [&](int shift) { return (((x >> shift) & 0xFF) + ((y >> shift) & 0xFF)) / 2; };
  return RGB(uint8_t(c(0)), uint8_t(c(8)), uint8_t(c(16)));
}

// True only while the canvas class can animate and the opacity that PaintTo raises has not yet
// reached 1.
bool TCustomTimeBandChart::Animating() const {
  const TZRCanvasClass cls = ZRCanvasClass();
  return cls && cls->Animatable && cls->Animatable() && fAnimationOpacity < 1;
}

void TCustomTimeBandChart::PaintClient(TCanvas& canvas, const TRect& clip) {
  TRect c = ClientRect();
  // The scroll bar's strip is not part of the picture.
  c.Bottom = ScrollRect.Top;
  const TRect r = Intersection(clip, c);
  if (r.IsEmpty()) return;
  // The picture is painted whole when something changed; the dynamic elements go over a copy of it,
  // so that a mouse move repaints only their rectangles and never asks the owner to draw.
  if (fPictureDirty || fPicture.width() != c.Width() || fPicture.height() != c.Height()) {
    TBufferCanvas* buffer = BufferKeeper().Acquire(c.Width(), c.Height());
    {
      // The canvas has a block of its own, so that it is destroyed before the buffer's image is
      // read.
      std::unique_ptr<TZRCustomCanvas> zc = CreateZRCanvas(buffer, c, fMonochrome);
      PaintTo(*zc);
    }
    // Copied out because all charts share the buffer, and the next one to paint would overwrite
    // it. The markers also take their savers from this copy.
    fPicture = buffer->Image().copy(0, 0, c.Width(), c.Height());
    fPictureDirty = false;
  }
  QPainter* p = canvas.Painter();
  p->drawImage(QPoint(r.Left, r.Top), fPicture, QRect(r.Left, r.Top, r.Width(), r.Height()));
  if (fCrossShown && HasOption(coShowCross) && !fEditing && fItemCount > 0) {
    p->save();
    p->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
    // XOR with white inverts what lies below, so the line shows on light and dark colours: 192
    // becomes 63.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->fillRect(QRect(fCrossPoint.X, BodyBounds.Top, 1, BodyBounds.Height()), Qt::white);
    // the crossing pixel is inverted once, not twice
    if (fCrossPoint.X - BodyBounds.Left > 0)
      p->fillRect(QRect(BodyBounds.Left, fCrossPoint.Y, fCrossPoint.X - BodyBounds.Left, 1), Qt::white);
    if (BodyBounds.Right - fCrossPoint.X - 1 > 0)
      p->fillRect(QRect(fCrossPoint.X + 1, fCrossPoint.Y, BodyBounds.Right - fCrossPoint.X - 1, 1), Qt::white);
    // Back to normal drawing, or the markers would be mixed with the picture too.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    fAxisMarker->Show(*p);
    fTimeMarker->Show(*p);
    p->restore();
  }
  if (fSplitterShown && fItemCount > 0) {
    // alternating one-pixel columns, black on even and white on odd client columns
    p->save();
    p->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
    const TRect& s = fSplitterRect;
    for (int x = s.Left; x < s.Right; ++x)
      p->fillRect(QRect(x, s.Top, 1, s.Height()), (x & 1) ? Qt::white : Qt::black);
    p->restore();
  }
}

void TCustomTimeBandChart::PaintTo(TZRCustomCanvas& canvas) {
  const TColor back = fColors->BackColor(), frame = fColors->FrameColor();
  const TRect client = ClientRect();
  canvas.AssignFont(fFont);
  canvas.InitPen(frame);
  canvas.InitBrush(back);
  TCanvas* raw = canvas.RawCanvas();
  raw->Brush().SetColor(back);
  raw->Brush().SetStyle(bsSolid);
  if (OnBeforePaint) OnBeforePaint(this, canvas, client);
  raw->FillRect(raw->ClipRect());
  canvas.BeginDraw();

  if (HasOption(coCaption)) {
    canvas.IntersectClipRect(HeaderRect);
    if (OnDrawCaption) OnDrawCaption(this, canvas, HeaderRect);
    else DefaultDrawCaption(canvas, HeaderRect);
    canvas.SelectClipRgn();
  }

  // Without items the text replaces the time line, axes, grid, bands and ruler.
  if (fItemCount == 0) {
    std::string text = fEmptyText;
    TRect r = client;
    canvas.AssignFont(fFont);
    canvas.TextRect(r, text, tfCenter | tfVerticalCenter | tfSingleLine | tfNoPrefix);
  } else {
    if (HasOption(coShowTime) && !TimeBounds.IsEmpty()) {
      canvas.IntersectClipRect(TimeBounds);
      // The owner's handler may throw; the clip is lifted before the exception goes on, so that it
      // does not stay on the canvas.
      try {
        if (OnDrawTimeLine) OnDrawTimeLine(this, canvas, TimeBounds);
        else DefaultDrawTimeLine(canvas, TimeBounds);
      } catch (...) {
        canvas.SelectClipRgn();
        throw;
      }
      canvas.SelectClipRgn();
      // The time marker asks for this before it keeps the pixels under itself; until the strip has
      // been drawn there is nothing worth restoring.
      fTimeOncePainted = true;
    }

    if (HasOption(coShowAxis)) {
      bool drawnLeft = false, drawnRight = false;
      for (int i = 0; i < fAxes->Count() && i < int(AxesBounds.size()); ++i) {
        TAxisLine* axis = fAxes->Items(i);
        const TRect& ar = AxesBounds[i];
        if (!axis->Visible() || ar.IsEmpty()) continue;
        canvas.InitPen(frame);
        bool& drawn = axis->Layout() == alLeft ? drawnLeft : drawnRight;
        // The first axis on a side gets no line; each further one is set off from its neighbour
        // just left of its strip.
        if (drawn) canvas.VLine(ar.Left - 1, ar.Top, ar.Bottom);
        drawn = true;
        canvas.IntersectClipRect(ar);
        for (int k = 0; k < fBands->Count(); ++k) {
          TChartBand* band = fBands->Items(k);
          if (!band->Ready()) continue;
          const TRect r = Rect(ar.Left, band->fBounds.Top, ar.Right, band->fBounds.Bottom);
          if (OnDrawAxisLine) OnDrawAxisLine(this, band, axis, canvas, r);
          else DefaultDrawAxisLine(band, axis, canvas, r);
        }
        canvas.SelectClipRgn();
        fAxesOncePainted = true;
      }
    }

    if (HasOption(coShowGrid) && !GridBounds.IsEmpty()) {
      canvas.IntersectClipRect(GridBounds);
      // Only the first axis gives the horizontal grid, even when others are visible.
      if (fAxes->Count() > 0 && fAxes->Items(0)->Visible() && fAxes->Items(0)->HasOption(aoGrid)) {
        TAxisLine* first = fAxes->Items(0);
        for (int k = 0; k < fBands->Count(); ++k) {
          TChartBand* band = fBands->Items(k);
          if (!band->Ready()) continue;
          if (OnDrawBandGrid) OnDrawBandGrid(this, band, first, canvas, band->fBounds);
          else DefaultDrawBandGrid(band, first, canvas, band->fBounds);
        }
      }
      const int first = std::max(ViewIndex(), 0), last = std::min(LastIndex(), fItemCount - 1);
      TTimeStep kindStep = fTimeStep;
      // Items of 4 pixels or less would crowd the grid, so the next step's kind chooses the lines.
      if (fItemSize <= 4 && fTimeStep != tsMN1) kindStep = TTimeStep(fTimeStep + 1);
      uint8_t minor, major;
      switch (TimeStepInfo[kindStep].Kind) {
      case u'D': minor = 4, major = 8; break;
      case u'M': minor = 16, major = 16; break;
      case u'W': minor = 8, major = 16; break;
      default: {
        // Looks for a grid item in view that does not start a day. If there is one, bit 1 gives
        // dotted and bit 2 dashed lines; otherwise both move up to bits 2 and 4.
        bool inDay = false;
        for (int i = first; i <= last && !inDay; ++i)
          inDay = (fTimePoints[i] & tpGrid) && !(fTimePoints[i] & tpDay);
        minor = inDay ? 1 : 2;
        major = inDay ? 2 : 4;
      }
      }
      for (int i = last; i >= first; --i) {
        const uint8_t p = fTimePoints[i];
        // The major bit is tested first, since an item can carry both. For kind M the two are
        // equal, so its lines are all dashed.
        if (p & major) canvas.InitPen(fColors->GridColor(), 1, psDash);
        else if (p & minor) canvas.InitPen(fColors->GridColor(), 1, psDot);
        else continue;
        const int x = ItemX(i);
        for (int k = 0; k < fBands->Count(); ++k) {
          const TChartBand* band = fBands->Items(k);
          if (band->fVisible && !band->fBounds.IsEmpty()) canvas.VLine(x, band->fBounds.Top, band->fBounds.Bottom);
        }
      }
      canvas.SelectClipRgn();
    }

    // Each pass adds 0.05, so a fade from 0 takes about twenty paintings; the minimum keeps it
    // from passing 1.
    if (fAnimationOpacity < 1) fAnimationOpacity = std::min(1.0, fAnimationOpacity + 0.05);

    for (int k = 0; k < fBands->Count(); ++k) {
      TChartBand* band = fBands->Items(k);
      if (!band->Ready() || band->fBounds.IsEmpty()) continue;
      const TRect& b = band->fBounds;
      // The frame lies one pixel outside the band, so the body has all of fBounds for itself.
      const TRect outer = Rect(b.Left - 1, b.Top - 1, b.Right + 1, b.Bottom + 1);
      canvas.AssignFont(fFont);
      canvas.InitPen(frame);
      canvas.InitBrush(frame);
      canvas.IntersectClipRect(outer);
      if (OnDrawBandBody) {
        // The opacity applies to the body alone; the frame is drawn outside the layer at full
        // strength.
        canvas.PushLayer(b, fAnimationOpacity);
        // A layer left open by an exception would swallow later drawing, so it is popped before
        // the exception goes on.
        try {
          OnDrawBandBody(this, band, canvas, b);
        } catch (...) {
          canvas.PopLayer();
          canvas.SelectClipRgn();
          throw;
        }
        canvas.PopLayer();
      }
      // Set again because the owner's handler may have changed pen and brush.
      canvas.InitPen(frame);
      canvas.InitBrush(frame);
      canvas.FrameRect(outer);
      canvas.SelectClipRgn();
    }

    if (!ScrlBounds.IsEmpty()) {
      canvas.IntersectClipRect(ScrlBounds);
      fRuller->DrawRuller(canvas, ScrlBounds);
      canvas.SelectClipRgn();
    }
  }
  if (OnAfterPaint) OnAfterPaint(this, canvas, client);
  // Drawn after OnAfterPaint, so the owner's drawing cannot cover the handles.
  if (fItemCount > 0) fRuller->DrawHandles(IsDragging, canvas);
  canvas.EndDraw();
}

void TCustomTimeBandChart::DefaultDrawCaption(TZRCustomCanvas& canvas, const TRect& rect) {
  std::string text = windowTitle().toStdString();
  if (text.empty()) return;
  canvas.AssignFont(fFont);
  TRect r = rect;
  canvas.TextRect(r, text, tfCenter | tfVerticalCenter | tfSingleLine | tfNoPrefix);
}

void TCustomTimeBandChart::DefaultDrawAxisLine(TChartBand* band, TAxisLine* axis, TZRCustomCanvas& canvas,
                                               const TRect& rect) {
  const int cy = fCharSize.cy;
  // A band lower than one line of text gets no labels.
  if (cy == 0 || rect.Height() < cy) return;
  const TScale* s = band->GetScale(axis);
  if (!s) return;
  canvas.AssignFont(fFont);
  // Starts with its top on the lower edge, so a first label that would reach below the band is
  // skipped.
  TRect l = Rect(rect.Left + 4, rect.Bottom, rect.Right - 4, rect.Bottom);
  double v = s->Start;
  // The count ends the loop even when Shift is 0 or too small to change v.
  for (int n = 0; n < 1001 && v <= s->Limit; ++n, v += s->Shift) {
    // Added in 64 bits, since ValueY may lie near the limits of int for a value far outside the
    // band.
    const int b = int(std::clamp<int64_t>(int64_t(band->ValueY(axis, v)) + cy / 2, INT_MIN, INT_MAX));
    // With cy 14, a label at y 200 takes 193 to 207. One at 190 would end at 197 and is dropped,
    // one at 180 ends at 187 and fits.
    if (l.Top < b) continue; // it would overlap the label below
    l.Top = b - cy;
    l.Bottom = b;
    DrawAxisText(*axis, canvas, FormatValue(band, axis, v), l);
  }
}

void TCustomTimeBandChart::DefaultDrawBandGrid(TChartBand* band, TAxisLine* axis, TZRCustomCanvas& canvas,
                                               const TRect& rect) {
  canvas.InitPen(fColors->GridColor(), 1, psDot);
  canvas.InitBrush(Blend(fColors->GridColor(), fColors->BackColor()));
  const TScale* s = band->GetScale(axis);
  if (!s) return;
  const bool stripes = axis->HasOption(aoStripes);
  double v = s->Start;
  // Two steps at a time: each round draws one stripe with both its edges and leaves the next
  // interval blank. Start 0, Shift 10 and Limit 45 give 0 to 10, 20 to 30 and 40 to 45.
  for (int n = 0; n < 1001 && v <= s->Limit; ++n, v += 2 * s->Shift) {
    const int y1 = band->ValueY(axis, v);
    const int y2 = band->ValueY(axis, v + s->Shift > s->Limit ? s->Limit : v + s->Shift);
    if (stripes) canvas.FillRect(Rect(rect.Left, std::min(y1, y2), rect.Right, std::max(y1, y2)));
    canvas.Line(rect.Left, y1, rect.Right, y1);
    canvas.Line(rect.Left, y2, rect.Right, y2);
  }
}

void TCustomTimeBandChart::DefaultDrawTimeLine(TZRCustomCanvas& canvas, const TRect& rect) {
  canvas.InitPen(fColors->GridColor());
  canvas.DropBrush();
  const double size = fItemSize;
  TTimeLineFormats f{};
  const std::string date = DateFormat, time = TimeFormat;
  bool dateAndTime = false;
  switch (fTimeStep) {
  case tsM01:
  case tsM05:
  case tsM10:
  case tsM15: dateAndTime = true; break;
  case tsM30:
    if (size < 4) f = {"mmm yy", "dd", tpMonth};
    else dateAndTime = true;
    break;
  case tsH01:
    if (size < 8) f = {"mmm yy", "dd", tpMonth};
    else dateAndTime = true;
    break;
  case tsH04:
  case tsD01:
  case tsW01: f = size < 8 ? TTimeLineFormats{"mmm yy", "dd", tpMonth} : TTimeLineFormats{"mmmm yy", "dd", tpMonth}; break;
  case tsMN1:
    // Below 4 pixels the lower text is a blank; being the same for each item, it is drawn at most
    // once and only the years remain.
    f = size >= 32 ? TTimeLineFormats{"yyyy", "mmmm", tpYear}
        : size < 4 ? TTimeLineFormats{"yyyy", " ", tpYear}
                   : TTimeLineFormats{"yyyy", "mmm", tpYear};
    break;
  }
  const std::string upper = dateAndTime ? date : f.Upper, lower = dateAndTime ? time : f.Lower;
  // The flag that earns an item an upper label: the day for short steps, otherwise the month or
  // year from the chosen formats.
  const uint8_t upperBit = dateAndTime ? uint8_t(tpDay) : f.UpperBit;
  const TFormatSettings& fs = FormatSettingsLng();
  const int first = std::max(ViewIndex(), 0), last = std::min(LastIndex(), fItemCount - 1);
  const int cy = fCharSize.cy;

  if (!HasOption(coSkipDate)) {
    canvas.AssignFont(fSmallFont);
    const int top = rect.Bottom - 1 - 2 * cy, bottom = rect.Bottom - 1;
    TRect lastLabel{};
    auto label = [&](int i) {
      const int x = ItemX(i);
      std::string s = FormatDateTime(upper, fTimeItems[i].Time, fs);
      // The added point reserves a little space before the next label.
      const int w = canvas.TextWidth(s + ".");
      TRect r = Rect(x + 2, top, x + 2 + w, bottom);
      // A label is drawn whole or not at all, and never over the one placed before it.
      if (Intersects(r, lastLabel) || !(r.Right >= rect.Left && r.Right < rect.Right && r.Bottom >= rect.Top &&
                                        r.Bottom < rect.Bottom))
        return;
      canvas.Line(x, top, x, bottom);
      canvas.TextRect(r, s, tfBottom | tfSingleLine);
      lastLabel = r;
    };
    // Goes from right to left, so of two crowded labels the right one stays.
    for (int i = last; i >= first; --i)
      if (fTimePoints[i] & upperBit) label(i);
    // The first item in view gets a label even without the flag, if there is room, so the left end
    // is dated too. If it was labelled already, the overlap test stops the repeat.
    if (first <= last) label(first);
  }

  canvas.AssignFont(fFont);
  TRect lastLabel{};
  // No label text equals this, so the first one is not taken for a repeat.
  std::string previous = "x";
  int64_t lastTick = INT64_MAX;
  for (int i = last; i >= first; --i) {
    const int x = ItemX(i);
    // Keeps ticks at least 4 pixels apart: items at 100, 98 and 96 get ticks at 100 and 96.
    if (lastTick - x > 3) {
      canvas.Line(x, rect.Top, x, rect.Top + 3);
      lastTick = x;
    }
    if (!(fTimePoints[i] & tpGrid)) continue;
    std::string s = FormatDateTime(lower, fTimeItems[i].Time, fs);
    // Neighbours with the same text, such as several items of one day under "dd", share one label
    // at the rightmost grid item.
    if (s == previous) continue;
    previous = s;
    const int w = canvas.TextWidth(s + "_");
    TRect r = Rect(x - w / 2, rect.Top + 1, x - w / 2 + w, rect.Top + 1 + cy);
    // A label that crosses an edge is pushed inside: x 5 with w 30 would start at -10 and starts
    // at rect.Left instead.
    if (r.Left < rect.Left) r = Rect(rect.Left, r.Top, rect.Left + w, r.Bottom);
    if (r.Right > rect.Right) r = Rect(rect.Right - w, r.Top, rect.Right, r.Bottom);
    // a character's room to the label on its right, so that days of a few candles do not run together
    if (Intersects(Rect(r.Left, r.Top, r.Right + fCharSize.cx, r.Bottom), lastLabel)) continue;
    canvas.TextOut(r.Left, rect.Top, s);
    lastLabel = r;
  }
}

// Paints the chart without its scroll bar. The cross-hair and splitter are absent as well, because
// PaintClient lays them over the picture after PaintTo.
void TCustomTimeBandChart::PaintToBitmap(TBitmap& bitmap) {
  const TRect c = ClientRect();
  const int h = std::max(c.Height() - ScrollBarHeight(), 0);
  bitmap.SetSize(c.Width(), h);
  std::unique_ptr<TZRCustomCanvas> zc = CreateZRCanvas(&bitmap.Canvas(), Rect(0, 0, c.Width(), h), false);
  PaintTo(*zc);
}

void TCustomTimeBandChart::CopyToClipboard() {
  TBitmap bitmap;
  PaintToBitmap(bitmap);
  QGuiApplication::clipboard()->setImage(bitmap.Image());
}
