/*
 * Binds a candles resource to a chart window. Display acquires the resource, BordersLoaded settles
 * the time step, and ResourceUpdated has the aggregator repopulate; its OnPopulate event leads to
 * HandlePopulate, which feeds the chart and recalculates the indicators. The chart calls back
 * through the handlers set in the constructor to draw, scale and describe what Aggregator->fHData
 * and fIndicators hold. The time step lives in the chart, the aggregator and the context's
 * "TIMESTEP", which have to be brought into line after a change. Code that replaces fIndicators
 * must end with UpdateIndicators, which assigns the axes and recalculates.
 */
#include "terminal/charts/wdBaseHLOCChartFrame.h"

#include <algorithm>
#include <exception>

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "base/wdBaseFrame.h"
#include "controls/draw/zrDrawing.h"
#include "controls/style/VornaStyle.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/charts/ngValueCoder.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Borders.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Populate.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Ranges.h"
#include "terminal/charts/wdBaseHLOCChartFrame.Volume.h"
#include "terminal/charts/wdHLOCSetupFrame.h"
#include "terminal/foundation/wdLogging.h"
#include "terminal/windows/wdDisplaySetupDialog.h"

namespace {

// Absent parameters, a null or empty value and a read or conversion that throws Exception all give
// Default, so callers need no checks of their own.
int IntParam(TVekParams* Params, const char* Name, int Default) {
  if (!Params) return Default;
  try {
    Variant v = Params->Get(Name);
    return v.IsNull() || v.IsEmpty() ? Default : v.AsInteger();
  } catch (const Exception&) {
    return Default;
  }
}

// Fore picks the text colour, as PaintColors does for the line; rise and fall take the background
// colour. With clNone, CandleColors falls back to the chart's own colour.
TColor EntryColor(TVornaColors* Entry, bool Fore) {
  if (!Entry) return clNone;
  if (Fore) return Entry->HasForeColor() ? Entry->ForeColor() : clNone;
  return Entry->HasBackColor() ? Entry->BackColor() : clNone;
}

// The menu owns the action it creates, so callers keep the pointer without deleting it.
QAction* MenuEntry(QMenu* Menu, const char* Name, const std::string& Caption, bool Checkable = false) {
  QAction* a = Menu->addAction(QString::fromUtf8(Caption));
  a->setObjectName(Name);
  a->setCheckable(Checkable);
  return a;
}

} // namespace

const TChildClass& TfrBaseHLOCChart::Class() {
  // Built on the first call, which also builds the parent's class as an argument, so the order of
  // static initialisation across files does not matter.
  static const TChildClass cls("TfrBaseHLOCChart", &TfrBaseChart::Class(),
                               [](QWidget* o) { return new TfrBaseHLOCChart(o); });
  return cls;
}

