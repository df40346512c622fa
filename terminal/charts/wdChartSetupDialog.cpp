/*
 * Builds the setup dialog of a chart: a group of option controls, the style editor and a preview
 * chart drawn from made-up prices. AssignDisplay binds the dialog to a chart, ShowSetup prepares
 * the interval list and the demo data, and SpecificSetup copies the chart's state into the
 * controls. From then on a change in a control passes through OptionsClick into the preview alone,
 * and SpecificStore writes the same controls to the real chart. Both directions share SaveOptions,
 * which tells the two targets apart. While fFilling is set, control signals still refresh the
 * preview but do not count as changes by the user.
 */
#include "terminal/charts/wdChartSetupDialog.h"

#include <cmath>
#include <random>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/charts/ChartStyles.h"
#include "controls/controls/CaptionPanel.h"
#include "controls/draw/zrDrawing.h"
#include "controls/style/VornaStyle.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/charts/wdIndicators.Editors.h"
#include "terminal/foundation/wdUtils.h"
#include "terminal/windows/wdStyleFrame.h"

// When set, it replaces the built-in generator for the demo prices. It has to keep the same range,
// 0 to N - 1.
std::function<int(int)> TdlgChartSetup::Random;

namespace {

// Both values sit at file scope, so they outlive a dialog and are shared by all its instances. The
// index stays -1 until SetLastStyleIndex is called.
std::string LastPageName;
int LastStyleIndex = -1;

std::string T(const char* Key, const char* Default) {
  return Translator().Translate("TdlgChartSetup", Key, Default);
}

// The result runs from 0 to N - 1, so RandomInt(20) gives 0 to 19. N must be at least 1, because
// the distribution needs an upper bound no lower than its lower one.
int RandomInt(int N) {
  if (TdlgChartSetup::Random) return TdlgChartSetup::Random(N);
  static std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, N - 1)(gen);
}

// The entry may be null or carry no colour of its own; both cases end in the fallback, so drawing
// code can pass the result of a lookup unchecked.
TColor EntryBack(TVornaColors* e, TColor fallback) {
  return e && e->HasBackColor() ? e->BackColor() : fallback;
}
TColor EntryFore(TVornaColors* e, TColor fallback) {
  return e && e->HasForeColor() ? e->ForeColor() : fallback;
}

// Every listener among the controls directly on a page (and the control a window added there) is
// asked whether the page may be left.
bool PageAllowsExit(QWidget* Page, QWidget* Control) {
  if (!Page) return true;
  QList<QWidget*> controls = Page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Control need not be a direct child of the page, so it is added by hand, and only if absent, so
  // that no listener is asked twice.
  if (Control && !controls.contains(Control)) controls.push_back(Control);
  for (QWidget* w : controls)
    if (auto* l = dynamic_cast<IPropertyListener*>(w); l && !l->AllowExit()) return false;
  return true;
}

} // namespace

