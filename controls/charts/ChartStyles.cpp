/*
 * Carries the grid and frame colours of a chart from a scheme, through a set of styles, into the
 * chart itself. A scheme creates styles with its colours marked as specified, and a styler's own
 * styles copy those colours on Reset. A change in either entry is passed on to the styles'
 * Changed, and the styler's Changed writes the resulting font and colours to its target chart.
 */
#include "controls/charts/ChartStyles.h"

#include "controls/charts/BandedChart.h"

TBandChartStyles::TBandChartStyles(TVornaComponent* owner)
    : TVornaCustomStyles(owner), fGrid(std::make_unique<ChartStyles::TChartColors>()),
      fFrame(std::make_unique<ChartStyles::TChartColors>()) {
  // Runs before the handlers are connected, so filling in the initial colours does not call
  // Changed through them.
  Reset();
  fGrid->OnChange = [this] { Changed(); };
  fFrame->OnChange = [this] { Changed(); };
}

TBandChartStyles::~TBandChartStyles() {
  fFrame.reset();
  fGrid.reset();
}

void TBandChartStyles::Reset() {
  TVornaCustomStyles::Reset();
  const TBandChartStyles* scheme = nullptr;
  // Styles owned by a scheme fail this cast and take the default colours, so Reset does not ask a
  // scheme for styles it is still creating.
  if (auto* styler = dynamic_cast<TBandChartStyler*>(Owner()))
    if (TBandChartScheme* s = styler->Scheme()) scheme = &s->Styles();
  auto reset = [](ChartStyles::TChartColors& e, const TVornaCustomColors* from, TColor def) {
    e.SetAvailable(Bit(vcvForeColor));
    e.SetSpecified(0);
    e.SetForeColor(from ? from->ForeColor() : def);
  };
  reset(*fGrid, scheme ? &scheme->Grid() : nullptr, DefaultChartGridColor);
  reset(*fFrame, scheme ? &scheme->Frame() : nullptr, DefaultChartFrameColor);
}

void TBandChartStyles::Assign(const TVornaCustomStyles& source) {
  const auto* chart = dynamic_cast<const TBandChartStyles*>(&source);
  if (!chart || chart == this) {
    TVornaCustomStyles::Assign(source);
    return;
  }
  BeginChanges();
  try {
    TVornaCustomStyles::Assign(source);
    fGrid->Assign(*chart->fGrid);
    fFrame->Assign(*chart->fFrame);
  } catch (...) {
    // Matches BeginChanges on the failing path too, so an exception does not leave the change
    // bracket open.
    LeaveChanges();
    throw;
  }
  LeaveChanges();
}

bool TBandChartStyles::Customized() const {
  return TVornaCustomStyles::Customized() || fGrid->Customized() || fFrame->Customized();
}

void TBandChartStyles::Update(const TVornaCustomStyles* parent) {
  // The base goes first because both entries are then updated against this object.
  TVornaCustomStyles::Update(parent);
  const auto* chart = dynamic_cast<const TBandChartStyles*>(parent);
  fGrid->Update(*this, chart ? chart->fGrid.get() : nullptr);
  fFrame->Update(*this, chart ? chart->fFrame.get() : nullptr);
}

std::vector<TVornaCustomStyles::TColorsProperty> TBandChartStyles::ColorsProperties() {
  return {{"Frame", fFrame.get()}, {"Grid", fGrid.get()}};
}

std::unique_ptr<TVornaCustomStyles> TBandChartScheme::CreateStyles() {
  auto s = std::make_unique<TBandChartStyles>(this);
  // The colour is set before the loop, which copies it into both entries as their back colour.
  s->SetColor(clWindow);
  s->SetOwns(Bit(vsvColor) | Bit(vsvFont));
  for (ChartStyles::TChartColors* e : {&s->Grid(), &s->Frame()}) {
    e->SetBackColor(s->Color());
    e->SetSpecified(Bit(vcvForeColor));
  }
  return s;
}

// Detaches the chart while this class's overrides still apply; inside the base destructor virtual
// calls would no longer reach them.
TBandChartStyler::~TBandChartStyler() { SetTarget(nullptr); }

TCustomTimeBandChart* TBandChartStyler::Target() const {
  return dynamic_cast<TCustomTimeBandChart*>(TVornaCustomStyler::Target());
}

std::unique_ptr<TVornaCustomStyles> TBandChartStyler::CreateStyles() {
  return std::make_unique<TBandChartStyles>(this);
}

TColor TBandChartStyler::EffectiveFore(const TVornaCustomColors& entry) {
  if (entry.HasForeColor()) return entry.ForeColor();
  if (entry.ActualFore != clDefault) return entry.ActualFore;
  return entry.ForeColor();
}

void TBandChartStyler::Changed() {
  TVornaCustomStyler::Changed();
  TCustomTimeBandChart* chart = Target();
  if (!chart) return;
  TBandChartStyles& s = Styles();
  chart->SetFont(s.Font());
  TChartColors& c = chart->Colors();
  c.BeginUpdate();
  c.SetColor(ccBackColor, s.Color());
  c.SetColor(ccGridColor, EffectiveFore(s.Grid()));
  c.SetColor(ccFrameColor, EffectiveFore(s.Frame()));
  c.EndUpdate();
}