// The order counts: the menu items are placed around entries the base class has made, the chart's
// options are set before they are taken as defaults, and the aggregator takes its step from the
// finished chart.
TfrBaseHLOCChart::TfrBaseHLOCChart(QWidget* owner) : TfrBaseChart(owner) {
  Logger().Send(LOG_LEVEL_TRACE, "Create");
  setObjectName("frBaseHLOCChart");
  const TVornaTranslator& t = Translator();
  fIndicatorsPage = t.Translate("BaseHLOCChart", "IndicatorsPage", "Indicators");
  fLegend = HLOCHintCaptions();

  // the main window's windows of the same security, then the chart's own items
  QAction* first = ContentMenu->actions().isEmpty() ? nullptr : ContentMenu->actions().first();
  // Uses the main window's action when a host offers one; otherwise a disabled item holds its
  // place in the menu.
  auto mainItem = [&](const char* Name, const char* Action, const char* Caption) {
    QAction* a = nullptr;
    if (IChildWindowHost* host = FindChildWindowHost(owner)) a = host->ChildMenuAction(Action);
    // the main window's own action keeps its name: the window finds its actions by name
    if (!a) {
      a = new QAction(QString::fromUtf8(t.Translate("BaseMain", Action, Caption)), ContentMenu);
      a->setEnabled(false);
      a->setObjectName(Name);
    }
    // Each item goes before the same first entry, so they end up in the order of the calls. In an
    // empty menu first is null, and Qt appends instead.
    ContentMenu->insertAction(first, a);
    return a;
  };
  OpenQuotes = mainItem("OpenQuotes", "Quotes", "Quotes");
  OpenTrades = mainItem("OpenTrades", "SecTrades", "Trades");
  ContentMenu->insertSeparator(first);
  OpenHistory = mainItem("OpenHistory", "HistByPeriod", "History");
  ContentMenu->insertSeparator(first);

  StyleMenu = new QMenu(QString::fromUtf8(t.Translate("TfrBaseHLOCChart", "StyleMenu.Caption", "Style")),
                        ContentMenu);
  StyleMenu->setObjectName("StyleMenu");
  StyleMenu->menuAction()->setObjectName("StyleMenu");
  ContentMenu->insertMenu(IncreaseZoom, StyleMenu);
  // An action group is exclusive by default, so checking one style unchecks the others.
  auto* styles = new QActionGroup(this);
  miCandles =
      MenuEntry(StyleMenu, "miCandles", t.Translate("ChartActions", "SwitchToCandles", "Candles"), true);
  miBars = MenuEntry(StyleMenu, "miBars", t.Translate("ChartActions", "SwitchToBars", "Bars"), true);
  miLines = MenuEntry(StyleMenu, "miLines", t.Translate("ChartActions", "SwitchToLines", "Lines"), true);
  for (QAction* a : {miCandles, miBars, miLines})
    styles->addAction(a);
  // The triggered signal comes from the user's choice and not from setChecked, so UpdateMenuChecks
  // can set the marks without calling the setters again.
  connect(miCandles, &QAction::triggered, this, [this] { SetChartStyle(csCandles); });
  connect(miBars, &QAction::triggered, this, [this] { SetChartStyle(csBars); });
  connect(miLines, &QAction::triggered, this, [this] { SetChartStyle(csLines); });

  QMenu* m = ContentMenu;
  // MenuEntry appends at the end of the menu; this moves the entry in front of "before". Removing
  // an action from a menu does not delete it.
  auto after = [m](QAction* a, QAction* before) {
    m->removeAction(a);
    m->insertAction(before, a);
  };
  FixedScale = MenuEntry(m, "FixedScale", t.Translate("ChartActions", "FixedScale", "&Fixed Scale"), true);
  ShowGrid = MenuEntry(m, "ShowGrid", t.Translate("ChartActions", "ShowGrid", "Show &Grid"), true);
  ShowCross = MenuEntry(m, "ShowCross", t.Translate("ChartActions", "ShowCross", "Show &Cross"), true);
  miRefresh = MenuEntry(m, "miRefresh", t.Translate("ChartActions", "ManualRefresh", "&Refresh"));
  miLoadBack =
      MenuEntry(m, "miLoadBack", t.Translate("ChartActions", "RefreshBack", "Load previous candles"));
  IndicatorsSetup = MenuEntry(m, "IndicatorsSetup",
                              t.Translate("TfrBaseHLOCChart", "IndicatorsSetup.Caption", "Indicators..."));
  // Inserting each before the same separator keeps the order of this list.
  for (QAction* a : {FixedScale, ShowGrid, ShowCross, miRefresh, miLoadBack})
    after(a, miCtxSep2);
  miRefresh->setShortcut(QKeySequence(Qt::Key_F5));
  miRefresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // A shortcut with this context works from the widgets the action was added to; being in the menu
  // alone would not make F5 work in the window.
  addAction(miRefresh);
  connect(FixedScale, &QAction::triggered, this, [this](bool on) { SetFixedScale(on); });
  connect(ShowGrid, &QAction::triggered, this, [this](bool on) {
    // Only the grid bit changes; the other options are read back and kept.
    TChartOptions o = Chart->Options();
    Chart->SetOptions(on ? TChartOptions(o | ChartOption(coShowGrid))
                         : TChartOptions(o & ~ChartOption(coShowGrid)));
  });
  connect(ShowCross, &QAction::triggered, this, [this](bool on) { SetCursorEnabled(on); });
  connect(miRefresh, &QAction::triggered, this, [this] { ManualRefresh(); });
  connect(miLoadBack, &QAction::triggered, this, [this] { RefreshBack(); });
  connect(IndicatorsSetup, &QAction::triggered, this, [this] { IndicatorsSetupClick(); });
  connect(ContentMenu, &QMenu::aboutToShow, this, [this] { UpdateMenuChecks(); });

  Chart->SetOptions(HLOCFormOptions);
  // These handlers capture this and read the aggregator and the indicators, so the destructor
  // clears them before those members go.
  Chart->OnDrawBandBody = [this](TCustomTimeBandChart*, TChartBand* b, TZRCustomCanvas& c, const TRect& r) {
    ChartDrawBandBody(b, c, r);
  };
  Chart->OnDrawAxisLine = [this](TCustomTimeBandChart*, TChartBand* b, TAxisLine* a, TZRCustomCanvas& c,
                                 const TRect& r) { ChartDrawAxisLine(b, a, c, r); };
  Chart->OnDrawBandGrid = [this](TCustomTimeBandChart*, TChartBand* b, TAxisLine* a, TZRCustomCanvas& c,
                                 const TRect& r) { ChartDrawBandGrid(b, a, c, r); };
  Chart->OnGetBandRange = [this](TCustomTimeBandChart*, TChartBand* b, TAxisLine* a, int lo, int hi,
                                 double& mn, double& mx,
                                 int& d) { ChartGetBandRange(b, a, lo, hi, mn, mx, d); };
  Chart->OnGetAxisWidth = [this](TCustomTimeBandChart*, TChartBand* b, TAxisLine* a, int& w) {
    ChartGetAxisWidth(b, a, w);
  };
  Chart->OnFormatValue = [this](TCustomTimeBandChart*, TChartBand* b, TAxisLine* a, double v,
                                std::string& s) { ChartFormatValue(b, a, v, s); };
  Chart->OnGetBandHint = [this](TCustomTimeBandChart*, TChartBand* b, TAxisLine* a, TPoint p, int i, double v,
                                std::string& h) { ChartGetBandHint(b, a, p, i, v, h); };
  // the form's options are the reference of the options element
  Defaults = TakeChartDefaults(*Chart);

  Aggregator = std::make_unique<TAggregator>(this);
  Aggregator->SetStep(Chart->TimeStep());
  Aggregator->OnPopulate = [this](TAggregator* a, int lo, int hi) { HandlePopulate(a, lo, hi); };
  tiDisabled->setChecked(true);
}

