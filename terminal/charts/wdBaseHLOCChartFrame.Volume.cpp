/*
 * Supplies the volume bars of the candle window, with fMode choosing whether GetValue reads a
 * candle's Volume or its Value. Configure asks the MarketOf hook for the source's market, and
 * ConfigureMarket may then force and fix the mode. The fixed flag matters again in AssignVolume,
 * where a prototype must not override it.
 */
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"

#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdValueCoder.h"

namespace {
std::unique_ptr<TIndicator> MakeVolume(TCustomTimeBandChart* chart) {
  return std::make_unique<TVolume>(chart);
}
} // namespace

const TIndicatorClassInfo TVolume::Class{"TVolume", "Volume", true, true, &MakeVolume};
// Starts empty; until it is set, Configure leaves mode and fixed flag as they are.
std::function<bool(void*, std::string&, std::string&)> TVolume::MarketOf;

TVolume::TVolume(TCustomTimeBandChart* chart) : TSimpleVolume(chart) {
  fOptions = TIndicatorOptions(fOptions | ioAdjustsVolumeBasis);
}

std::string TVolume::EntityName() const {
  return fMode == vmAmount ? Translator().Translate("Indicators", "Amount", "Amount")
                           : Translator().Translate("Indicators", "Value", "Value");
}

double TVolume::GetValue(int index) const {
  if (!fData || index < 0 || index >= int(fData->size())) return 0;
  const THLOC& c = (*fData)[size_t(index)];
  return fMode == vmAmount ? c.Volume : c.Value;
}

std::string TVolume::DisplayHint(TAxisLine* axis, int index, double value) {
  // The coder and the time setting come from the candle window, so a chart with any other parent
  // gets no hint.
  auto* window = Chart() ? dynamic_cast<TfrBaseHLOCChart*>(Chart()->parentWidget()) : nullptr;
  if (!window || !fData || index < 0 || index >= int(fData->size()) || index >= Chart()->ItemCount())
    return {};
  const double volume = GetValue(index);
  // over the prices the pointer's value is a price: read it off the volume's own axis instead
  TAxisLine* own = AxisIndex() < Chart()->Axes().Count() ? Chart()->Axes().Items(AxisIndex()) : nullptr;
  if (!Standalone() && axis && own && axis != own) {
    TChartBand* band = Chart()->MainBand();
    // Goes from the price to its pixel row and from there to the volume at that row, since one row
    // stands for different numbers on the two axes.
    band->AlignY(own, band->ValueY(axis, value), value);
  }
  // Above the top of the bar the pointer is not on the volume.
  if (value > volume) return {};
  const TDateTime when = Chart()->GetTimeItems(index);
  IRef<IPriceCoder> coder = window->GetAggregator().Coder();
  return VolumeHintText(HLOCHintCaptions(), Standalone(), FormatDateTime(Chart()->DateFormat, when),
                        window->DisplayingTime ? FormatDateTime(Chart()->TimeFormat, when) : std::string(),
                        coder ? coder->DisplayVolume(volume) : FloatToStr(volume));
}

void TVolume::Configure(void* source) {
  TSimpleVolume::Configure(source);
  std::string market, parent;
  if (MarketOf && MarketOf(source, market, parent)) ConfigureMarket(market, parent);
}

void TVolume::ConfigureMarket(const std::string& market, const std::string& parent) {
  // Cleared first, so a change to a market that forces nothing frees the mode again while keeping
  // its last value.
  fFixedMode = false;
  if (SameText(market, "index") || SameText(market, "basket")) {
    fMode = vmValue;
    fFixedMode = true;
  }
  if (SameText(parent, "futures") || SameText(parent, "commodity")) {
    fMode = vmAmount;
    fFixedMode = true;
  }
}

void TVolume::DoSave(const IRef<IXmlElement>& node) const {
  TSimpleVolume::DoSave(node);
  // The file holds the enum value less one; DoLoad adds it back.
  node->SetIntAttr("VolumeMode", int(fMode) - 1);
}

void TVolume::DoLoad(const IRef<IXmlElement>& node) {
  TSimpleVolume::DoLoad(node);
  // A missing attribute reads as 2 and becomes 3 before the clamp, which keeps any stored number
  // within vmAmount..vmValue.
  fMode = TVolumeMode(std::clamp<int64_t>(node->GetIntAttr("VolumeMode", 2) + 1, vmAmount, vmValue));
}

void TVolume::AssignVolume(TVolume& target) const {
  AssignTo(target);
  if (Chart()) {
    target.fMode = fMode;
    target.fFixedMode = fFixedMode;
  } else if (!target.fFixedMode) {
    target.fMode = fMode; // a prototype written back never overrides the market's mode
  }
}

void RegisterVolumeIndicator() {
  // The test makes repeated calls harmless.
  if (!IndicatorRegistered(&TVolume::Class)) RegisterIndicator(&TVolume::Class);
}