TdlgChartSetup::TdlgChartSetup(QWidget* owner) : TdlgDisplaySetup(owner) {
  setObjectName("dlgChartSetup");
  setProperty("HelpContext", 30020);
  Chart = new QGroupBox(QString::fromUtf8(T("Chart.Caption", " Chart ")), Styles);
  Chart->setObjectName("Chart");
  auto* g = new QGridLayout(Chart);
  // Name serves twice, as the object name and as the start of the translation key, so renaming a
  // control also detaches its translated caption.
  auto label = [&](const char* Name, const char* Caption) {
    auto* l = new QLabel(QString::fromUtf8(T((std::string(Name) + ".Caption").c_str(), Caption)), Chart);
    l->setObjectName(Name);
    return l;
  };
  auto check = [&](const char* Name, const char* Caption) {
    auto* c = new QCheckBox(QString::fromUtf8(T((std::string(Name) + ".Caption").c_str(), Caption)), Chart);
    c->setObjectName(Name);
    // clicked comes only from the user, not from setChecked, so SpecificSetup can fill the boxes
    // without setting off OptionsClick.
    connect(c, &QCheckBox::clicked, this, [this, c] { OptionsClick(c); });
    return c;
  };
  Scale = label("Scale", "Interval:");
  lZoom = label("lZoom", "Zoom:");
  lStyle = label("lStyle", "Style:");
  ShowAxis = check("ShowAxis", "Show axis");
  ShowTime = check("ShowTime", "Show time");
  ShowGrid = check("ShowGrid", "Show grid");
  cbLegend = check("cbLegend", "Show legend");
  GridStripes = check("GridStripes", "Grid stripes");
  AxisLeft = new QRadioButton(QString::fromUtf8(T("AxisLeft.Caption", "Left")), Chart);
  AxisLeft->setObjectName("AxisLeft");
  AxisRight = new QRadioButton(QString::fromUtf8(T("AxisRight.Caption", "Right")), Chart);
  AxisRight->setObjectName("AxisRight");
  for (QRadioButton* r : {AxisLeft, AxisRight})
    connect(r, &QRadioButton::clicked, this, [this, r] { OptionsClick(r); });
  cbScale = new QComboBox(Chart);
  cbScale->setObjectName("cbScale");
  connect(cbScale, qOverload<int>(&QComboBox::activated), this, [this] { OptionsClick(cbScale); });
  tbZoom = new QSlider(Qt::Horizontal, Chart);
  tbZoom->setObjectName("tbZoom");
  // The slider holds the base-2 logarithm of the item size, so 1 to 7 means sizes 2 to 128.
  // SpecificSetup later replaces the range with the limits of the bound chart.
  tbZoom->setRange(1, 7);
  tbZoom->setPageStep(1);
  // valueChanged also fires when code moves the slider. It is connected after setRange, which
  // lifts the value from 0 to 1 and would otherwise reach OptionsClick before PreviewChart exists.
  connect(tbZoom, &QSlider::valueChanged, this, [this] { OptionsClick(tbZoom); });
  cbStyle = new QComboBox(Chart);
  cbStyle->setObjectName("cbStyle");
  // The item order must follow THLOCChartStyle, since the list index is cast to that enum and
  // back.
  for (const char* s : {"Candles", "Bars", "Lines"})
    cbStyle->addItem(QString::fromUtf8(T(s, s)));
  connect(cbStyle, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OptionsClick(cbStyle); });
  g->addWidget(ShowAxis, 0, 0);
  g->addWidget(AxisLeft, 0, 1);
  g->addWidget(AxisRight, 0, 2);
  g->addWidget(ShowTime, 1, 0);
  g->addWidget(ShowGrid, 2, 0);
  g->addWidget(GridStripes, 2, 1, 1, 2);
  g->addWidget(cbLegend, 3, 0);
  g->addWidget(Scale, 4, 0);
  g->addWidget(cbScale, 4, 1, 1, 2);
  g->addWidget(lZoom, 5, 0);
  g->addWidget(tbZoom, 5, 1, 1, 2);
  g->addWidget(lStyle, 6, 0);
  g->addWidget(cbStyle, 6, 1, 1, 2);
  OptionsColumn->addWidget(Chart);

  PreviewPane->SetCaption(T("PreviewPane.Caption", "Demo Chart"));
  PreviewChart = new TTimeBandChart(PreviewPane);
  PreviewChart->setObjectName("PreviewChart");
  SetupChartForm(*PreviewChart);
  PreviewChart->SetEmptyText("");
  PreviewChart->MainBand()->SetHeight(83);
  PreviewChart->SetTimeStep(tsM01);
  PreviewChart->SetMinItemSize(2);
  PreviewChart->SetMaxItemSize(64);
  auto* pane = new QVBoxLayout(PreviewPane);
  pane->setContentsMargins(PreviewPane->contentsRect().left(), 20, 2, 2);
  pane->addWidget(PreviewChart);
  PreviewChart->OnDrawCaption = [this](TCustomTimeBandChart*, TZRCustomCanvas& c, const TRect& r) {
    DrawLegend(c, r);
  };
  PreviewChart->OnDrawBandBody = [this](TCustomTimeBandChart*, TChartBand*, TZRCustomCanvas& c,
                                        const TRect& r) { DrawBody(c, r); };
  PreviewChart->OnFormatValue = [](TCustomTimeBandChart*, TChartBand*, TAxisLine*, double v, std::string& s) {
    s = FloatToStrF(v, ffFixed, 18, 2);
  };
  // Seven characters hold the widest demo price: the highest possible value is 100 + 19 + 1030 =
  // 1149, shown as 1149.00.
  PreviewChart->OnGetAxisWidth = [](TCustomTimeBandChart* c, TChartBand*, TAxisLine*, int& w) {
    w = 7 * c->CharSize().cx;
  };
  PreviewChart->OnGetBandRange = [this](TCustomTimeBandChart*, TChartBand*, TAxisLine*, int lo, int hi,
                                        double& mn, double& mx, int& d) {
    d = 2;
    mn = mx = 0;
    // The chart may ask beyond the demo data, so the end is cut to the last candle. An empty or
    // negative span leaves the range at 0 to 0. The line series has the same length, so this check
    // covers its index too.
    hi = std::min(hi, int(HLOCPreviewData.size()) - 1);
    if (hi < lo || lo < 0) return;
    if (fStyle == csLines) {
      mn = mx = SimplePreviewData[size_t(lo)];
      // The line style measures the whole series and not just lo to hi, so its scale stays the
      // same whichever part is in view.
      for (double v : SimplePreviewData) {
        mn = std::min(mn, v);
        mx = std::max(mx, v);
      }
      return;
    }
    mn = HLOCPreviewData[size_t(lo)].Low;
    mx = HLOCPreviewData[size_t(lo)].High;
    for (int i = lo; i <= hi; ++i) {
      const THLOC& c = HLOCPreviewData[size_t(i)];
      // Open and Close are compared as well, because the demo data can place them below Low; High
      // and Low alone would leave candle bodies outside the band.
      mn = std::min({mn, c.Low, c.Open, c.Close});
      mx = std::max({mx, c.High, c.Open, c.Close});
    }
  };
  PreviewChart->OnTimeStepChange = [this](TCustomTimeBandChart*) { RebuildDemoData(); };

  Styler = std::make_unique<TBandChartStyler>();
  StyleFrame->SetPreview(true);
  // The edited styles are copied into the preview's own styler, so an edit shows at once without
  // being written to the bound chart here.
  StyleFrame->OnChange = [this](TfrStyleScheme* f) {
    if (TVornaCustomStyles* s = f->GetStyles()) Styler->Styles().Assign(*s);
    PreviewChart->InvalidateChart();
  };
  PreviewPane->Header().SetEnabled(false);

  // a page whose editors refuse keeps the dialog on it
  connect(Client, &QTabWidget::currentChanged, this, [this](int index) {
    // Setting the index back emits currentChanged again from within this handler; the flag makes
    // that nested call return at once.
    if (fRevertingPage) return;
    if (!CurrentPageAllowsExit()) {
      fRevertingPage = true;
      Client->setCurrentIndex(fCurrentPage);
      fRevertingPage = false;
      return;
    }
    // Moved only after the old page has agreed, so until then it names the page being left.
    fCurrentPage = index;
  });
  // OK closes only when the page may be left
  QObject::disconnect(btOk, &QPushButton::clicked, this, nullptr);
  connect(btOk, &QPushButton::clicked, this, [this] {
    if (CurrentPageAllowsExit()) SetModalResult(mrOk);
  });
}

