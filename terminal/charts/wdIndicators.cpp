/*
 * Holds the registry of indicator classes and the behaviour indicators share: property tables, XML
 * storage, enabling, copying and drawing aids. One table per class drives DoSave, DoLoad, AssignTo
 * and the editors, so adding an entry there covers all four. Loading a list goes from element name
 * to registered class, creates the indicator, reads its properties and then enables it, which
 * gives a standalone indicator its band. InitializeIndicators has to run before that, since
 * elements with unregistered names are skipped. The registries take no lock, so they must not be
 * changed while another thread reads them.
 */
#include "terminal/charts/wdIndicators.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "controls/charts/BandedChart.h"
#include "controls/draw/zrDrawing.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/ExtVars.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdIndicators.Editors.h"
#include "terminal/charts/wdTechIndicators.h"

namespace {

// Created on first call, so registration works even from another unit's static initialisation; the
// two maps below follow the same pattern.
std::vector<TIndicatorClass>& Factory() {
  static std::vector<TIndicatorClass> list;
  return list;
}

// Float ranges are looked up regardless of case, while the suffix map compares exactly: "tpercent"
// would find its range but not its suffix.
struct TNoCase {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};
std::map<std::string, TFloatRange, TNoCase>& FloatRanges() {
  static std::map<std::string, TFloatRange, TNoCase> ranges;
  return ranges;
}
std::map<std::string, std::string>& Suffixes() {
  static std::map<std::string, std::string> suffixes;
  return suffixes;
}

} // namespace

// Saved lists use this code as element name and translations use it as key, so changing a
// ClassName makes LoadIndicatorList skip elements saved under the old one.
std::string FamilyCode(TIndicatorClass cls) {
  const std::string name = cls->ClassName;
  return name.empty() ? name : name.substr(1);
}

std::string FamilyName(TIndicatorClass cls) {
  return Translator().Translate("Indicators", FamilyCode(cls), cls->FamilyDefault);
}

void RegisterIndicators(const std::vector<TIndicatorClass>& classes) {
  auto& list = Factory();
  for (TIndicatorClass cls : classes) {
    if (!cls) continue;
    // Duplicates are recognised by pointer, not by name. Two descriptors with the same ClassName
    // would both be accepted, and IndicatorByCode would return the one registered first.
    if (std::find(list.begin(), list.end(), cls) != list.end())
      throw EListError(Format("Indicator class %s already registered", {cls->ClassName}));
    list.push_back(cls);
  }
}

void RegisterIndicator(TIndicatorClass cls) {
  RegisterIndicators({cls});
}

void UnregisterIndicators(const std::vector<TIndicatorClass>& classes) {
  auto& list = Factory();
  for (TIndicatorClass cls : classes) list.erase(std::remove(list.begin(), list.end(), cls), list.end());
}

void UnregisterIndicator(TIndicatorClass cls) {
  UnregisterIndicators({cls});
}

bool IndicatorRegistered(TIndicatorClass cls) {
  const auto& list = Factory();
  return std::find(list.begin(), list.end(), cls) != list.end();
}

void EnumIndicators(std::vector<TIndicatorClass>& list) {
  // The caller gets a copy, so it may register or unregister classes while walking the list.
  list = Factory();
}

TIndicatorClass IndicatorByCode(const std::string& code) {
  for (TIndicatorClass cls : Factory())
    if (SameText(FamilyCode(cls), code)) return cls;
  return nullptr;
}

void RegisterFloatRange(const std::string& typeName, double minValue, double maxValue, int decimals,
                        double increment) {
  // A repeated name overwrites the earlier range in place. Map nodes do not move, so pointers
  // handed out by FindFloatRange stay valid and see the new values.
  FloatRanges()[typeName] = TFloatRange{minValue, maxValue, decimals, increment};
}

const TFloatRange* FindFloatRange(const std::string& typeName) {
  const auto& ranges = FloatRanges();
  const auto it = ranges.find(typeName);
  return it == ranges.end() ? nullptr : &it->second;
}

void RegisterCaptionSuffix(const std::string& typeName, const std::string& suffix) {
  Suffixes()[typeName] = suffix;
}

std::string CaptionSuffix(const std::string& typeName) {
  const auto& s = Suffixes();
  const auto it = s.find(typeName);
  return it == s.end() ? std::string() : it->second;
}

void InitializeIndicators() {
  static std::once_flag once;
  // Without this guard a second call would meet the duplicate check in RegisterIndicators and
  // raise EListError.
  std::call_once(once, [] {
    // The increment of 0 makes the float editor derive its step from the number of decimals.
    RegisterFloatRange("TPercent", 0, 100, 2, 0);
    RegisterCaptionSuffix("TPercent", ",%");
    RegisterFloatRange("TRatio", 0, 100, 2, 0);
    RegisterFloatRange("TSARStep", 0.02, 0.2, 2, 0.02);
    RegisterFloatRange("TSARMaximum", 0.2, 0.5, 2, 0.02);
    RegisterIndicators(TechIndicatorClasses());
  });
}