// Takes things down from the outside in: parameter handler, setup page, resource, chart handlers,
// and last the data those handlers read.
TfrBaseHLOCChart::~TfrBaseHLOCChart() {
  // A virtual call in a destructor still reaches this class's version; from the base destructor it
  // could not, and the parameter handler would stay registered.
  Dismiss();
  delete fFrame.data();
  if (fRes)
    if (IChartSources* s = ChartSources()) s->Release(fRes, this);
  fRes = nullptr;
  // Indicators leaving the chart can make it lay itself out again, and a handler called then would
  // read a list being destroyed.
  Chart->OnDrawBandBody = nullptr;
  Chart->OnGetBandRange = nullptr;
  Chart->OnGetAxisWidth = nullptr;
  Chart->OnFormatValue = nullptr;
  Chart->OnGetBandHint = nullptr;
  Chart->OnDrawAxisLine = nullptr;
  Chart->OnDrawBandGrid = nullptr;
  Aggregator.reset();
  fIndicators.clear();
}

const TTimedHLOCArray* TfrBaseHLOCChart::LoadedCandles() const {
  return fRes ? &fRes->Candles() : nullptr;
}

IRef<IPriceCoder> TfrBaseHLOCChart::AcquireCoder() {
  // The resource knows its decimals best; before there is one, the "DECIMALS" parameter serves,
  // and without that 2.
  TVekParams* params = fContext ? fContext->GetParams() : nullptr;
  return IRef<IPriceCoder>(
      new TNGPriceCoder(this, fRes ? fRes->Decimals() : IntParam(params, "DECIMALS", 2), params));
}

void TfrBaseHLOCChart::Dismiss() {
  // Undoes the AppendHandler of Display; left in place, the callback would go on pointing at this
  // window.
  if (TVekParams* params = fContext ? fContext->GetParams() : nullptr) params->RemoveHandler(this);
  TfrBaseChart::Dismiss();
}

void TfrBaseHLOCChart::Prepare() {
  TfrBaseChart::Prepare();
  InitializeColors();
}

// ---- binding and data

void TfrBaseHLOCChart::Display() {
  // Runs in two stages and may be called again: the first acquires the resource, the second runs
  // whenever the resource is loaded. fAcquiring stops a Display called from within AcquireCandles
  // from acquiring a second time.
  if (!fRes && !fAcquiring) {
    IChartSources* sources = ChartSources();
    fAcquiring = true;
    try {
      if (sources && fContext) fRes = sources->AcquireCandles(this, fContext.get());
    } catch (...) {
      // Cleared on failure too, otherwise no later Display could try again.
      fAcquiring = false;
      throw;
    }
    fAcquiring = false;
    TfrBaseChart::Display();
    // The coder takes its decimals from fRes, so it is made only after the acquisition.
    Aggregator->SetCoder(AcquireCoder());
    InitializeColors();
    // a resource shared with another window has its borders already and reports them no more
    if (fRes && fRes->HasBorders()) BordersLoaded();
  }
  if (fRes && fRes->Loaded()) {
    if (TVekParams* params = fContext ? fContext->GetParams() : nullptr)
      params->AppendHandler(this, [this](TCollection*, TCollectionItem*) { ParamsChanged(); });
    // Comes before the reset, so candles of another board or security are dropped first.
    ParamsChanged();
    Aggregator->SetStep(Chart->TimeStep());
    Aggregator->Reset();
    // Configure takes an untyped pointer, so the cast fixes the type the receiver must cast back
    // to; UpdateIndicators passes the same one.
    for (auto& i : fIndicators)
      i->Configure(static_cast<IChartCandles*>(fRes));
    TimeStepChanged();
  }
  if (fRes) {
    SetForbidden(fRes->Forbidden());
    SetDelayed(fRes->Delayed());
  }
}

