// The selected row, the focused cell and the selected rows must read in every scheme: pixel probes of
// text against background on QWidget::grab() of a view-bound grid, offscreen with the pinned font.
// Pictures: build/test-artifacts/gridContrast-<scheme>.png.
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "grid/VekGrid.h"
#include "grid/VornaGridStyle.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/SystemMetrics.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

class TProbeGrid : public TVekGrid {
public:
  std::optional<bool> FocusOverride;
  bool Focused() const override { return FocusOverride ? *FocusOverride : TVekGrid::Focused(); }
};

// the ink of a cell against its background: the commonest colour is the background, the pixel that
// stands out most from it is the text
double CellContrast(const QImage& img, TProbeGrid& g, TPoint cell) {
  const TRect b = g.GetActualCellBounds(cell);
  const TPoint o = g.ClientToWidget({b.Left, b.Top});
  std::map<TColor, int> count;
  for (int y = o.Y + 1; y < o.Y + b.Height() - 1; ++y)
    for (int x = o.X + 1; x < o.X + b.Width() - 1; ++x)
      ++count[PixelAt(img, x, y)];
  TColor back = clNone;
  int most = 0;
  for (auto [c, n] : count)
    if (n > most)
      back = c, most = n;
  double best = 1;
  for (auto [c, n] : count)
    best = std::max(best, ContrastRatio(back, c));
  return best;
}

struct TScheme {
  const char* Name;
  // binds the grid to the scheme's colours; the returned objects live as long as the probe
  std::function<std::shared_ptr<void>(TProbeGrid&)> Apply;
};

struct ContrastFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  void SetUp() override {
    SetThemeServicesEnabled(false);
    table = std::make_unique<TVekTable>("Quotes");
    table->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
    table->Columns()->Add("Name", dtAnsiString)->SetLength(16);
    table->Columns()->Add("Price", dtDouble);
    table->SetPrimaryKey("Code");
    for (int i = 1; i <= 6; ++i)
      table->Insert({i, std::string("WHEAT") + char('0' + i), 1000.5 * i});
  }
  void TearDown() override {
    SetThemeServicesEnabled(true);
    table.reset();
  }
  std::unique_ptr<TProbeGrid> MakeGrid() {
    auto g = std::make_unique<TProbeGrid>();
    TFont f;
    PinFont(f);
    f.SetColor(clWindowText); // as the schemes' fonts are
    g->SetFont(f);
    g->resize(304, 204);
    g->SetOptions(g->Options() | GridOption(vgoMultiSelect) | GridOption(vgoRowHilight));
    g->SetView(table->DefaultView());
    const int widths[] = {50, 90, 90};
    for (int i = 0; i < 3; ++i)
      g->VekColumns()[i]->SetWidth(widths[i]);
    return g;
  }
  std::unique_ptr<TVekTable> table;
};

// Every probe of one scheme: the focused grid's current row (selection colours), its focused cell
// (focus colours) and a selected row; the unfocused grid's current row.
void ProbeScheme(ContrastFixture& f, const TScheme& s, const TVornaGridModel::TCellRenderEvent& format = {}) {
  auto g = f.MakeGrid();
  std::shared_ptr<void> keep = s.Apply(*g);
  if (format)
    g->OnFormatCell = format;
  g->SetRowSelected(4, true);
  g->FocusOverride = true;
  g->MoveFocusTo({1, 2}, false, 0);
  const QImage focused = g->grab().toImage();
  const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(dir);
  focused.save(dir + "/gridContrast-" + QString::fromUtf8(s.Name) + (format ? "-formatted" : "") + ".png");
  struct Probe {
    const char* What;
    TPoint Cell;
  } probes[] = {{"current row", {0, 2}}, {"focused cell", {1, 2}}, {"current row, price", {2, 2}},
                {"selected row", {1, 4}}};
  for (const Probe& p : probes)
    EXPECT_GE(CellContrast(focused, *g, p.Cell), MinTextContrast) << s.Name << ": " << p.What;
  // the focus elsewhere: the current row still shows (the focused cell in the selection colours)
  g->SetOptions(g->Options() & ~GridOption(vgoHideFocus));
  g->FocusOverride = false;
  g->InvalidateAll();
  const QImage unfocused = g->grab().toImage();
  unfocused.save(dir + "/gridContrast-" + QString::fromUtf8(s.Name) + (format ? "-formatted" : "") + "-unfocused.png");
  for (int col = 0; col < 3; ++col)
    EXPECT_GE(CellContrast(unfocused, *g, {col, 2}), MinTextContrast) << s.Name << ": unfocused current row " << col;
}

