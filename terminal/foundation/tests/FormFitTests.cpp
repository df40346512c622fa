/*
 * Shows a form holding a grid on a fake 800 by 600 monitor and checks the size that
 * ExpandFormToFitGrid gives it. A small table must fit exactly, a long one must stop at the height
 * cap, and a form already above both caps must keep its size.
 */
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include "grid/VekGrid.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/Screens.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/foundation/wdFormFit.h"

namespace {

std::unique_ptr<TVekTable> Rows(int count) {
  auto t = std::make_unique<TVekTable>("Rows");
  t->Columns()->Add("Code", dtInt32);
  t->Columns()->Add("Name", dtAnsiString)->SetLength(40);
  t->SetPrimaryKey("Code");
  for (int i = 0; i < count; ++i)
    t->Insert({i, "Row " + std::to_string(i)});
  return t;
}

} // namespace

TEST(FormFit, GrowsToTheGridAndStopsAtTheWorkArea) {
  InitOffscreenApplication();
  SetScreenProvider([] {
    return std::vector<TMonitorInfo>{{{0, 0, 800, 600}, {0, 0, 800, 600}, true, 1.0}};
  });
  struct Case {
    int Rows;
    bool Capped;
  } cases[] = {{3, false}, {200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rows);
    auto table = Rows(c.Rows);
    TVekView* view = table->Views()->Add("ByCode", "Code", "");
    // Declared after the table, so the form and its child grid are destroyed while the table still
    // exists.
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* grid = new TVekGrid(&form);
    layout->addWidget(grid);
    grid->SetView(view);
    form.resize(60, 40);
    form.show();
    // What the form needs beyond the grid itself, here the layout margins.
    const int extraW = form.width() - grid->width(), extraH = form.height() - grid->height();
    const int wantW = grid->DesiredWidth() + extraW,
              wantH = grid->GetDesiredHeight(grid->RowCount()) + extraH;
    ExpandFormToFitGrid(&form, grid);
    // The caps are 800 - 2 * 96 = 608 wide and 600 - 2 * 64 = 472 high.
    EXPECT_EQ(form.width(), std::min(wantW, 800 - 2 * 96));
    EXPECT_EQ(form.height(), c.Capped ? 600 - 2 * 64 : wantH);
    // never shrinks
    form.resize(700, 500); // both above the caps
    ExpandFormToFitGrid(&form, grid);
    EXPECT_EQ(form.width(), 700);
    EXPECT_EQ(form.height(), 500);
    grid->SetView(nullptr);
  }
  SetScreenProvider({});
}