void TfrBaseHLOCChart::BordersLoaded() {
  if (!fRes) return;
  IChartCandles* res = fRes;
  TTimeSteps allowed =
      AllowedStepsOf(res->HasBorders(), [res](TChartInterval i) { return res->HasInterval(i); });
  SetScaleRange(allowed);
  // No step matches any interval the resource has, or it has no borders.
  fIntervalError = allowed == 0;
  TVekParams* params = fContext ? fContext->GetParams() : nullptr;
  if (!params) return;
  const int step =
      BordersTimeStep(IntParam(params, "TIMESTEP", -1), IntParam(params, "DEFSTEP", -1), res->TimeInterval());
  // Written back even if unchanged, so the context holds the step in use. If it is still −1,
  // TimeStepOf refuses it and the chart keeps its step.
  params->Put("TIMESTEP", Variant(step));
  TTimeStep ts;
  if (TimeStepOf(step, ts)) Chart->SetTimeStep(ts);
}

void TfrBaseHLOCChart::ResourceUpdated(bool Force) {
  // Force repopulates even before the resource reports itself loaded.
  if (fRes && (Force || fRes->Loaded())) Aggregator->Repopulate();
}

void TfrBaseHLOCChart::HandlePopulate(TAggregator* Sender, int Lo, int Hi) {
  // The fade-in starts only when an empty chart gets its first items. The recalculation gets the
  // range as PopulateChart has clamped it, not the Hi passed in here.
  PopulateChart(
      *Chart, *Sender, Lo, Hi, [this] { StartFadeIn(); },
      [this](int lo, int hi) { RecalcIndicators(lo, hi); });
}

void TfrBaseHLOCChart::RecalcIndicators(int Lo, int Hi) {
  // An empty aggregator gives the range 0..−1, which ends here.
  if (Hi < Lo) return;
  for (auto& i : fIndicators)
    if (i->Enabled()) i->Calculate(Aggregator->fHData, Lo, Hi);
}

void TfrBaseHLOCChart::TimeStepChanged() {
  // A tag of 1 marks a step change that still needs other candles. It is cleared before the
  // switch, so a nested call does not switch again, and "TIMESTEP" is stored first because the
  // source is handed the context.
  if (ChartTag == 1) {
    ChartTag = 0;
    if (TVekParams* params = fContext ? fContext->GetParams() : nullptr)
      params->Put("TIMESTEP", Variant(int(Chart->TimeStep())));
    if (IChartSources* s = ChartSources(); s && fRes) s->SwitchCandleRes(this, fContext.get(), fRes);
  }
  Aggregator->SetStep(Chart->TimeStep());
  UpdateCaption(true);
  // From daily steps upward the date alone identifies a candle, so hints leave the time out.
  DisplayingTime = Chart->TimeStep() < tsD01;
}

void TfrBaseHLOCChart::ParamsChanged() {
  TVekParams* params = fContext ? fContext->GetParams() : nullptr;
  if (!params) return;
  Variant board = params->Get("BOARDID"), sec = params->Get("SECCODE");
  // Only a new board or security clears the candles. Other parameters, such as the "TIMESTEP" this
  // window writes itself, must not. The comparison is by text, so two variants of different type
  // with the same text count as equal.
  if (VarToStr(board) == VarToStr(fLastBoard) && VarToStr(sec) == VarToStr(fLastSec)) return;
  fLastBoard = board;
  fLastSec = sec;
  Aggregator->Clear();
}

void TfrBaseHLOCChart::ResourceSwitched() {
  // Candles of the old security are cleared before the base class reacts to the switch.
  ParamsChanged();
  TfrBaseChart::ResourceSwitched();
}

void TfrBaseHLOCChart::ClosedByResource() {
  TfrBaseChart::ClosedByResource();
}