// Asks the page in fCurrentPage and not the tab widget's current one, which is already the new
// page when currentChanged arrives. An index without a page gives null, which permits leaving.
bool TdlgChartSetup::CurrentPageAllowsExit() const {
  QWidget* page = Client->widget(fCurrentPage);
  return PageAllowsExit(page, page ? SheetControl(page) : nullptr);
}

TdlgChartSetup::~TdlgChartSetup() {
  // These callbacks capture the dialog and use its members, while the child widgets can still
  // exist after those members are gone, so they are cleared first. The value format and axis width
  // callbacks capture nothing and may stay. The styler goes while its target, PreviewChart, still
  // exists.
  StyleFrame->OnChange = nullptr;
  PreviewChart->OnDrawCaption = nullptr;
  PreviewChart->OnDrawBandBody = nullptr;
  PreviewChart->OnGetBandRange = nullptr;
  PreviewChart->OnTimeStepChange = nullptr;
  Styler.reset();
}

std::string TdlgChartSetup::GetLastPageName() {
  return LastPageName;
}
void TdlgChartSetup::SetLastPageName(const std::string& Name) {
  LastPageName = Name;
}
int TdlgChartSetup::GetLastStyleIndex() {
  return LastStyleIndex;
}
void TdlgChartSetup::SetLastStyleIndex(int Index) {
  LastStyleIndex = Index;
}

