// Browse, chart, web-view and execute actions: context creation, table listening and lifetime, the
// styler's binding to a grid and the painter's events.
#include <memory>

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "ActionTestSupport.h"
#include "controls/charts/ChartStyles.h"
#include "grid/action/VekAction.Display.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"

namespace {

// Builds actions by hand against a small real store and checks what the contexts, stylers and
// painter made from them do. Each test gets a fresh store with two tables: Quotes, keyed by Code
// and holding three rows, and Plain, which has no key and no rows. Actions reach the store through
// its registered name, so a context resolves names at creation and from then on follows the tables
// by listening to them. The later tests bind a styler to a grid, first calling the grid's events
// directly and then reading pixels from a grabbed image.
struct DisplayFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("DisplayStore");
  TVekTable* quotes = nullptr;
  TVekTable* plain = nullptr;
  void SetUp() override {
    quotes = store->Tables()->Add("Quotes");
    quotes->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
    quotes->Columns()->Add("Price", dtDouble);
    quotes->SetPrimaryKey("Code");
    for (int i = 1; i <= 3; ++i) quotes->Insert({i, 10.0 * i});
    plain = store->Tables()->Add("Plain");
    plain->Columns()->Add("Text", dtAnsiString);
  }
  std::unique_ptr<TVekBrowseAction> Browse(const char* table, const char* toLoad = "") {
    auto a = std::make_unique<TVekBrowseAction>();
    a->SetName("actQuotes");
    a->SetStore("DisplayStore");
    a->SetTable(table);
    a->SetTableToLoad(toLoad);
    return a;
  }
  static TVekBrowseContext* AsBrowse(const IRef<IVekContext>& c) { return dynamic_cast<TVekBrowseContext*>(c.get()); }
};

TEST_F(DisplayFixture, BrowseContextTakesKeyOrderAndCopies) {
  // The helper passes an empty table-to-load here, which makes the context fall back to the main
  // table for loading.
  auto a = Browse("Quotes");
  a->Fields().Add("Code");
  a->HiddenFields().Add("Price");
  a->Params().Add("SECID", Variant("SBER"));
  TVekActionGroup group;
  TVekCustomAction copy;
  // The group borrows the action, so the context's item must lead back to this same object and not
  // to a copy.
  group.Items().Add(&copy, {aoDefault});
  a->SetActions(&group);
  a->Colors().Add()->SetName("Up");
  IRef<IVekContext> c = a->Prepare();
  TVekBrowseContext* b = AsBrowse(c);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetStore(), store.get());
  EXPECT_EQ(b->GetTable(), quotes);
  EXPECT_EQ(b->GetTableToLoad(), quotes);
  // No order was set on the action, so the context takes the table's primary key.
  EXPECT_EQ(b->GetOrder(), "Code");
  EXPECT_EQ(b->GetFields()->Text(), a->Fields().Text());
  EXPECT_EQ(b->GetHiddenFields()->Count(), 1);
  EXPECT_EQ(b->GetItems()->Count(), 1);
  EXPECT_EQ(b->GetItems()->Items(0)->Action(), &copy);
  EXPECT_FALSE(b->GetFilter()->Active());
  EXPECT_TRUE(b->GetOptions().Contains(boRowHilight));
  EXPECT_EQ(b->GetParams()->Get("SECID").AsString(), "SBER");
  ASSERT_NE(b->GetStyler(), nullptr);
  ASSERT_EQ(b->GetStyler()->Styles().Items().Count(), 1);
  // Identity is compared, not content: the styler's entry refers back to the action's own colour
  // entry.
  EXPECT_EQ(b->GetStyler()->Styles().Items().Items(0)->Origin(), a->Colors().Items(0)) << "colours are borrowed";
  EXPECT_NE(dynamic_cast<TVekBrowseStyler*>(b->GetStyler()), nullptr);
  EXPECT_EQ(b->Listening(), 1) << "table and table-to-load are one table";
  // Assigning copies the names, parameters and colour entries, while the group stays a shared
  // pointer: both actions then refer to the same group.
  TVekBrowseAction copyAction;
  a->AssignTo(copyAction);
  EXPECT_EQ(copyAction.Table(), "Quotes");
  EXPECT_EQ(copyAction.Actions(), &group);
  EXPECT_EQ(copyAction.Colors().Count(), 1);
  EXPECT_EQ(copyAction.Params().Get("SECID").AsString(), "SBER");

  auto keyless = Browse("Plain");
  // The raw pointer from the cast is good only while a reference is held; here the temporary lasts
  // until the end of the full expression.
  EXPECT_EQ(AsBrowse(keyless->CreateContext())->GetOrder(), "");
  auto ordered = Browse("Quotes");
  // An explicit order wins over the key, so Code no longer appears in the result.
  ordered->SetOrder("Price desc");
  EXPECT_EQ(AsBrowse(ordered->CreateContext())->GetOrder(), "Price desc");
}

