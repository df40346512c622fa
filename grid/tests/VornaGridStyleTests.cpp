/*
 * Checks how colours travel from a scheme, through a styler, into the grid it targets. A test
 * attaches the scheme and target to the styler, changes an entry in the scheme's styles and reads
 * the result back from the grid's colours and header, or in one case from the painted pixels.
 * Schemes are declared before the stylers that point to them, so the stylers are destroyed first.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "GridTestSupport.h"
#include "grid/VornaGrid.h"
#include "grid/VornaGridStyle.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

struct GridStyleFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TCustomVornaGrid> MakeGrid() {
    auto g = std::make_unique<TTestGrid>();
    g->resize(204, 104);
    g->SetOptions(g->Options() | GridOption(vgoMultiSelect));
    g->Columns().Add()->SetWidth(80);
    g->SetupRows(4, false);
    return g;
  }
  TColor C(TCustomVornaGrid& g, int slot) { return g.Colors().GetColor(slot); }
};

TEST_F(GridStyleFixture, StylerWithoutSchemeGivesTheDefaultColours) {
  auto g = MakeGrid();
  TVornaGridStyler styler;
  styler.SetTarget(g.get());
  EXPECT_EQ(C(*g, TVornaGridColors::FixedCellBack), clBtnFace);
  EXPECT_EQ(C(*g, TVornaGridColors::FocusCellBack), clHighlight);
  EXPECT_EQ(C(*g, TVornaGridColors::FocusCellText), clHighlightText);
  EXPECT_EQ(C(*g, TVornaGridColors::SelectionBack), clGradientInactiveCaption);
  EXPECT_EQ(C(*g, TVornaGridColors::SelectionText), clWindowText);
  EXPECT_EQ(g->Header().Color(), clBtnFace);
  EXPECT_EQ(g->Header().Font().Color(), clWindowText);
  TVornaGridStyles& s = styler.GetStyles();
  // Available is compared as a whole set, so an extra bit fails the check as well as a missing
  // one.
  EXPECT_EQ(s.Fixed().Available(), Bit(vcvBackColor));
  EXPECT_EQ(s.Title().Available(), Bit(vcvForeColor));
  EXPECT_EQ(s.Focus().Available(), Bit(vcvBackColor) | Bit(vcvForeColor));
  EXPECT_FALSE(s.Customized());
}

TEST_F(GridStyleFixture, SchemeChangeRepaintsEveryBoundGrid) {
  SetThemeServicesEnabled(false);
  TVornaGridScheme scheme;
  std::unique_ptr<TCustomVornaGrid> grids[2] = {MakeGrid(), MakeGrid()};
  TVornaGridStyler stylers[2];
  for (int i = 0; i < 2; ++i) {
    stylers[i].SetScheme(&scheme);
    stylers[i].SetTarget(grids[i].get());
    grids[i]->SetRowSelected(2, true);
    grids[i]->show();
  }
  // Lets the grids handle their show events with the old colours, so the change below has to reach
  // grids already on screen.
  QApplication::processEvents();
  scheme.GetStyles().Current().SetBackColor(clRed);
  QApplication::processEvents();
  for (auto& g : grids) {
    EXPECT_EQ(C(*g, TVornaGridColors::SelectionBack), clRed);
    const QImage img = g->grab().toImage();
    const TRect b = g->GetActualCellBounds({0, 2});
    // grab captures the whole widget, so the client position needs translating first.
    const TPoint w = g->ClientToWidget({b.Right - 3, b.Top + 2});
    // The mask drops the alpha byte; QRgb keeps red in the highest colour byte.
    EXPECT_EQ(img.pixel(w.X, w.Y) & 0xFFFFFF, 0xFF0000u) << "the selection is painted red";
  }
  // EXPECT checks do not leave the test, so this also runs after a failed one.
  SetThemeServicesEnabled(true);
}

TEST_F(GridStyleFixture, TitleEntryChangesOnlyTheHeader) {
  TVornaGridScheme scheme;
  auto g = MakeGrid();
  TVornaGridStyler styler;
  styler.SetScheme(&scheme);
  styler.SetTarget(g.get());
  // Taken after the scheme is attached, so a later difference can come only from the title entry.
  const TColor cells[] = {C(*g, 0), C(*g, 1), C(*g, 2), C(*g, 3), C(*g, 4)};
  scheme.GetStyles().Title().SetBackColor(clYellow);
  scheme.GetStyles().Title().SetForeColor(clNavy);
  EXPECT_EQ(g->Header().Color(), clYellow);
  EXPECT_EQ(g->Header().Font().Color(), clNavy);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(C(*g, i), cells[i]) << i;
}

TEST_F(GridStyleFixture, GridStylesIntoPlainStylesCopyTheBaseAlone) {
  TVornaGridScheme scheme;
  TVornaGridStyles& from = scheme.GetStyles();
  from.SetColor(clAqua);
  TVornaSimpleStyles plain(nullptr);
  plain.Assign(from);
  EXPECT_EQ(plain.Color(), clAqua);
  EXPECT_EQ(plain.Items().Count(), 0);
  // Between two grid styles the entries are copied along with the base colour.
  TVornaGridStyles other(nullptr);
  from.Focus().SetBackColor(clLime);
  other.Assign(from);
  EXPECT_EQ(other.Focus().BackColor(), clLime);
  EXPECT_EQ(other.Color(), clAqua);
}

TEST_F(GridStyleFixture, FreedTargetIsDropped) {
  TVornaGridScheme scheme;
  TVornaGridStyler styler;
  styler.SetScheme(&scheme);
  auto g = MakeGrid();
  styler.SetTarget(g.get());
  g.reset();
  EXPECT_EQ(styler.GetTarget(), nullptr);
  scheme.GetStyles().Current().SetBackColor(clRed); // touches no grid
}

} // namespace