void TfrBaseHLOCChart::SetForbidden(bool Value) {
  TfrBaseChart::SetForbidden(Value);
  if (Value) CandlesEmpty(ecForbidden);
}

void TfrBaseHLOCChart::ManualRefresh() {
  if (IChartSources* s = ChartSources(); s && fRes) s->ManualRefresh(fRes);
}

void TfrBaseHLOCChart::RefreshBack() {
  if (IChartSources* s = ChartSources(); s && fRes) s->RefreshBack(fRes);
}

std::string TfrBaseHLOCChart::SaveToText(char Separator) {
  std::unique_ptr<TStringList> lines = Aggregator->SaveToText(std::string(1, Separator));
  // Without lines from the aggregator the result is an empty text.
  return lines ? lines->Text() : std::string();
}

// ---- caption, colours, style

std::string TfrBaseHLOCChart::FormatCaption(bool Rebuild) {
  if (!fRes) return {};
  TVekParams* params = fContext ? fContext->GetParams() : nullptr;
  std::string code = params ? ParamText(params->Get("SECCODE")) : std::string();
  IChartSources* s = ChartSources();
  // Without a source the plain security code stands in for the name.
  std::string sec = s ? s->SecName(fRes, code) : code;
  return TfrBaseDisplay::FormatCaption(Rebuild) +
         HLOCCaption(StepShortName(Chart->TimeStep()), sec, fRes->TradedSec(), BoardName(),
                     fContext ? fContext->GetCaption() : std::string());
}

void TfrBaseHLOCChart::InitializeColors() {
  // The three pointers refer to entries of the styler's list, so they are looked up again whenever
  // styles may have changed: on Prepare, Display, SettingsChanged and DoLoadStyles. A missing
  // entry leaves null, which EntryColor accepts.
  TVornaCustomStyler* styler = fContext ? fContext->GetStyler() : nullptr;
  auto find = [styler](const char* Name) { return styler ? styler->Styles().Items().Find(Name) : nullptr; };
  fLineColor = find("Line");
  fRiseColor = find("Rise");
  fFallColor = find("Fall");
  fTransparency = 240;
}

TCandlePaintColors TfrBaseHLOCChart::PaintColors() {
  TCandlePaintColors c = CandleColors(*Chart, EntryColor(fLineColor, true), EntryColor(fRiseColor, false),
                                      EntryColor(fFallColor, false));
  c.Opacity = fTransparency;
  return c;
}

void TfrBaseHLOCChart::SetChartStyle(THLOCChartStyle Value) {
  // Choosing the current style again must not report an options change or repaint.
  if (Value == fChartStyle) return;
  fChartStyle = Value;
  if (Chart->OnOptionsChange) Chart->OnOptionsChange(Chart);
  Chart->InvalidateChart();
  UpdateMenuChecks();
}

void TfrBaseHLOCChart::SettingsChanged() {
  TfrBaseChart::SettingsChanged();
  InitializeColors();
  if (Aggregator->Coder())
    if (auto* o = dynamic_cast<ISettingsObserver*>(Aggregator->Coder().get())) o->SettingsChanged();
  UpdateIndicators();
}

// Runs each time the menu opens, so the marks and enabled states follow changes made elsewhere,
// such as in a loaded template.
void TfrBaseHLOCChart::UpdateMenuChecks() {
  miCandles->setChecked(fChartStyle == csCandles);
  miBars->setChecked(fChartStyle == csBars);
  miLines->setChecked(fChartStyle == csLines);
  FixedScale->setChecked(GetFixedScale());
  ShowGrid->setChecked(Chart->HasOption(coShowGrid));
  ShowCross->setChecked(GetCursorEnabled());
  miRefresh->setEnabled(fRes && fRes->Refreshable());
  miLoadBack->setEnabled(fRes && fRes->HasTruncatedData());
}

void TfrBaseHLOCChart::IndicatorsSetupClick() {
  SetupDisplay(this, "Indicators");
}

// ---- indicators