// ---- property tables ----------------------------------------------------------------------------

int64_t EnumOrdinal(const TPropInfo& p, const Variant& v) {
  // A string is matched against the value names first and then read as a number. The result is
  // clamped to the names: with three names "7" gives 2 and "-1" gives 0, while text that is
  // neither raises EConvertError. EnumNames must not be empty, because std::clamp needs a lower
  // bound that does not exceed the upper one.
  const TVarType t = v.VType() & varTypeMask;
  if (t == varString || t == varUString || t == varOleStr) {
    const std::string& s = v.StringRef();
    for (size_t k = 0; k < p.EnumNames.size(); ++k)
      if (SameText(p.EnumNames[k], s)) return int64_t(k);
    int64_t n = 0;
    if (!TryStrToInt64(s, n)) throw EConvertError(Format("Invalid property value '%s' for %s", {s, p.Name}));
    return std::clamp<int64_t>(n, 0, int64_t(p.EnumNames.size()) - 1);
  }
  return std::clamp<int64_t>(v.AsInt64(), 0, int64_t(p.EnumNames.size()) - 1);
}

TPropInfo WithSetter(TPropInfo p, std::function<void(TIndicator&)> after) {
  // The original setter is copied before p.Set is replaced, so the new one calls it and not
  // itself. The extra step runs on every Set, including those from DoLoad and AssignTo, even if
  // the value stays the same.
  auto set = p.Set;
  p.Set = [set, after](TIndicator& i, const Variant& v) {
    set(i, v);
    after(i);
  };
  return p;
}

TPropList TIndicator::BaseProperties() {
  TPropInfo name{"Name", tkString, "TComponentName", 0, 0, {}, nullptr, nullptr};
  name.Get = [](const TIndicator& i) { return Variant(i.Name); };
  // A null or empty variant becomes an empty name without being converted to a string.
  name.Set = [](TIndicator& i, const Variant& v) { i.Name = v.IsNull() || v.IsEmpty() ? std::string() : v.AsString(); };
  TPropInfo tag{"Tag", tkInteger, "NativeInt", INT64_MIN, INT64_MAX, {}, nullptr, nullptr};
  tag.Get = [](const TIndicator& i) { return Variant(int64_t(i.Tag)); };
  tag.Set = [](TIndicator& i, const Variant& v) { i.Tag = intptr_t(v.AsInt64()); };
  return {name, tag};
}

const TPropList& TIndicator::PublishedProperties() const {
  // Built once and kept for the whole run. Editors store pointers to the entries, so an override
  // has to return an equally long-lived table rather than build one per call.
  static const TPropList list = BaseProperties();
  return list;
}

