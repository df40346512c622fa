#pragma once
// The technical-indicator framework: the indicator base and its two branches, the class registry,
// published-property tables (editors and XML are driven by them), float ranges and the XML forms.
// Calculation and XML need no widget; drawing goes through the chart's bands and a drawing canvas.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"
#include "platform/xml/zrXML.h"
#include "terminal/charts/wdHLOCs.h"

class TCustomTimeBandChart;
class TChartBand;
class TAxisLine;
class TZRCustomCanvas;
class TIndicator;
class TIndicatorProperties;
class IPropertyListener;
class QWidget;

enum TIndicatorOption : uint8_t {
  ioAffectsScale = 1,
  ioAdjustsBasis = 2,
  ioAdjustsVolumeBasis = 4,
  ioRendersEarly = 8,
  ioPercentValue = 16,
};
using TIndicatorOptions = uint8_t;

enum TPropertyOption : uint8_t { poNoLabel = 1, poFullWidth = 2, poDisabled = 4 };
using TPropertyOptions = uint8_t;

// A published property: the platform's run-time type information, written out per class.
enum TPropKind { tkInteger, tkEnumeration, tkFloat, tkString, tkClass, tkVariant };
struct TPropInfo {
  std::string Name;
  TPropKind Kind;
  std::string TypeName;         // editors are chosen by it: "TColor", "Byte", "Boolean", "TPercent" ...
  int64_t MinValue = 0, MaxValue = 0; // ordinal range of integer and enumeration kinds
  std::vector<std::string> EnumNames;
  std::function<Variant(const TIndicator&)> Get;
  // Integers are clamped to the type's range; enumerations take a value name or an ordinal.
  std::function<void(TIndicator&, const Variant&)> Set;
};
using TPropList = std::vector<TPropInfo>;

struct TFloatRange {
  double MinValue = 0, MaxValue = 0;
  int Decimals = 2;
  double Increment = 0; // 0: one unit of the last decimal
};

// A class reference: class-level operations and the virtual constructor.
struct TIndicatorClassInfo {
  const char* ClassName;
  const char* FamilyDefault;
  bool Important;
  bool Singleton;
  std::unique_ptr<TIndicator> (*Create)(TCustomTimeBandChart* chart);
};
using TIndicatorClass = const TIndicatorClassInfo*;

// The class name without its first letter: the XML element name of the class.
std::string FamilyCode(TIndicatorClass cls);
// Section "Indicators", key FamilyCode, default FamilyDefault.
std::string FamilyName(TIndicatorClass cls);

// Registry. Append raises EListError "Indicator class %s already registered" on a duplicate; the
// classes before it stay registered.
void RegisterIndicators(const std::vector<TIndicatorClass>& classes);
void RegisterIndicator(TIndicatorClass cls);
void UnregisterIndicators(const std::vector<TIndicatorClass>& classes);
void UnregisterIndicator(TIndicatorClass cls);
bool IndicatorRegistered(TIndicatorClass cls);
void EnumIndicators(std::vector<TIndicatorClass>& list);
TIndicatorClass IndicatorByCode(const std::string& code);
void RegisterFloatRange(const std::string& typeName, double minValue, double maxValue, int decimals, double increment);
const TFloatRange* FindFloatRange(const std::string& typeName);
void RegisterCaptionSuffix(const std::string& typeName, const std::string& suffix);
std::string CaptionSuffix(const std::string& typeName);
// The ranges, the suffix and the sixteen indicator classes, once; called by the library's start-up
// (and by tests). Safe to call twice.
void InitializeIndicators();

class TIndicator {
public:
  explicit TIndicator(TCustomTimeBandChart* chart);
  TIndicator(const TIndicator&) = delete;
  TIndicator& operator=(const TIndicator&) = delete;
  virtual ~TIndicator();

  virtual TIndicatorClass ClassType() const = 0;
  std::string ClassName() const { return ClassType()->ClassName; }
  // Published properties in declaration order, inherited first ("Name" and "Tag" lead).
  virtual const TPropList& PublishedProperties() const;
  const TPropInfo* FindProperty(const std::string& name) const;

  virtual void Prepare() {}
  virtual void Dismiss() {}
  virtual void DoLoad(const IRef<IXmlElement>& node);
  virtual void DoSave(const IRef<IXmlElement>& node) const;
  virtual void SetEnabled(bool value);
  virtual void SetChartPrototype(TCustomTimeBandChart* chart) { fChartPrototype = chart; }
  virtual std::string EntityName() const = 0;
  virtual void Configure(void* /*source*/) {}
  virtual void Calculate(const THLOCArray& candles, int lo, int hi) = 0;
  virtual void GetMinMax(int lo, int hi, double& minValue, double& maxValue, int& decimals) = 0;
  virtual void DrawBody(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect, int lo,
                        int hi) = 0;
  virtual void DrawName(TZRCustomCanvas& canvas, int x, int y);
  virtual std::string DisplayHint(TAxisLine* /*axis*/, int /*index*/, double /*value*/) { return {}; }
  virtual bool Standalone() const = 0;

  void Load(const IRef<IXmlElement>& node) {
    if (node) DoLoad(node);
  }
  void Save(const IRef<IXmlElement>& node) const {
    if (node) DoSave(node);
  }
  // Name and Tag, which lead every table.
  static TPropList BaseProperties();
  // The editors of the published properties (made on first use), built on a panel of the setup page.
  TIndicatorProperties& GetProperties();
  void PrepareEditors(QWidget* parent, IPropertyListener* listener);
  void ReleaseEditors();
  void UpdateEditors();
  // Only onto an indicator of the same class; others raise EConvertError.
  void AssignTo(TIndicator& target) const;