void TfrBaseHLOCChart::UpdateIndicators() {
  // Deletes from the end, so the remaining indexes stay valid, and keeps axis 0, the price axis.
  while (Chart->Axes().Count() > 1)
    Chart->Axes().Delete(Chart->Axes().Count() - 1);
  TAxisLine* volumeAxis = nullptr;
  for (auto& i : fIndicators) {
    if (fRes) i->Configure(static_cast<IChartCandles*>(fRes));
    // Every indicator returns to the price axis first, since an index from the previous run may
    // name an axis just deleted.
    i->SetAxisIndex(0);
    auto* v = dynamic_cast<TSimpleVolume*>(i.get());
    // Enabled overlay volumes share one hidden axis, made when the first is found: volumes are far
    // from the prices in size and would flatten the candles on axis 0.
    if (v && v->Enabled() && v->Overlay()) {
      if (!volumeAxis) {
        volumeAxis = Chart->Axes().Add();
        volumeAxis->SetCaption("Volume Indicator Axis");
        volumeAxis->SetName("AdditionalVolume");
        volumeAxis->SetOptions(AxisOption(aoFreeScale));
        volumeAxis->SetVisible(false);
        // opposite the price axis, as the setup dialog places every further axis
        volumeAxis->SetLayout(Chart->Axes().Items(0)->Layout() == alLeft ? alRight : alLeft);
      }
      v->SetAxisIndex(volumeAxis->Index());
    }
  }
  // The whole range, because a newly added or enabled indicator has no values yet.
  RecalcIndicators(0, Aggregator->fCount - 1);
  Chart->InvalidateChart();
}

void TfrBaseHLOCChart::SetDefaultLayout() {
  TfrBaseChart::SetDefaultLayout();
  // Without the registration the layout starts with no volume.
  if (!IndicatorRegistered(&TVolume::Class)) return;
  auto v = std::make_unique<TVolume>(Chart);
  v->SetEnabled(true);
  fIndicators.push_back(std::move(v));
  UpdateIndicators();
}

// ---- the setup dialog's indicators page

void TfrBaseHLOCChart::MakePropertySheets(IVornaPropertySheets* Sheets) {
  TfrBaseChart::MakePropertySheets(Sheets);
  if (!Sheets) return;
  // A page left from an earlier dialog goes first, so there is at most one.
  delete fFrame.data();
  fFrame = new TfrSetupHLOC(this, Chart, fRes, Sheets);
  fFrame->hide();
  Sheets->AddCustomSheet(fIndicatorsPage, "Indicators", fFrame);
}

void TfrBaseHLOCChart::InitPropertySheets() {
  TfrBaseChart::InitPropertySheets();
  if (fFrame) fFrame->LoadFrom(fIndicators);
}

void TfrBaseHLOCChart::SavePropertySheets() {
  TfrBaseChart::SavePropertySheets();
  if (!fFrame) return;
  Chart->BeginUpdate();
  try {
    // the old indicators leave the chart while the window's list is whole
    TIndicatorList old;
    // The swap leaves fIndicators empty for SaveInto to fill; the old ones live on in "old" until
    // the new list is complete.
    old.swap(fIndicators);
    fFrame->SaveInto(fIndicators, Chart);
    old.clear();
    UpdateIndicators();
  } catch (...) {
    // The bracket is closed on this path too, or the chart would stay in its update state.
    Chart->EndUpdate();
    throw;
  }
  Chart->EndUpdate();
  Chart->InvalidateChart();
}

void TfrBaseHLOCChart::DropPropertySheets() {
  TfrBaseChart::DropPropertySheets();
  delete fFrame.data();
  fFrame = nullptr;
}

// ---- templates

void TfrBaseHLOCChart::DoLoadStyles(const IRef<IXmlElement>& Node) {
  TfrBaseChart::DoLoadStyles(Node);
  InitializeColors();
}

void TfrBaseHLOCChart::DoLoadOptions(const IRef<IXmlElement>& Node) {
  TfrBaseChart::DoLoadOptions(Node);
  // A missing node or attribute means candles, which is why DoSaveOptions writes "Style" only for
  // the other two.
  SetChartStyle(ChartStyleByName(Node ? Node->GetAttr("Style", "Candles") : std::string("Candles")));
}

void TfrBaseHLOCChart::DoSaveOptions(const IRef<IXmlElement>& Node) {
  TfrBaseChart::DoSaveOptions(Node);
  if (Node && fChartStyle != csCandles) Node->SetAttr("Style", ChartStyleName(fChartStyle));
}

void TfrBaseHLOCChart::DoSaveExtra(const IRef<IXmlElement>& Node) {
  // The main band's weight is stored with the list, and DoLoadExtra sets it again from there.
  if (Node) SaveIndicatorList(fIndicators, Chart->MainBand()->WeightK(), Node);
}

void TfrBaseHLOCChart::DoLoadExtra(const IRef<IXmlElement>& Node) {
  if (!Node) return;
  // the old indicators leave the chart (their bands re-lay it out) while the list is whole
  TIndicatorList old;
  old.swap(fIndicators);
  Chart->MainBand()->SetWeightK(LoadIndicatorList(fIndicators, Chart, Node));
  old.clear();
  UpdateIndicators();
}