void TdlgChartSetup::AssignDisplay(TfrBaseDisplay* Display) {
  TdlgDisplaySetup::AssignDisplay(Display);
  // Null when the display is not a chart; the methods that use fOrigin test it first.
  fOrigin = dynamic_cast<TfrBaseChart*>(Display);
  fFilling = true;
  if (auto* h = dynamic_cast<TfrBaseHLOCChart*>(Display)) {
    fStyle = h->ChartStyle();
    cbStyle->setCurrentIndex(int(fStyle));
  } else {
    // Other charts have no choice of style, so the preview draws a line and the list is locked.
    // SaveOptions takes the disabled list as a sign to leave the style alone.
    fStyle = csLines;
    cbStyle->setCurrentIndex(int(csLines));
    cbStyle->setEnabled(false);
  }
  fFilling = false;
  IRef<IVekContext> ctx = fOrigin ? fOrigin->GetContext() : IRef<IVekContext>();
  SetCaption(Format("%s - %s", {Caption(), ctx ? ctx->GetCaption() : std::string()}));
}

void TdlgChartSetup::ShowSetup() {
  TdlgDisplaySetup::ShowSetup();
  // SpecificSetup looks up the chart's step in this list and reads an empty list as no choice of
  // interval, so it must be filled first. Each item carries its step as data, because steps
  // outside the chart's range are skipped and the index alone would not name the step.
  cbScale->clear();
  if (fOrigin)
    for (int s = 0; s < TimeStepCount; ++s)
      if (InSteps(fOrigin->ScaleRange(), s))
        cbScale->addItem(QString::fromStdString(StepShortName(TTimeStep(s))), s);
  PaintPreviewInBoardColor();
  Setup();
  // Called explicitly because OnTimeStepChange builds the data only when the preview's step
  // changes, which need not happen during setup.
  RebuildDemoData();
  fCurrentPage = Client->currentIndex();
  UpdateActions();
}

void TdlgChartSetup::SpecificSetup() {
  if (!fOrigin) return;
  fFilling = true;
  TCustomTimeBandChart& c = *fOrigin->Chart;
  if (fOrigin->Frame())
    LoadHeader(fOrigin->Frame()->Header());
  else
    cbShowTitle->setEnabled(false);
  // interval
  if (cbScale->count() == 0) {
    // With no items to select, the box is made editable just to show the name of the current step.
    // Disabling it also makes SaveOptions and SpecificStore skip the interval.
    cbScale->setEditable(true);
    cbScale->setEditText(QString::fromStdString(StepShortName(c.TimeStep())));
    cbScale->setEnabled(false);
  } else {
    cbScale->setEditable(false);
    cbScale->setEnabled(true);
    const int at = cbScale->findData(int(c.TimeStep()));
    if (at >= 0) cbScale->setCurrentIndex(at);
  }
  // zoom
  tbZoom->blockSignals(true);
  // Limits of 2 and 64 give a range of 1 to 6. An item size of 10 has the logarithm 3.32 and lands
  // on 3, which SaveOptions turns into 8. The floor of 1 keeps the logarithm from going below 0.
  // Signals are blocked because OptionsClick would otherwise run with the controls half filled.
  tbZoom->setRange(int(std::lround(std::log2(std::max(1, c.MinItemSize())))),
                   int(std::lround(std::log2(std::max(1, c.MaxItemSize())))));
  tbZoom->setValue(int(std::lround(std::log2(std::max(1.0, c.ItemSize())))));
  tbZoom->blockSignals(false);
  // axis, time, grid, legend
  const TChartOptions valid = fOrigin->ValidChartOptions();
  // The first axis stands for the whole chart in these controls. A chart without axes shows the
  // axis as off and its side as right.
  TAxisLine* a0 = c.Axes().Count() > 0 ? c.Axes().Items(0) : nullptr;
  ShowAxis->setChecked(a0 && a0->Visible());
  ShowAxis->setEnabled(valid & ChartOption(coShowAxis));
  AxisLeft->setChecked(a0 && a0->Layout() == alLeft);
  AxisRight->setChecked(!a0 || a0->Layout() == alRight);
  AxisLeft->setEnabled(ShowAxis->isChecked());
  AxisRight->setEnabled(ShowAxis->isChecked());
  ShowTime->setChecked(c.HasOption(coShowTime));
  ShowTime->setEnabled(valid & ChartOption(coShowTime));
  ShowGrid->setChecked(c.HasOption(coShowGrid));
  ShowGrid->setEnabled(valid & ChartOption(coShowGrid));
  GridStripes->setChecked(a0 && a0->HasOption(aoStripes));
  GridStripes->setEnabled(ShowGrid->isChecked());
  cbLegend->setChecked(c.HasOption(coCaption));
  cbLegend->setEnabled(valid & ChartOption(coCaption));
  // The box disappears only when the chart neither supports the legend nor has it switched on.
  cbLegend->setVisible(cbLegend->isEnabled() || cbLegend->isChecked());
  if (auto* h = dynamic_cast<TfrBaseHLOCChart*>(fOrigin)) cbStyle->setCurrentIndex(int(h->ChartStyle()));
  // The baseline against which Changes compares the chosen style; SpecificStore moves it after
  // writing.
  fStyleIndex = cbStyle->currentIndex();
  SaveOptions(PreviewChart);
  // styles: the frame edits the context's styles against the chart scheme
  TVornaCustomStyler* styler = fOrigin->GetChartContext() ? fOrigin->GetChartContext()->GetStyler() : nullptr;
  TVornaCustomScheme* scheme = TfrBaseChart::ChartScheme ? TfrBaseChart::ChartScheme() : nullptr;
  // The shared chart scheme comes first and the context's own scheme second. With neither, the
  // style frame is not initialised.
  if (!scheme && styler) scheme = styler->Scheme();
  if (scheme) {
    // The frame edits the context's styles when there is a styler, otherwise the scheme's own.
    // ReloadStyles is handed over once and then cleared, so a later setup does not repeat the
    // request.
    StyleFrame->Init(scheme, styler ? &styler->Styles() : &scheme->Styles(), ReloadStyles);
    ReloadStyles = false;
    Styler->SetScheme(dynamic_cast<TBandChartScheme*>(scheme));
  }
  Styler->SetTarget(PreviewChart);
  TVornaCustomStyles* edited = StyleFrame->GetStyles();
  if (!edited && styler) edited = &styler->Styles();
  if (edited) {
    Styler->Styles().Assign(*edited);
    // These point into the edited collection and not into the preview styler's copy, so they must
    // not be used after that collection is gone. A name that is not found leaves null, which the
    // colour helpers accept.
    fLineColor = edited->Items().Find("Line");
    fRiseColor = edited->Items().Find("Rise");
    fFallColor = edited->Items().Find("Fall");
  }
  fFilling = false;
  UpdateLoadAction();
}