TEST_F(DisplayFixture, FreedGroupLeavesActionsEmpty) {
  auto a = Browse("Quotes");
  auto group = std::make_unique<TVekActionGroup>();
  a->SetActions(group.get());
  // Freeing the group must clear the action's pointer to it. Otherwise the context created below
  // would read a dead group while copying its items.
  group.reset();
  EXPECT_EQ(a->Actions(), nullptr);
  IRef<IVekContext> c = a->CreateContext();
  EXPECT_EQ(AsBrowse(c)->GetItems()->Count(), 0);
}

TEST_F(DisplayFixture, MissingNamesRaiseUnlessLateBinding) {
  // Each row breaks exactly one name, so each lookup is shown to raise by itself: the store, the
  // table and the table to load.
  struct { const char* store; const char* table; const char* toLoad; } cases[] = {
      {"NoStore", "Quotes", ""}, {"DisplayStore", "NoTable", ""}, {"DisplayStore", "Quotes", "NoTable"}};
  for (auto& c : cases) {
    auto a = Browse(c.table, c.toLoad);
    a->SetStore(c.store);
    EXPECT_THROW(a->CreateContext(), EVekError) << c.store << ":" << c.table << ":" << c.toLoad;
    // The same action is used again with late binding, so the option alone turns the failure into
    // a context with unresolved parts.
    a->Options.Include(boLateBinding);
    IRef<IVekContext> ctx;
    EXPECT_NO_THROW(ctx = a->CreateContext());
    TVekBrowseContext* b = AsBrowse(ctx);
    ASSERT_NE(b, nullptr);
    // Resolution goes as far as it can: in the second and third rows the store is still found
    // although a table name is wrong. Only the first row leaves the store null.
    EXPECT_EQ(b->GetStore() != nullptr, std::string(c.store) == "DisplayStore");
  }
  auto none = Browse("");
  none->SetStore("");
  // With late binding even empty names give a context, whose table is null.
  none->Options.Include(boLateBinding);
  IRef<IVekContext> ctx = none->CreateContext();
  EXPECT_EQ(AsBrowse(ctx)->GetTable(), nullptr);
}

TEST_F(DisplayFixture, TablesAreForgottenWhenDestroyed) {
  // Naming one table twice must register one listener, while two different tables need two. The
  // counts 1 and 2 below are the starting point for what deletion takes away.
  auto same = Browse("Quotes", "Quotes");
  IRef<IVekContext> c1 = same->CreateContext();
  auto split = Browse("Quotes", "Plain");
  IRef<IVekContext> c2 = split->CreateContext();
  EXPECT_EQ(AsBrowse(c1)->Listening(), 1);
  EXPECT_EQ(AsBrowse(c2)->Listening(), 2);
  // Both contexts listen to this table. The first loses its table and its table to load together,
  // the second loses the table and keeps Plain.
  delete quotes;
  EXPECT_EQ(AsBrowse(c1)->GetTable(), nullptr);
  EXPECT_EQ(AsBrowse(c1)->GetTableToLoad(), nullptr);
  EXPECT_EQ(AsBrowse(c1)->Listening(), 0);
  EXPECT_EQ(AsBrowse(c2)->GetTable(), nullptr);
  EXPECT_EQ(AsBrowse(c2)->GetTableToLoad(), plain);
  // SetTable follows the listening rule
  TVekBrowseContext* b = AsBrowse(c2);
  // The context now has Plain in both roles, so the count is 1 again and not 2.
  b->SetTable(plain);
  EXPECT_EQ(b->Listening(), 1);
  auto* other = store->Tables()->Add("Other");
  // Plain is still the table to load, so the old listener must stay while one for Other is added.
  b->SetTable(other);
  EXPECT_EQ(b->Listening(), 2);
  // Plain is in neither role now and its listener goes; Other remains.
  b->SetTableToLoad(nullptr);
  EXPECT_EQ(b->Listening(), 1);
  b->SetTable(nullptr);
  EXPECT_EQ(b->GetTable(), other) << "no table changes nothing";
}