void TfrBaseHLOCChart::DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) {
  // Keeps the chart from updating between the parts of a template; the view is refreshed once
  // after the bracket closes.
  Chart->BeginUpdate();
  try {
    TfrBaseChart::DoLoadLayout(Node, Mode);
  } catch (...) {
    Chart->EndUpdate();
    throw;
  }
  Chart->EndUpdate();
  Chart->RefreshView();
  Chart->InvalidateChart();
}

// ---- chart events

void TfrBaseHLOCChart::ChartDrawBandBody(TChartBand* Band, TZRCustomCanvas& Canvas, const TRect& Rect) {
  TAxisLine* axis0 = Chart->Axes().Count() > 0 ? Chart->Axes().Items(0) : nullptr;
  const int lo = Chart->ViewIndex(), hi = Chart->LastIndex();
  const int legendY0 = Rect.Top + Chart->CharSize().cy / 2;
  if (Band != Chart->MainBand()) {
    // A band other than the main one carries its indicator's pointer in Tag, 0 for none. The cast
    // is valid only if a TIndicator pointer was stored, not one of a derived or other base type.
    auto* ind = reinterpret_cast<TIndicator*>(Band->Tag);
    if (ind && ind->Enabled()) {
      ind->DrawBody(Canvas, Band, axis0, Rect, lo, hi);
      ind->DrawName(Canvas, Rect.Left + 4, legendY0);
    }
    return;
  }
  auto axisOf = [this, axis0](TIndicator& i) {
    // An index past the last axis falls back to the price axis instead of reading outside the
    // list.
    return i.AxisIndex() < Chart->Axes().Count() ? Chart->Axes().Items(i.AxisIndex()) : axis0;
  };
  // Drawn before the candles, so these lie beneath them; the remaining overlays follow on top.
  for (auto& i : fIndicators)
    if (i->Enabled() && !i->Standalone() && i->HasOption(ioRendersEarly))
      i->DrawBody(Canvas, Band, axisOf(*i), Rect, lo, hi);
  // Limited by fCount, as the chart's last index may lie beyond the aggregator's candles.
  DrawHLOCBody(Canvas, Band, axis0, Aggregator->fHData, fChartStyle, PaintColors(), lo,
               std::min(hi, Aggregator->fCount - 1));
  int legendY = legendY0;
  // A copied picture lacks the window's caption, so security and step are written into it. The
  // background is filled first to keep the text readable, and the indicator names move down one
  // row.
  if (PaintToClipboard) {
    TVekParams* params = fContext ? fContext->GetParams() : nullptr;
    std::string code = params ? ParamText(params->Get("SECCODE")) : std::string();
    IChartSources* s = ChartSources();
    std::string text =
        Format("%s, %s", {s && fRes ? s->SecName(fRes, code) : code, StepShortName(Chart->TimeStep())});
    Canvas.AssignFont(Chart->Font());
    const TSize size = Canvas.TextExtent(text);
    Canvas.InitBrush(Chart->Colors().BackColor());
    Canvas.FillRect(::Rect(Rect.Left + 4, legendY, Rect.Left + 4 + size.cx, legendY + size.cy));
    Canvas.TextOut(Rect.Left + 4, legendY, text);
    legendY += Chart->CharSize().cy;
  }
  for (auto& i : fIndicators)
    if (i->Enabled() && !i->Standalone() && !i->HasOption(ioRendersEarly))
      i->DrawBody(Canvas, Band, axisOf(*i), Rect, lo, hi);
  // A pass of its own, so no overlay's body covers a name; each takes the next row.
  for (auto& i : fIndicators)
    if (i->Enabled() && !i->Standalone()) {
      i->DrawName(Canvas, Rect.Left + 4, legendY);
      legendY += Chart->CharSize().cy;
    }
}

void TfrBaseHLOCChart::ChartDrawAxisLine(TChartBand* Band, TAxisLine* Axis, TZRCustomCanvas& Canvas,
                                         const TRect& Rect) {
  // On the main band this is null, and dynamic_cast turns null into null, so the default drawing
  // follows.
  auto* ind = Band != Chart->MainBand() ? reinterpret_cast<TIndicator*>(Band->Tag) : nullptr;
  if (auto* s = dynamic_cast<TStandaloneIndicator*>(ind); s && s->Standalone())
    s->DrawAxis(Canvas, Band, Axis, Rect);
  else
    Chart->DefaultDrawAxisLine(Band, Axis, Canvas, Rect);
}

