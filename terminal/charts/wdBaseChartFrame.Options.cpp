/*
 * Keeps a chart window's settings and makes its small decisions, working only on the chart and
 * values passed in. SetupChartForm must run first, then TakeChartDefaults snapshots the result.
 * SaveChartOptions writes just the differences from that snapshot and LoadChartOptions starts from
 * it again, so both need the same one. The remaining functions search a bit set of time steps,
 * paint the chart while a flag is up, and turn styles and no-data reasons into text.
 */
#include "terminal/charts/wdBaseChartFrame.Options.h"

#include <cmath>

#include "controls/charts/ChartScales.h"
#include "controls/charts/TimeSteps.h"
#include "controls/controls/BorderControl.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/Graphics.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngResource.h"

namespace {

// Saving and loading both walk this table, so renaming an entry makes files already written lose
// that setting. Under BaseValidOptions the coReserved0 row is skipped both ways.
struct TFlagName {
  TChartOption Option;
  const char* Name;
};
// The order the attributes are visited in.
constexpr TFlagName FlagNames[] = {{coShowAxis, "Axis"},      {coShowGrid, "Grid"}, {coCaption, "Legend"},
                                   {coShowTime, "Time"},      {coSkipDate, "Date"}, {coShowCross, "Cross"},
                                   {coReserved0, "Reserved0"}};

const char* BoolText(bool v) {
  return v ? "true" : "false";
}
const char* LayoutText(TAxisLayout l) {
  return l == alRight ? "Right" : "Left";
}

} // namespace

// Bit s stands for step s, so scanning up from 0 finds the lowest: the set 0x24 (bits 2 and 5)
// gives step 2. On false, step is left untouched.
bool LowestStep(TTimeSteps set, TTimeStep& step) {
  for (int s = 0; s < TimeStepCount; ++s)
    if (InSteps(set, s)) {
      step = TTimeStep(s);
      return true;
    }
  return false;
}

std::string StepShortName(TTimeStep s) {
  std::string out;
  // The cast drops the upper byte, so the names must stay plain ASCII. The result also serves as
  // translation key and object name.
  for (const char16_t* p = TimeStepInfo[s].Name; *p; ++p)
    out += char(*p);
  return out;
}

void SetupChartForm(TCustomTimeBandChart& chart) {
  TAxisLine* axis = chart.Axes().Count() ? chart.Axes().Items(0) : chart.Axes().Add();
  axis->SetName("Main");
  axis->SetWidth(14);
  // A missing axis is added, but a missing main band is replaced by promoting the first band to
  // baMain.
  TChartBand* band = chart.MainBand() ? chart.MainBand() : chart.Bands().Items(0);
  band->SetName("Main");
  band->SetAlign(baMain);
  band->SetHeight(241);
  chart.SetEmptyText(AwaitingDataText());
  chart.SetItemSize(DefaultItemSize);
  chart.SetScrollBarVisible(false);
  chart.ScrollSize().SetX(14);
  chart.ScrollSize().SetY(14);
  chart.SetBorderStyle(TBorderStyle::bsNone);
}

TChartDefaults TakeChartDefaults(TCustomTimeBandChart& chart) {
  TChartDefaults d;
  d.Options = chart.Options();
  d.TimeStep = chart.TimeStep();
  for (int i = 0; i < 2; ++i) {
    TAxisDefaults& a = d.Axes[i];
    // A slot without an axis keeps Assigned false, and both save and load pass over it, even if
    // the chart gains a second axis later.
    if (i >= chart.Axes().Count()) continue;
    TAxisLine* axis = chart.Axes().Items(i);
    a.Assigned = true;
    a.AutoSize = axis->AutoSize();
    a.Layout = axis->Layout();
    a.Options = axis->Options();
    a.Width = axis->Width();
    a.Visible = axis->Visible();
  }
  return d;
}

void SaveChartOptions(const IRef<IXmlElement>& node, TCustomTimeBandChart& chart,
                      const TChartDefaults& defaults, TChartOptions valid) {
  node->RemoveChildren();
  node->RemoveAttributes();
  const TChartOptions now = chart.Options();
  if (now != defaults.Options)
    for (const TFlagName& f : FlagNames) {
      const TChartOptions bit = ChartOption(f.Option);
      // A flag is written only when it is valid and differs: with the grid on by default and now
      // off, the element gets Grid="false" and nothing for the unchanged flags.
      if ((valid & bit) && (now & bit) != (defaults.Options & bit))
        node->SetAttr(f.Name, BoolText(now & bit));
    }
  if (chart.TimeStep() != defaults.TimeStep) node->SetIntAttr("Scale", int(chart.TimeStep()));
  // The size is stored as a whole number, so 10.6 is saved as 11 and comes back as 11.
  if (chart.ItemSize() != DefaultItemSize) node->SetIntAttr("ItemSize", std::lround(chart.ItemSize()));
  for (int i = 0; i < 2; ++i) {
    const TAxisDefaults& d = defaults.Axes[i];
    if (!d.Assigned || i >= chart.Axes().Count()) continue;
    TAxisLine* axis = chart.Axes().Items(i);
    IRef<IXmlElement> e = node->AppendElement("Axis");
    if (axis->AutoSize() != d.AutoSize) e->SetAttr("AutoSize", BoolText(axis->AutoSize()));
    if (axis->Layout() != d.Layout) e->SetAttr("Layout", LayoutText(axis->Layout()));
    // An auto-sized axis leaves its width out, and loading then gives it the default width.
    if (!axis->AutoSize() && axis->Width() != d.Width) e->SetIntAttr("Width", axis->Width());
    if (axis->Visible() != d.Visible) e->SetAttr("Visible", BoolText(axis->Visible()));
    const bool stripes = axis->HasOption(aoStripes), defStripes = d.Options & AxisOption(aoStripes);
    if (stripes != defStripes) e->SetAttr("Stripes", BoolText(stripes));
    // Index is added last so that it does not count as a difference; an axis equal to its defaults
    // leaves no element.
    if (e->Attributes().empty())
      node->RemoveChild(e);
    else
      e->SetIntAttr("Index", i);
  }
}