TEST_F(DisplayFixture, ClosedWindowFreesItsContext) {
  auto a = Browse("Quotes", "Plain");
  bool gone = false;
  struct TWatched : TVekBrowseContext {
    // The flag lives in the test body, outside the object, so it can still be read after the
    // destructor has run.
    bool* Gone;
    TWatched(TVekBrowseAction* a, bool* g) : TVekBrowseContext(a), Gone(g) {}
    ~TWatched() override { *Gone = true; }
  };
  {
    // This is the one counted reference to the context. If listening to the tables added another,
    // leaving the block would not destroy it and the flag would stay false.
    IRef<IVekContext> held(new TWatched(a.get(), &gone));
  }
  EXPECT_TRUE(gone) << "the tables' listeners do not keep the context alive";
  store.reset(); // the tables go after the context: nothing dangles
}

TEST_F(DisplayFixture, ExecuteContextCopiesFieldsAndFindsStore) {
  TVekExecuteAction x;
  x.SetName("actCancelOrder");
  x.Transaction = "CANCEL_ORDER";
  x.Confirmation = "Cancel the order?";
  x.Options = TVekExecuteOptions{eoForceConfirm, eoHideParams};
  int done = 0;
  // The handler is called later through the context, which shows that the context carries the
  // action's callback and not merely its texts.
  x.OnExecuted = [&](QObject*, void*) { ++done; };
  x.Store = "DisplayStore";
  IRef<IVekContext> c = x.CreateContext();
  auto* e = dynamic_cast<IVekExecuteContext*>(c.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetStore(), store.get());
  EXPECT_EQ(e->GetTransaction(), "CANCEL_ORDER");
  EXPECT_EQ(e->GetConfirmation(), "Cancel the order?");
  EXPECT_TRUE(e->GetOptions().Contains(eoHideParams));
  e->GetOnExecuted()(nullptr, nullptr);
  EXPECT_EQ(done, 1);
  // A name that cannot be found raises, whereas an empty name, tested next, is accepted and yields
  // a null store.
  x.Store = "Missing";
  EXPECT_THROW(x.CreateContext(), EVekError);
  x.Store = "";
  EXPECT_EQ(dynamic_cast<IVekExecuteContext*>(x.CreateContext().get())->GetStore(), nullptr);
}

TEST_F(DisplayFixture, ChartAndWebViewContexts) {
  TVekChartAction chart;
  chart.SetImageIndex(7);
  IRef<IVekContext> c = chart.CreateContext();
  auto* cc = dynamic_cast<IVekChartContext*>(c.get());
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->GetImageIndex(), 7);
  EXPECT_NE(dynamic_cast<TBandChartStyler*>(cc->GetStyler()), nullptr);
  // The factory is shared by all chart actions, so the former one is kept and put back below. Left
  // in place, the replacement would serve later tests and write through a reference to a local
  // that no longer exists.
  auto saved = TVekChartAction::StylerFactory();
  TVekChartAction* asked = nullptr;
  TVekChartAction::StylerFactory() = [&](TVekChartAction* a) -> std::unique_ptr<TVornaCustomStyler> {
    asked = a;
    return std::make_unique<TWebViewStyler>();
  };
  IRef<IVekContext> replaced = chart.CreateContext();
  EXPECT_EQ(asked, &chart);
  // The replacement is not a chart styler, so the context is asked for its styler through the
  // general styled interface.
  EXPECT_NE(dynamic_cast<TWebViewStyler*>(dynamic_cast<IVekStyledContext*>(replaced.get())->GetStyler()), nullptr);
  TVekChartAction::StylerFactory() = saved;
  TVekWebViewAction web;
  web.SetLocation("https://example.org/news");
  IRef<IVekContext> w = web.CreateContext();
  auto* wc = dynamic_cast<IVekWebViewContext*>(w.get());
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->GetLocation(), "https://example.org/news");
  EXPECT_NE(dynamic_cast<TWebViewStyler*>(wc->GetStyler()), nullptr);
  TVekWebViewAction copy;
  web.AssignTo(copy);
  EXPECT_EQ(copy.Location(), "https://example.org/news");
}