  TCustomTimeBandChart* Chart() const { return fChart; }
  TCustomTimeBandChart* ChartPrototype() const { return fChartPrototype; }
  // The chart whose look the drawing follows: the own chart, else the prototype's.
  TCustomTimeBandChart* LookChart() const { return fChart ? fChart : fChartPrototype; }
  int AxisIndex() const { return fAxisIndex; }
  void SetAxisIndex(int value) { fAxisIndex = value; }
  THLOCBasis BasedOn() const { return fBasedOn; }
  void SetBasedOn(THLOCBasis value) { fBasedOn = value; }
  bool Enabled() const { return fEnabled; }
  TIndicatorOptions Options() const { return fOptions; }
  void SetOptions(TIndicatorOptions value) { fOptions = value; }
  bool HasOption(TIndicatorOption o) const { return (fOptions & o) != 0; }
  bool ShowCaption() const { return fShowCaption; }
  void SetShowCaption(bool value) { fShowCaption = value; }
  TColor Color() const { return fColor; }
  void SetColor(TColor value) { fColor = value; }
  uint8_t Transparency() const { return fTransparency; }
  void SetTransparency(uint8_t value) { fTransparency = value; }

  std::string Name;
  intptr_t Tag = 0;

  // Drawing aids: nothing for fewer than two candles.
  void DrawPoly(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TDoubleArray& series, int lo,
                int hi) const;
  void DrawRange(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TDoubleArray& upper,
                 const TDoubleArray& lower, int lo, int hi) const;

protected:
  // The base legend entry: the text at X, Y on the background colour.
  void DrawCaptionText(TZRCustomCanvas& canvas, int x, int y);
  TCustomTimeBandChart* fChart;
  TColor fColor = 255;
  uint8_t fTransparency = 240;
  THLOCBasis fBasedOn = hsClose;
  bool fEnabled = false;
  TIndicatorOptions fOptions = 0;
  TCustomTimeBandChart* fChartPrototype = nullptr;
  bool fShowCaption = true;
  int fAxisIndex = 0;
  std::unique_ptr<TIndicatorProperties> fProperties;
};

class TOverlayIndicator : public TIndicator {
public:
  using TIndicator::TIndicator;
  bool Standalone() const override { return false; }
  void DrawName(TZRCustomCanvas& canvas, int x, int y) override;
};

class TStandaloneIndicator : public TIndicator {
public:
  using TIndicator::TIndicator;
  ~TStandaloneIndicator() override;
  bool Standalone() const override { return true; }
  void Prepare() override;
  void Dismiss() override;
  void SetEnabled(bool value) override;
  virtual void DrawAxis(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect);
  virtual void DrawGrid(TZRCustomCanvas& canvas, TChartBand* band, TAxisLine* axis, const TRect& rect);
  // Thousands separators and Digits decimals, "%" after it with ioPercentValue.
  virtual std::string FormatValue(double value) const;
  TChartBand* Band() const { return fBand; }
  int Digits = 0;

protected:
  TChartBand* fBand = nullptr;
};

using TIndicatorList = std::vector<std::unique_ptr<TIndicator>>;

// Property tables: a typed accessor pair on a member of class C.
template <class C, class T> TPropInfo IntProp(const char* name, const char* typeName, int64_t lo, int64_t hi,
                                             T C::*member) {
  TPropInfo p{name, tkInteger, typeName, lo, hi, {}, nullptr, nullptr};
  p.Get = [member](const TIndicator& i) { return Variant(int64_t(static_cast<const C&>(i).*member)); };
  p.Set = [member, lo, hi](TIndicator& i, const Variant& v) {
    int64_t x = v.AsInt64();
    x = x < lo ? lo : x > hi ? hi : x;
    static_cast<C&>(i).*member = T(x);
  };
  return p;
}
template <class C> TPropInfo FloatProp(const char* name, const char* typeName, double C::*member) {
  TPropInfo p{name, tkFloat, typeName, 0, 0, {}, nullptr, nullptr};
  p.Get = [member](const TIndicator& i) { return Variant(static_cast<const C&>(i).*member); };
  p.Set = [member](TIndicator& i, const Variant& v) { static_cast<C&>(i).*member = v.AsDouble(); };
  return p;
}
// Ordinal from a value name (any case) or a number; EConvertError otherwise.
int64_t EnumOrdinal(const TPropInfo& p, const Variant& v);
// Periods: 1..999 on load and in the editor (a narrower range for the spectrum).
template <class C> TPropInfo PeriodProp(const char* name, int C::*member, int lo = 1, int hi = 999) {
  return IntProp<C, int>(name, "TPeriod", lo, hi, member);
}
// Where the table of a derived class keeps a setter with side effects.
TPropInfo WithSetter(TPropInfo p, std::function<void(TIndicator&)> after);

// The textual value of a property as XML writes it.
std::string PropertyText(const TIndicator& indicator, const TPropInfo& p);

// The chart window's list form: "Indicators" inside Node and "MainBandWeightK" on it.
void SaveIndicatorList(const TIndicatorList& list, double mainBandWeight, const IRef<IXmlElement>& node);
// Clears List, then reads every element whose name is a registered code; unknown names and elements
// that fail to load are skipped. Returns the main band weight (3.0 when absent).
double LoadIndicatorList(TIndicatorList& list, TCustomTimeBandChart* chart, const IRef<IXmlElement>& node);
