/*
 * Draws a bar from the zero line for each visible candle with a positive volume, coloured by
 * whether the candle closed above its open. Calculate keeps a pointer to the candle array, and
 * GetValue, GetMinMax and DrawBody read through it, so the array must stay alive after that call.
 * The overlay flag decides whether the scale leaves headroom above the bars and whether a colour
 * key is painted before the name.
 */
#include "terminal/charts/wdVolumeIndicator.h"

#include <algorithm>
#include <cmath>

#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdUtils.h"

namespace {
std::unique_ptr<TIndicator> MakeVolume(TCustomTimeBandChart* chart) {
  return std::make_unique<TSimpleVolume>(chart);
}
constexpr TColor RiseVolume = 0xFFC840, FallVolume = 0xF8D858;
} // namespace

const TIndicatorClassInfo TSimpleVolume::Class{"TSimpleVolume", "Volume", true, true, &MakeVolume};

TSimpleVolume::TSimpleVolume(TCustomTimeBandChart* chart) : TStandaloneIndicator(chart) {
  fOptions = ioAffectsScale;
  const TVornaTranslator& t = Translator();
  // FormatValue indexes these by the number of times it has divided by a thousand.
  fPowers1000 = {t.Translate("Indicators", "Volume.Million", " mln"), t.Translate("Indicators", "Volume.Billion", " bln"),
                 t.Translate("Indicators", "Volume.Trillion", " trln")};
}

std::string TSimpleVolume::EntityName() const {
  return Translator().Translate("Indicators", "Volume", "Volume");
}

void TSimpleVolume::Prepare() {
  if (!fOverlay) TStandaloneIndicator::Prepare();
}

void TSimpleVolume::SetChartPrototype(TCustomTimeBandChart* chart) {
  TStandaloneIndicator::SetChartPrototype(chart);
  fRiseColor = RiseVolume;
  fFallColor = FallVolume;
}

void TSimpleVolume::SetOverlay(bool value) {
  if (value == fOverlay) return;
  fOverlay = value;
  if (fOverlay) fOptions |= ioRendersEarly;
  else fOptions &= TIndicatorOptions(~ioRendersEarly);
}

double TSimpleVolume::GetValue(int index) const {
  // Nothing is checked here: fData must be set and index must lie in the array, which is why the
  // loops of this class clamp their range first.
  return (*fData)[size_t(index)].Volume;
}

TColor TSimpleVolume::GetVolumeColor(bool rising) const {
  TCustomTimeBandChart* chart = LookChart();
  if (chart && chart->Monochrome()) return 0xFFFFFF;
  return rising ? fRiseColor : fFallColor;
}

void TSimpleVolume::Calculate(const THLOCArray& candles, int lo, int hi) {
  // Only the address is kept. The maximum grows over repeated calls until Configure sets it back
  // to zero.
  fData = &candles;
  hi = std::min(hi, int(candles.size()) - 1);
  for (int i = std::max(lo, 0); i <= hi; ++i) fMaxVolume = std::max(fMaxVolume, GetValue(i));
}

void TSimpleVolume::GetMinMax(int lo, int hi, double& mn, double& mx, int& decimals) {
  decimals = 0;
  mn = mx = 0;
  if (!fData) return;
  hi = std::min(hi, int(fData->size()) - 1);
  // As an overlay the range is 2.5 times the largest volume: a maximum of 100 gives 250, so the
  // tallest bar takes two fifths of it.
  for (int i = std::max(lo, 0); i <= hi; ++i) mx = std::max(mx, GetValue(i) * (fOverlay ? 2.5 : 1));
}

void TSimpleVolume::DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect&, int lo, int hi) {
  TCustomTimeBandChart* chart = band ? band->Chart() : nullptr;
  if (!fData || !chart) return;
  const double slot = chart->ItemSize();
  // Two thirds of the slot, but narrower than the slot itself: 9 gives 6, while 1 rounds up to 1
  // and is cut to 0.
  int w = SaturatedRound(slot / 3 * 2);
  if (w >= int(slot)) --w;
  const int y0 = band->ValueY(axis, 0);
  hi = std::min(hi, int(fData->size()) - 1);
  for (int i = std::max(lo, 0); i <= hi; ++i) {
    const double v = GetValue(i);
    // Written as a negation so that NaN is skipped along with zero and negative volumes.
    if (!(v > 0)) continue;
    const THLOC& c = (*fData)[size_t(i)];
    const int x = chart->ItemX(i) - w / 2;
    const TRect r = Rect(x, band->ValueY(axis, v), x + w, y0);
    // A candle that closes exactly at its open counts as falling.
    const TColor color = GetVolumeColor(c.Close > c.Open);
    canvas.InitBrushAlpha(color, fTransparency);
    // The outline is darkened only from three pixels of width; a narrower bar would be nearly all
    // outline.
    canvas.InitPenAlpha(r.Width() > 2 ? Darker(color, 0.7) : color, fTransparency, 1, psSolid);
    canvas.Rectangle(r);
  }
}

void TSimpleVolume::DrawName(TZRCustomCanvas& canvas, int x, int y) {
  TCustomTimeBandChart* chart = LookChart();
  if (fOverlay && chart) {
    const int h = chart->CharSize().cy;
    canvas.InitBrush(chart->Colors().BackColor());
    canvas.FillRect(Rect(x, y, x + 16, y + h));
    canvas.InitPen(fRiseColor, 3);
    canvas.Line(x, y + h / 2 - 2, x + 12, y + h / 2 - 2);
    canvas.InitPen(fFallColor, 3);
    canvas.Line(x, y + h / 2 + 1, x + 12, y + h / 2 + 1);
    x += 16;
  }
  DrawCaptionText(canvas, x, y);
}

std::string TSimpleVolume::FormatValue(double value) const {
  if (!std::isfinite(value)) return "-";
  // The bounds lie just inside the int64_t limits of about 9.22e18, so Round is not given a value
  // that cannot be represented.
  int64_t a = value >= 9.2e18 ? INT64_MAX : value <= -9.2e18 ? INT64_MIN : Round(value);
  if (a < 0) return "-";
  if (a < 1000000) return TStandaloneIndicator::FormatValue(double(a));
  // Each pass drops three digits and moves on to the next suffix. 2,500,000,000 becomes 2,500,000
  // in the second pass and is shown as 2.5 with the billions suffix; the last suffix takes
  // whatever is left.
  for (int k = 0; k < 3; ++k) {
    if (a < 1000000000 || k == 2) {
      double n;
      // Integer division cuts the digits off without rounding: 12,345,678 gives 123 / 10 = 12.3,
      // and 1,999,999 gives 1.99.
      if (a >= 100000000) n = double(a / 1000000);
      else if (a >= 10000000) n = double(a / 100000) / 10;
      else n = double(a / 10000) / 100;
      return FloatToStr(n, FormatSettings()) + fPowers1000[size_t(k)];
    }
    a /= 1000;
  }
  return {};
}