void TdlgChartSetup::SaveOptions(TCustomTimeBandChart* Target) {
  if (!Target) return;
  TChartOptions o = Target->Options();
  // Switches one option bit and leaves the others, including those that have no control here, as
  // the target had them.
  auto set = [&o](TChartOption f, bool on) {
    o = on ? TChartOptions(o | ChartOption(f)) : TChartOptions(o & ~ChartOption(f));
  };
  set(coShowTime, ShowTime->isChecked());
  set(coShowGrid, ShowGrid->isChecked());
  set(coCaption, cbLegend->isChecked());
  Target->SetOptions(o);
  // Only the bound chart takes the style through SetChartStyle; the preview is painted by
  // DrawBody, which reads fStyle instead.
  const bool own = fOrigin && Target == fOrigin->Chart;
  if (cbStyle->isEnabled() && own)
    if (auto* h = dynamic_cast<TfrBaseHLOCChart*>(fOrigin))
      h->SetChartStyle(THLOCChartStyle(cbStyle->currentIndex()));
  for (int i = 0; i < Target->Axes().Count(); ++i) {
    TAxisLine* a = Target->Axes().Items(i);
    if (i == 0) {
      TAxisOptions ao = a->Options();
      a->SetOptions(GridStripes->isChecked() ? TAxisOptions(ao | AxisOption(aoStripes))
                                             : TAxisOptions(ao & ~AxisOption(aoStripes)));
    }
    const bool left = AxisLeft->isChecked();
    // The first axis takes the chosen side and the rest take the opposite one: with Left checked,
    // axis 0 goes left and axes 1 and 2 go right.
    a->SetLayout(i == 0 ? (left ? alLeft : alRight) : (left ? alRight : alLeft));
    // the volume's hidden axis stays hidden
    if (a->Name() != "AdditionalVolume") a->SetVisible(ShowAxis->isChecked());
  }
  if (cbScale->isEnabled() && cbScale->currentIndex() >= 0)
    Target->SetTimeStep(TTimeStep(cbScale->currentData().toInt()));
  // Reverses the logarithm taken in SpecificSetup: slider position 4 sets an item size of 16.
  Target->SetItemSize(std::pow(2.0, tbZoom->value()));
  Target->InvalidateChart();
}