void TfrBaseHLOCChart::ChartDrawBandGrid(TChartBand* Band, TAxisLine* Axis, TZRCustomCanvas& Canvas,
                                         const TRect& Rect) {
  // Only the price axis draws a grid; further axes would lay a second set of lines over it.
  if (Axis != Chart->Axes().Items(0)) return;
  auto* ind = Band != Chart->MainBand() ? reinterpret_cast<TIndicator*>(Band->Tag) : nullptr;
  if (auto* s = dynamic_cast<TStandaloneIndicator*>(ind); s && s->Standalone())
    s->DrawGrid(Canvas, Band, Axis, Rect);
  else
    Chart->DefaultDrawBandGrid(Band, Axis, Canvas, Rect);
}

void TfrBaseHLOCChart::ChartGetBandRange(TChartBand* Band, TAxisLine* Axis, int Lo, int Hi, double& Min,
                                         double& Max, int& Decimals) {
  HLOCBandRange(*Chart, *Aggregator, fIndicators, Band, Axis, Lo, Hi, Min, Max, Decimals);
}

void TfrBaseHLOCChart::ChartGetAxisWidth(TChartBand*, TAxisLine* Axis, int& Width) {
  // At least eight characters wide, 56 pixels at a character width of 7; a volume on this axis may
  // widen it.
  Width = 8 * Chart->CharSize().cx;
  for (auto& i : fIndicators) {
    auto* v = dynamic_cast<TSimpleVolume*>(i.get());
    if (!v || !v->Enabled() || v->AxisIndex() != Axis->Index()) continue;
    // the widest label is the formatted maximum
    Width = std::max(
        Width, Chart->fontMetrics().horizontalAdvance(QString::fromUtf8(v->FormatValue(v->MaxVolume()))));
  }
}

void TfrBaseHLOCChart::ChartFormatValue(TChartBand* Band, TAxisLine* Axis, double Value, std::string& Text) {
  // The cases go from special to general: a standalone indicator formats its own values, a further
  // axis shows a plain number with its scale's decimals, and the main band's first axis shows
  // prices. In any other case Text stays as passed in.
  auto* ind = Band != Chart->MainBand() ? reinterpret_cast<TIndicator*>(Band->Tag) : nullptr;
  if (auto* s = dynamic_cast<TStandaloneIndicator*>(ind); s && s->Standalone()) {
    Text = s->FormatValue(Value);
    return;
  }
  if (Axis->Index() != 0) {
    TScale* scale = Band->GetScale(Axis);
    Text = FloatToStrF(Value, ffNumber, 18, scale ? std::clamp(scale->Decimals, 0, 18) : 0);
    return;
  }
  if (Band == Chart->MainBand() && Aggregator->Coder()) Text = Aggregator->Coder()->DisplayPrice(Value);
}

void TfrBaseHLOCChart::ChartGetBandHint(TChartBand* Band, TAxisLine* Axis, TPoint Point, int Index,
                                        double Value, std::string& Hint) {
  Hint.clear();
  // The chart may hold more items than the aggregator, and fHData is indexed below.
  if (Index < 0 || Index >= Chart->ItemCount() || Index >= Aggregator->fCount) return;
  // The pointer must be near the item's centre: at an item size of 9, up to 3 pixels either side.
  if (std::abs(Point.X - Chart->ItemX(Index)) > SaturatedRound(Chart->ItemSize() / 3)) return;
  if (Band != Chart->MainBand()) {
    if (auto* ind = reinterpret_cast<TIndicator*>(Band->Tag)) Hint = ind->DisplayHint(Axis, Index, Value);
    return;
  }
  const THLOC& c = Aggregator->fHData[size_t(Index)];
  TAxisLine* axis0 = Chart->Axes().Items(0);
  // Pixel rows grow downwards, so the high has the smaller Y. The extra pixel each way lets a flat
  // candle be hit: at row 100, rows 99 to 101 count. The price axis is used even when the
  // pointer's axis is another.
  if (Point.Y < Band->ValueY(axis0, c.High) - 1 || Point.Y > Band->ValueY(axis0, c.Low) + 1) return;
  const TDateTime when = Chart->GetTimeItems(Index);
  std::vector<std::string> hints;
  for (auto& i : fIndicators)
    if (i->Enabled() && !i->Standalone()) hints.push_back(i->DisplayHint(Axis, Index, Value));
  IRef<IPriceCoder> coder = Aggregator->Coder();
  Hint = HLOCHintText(
      fLegend, c, FormatDateTime(Chart->DateFormat, when),
      DisplayingTime ? FormatDateTime(Chart->TimeFormat, when) : std::string(),
      [coder](double v) { return coder ? coder->DisplayPrice(v) : FloatToStr(v); }, hints);
}