TEST_F(DisplayFixture, StylerBindsAndRestoresGrid) {
  TVekGrid grid;
  auto a = Browse("Quotes");
  // The counters tell which handler ran: the grid's own text handler, the action's, or the grid's
  // size handler.
  int gridText = 0, actionText = 0, gridSize = 0;
  grid.OnGetText = [&](TCustomVekGrid*, TVekGridColumn*, TVekRecord*, std::string&) { ++gridText; };
  grid.OnOptimize = [&](TCustomVekGrid*, TVekGridColumn*, int&) { ++gridSize; };
  a->OnGetText = [&](TCustomVekGrid*, TVekGridColumn*, TVekRecord*, std::string&) { ++actionText; };
  // The grid's own painter is held here so that it can be compared after the styler has swapped it
  // out and back.
  const std::shared_ptr<IVornaPainter> own = grid.Painter();
  {
    TVekBrowseStyler styler(a.get());
    styler.SetTarget(&grid);
    EXPECT_EQ(grid.Painter(), styler.Painter());
    std::string s;
    int n = 0;
    // The events are called directly, without painting, so each call moves exactly one counter.
    grid.OnGetText(&grid, nullptr, nullptr, s);
    grid.OnOptimize(&grid, nullptr, n);
    EXPECT_EQ(actionText, 1);
    EXPECT_EQ(gridText, 0);
    EXPECT_EQ(gridSize, 1) << "the action has no OnOptimize: the grid's stays";
    // Unbinding has to give back both the painter and the handlers the binding replaced.
    styler.SetTarget(nullptr);
    EXPECT_EQ(grid.Painter(), own);
    grid.OnGetText(&grid, nullptr, nullptr, s);
    EXPECT_EQ(gridText, 1);
    styler.SetTarget(&grid); // bound again, released by its destructor
  }
  EXPECT_EQ(grid.Painter(), own);
  std::string s;
  grid.OnGetText(&grid, nullptr, nullptr, s);
  // One call followed the explicit unbinding and one followed the styler's destructor, which makes
  // two.
  EXPECT_EQ(gridText, 2);
}

TEST_F(DisplayFixture, PainterRunsFormatAfterDefaultAndRenderMaySkipText) {
  auto a = Browse("Quotes");
  int formats = 0;
  a->OnFormat = [&](TCustomVekGrid* g, TVornaGridStyles* styles, TCanvas& canvas, TRect&, TPoint cell, TVornaDrawStates) {
    // Counting shows that the event is reached at all; the red brush for the second column shows
    // that its change to the canvas takes effect.
    ++formats;
    EXPECT_NE(g, nullptr);
    EXPECT_NE(styles, nullptr);
    if (cell.X == 1) canvas.Brush().SetColor(clRed);
  };
  a->OnRender = [&](TCustomVekGrid*, TVornaGridStyles*, TCanvas&, TRect&, TPoint cell, TVornaDrawStates, bool& handled) {
    // Reporting the cell as handled suppresses its text. Other columns get false and are drawn
    // normally.
    handled = cell.X == 0; // no text in the first column
  };
  TVekGrid grid;
  TFont f;
  PinFont(f);
  grid.SetFont(f);
  grid.resize(300, 150);
  TVekView* view = quotes->Views()->Add("V", "", "");
  grid.SetView(view);
  // The test adds no columns of its own, so the view must be set before their widths can be.
  grid.VekColumns()[0]->SetWidth(80);
  grid.VekColumns()[1]->SetWidth(80);
  TVekBrowseStyler styler(a.get());
  styler.SetTarget(&grid);
  grid.show();
  QApplication::processEvents();
  // Grabbing renders the widget into an image that can be read pixel by pixel. The copy saved
  // below is for looking at; no check depends on the file.
  const QImage img = grid.grab().toImage();
  const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  QDir().mkpath(dir);
  img.save(dir + "/browsePainter.png");
  EXPECT_GT(formats, 0);
  // Turns a cell into an image rectangle: the bounds are in client coordinates, so the corner is
  // mapped to widget coordinates, then each side is pulled in by 2 pixels to keep grid lines out.
  // Bounds of 80 by 16 would give 76 by 12.
  auto inner = [&](TPoint cell) {
    TRect b = grid.GetActualCellBounds(cell);
    const TPoint o = grid.ClientToWidget({b.Left, b.Top});
    return TRect{o.X + 2, o.Y + 2, o.X + (b.Right - b.Left) - 2, o.Y + (b.Bottom - b.Top) - 2};
  };
  const TRect price = inner({1, 2}), code = inner({0, 2});
  // Half the area is enough because the text of this column is drawn over the red. For 76 by 12
  // pixels the count must exceed 456 of 912.
  EXPECT_GT(CountColor(img, clRed, price), (price.Right - price.Left) * (price.Bottom - price.Top) / 2)
      << "OnFormat's brush fills the cell";
  // The corner pixel serves as the background colour. Every pixel of the cell must equal it, so a
  // single glyph pixel would fail the check.
  const TColor back = PixelAt(img, code.Left, code.Top);
  EXPECT_EQ(CountColor(img, back, code), (code.Right - code.Left) * (code.Bottom - code.Top))
      << "a handled render leaves no text";
  styler.SetTarget(nullptr);
}

} // namespace