const TPropInfo* TIndicator::FindProperty(const std::string& name) const {
  for (const TPropInfo& p : PublishedProperties())
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

std::string PropertyText(const TIndicator& indicator, const TPropInfo& p) {
  const Variant v = p.Get(indicator);
  // Enumerations are written by name, so saved text does not depend on their order. An ordinal
  // outside the names is written as a number, which EnumOrdinal accepts and clamps on reading.
  if (p.Kind == tkEnumeration) {
    const int64_t k = v.AsInt64();
    return k >= 0 && size_t(k) < p.EnumNames.size() ? p.EnumNames[size_t(k)] : IntToStr(k);
  }
  return VarToText(v);
}

// ---- the indicator ------------------------------------------------------------------------------

TIndicator::TIndicator(TCustomTimeBandChart* chart) : fChart(chart) {}

// Defined here because TIndicatorProperties is only declared in the class's header, and unique_ptr
// needs the complete type to delete it.
TIndicator::~TIndicator() = default;

TIndicatorProperties& TIndicator::GetProperties() {
  // Made on demand and not in the constructor, because the editors read PublishedProperties, whose
  // override in a derived class is not reachable while the base is being constructed.
  if (!fProperties) fProperties = std::make_unique<TIndicatorProperties>(*this);
  return *fProperties;
}

void TIndicator::PrepareEditors(QWidget* parent, IPropertyListener* listener) {
  GetProperties().Prepare(parent, listener);
}

void TIndicator::ReleaseEditors() {
  if (fProperties) fProperties->Release();
}

void TIndicator::UpdateEditors() {
  if (fProperties) fProperties->Update();
}

void TIndicator::DoSave(const IRef<IXmlElement>& node) const {
  for (const TPropInfo& p : PublishedProperties())
    if (p.Kind != tkClass) node->SetAttr(p.Name, PropertyText(*this, p));
  // These settings are written only when they differ from what DoLoad assumes for a missing
  // attribute, so the defaults in both methods have to change together.
  if (!fEnabled) node->SetBoolAttr("Enabled", false);
  if (!fShowCaption) node->SetBoolAttr("ShowCaption", false);
  if (HasOption(ioAdjustsBasis) && fBasedOn != hsClose) node->SetIntAttr("BasedOn", fBasedOn);
}

void TIndicator::DoLoad(const IRef<IXmlElement>& node) {
  // A property whose attribute is missing keeps the value the indicator was created with.
  for (const TPropInfo& p : PublishedProperties())
    if (p.Kind != tkClass && node->HasAttribute(p.Name)) p.Set(*this, TextToVar(node->GetAttr(p.Name)));
  // Comes after the properties so that Prepare already sees the loaded values. A new indicator
  // starts disabled, so a missing attribute switches it on here.
  SetEnabled(node->GetBoolAttr("Enabled", true));
  fShowCaption = node->GetBoolAttr("ShowCaption", true);
  // A stored basis outside the enumeration is pulled to the nearest end: 9 becomes 6, hsWeighted.
  if (HasOption(ioAdjustsBasis))
    fBasedOn = THLOCBasis(std::clamp<int64_t>(node->GetIntAttr("BasedOn", hsClose), 0, HLOCBasisCount - 1));
}

// Dismiss runs while the flag is still set and Prepare after it has been set, because the
// standalone Prepare takes the band's visibility from fEnabled.
void TIndicator::SetEnabled(bool value) {
  if (value == fEnabled) return;
  if (fEnabled) Dismiss();
  fEnabled = value;
  if (fEnabled) Prepare();
}

void TIndicator::AssignTo(TIndicator& target) const {
  // The setters cast the target to the class that owns the table without checking, so a different
  // class must be refused before any of them runs.
  if (target.ClassType() != ClassType())
    throw EConvertError(Format("Cannot assign a %s to a %s", {ClassName(), target.ClassName()}));
  for (const TPropInfo& p : PublishedProperties()) p.Set(target, p.Get(*this));
  target.fOptions = fOptions;
  target.fBasedOn = fBasedOn;
  // Goes through the setter instead of copying the flag, so that the target creates or drops its
  // own band.
  target.SetEnabled(fEnabled);
  target.fAxisIndex = fAxisIndex;
}

void TIndicator::DrawCaptionText(TZRCustomCanvas& canvas, int x, int y) {
  TCustomTimeBandChart* chart = LookChart();
  if (!fShowCaption || !chart) return;
  const std::string text = EntityName();
  // The font has to be set before the text is measured, or the background rectangle would be sized
  // for another font.
  canvas.AssignFont(chart->Font());
  const TSize size = canvas.TextExtent(text);
  canvas.InitBrush(chart->Colors().BackColor());
  canvas.FillRect(Rect(x, y, x + size.cx, y + size.cy));
  canvas.TextOut(x, y, text);
}

void TIndicator::DrawName(TZRCustomCanvas& canvas, int x, int y) {
  DrawCaptionText(canvas, x, y);
}

void TOverlayIndicator::DrawName(TZRCustomCanvas& canvas, int x, int y) {
  TCustomTimeBandChart* chart = LookChart();
  if (!fShowCaption || !chart) return;
  // An indicator that publishes no "Color" gets the plain caption. Otherwise a sample line comes
  // first: with x at 10 it runs from 10 to 22 and the caption starts at 26.
  if (FindProperty("Color")) {
    const int h = chart->CharSize().cy;
    canvas.InitBrush(chart->Colors().BackColor());
    canvas.FillRect(Rect(x, y, x + 16, y + h));
    canvas.InitPenAlpha(fColor, fTransparency, 3, psSolid);
    canvas.Line(x, y + h / 2, x + 12, y + h / 2);
    x += 16;
  }
  DrawCaptionText(canvas, x, y);
}

void TIndicator::DrawPoly(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TDoubleArray& series,
                          int lo, int hi) const {
  TCustomTimeBandChart* chart = band ? band->Chart() : nullptr;
  // Both ends are drawn, so the series needs at least hi + 1 entries; lo 5 and hi 9 give five
  // points. A single candle makes no line.
  if (!chart || lo >= hi) return;
  TPolyline line;
  line.Items.resize(size_t(hi - lo + 1));
  for (int i = lo; i <= hi; ++i) line.Items[size_t(i - lo)] = TPoint{chart->ItemX(i), band->ValueY(axis, series[i])};
  line.Count = hi - lo + 1;
  canvas.Polyline(line);
}

void TIndicator::DrawRange(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TDoubleArray& upper,
                           const TDoubleArray& lower, int lo, int hi) const {
  TCustomTimeBandChart* chart = band ? band->Chart() : nullptr;
  if (!chart || lo >= hi) return;
  TPolyline poly;
  // Follows the upper series left to right and the lower one back, so that the outline encloses
  // the area between them; 5 to 9 gives ten points.
  for (int i = lo; i <= hi; ++i) poly.Items.push_back(TPoint{chart->ItemX(i), band->ValueY(axis, upper[i])});
  for (int i = hi; i >= lo; --i) poly.Items.push_back(TPoint{chart->ItemX(i), band->ValueY(axis, lower[i])});
  poly.Count = int(poly.Items.size());
  canvas.Polygon(poly);
}

// ---- standalone ---------------------------------------------------------------------------------

TStandaloneIndicator::~TStandaloneIndicator() {
  // Frees the band of an indicator destroyed while enabled; after Dismiss the pointer is null,
  // which delete accepts.
  delete fBand;
}

void TStandaloneIndicator::Prepare() {
  // Without a chart there is no place for a band, and a repeated call keeps the existing one.
  if (!fChart || fBand) return;
  fBand = fChart->Bands().Add();
  fBand->SetVisible(fEnabled);
  // Leads from a band back to its indicator; the number must be cast back to
  // TStandaloneIndicator*, the type it was made from.
  fBand->Tag = intptr_t(this);
}

void TStandaloneIndicator::Dismiss() {
  delete fBand;
  fBand = nullptr;
}

void TStandaloneIndicator::SetEnabled(bool value) {
  // The base call creates or deletes the band, so fBand may be null afterwards.
  TIndicator::SetEnabled(value);
  if (fBand) fBand->SetVisible(fEnabled);
}

void TStandaloneIndicator::DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  if (TCustomTimeBandChart* chart = band->Chart()) chart->DefaultDrawAxisLine(band, axis, canvas, rect);
}