void TdlgChartSetup::OptionsClick(QObject* Sender) {
  if (Sender == ShowAxis) {
    AxisLeft->setEnabled(ShowAxis->isChecked());
    AxisRight->setEnabled(ShowAxis->isChecked());
  }
  if (Sender == ShowGrid) GridStripes->setEnabled(ShowGrid->isChecked());
  SaveOptions(PreviewChart);
  if (Sender == cbStyle) {
    // A combo box without a selection reports -1, which is raised to 0 before the cast.
    fStyle = THLOCChartStyle(std::max(0, cbStyle->currentIndex()));
    // The band range callback answers from fStyle, and lines and candles have different ranges, so
    // the view is refreshed after the style has changed and not just repainted.
    PreviewChart->RefreshView();
    PreviewChart->InvalidateChart();
  }
  if (!fFilling && !Locked()) Changed(dscTableStyles);
  UpdateActions();
}

// A pending change is a counted edit, an edit in the style frame or a style that differs from the
// stored baseline. One of them is enough.
bool TdlgChartSetup::Changes() const {
  return fChangeNo > 0 || (StyleFrame && StyleFrame->fChanges > 0) || cbStyle->currentIndex() != fStyleIndex;
}

void TdlgChartSetup::UpdateActions() {
  TdlgDisplaySetup::UpdateActions();
  const bool changed = Changes();
  // Apply and saving a template exclude each other: a template can be saved only when nothing is
  // pending. This runs after the inherited method so that these states win.
  btApply->setEnabled(changed);
  btSaveTemplate->setEnabled(!changed);
  btOk->setEnabled(true);
}

void TdlgChartSetup::SpecificStore() {
  if (!fOrigin) return;
  // The steps must be compared before SaveOptions, which sets the chart to the new step;
  // afterwards they would be equal and ChartTag would not be set.
  if (cbScale->isEnabled() && cbScale->currentIndex() >= 0 &&
      TTimeStep(cbScale->currentData().toInt()) != fOrigin->Chart->TimeStep())
    fOrigin->ChartTag = 1;
  SaveOptions(fOrigin->Chart);
  fStyleIndex = cbStyle->currentIndex();
}

void TdlgChartSetup::keyPressEvent(QKeyEvent* e) {
  // Enter reaches the dialog only when the focused control and its parents left it unconsumed
  TdlgDisplaySetup::keyPressEvent(e);
}

void TdlgChartSetup::RebuildDemoData() {
  constexpr int N = 64;
  PreviewTime.assign(N, TTimePrice{});
  SimplePreviewData.assign(N, 0);
  HLOCPreviewData.assign(N, THLOC{});
  const TDateTimeAlign& align = TimeStepInfo[PreviewChart->TimeStep()].Item;
  const TDateTime today = Date();
  for (int i = 0; i < N; ++i) {
    PreviewTime[size_t(i)] = {ShiftDateTime(align, today, i), 0};
    // One full cosine wave over the 64 items, less 0 to 59: item 0 lies between 1071 and 1130,
    // item 32 between 871 and 930.
    SimplePreviewData[size_t(i)] = 100 * std::cos(i * M_PI / 32) - RandomInt(60) + 1030;
    THLOC& c = HLOCPreviewData[size_t(i)];
    // High and Low share the same wave and start 60 apart, so High is 60 to 98 above Low.
    c.High = 100 * std::cos(i / 2.0) + RandomInt(20) + 1030;
    c.Low = 100 * std::cos(i / 2.0) - RandomInt(20) + 970;
    // The offset runs from -150 to -1. For item 0 with all random numbers 0, High is 1130, Low
    // 1070 and Open 1100 - 150 = 950, below Low. Close draws its own number, so candles both rise
    // and fall.
    c.Open = (c.High + c.Low) / 2 + RandomInt(150) - 150;
    c.Close = (c.High + c.Low) / 2 + RandomInt(150) - 150;
    c.Kind = htNormal;
  }
  // Filled last, because the callbacks index the price arrays by the chart's item numbers and need
  // them complete.
  PreviewChart->Fill(PreviewTime);
}