std::vector<TScheme> Schemes() {
  auto styled = [](std::function<void(TVornaGridStyles&)> edit) {
    return [edit](TProbeGrid& g) -> std::shared_ptr<void> {
      auto scheme = std::make_shared<TVornaGridScheme>();
      if (edit)
        edit(scheme->GetStyles());
      auto styler = std::make_shared<TVornaGridStyler>();
      styler->SetScheme(scheme.get());
      styler->SetTarget(&g);
      return std::make_shared<std::pair<std::shared_ptr<TVornaGridScheme>, std::shared_ptr<TVornaGridStyler>>>(scheme, styler);
    };
  };
  return {
      {"grid", [](TProbeGrid&) { return std::shared_ptr<void>(); }},
      {"styler", [](TProbeGrid& g) -> std::shared_ptr<void> {
         auto styler = std::make_shared<TVornaGridStyler>();
         styler->SetTarget(&g);
         return styler;
       }},
      {"tables", styled(nullptr)},
      // a user's scheme: a dark selection that kept its dark text, a pale focus that kept white text
      {"custom", styled([](TVornaGridStyles& s) {
         s.Current().SetBackColor(RGB(0, 0, 128));
         s.Current().SetForeColor(clWindowText);
         s.Focus().SetBackColor(RGB(255, 255, 200));
         s.Focus().SetForeColor(clWhite);
       })},
  };
}

TEST(Contrast, RatiosOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio(clWhite, clBlack), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(clBlack, clWhite), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(RGB(0x77, 0x77, 0x77), clWhite), 4.48, 0.01);
  EXPECT_NEAR(ContrastRatio(RGB(0xD7, 0xE4, 0xF2), clWhite), 1.29, 0.01);
  // text that reads stays; text that does not becomes black or white, whichever reads better
  EXPECT_EQ(ReadableTextColor(clWhite, RGB(0, 0, 128)), RGB(0, 0, 128));
  EXPECT_EQ(ReadableTextColor(RGB(0xD7, 0xE4, 0xF2), clWhite), clBlack);
  EXPECT_EQ(ReadableTextColor(RGB(0, 0, 128), RGB(0, 0, 64)), clWhite);
}

TEST_F(ContrastFixture, SelectedAndFocusedRowsReadInEveryScheme) {
  for (const TScheme& s : Schemes())
    ProbeScheme(*this, s);
}

TEST_F(ContrastFixture, CellColoursOfTheirOwnStillReadWhenSelected) {
  // a red price and a green row background (as the data windows format them) inside the state colours
  const TVornaGridModel::TCellRenderEvent format = [](TVornaGridModel*, TCanvas& c, TRect&, TPoint cell, TVornaDrawStates) {
    if (cell.X == 2)
      c.Font().SetColor(RGB(223, 0, 41));
    else
      c.Brush().SetColor(RGB(213, 255, 213));
  };
  for (const TScheme& s : Schemes())
    ProbeScheme(*this, s, format);
}

TEST_F(ContrastFixture, DarkDesktopPalette) {
  const QPalette saved = QApplication::palette();
  QPalette dark = saved;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Window, QColor(45, 45, 45));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(60, 60, 60));
  dark.setColor(QPalette::Highlight, QColor(100, 160, 230));
  dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  QApplication::setPalette(dark);
  for (const TScheme& s : Schemes())
    ProbeScheme(*this, s);
  QApplication::setPalette(saved);
}

} // namespace
