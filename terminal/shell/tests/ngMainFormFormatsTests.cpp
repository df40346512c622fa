// The main window's cell formats over a small securities, news and turnover table.
#include <gtest/gtest.h>

#include <memory>

#include "controls/style/VornaStyle.h"
#include "grid/VekGrid.h"
#include "grid/VornaGridStyle.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/shell/ngMainFormFormats.h"
#include "platform/vcl/OffscreenHarness.h"

namespace {

// Each test fills a one-value table, shows it in the grid and runs a format function directly on a
// canvas, so nothing has to be painted. The store is declared before the grid and therefore
// destroyed after it.
struct MainFormFormats : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("FormatsStore");
  TVekTable* table = nullptr;
  TVekGrid grid;
  // The destructor body runs before the members are destroyed, so the grid lets go of the view
  // while the store behind it still exists.
  ~MainFormFormats() override { grid.SetView(nullptr); }
  TVornaGridStyles styles{nullptr};

  // rows in key order; Highlight marks a row as just changed
  void Fill(const char* valueColumn, TVekDataType type, std::initializer_list<std::tuple<const char*, Variant, bool>> rows) {
    // The table name is fixed, so a test that calls Fill twice must detach the grid and delete the
    // first table in between.
    table = store->Tables()->Add("T");
    table->Columns()->Add("KEY", dtAnsiString)->SetAllowNull(false);
    table->Columns()->Add(valueColumn, type);
    table->SetPrimaryKey("KEY");
    for (auto& [key, value, highlight] : rows) {
      TVekRecord* r = table->Insert({Variant(key), value});
      if (highlight) {
        // The flags are read, extended and written back, so other flags the record carries are
        // kept.
        TVekRecordFlags f = r->RowFlags();
        f.Include(rfHighlight);
        r->SetRowFlags(f);
      }
    }
    grid.SetView(table->Views()->Add("V", "", ""));
  }
  // Without withFore the foreground bit stays out of the specified set, so the entry gives a
  // background and leaves the font colour alone.
  void AddEntry(const char* name, TColor back, TColor fore, bool withFore) {
    TVornaColors* c = styles.Items().Add();
    c->SetName(name);
    c->SetBackColor(back);
    TVornaColorValues v = TVornaColorValues(Bit(vcvBackColor));
    if (withFore) {
      c->SetForeColor(fore);
      v = TVornaColorValues(v | Bit(vcvForeColor));
    }
    c->SetSpecified(v);
  }
  // brush and font colour and bold after the format ran on row Row over a white, black canvas
  struct TPaint {
    TColor Brush, Font;
    bool Bold;
  };
  // White and black are the starting colours, so getting them back means the format changed
  // nothing. The row goes into the point's second coordinate.
  template <class F> TPaint Run(F format, int row) {
    TCanvas canvas;
    canvas.Brush().SetColor(clWhite);
    canvas.Font().SetColor(clBlack);
    TRect r{0, 0, 10, 10};
    format(&grid, &styles, canvas, r, TPoint{0, row}, TVornaDrawStates{});
    return {canvas.Brush().Color(), canvas.Font().Color(), (canvas.Font().Style() & FontStyle(fsBold)) != 0};
  }
};

// Row 0 rose by 1.5 and takes "Up"; row 1 fell by 2 and takes "Down". Zero, null, a row without
// the highlight flag and row 99, past the end of the five rows, keep the canvas as it was.
TEST_F(MainFormFormats, LastChangeColoursOnlyHighlightedRowsThatMoved) {
  const TColor up = RGB(0, 251, 158), down = RGB(255, 43, 5);
  AddEntry("Up", up, clBlack, true);
  AddEntry("Down", down, clWhite, true);
  Fill("LASTCHANGE", dtDouble,
       {{"A", 1.5, true}, {"B", -2.0, true}, {"C", 0.0, true}, {"D", Variant::MakeNull(), true}, {"E", 3.0, false}});
  struct {
    int Row;
    TColor Brush, Font;
  } cases[] = {{0, up, clBlack}, {1, down, clWhite}, {2, clWhite, clBlack}, {3, clWhite, clBlack}, {4, clWhite, clBlack},
               {99, clWhite, clBlack}};
  for (auto& c : cases) {
    TPaint p = Run(SecsFormat, c.Row);
    EXPECT_EQ(p.Brush, c.Brush) << "row " << c.Row;
    EXPECT_EQ(p.Font, c.Font) << "row " << c.Row;
  }
}

TEST_F(MainFormFormats, LastChangeWithoutTheEntryOrTheColumnChangesNothing) {
  AddEntry("Up", clLime, clBlack, false); // back colour only
  Fill("LASTCHANGE", dtDouble, {{"A", 1.0, true}, {"B", -1.0, true}});
  TPaint p = Run(SecsFormat, 0);
  EXPECT_EQ(p.Brush, clLime);
  EXPECT_EQ(p.Font, clBlack);
  p = Run(SecsFormat, 1); // no "Down" entry
  EXPECT_EQ(p.Brush, clWhite);
  // The view is detached before its table is deleted, and Fill can then add "T" again. The "Up"
  // entry is still in the styles, so the white result comes from the absent LASTCHANGE column.
  grid.SetView(nullptr);
  delete table;
  Fill("LAST", dtDouble, {{"A", 1.0, true}});
  EXPECT_EQ(Run(SecsFormat, 0).Brush, clWhite);
}

TEST_F(MainFormFormats, FreshNewsIsBold) {
  Fill("TITLE", dtAnsiString, {{"A", "new", true}, {"B", "old", false}});
  EXPECT_TRUE(Run(NewsFormat, 0).Bold);
  EXPECT_FALSE(Run(NewsFormat, 1).Bold);
}

// Yellow is the fallback while no "Total" entry exists; once it is added, the same row turns aqua.
// A null name counts as an ordinary row.
TEST_F(MainFormFormats, TheTotalsRowIsYellowOrTheEntrysColour) {
  Fill("NAME", dtAnsiString, {{"A", "Totals", false}, {"B", "Shares", false}, {"C", Variant::MakeNull(), false}});
  EXPECT_EQ(Run(TurnoverFormat, 0).Brush, clYellow);
  EXPECT_EQ(Run(TurnoverFormat, 1).Brush, clWhite);
  EXPECT_EQ(Run(TurnoverFormat, 2).Brush, clWhite);
  AddEntry("Total", clAqua, clBlack, false);
  EXPECT_EQ(Run(TurnoverFormat, 0).Brush, clAqua);
}

} // namespace