void TdlgChartSetup::DrawBody(TZRCustomCanvas& Canvas, const TRect&) {
  TCustomTimeBandChart& c = *PreviewChart;
  TAxisLine* axis = c.Axes().Items(0);
  TChartBand* band = c.MainBand();
  const int lo = c.ViewIndex(), hi = std::min(c.LastIndex(), int(HLOCPreviewData.size()) - 1);
  // Half the candle's width without its middle column: an item size of 16 gives 5, so the body is
  // 11 wide and leaves a gap to the next. The floor of 1 keeps narrow candles visible.
  const int h = std::max(1, int(std::lround(c.ItemSize() / 3)));
  const TColor line = EntryFore(fLineColor, c.Colors().LineColor());
  if (fStyle == csLines) {
    std::vector<TPoint> pts;
    for (int i = lo; i <= hi; ++i)
      pts.push_back({c.ItemX(i), band->ValueY(axis, SimplePreviewData[size_t(i)])});
    Canvas.InitPen(line, 1, psSolid);
    if (pts.size() > 1) Canvas.Polyline(pts.data(), int(pts.size()) - 1);
    return;
  }
  for (int i = lo; i <= hi; ++i) {
    const THLOC& k = HLOCPreviewData[size_t(i)];
    // A candle that closes where it opened counts as falling.
    const bool rising = k.Close > k.Open;
    const TColor color = rising ? EntryBack(fRiseColor, c.Colors().GetColor(ccBullCandle))
                                : EntryBack(fFallColor, c.Colors().GetColor(ccBearCandle));
    const int x = c.ItemX(i);
    const int yh = band->ValueY(axis, k.High), yl = band->ValueY(axis, k.Low);
    const int yo = band->ValueY(axis, k.Open), yc = band->ValueY(axis, k.Close);
    if (fStyle == csBars) {
      Canvas.InitPen(color, 1, psSolid);
      Canvas.Line(x, yh, x, yl);
      // The opening tick points left and the closing tick right, as is usual for price bars.
      Canvas.Line(x - h, yo, x, yo);
      Canvas.Line(x, yc, x + h + 1, yc);
      continue;
    }
    // Screen coordinates grow downwards, so the smaller y is the top. Equal open and close at y 40
    // give 40 to 41, which keeps the body one row high instead of empty.
    const int top = std::min(yo, yc), bottom = std::max(std::max(yo, yc), top + 1);
    Canvas.InitPen(Darker(color, 0.6), 1, psSolid);
    // The wicks come before the body so that its fill covers any part of them crossing it, as
    // happens when a demo Open lies below Low.
    Canvas.Line(x, top, x, yh);
    Canvas.Line(x, bottom, x, yl);
    Canvas.InitBrush(color);
    Canvas.FillRect(Rect(x - h, top, x + h + 1, bottom));
    // the frame is drawn with the brush: the outline takes the darker pen colour
    if (h > 1) {
      // At a half width of 1 the body is just three columns wide, and an outline would leave one
      // column of the fill colour.
      Canvas.InitBrush(Darker(color, 0.6));
      Canvas.FrameRect(Rect(x - h, top, x + h + 1, bottom));
    }
  }
}

void TdlgChartSetup::DrawLegend(TZRCustomCanvas& Canvas, const TRect& Rect_) {
  TCustomTimeBandChart& c = *PreviewChart;
  const int cw = c.CharSize().cx, y = Rect_.Top + c.CharSize().cy / 2;
  int x = Rect_.Left + cw;
  Canvas.AssignFont(c.Font());
  auto entry = [&](TColor color, const std::string& caption) {
    Canvas.InitPen(color, 2, psSolid);
    Canvas.Line(x, y, x + 16, y);
    Canvas.TextOut(x + 22, Rect_.Top, caption);
    // Moves past the 16 wide sample, the 6 wide gap, the text and the spacing. A text 40 wide with
    // characters 7 wide advances x by 97.
    x += 22 + Canvas.TextExtent(caption).cx + cw + 28;
  };
  // The line entry appears in every style; without a Line style it takes the chart's line colour
  // and the pane's caption.
  entry(EntryFore(fLineColor, c.Colors().LineColor()),
        fLineColor ? fLineColor->Caption() : PreviewPane->Caption());
  // The candle colours are listed only as a pair, so one missing entry hides both.
  if (fStyle != csLines && fRiseColor && fFallColor) {
    entry(EntryBack(fRiseColor, c.Colors().GetColor(ccBullCandle)), fRiseColor->Caption());
    entry(EntryBack(fFallColor, c.Colors().GetColor(ccBearCandle)), fFallColor->Caption());
  }
}