// Each value starts from the defaults, so an absent attribute resets the chart instead of keeping
// what it shows now.
void LoadChartOptions(const IRef<IXmlElement>& node, TCustomTimeBandChart& chart,
                      const TChartDefaults& defaults, TChartOptions valid, TTimeSteps allowed) {
  TChartOptions options = defaults.Options;
  int64_t step = defaults.TimeStep;
  double size = DefaultItemSize;
  if (node) {
    for (const TFlagName& f : FlagNames) {
      const TChartOptions bit = ChartOption(f.Option);
      if (!(valid & bit) || !node->HasAttribute(f.Name)) continue;
      if (node->GetBoolAttr(f.Name, options & bit))
        options |= bit;
      else
        options &= TChartOptions(~bit);
    }
    step = node->GetIntAttr("Scale", defaults.TimeStep);
    // The 8 repeats DefaultItemSize, which saving omits; change both together or an omitted size
    // loads wrongly.
    size = double(node->GetIntAttr("ItemSize", 8));
  }
  for (int i = 0; i < 2; ++i) {
    const TAxisDefaults& d = defaults.Axes[i];
    if (!d.Assigned || i >= chart.Axes().Count()) continue;
    // Axes are matched by Index and not by position, because saving drops unchanged ones: the only
    // Axis element may belong to axis 1.
    IRef<IXmlElement> e = node ? node->SelectChild("Axis", "Index", std::to_string(i)) : IRef<IXmlElement>();
    TAxisLine* axis = chart.Axes().Items(i);
    bool autoSize = d.AutoSize, visible = d.Visible, stripes = d.Options & AxisOption(aoStripes);
    TAxisLayout layout = d.Layout;
    int width = d.Width;
    if (e) {
      autoSize = e->GetBoolAttr("AutoSize", autoSize);
      layout = e->GetAttr("Layout", LayoutText(d.Layout)) == "Right" ? alRight : alLeft;
      visible = e->GetBoolAttr("Visible", visible);
      width = int(e->GetIntAttr("Width", width));
      stripes = e->GetBoolAttr("Stripes", stripes);
    }
    // Just the stripes bit comes from the file; the other axis options return to the form's
    // values.
    TAxisOptions ao = stripes ? TAxisOptions(d.Options | AxisOption(aoStripes))
                              : TAxisOptions(d.Options & ~AxisOption(aoStripes));
    axis->SetAutoSize(autoSize);
    axis->SetLayout(layout);
    axis->SetVisible(visible);
    axis->SetWidth(width);
    axis->SetOptions(ao);
  }
  // The range test runs on the 64-bit value before narrowing, since 4294967296 would otherwise
  // become 0 and pass as the first step. A refused step leaves the chart on its current one.
  if (InSteps(allowed, int(step < 0 || step > 9 ? -1 : step))) chart.SetTimeStep(TTimeStep(step));
  chart.SetOptions(options);
  chart.SetItemSize(size);
}

namespace {
// The destructor writes false and not the earlier value, so two scopes on the same flag must not
// nest.
struct TFlagScope {
  bool& Flag;
  explicit TFlagScope(bool& f) : Flag(f) { Flag = true; }
  ~TFlagScope() { Flag = false; }
};
} // namespace

void PaintChartToBitmap(TCustomTimeBandChart& chart, TBitmap& bitmap, bool& flag) {
  bitmap.SetPixelFormat(pf24bit);
  TFlagScope scope(flag);
  chart.PaintToBitmap(bitmap);
}

void CopyChartToClipboard(TCustomTimeBandChart& chart, bool& flag) {
  TFlagScope scope(flag);
  chart.CopyToClipboard();
}

const char* ChartStyleName(THLOCChartStyle s) {
  switch (s) {
  case csBars:
    return "Bars";
  case csLines:
    return "Lines";
  default:
    return "Candles";
  }
}

// Comparing against ChartStyleName keeps reading and writing in agreement; a new style must join
// this list as well as the switch.
THLOCChartStyle ChartStyleByName(const std::string& name) {
  for (THLOCChartStyle s : {csCandles, csBars, csLines})
    if (SameText(name, ChartStyleName(s))) return s;
  return csCandles;
}

// The search starts beside the current step and skips those not allowed. With steps 0, 3 and 5
// allowed and 3 current, finer gives 0 and coarser gives 5; from 5, coarser finds none and step
// stays unchanged.
bool NextAllowedStep(TTimeSteps allowed, TTimeStep current, bool finer, TTimeStep& step) {
  for (int s = finer ? int(current) - 1 : int(current) + 1; s >= 0 && s <= int(tsMN1); s += finer ? -1 : 1)
    if (InSteps(allowed, s)) {
      step = TTimeStep(s);
      return true;
    }
  return false;
}

std::string CandlesEmptyText(TEmptyCandles reason) {
  switch (reason) {
  case ecNoIntervals:
    return Translator().Translate("BaseChart", "NoIntervals",
                                  "No chart data available for current security.");
  case ecNoIntData:
    return Translator().Translate("BaseChart", "NoIntervalData",
                                  "No chart data available for current security and selected interval.");
  default:
    return Translator().Translate("BaseChart", "CandleForbidden", "Chart data acces forbidden.");
  }
}

std::string AwaitingDataText() {
  return Translator().Translate("BaseChart", "Chart.EmptyText", "Awaiting data...");
}