void TStandaloneIndicator::DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect) {
  if (TCustomTimeBandChart* chart = band->Chart()) chart->DefaultDrawBandGrid(band, axis, canvas, rect);
}

std::string TStandaloneIndicator::FormatValue(double value) const {
  // Digits outside 0 to 18 are clamped. The percent sign is merely appended, without multiplying:
  // 12.5 with one digit reads "12.5%".
  std::string s = FloatToStrF(value, ffNumber, 18, std::clamp(Digits, 0, 18), FormatSettings());
  if (HasOption(ioPercentValue)) s += "%";
  return s;
}

// ---- the chart window's list --------------------------------------------------------------------

void SaveIndicatorList(const TIndicatorList& list, double mainBandWeight, const IRef<IXmlElement>& node) {
  // An empty list writes neither element nor main weight, so loading it returns the default of
  // 3.0.
  if (list.empty()) return;
  IRef<IXmlElement> all = node->AppendElement("Indicators");
  for (const auto& ind : list) {
    IRef<IXmlElement> e = all->AppendElement(FamilyCode(ind->ClassType()));
    ind->Save(e);
    // Weights are stored as whole ten-thousandths, 1.25 as 12500. A disabled standalone indicator
    // has no band and so writes none.
    if (auto* s = dynamic_cast<TStandaloneIndicator*>(ind.get()); s && s->Band())
      e->SetIntAttr("BandWeightK", Round(s->Band()->WeightK() * 10000));
  }
  node->SetIntAttr("MainBandWeightK", Round(mainBandWeight * 10000));
}

double LoadIndicatorList(TIndicatorList& list, TCustomTimeBandChart* chart, const IRef<IXmlElement>& node) {
  list.clear();
  const double main = double(node->GetIntAttr("MainBandWeightK", 30000)) / 10000;
  IRef<IXmlElement> all = node->SelectChild("Indicators");
  if (!all) return main;
  IRef<IXmlNodeList> children = all->ChildNodes();
  for (int k = 0; k < children->Count(); ++k) {
    IRef<IXmlElement> e = children->Element(k);
    if (!e) continue;
    TIndicatorClass cls = IndicatorByCode(e->NodeName());
    if (!cls) continue;
    try {
      std::unique_ptr<TIndicator> ind = cls->Create(chart);
      ind->Load(e);
      // The band exists only once Load has enabled the indicator, so its weight cannot be set
      // earlier.
      if (auto* s = dynamic_cast<TStandaloneIndicator*>(ind.get()); s && s->Band())
        s->Band()->SetWeightK(double(e->GetIntAttr("BandWeightK", 10000)) / 10000);
      // Added last, so an indicator that fails while loading is destroyed together with its band
      // and does not enter the list.
      list.push_back(std::move(ind));
    } catch (const Exception&) {
      // one broken element does not lose the others
    }
  }
  return main;
}
