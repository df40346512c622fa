// The explorer window over the process's query log (offscreen).
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTabBar>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grid/action/VekParams.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/sources/ngResource.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/tests/ResourceTestSupport.h"
#include "terminal/windows/ngAvkExplorer.h"

namespace {

// Fixture for a window that shows the log returned by AVKQueryManager(), which is shared by the
// whole process; records and locks would therefore leak from one test into the next without the
// resets on both sides. The window pointer is a QPointer, so it turns null when a test deletes the
// window to open it again.
struct AvkExplorerWindow : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  QWidget owner;
  QPointer<TfrAvkExplorer> w;

  void SetUp() override {
    AVKQueryManager().SetLocked(lmAll, false);
    AVKQueryManager().SetLocked(lmErrs, false);
    AVKQueryManager().PartialClearing(true, false);
  }
  void TearDown() override {
    // The window goes before the log is emptied. Deleting null is harmless, which covers a test
    // that failed before opening one.
    delete w.data();
    AVKQueryManager().SetLocked(lmAll, false);
    AVKQueryManager().SetLocked(lmErrs, false);
    AVKQueryManager().PartialClearing(true, false);
  }
  // Puts a record straight into the shared log. A window that is already open shows it after
  // UpdateRecordsList(), which the tests call themselves. HR is "2" throughout, which the window
  // shows as "No Data", and no DV is given, so that cell stays empty.
  static void Append(uint32_t Index, int Status, const char* Type, bool Delayed = false, const char* Answer = "") {
    TVekParams p;
    auto r = std::make_unique<TQueryRecord>(p, Index);
    r->Params().Add("STATUS", Variant(int64_t(Status)));
    r->Params().Add("QTYPE", Variant(Type));
    r->Params().Add("DELAYED", Variant(Delayed));
    r->Params().Add("HR", Variant("2"));
    r->Params().Add("URI", Variant("/avk/q" + std::to_string(Index)));
    r->Params().Add("ANSWER", Variant(std::string(Answer)));
    r->Params().Add("FROM", Variant::FromDate(EncodeDate(2026, 12, 1)));
    // Record 1 alone is marked as high priority.
    r->fHighPrio = Index == 1;
    AVKQueryManager().AppendRecord(r);
  }
  TfrAvkExplorer* Open() {
    // Create() gives back the existing window if there is one, so a test that wants a fresh window
    // must delete the old one first.
    w = static_cast<TfrAvkExplorer*>(TfrAvkExplorer::Class().Create(&owner));
    w->resize(900, 500);
    w->Display();
    w->show();
    // Lets Qt lay the window out, without which the cell rectangles and grabbed pixels used by the
    // tests would not be meaningful.
    QApplication::processEvents();
    return w;
  }
  // The row is the one on display, not the record's number, so it shifts as filters are added. The
  // rectangle is in viewport coordinates, hence the click goes to the viewport and not to the
  // tree.
  void ShiftClick(int Row, int Column) {
    const QRect r = w->vtQueries->visualRect(w->vtQueries->model()->index(Row, Column));
    QTest::mouseClick(w->vtQueries->viewport(), Qt::LeftButton, Qt::ShiftModifier, r.center());
  }
};

// Checks cell texts first and then painted pixels, with one good record and one that is both
// failed and delayed.
TEST_F(AvkExplorerWindow, CellsColoursAndTheFocusedAnswer) {
  Append(1, 200, "Securities", false, "line one\r\nline two");
  Append(2, 404, "Trades", true);
  Open();
  ASSERT_EQ(w->ShownCount(), 2);
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "1");
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcHR), "No Data");
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcFrom), "01.12.2026");
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcDV), "") << "a missing value is an empty cell";
  EXPECT_EQ(w->FocusedQuery(), 0);
  // The edit control gives its text back with single line feeds, so the CR LF of the answer comes
  // out as \n.
  EXPECT_EQ(w->mAnswer->toPlainText().toStdString(), "line one\nline two");
  EXPECT_EQ(w->eUri->text().toStdString(), "/avk/q1");
  w->FocusQuery(1);
  w->CopyQuery();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "/avk/q2");

  const QRect failed = w->vtQueries->visualRect(w->vtQueries->model()->index(1, TfrAvkExplorer::qcCode));
  const QRect fine = w->vtQueries->visualRect(w->vtQueries->model()->index(0, TfrAvkExplorer::qcCode));
  // Moves the focus off row 1, so that its own background is painted there and not that of a
  // focused row.
  w->FocusQuery(0);
  const QImage img2 = w->vtQueries->viewport()->grab().toImage();
  // Samples two pixels in from the right edge at mid-height, to meet the background rather than
  // the text.
  EXPECT_EQ(QColor(img2.pixel(failed.right() - 2, failed.center().y())), QColor(255, 214, 255)) << "a status other than 200";
  EXPECT_NE(QColor(img2.pixel(fine.right() - 2, fine.center().y())), QColor(255, 214, 255));
  // Smoothed glyph edges blend with the background, so the whole cell is searched and a single
  // pixel of the exact colour is enough.
  bool delayedText = false;
  const QRect type = w->vtQueries->visualRect(w->vtQueries->model()->index(1, TfrAvkExplorer::qcType));
  for (int y = type.top(); y <= type.bottom(); ++y)
    for (int x = type.left(); x <= type.right(); ++x)
      delayedText |= QColor(img2.pixel(x, y)) == QColor(255, 128, 64);
  EXPECT_TRUE(delayedText) << "a delayed answer in orange";
  w->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/AvkExplorer.png");
}

// Starts from numbers 1 to 4 with codes 200, 404, 404, 200 and types that alternate between
// Securities and Trades, so each filter cuts the list differently.
TEST_F(AvkExplorerWindow, FiltersByShiftClickAndTheCaption) {
  Append(1, 200, "Securities");
  Append(2, 404, "Trades");
  Append(3, 404, "Securities");
  Append(4, 200, "Trades");
  Open();
  EXPECT_EQ(w->Caption(), "AVK Explorer [4]");
  // Row 1 is number 2 with code 404, which leaves numbers 2 and 3.
  ShiftClick(1, TfrAvkExplorer::qcCode);
  ASSERT_EQ(w->ShownCount(), 2);
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "2");
  EXPECT_EQ(w->Caption(), "* AVK Explorer, 2 [4]  ('Code' = '404')");
  ShiftClick(0, TfrAvkExplorer::qcCode);
  EXPECT_EQ(w->Filters().size(), 1u) << "one filter per column";
  // Row 1 of the filtered list is now number 3, so its type Securities is added and number 2 drops
  // out.
  ShiftClick(1, TfrAvkExplorer::qcType);
  ASSERT_EQ(w->ShownCount(), 1);
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "3");
  EXPECT_EQ(w->Caption(), "* AVK Explorer, 1 [4]  ('Code' = '404'), ('Type' = 'Securities')");
  ShiftClick(0, TfrAvkExplorer::qcReqNum);
  EXPECT_EQ(w->Filters().size(), 2u) << "the number is no filter column";

  // a new record that passes the filters shows; one that does not stays out; the focus stays put
  w->FocusQuery(0);
  // Number 5 passes both filters and joins number 3; number 6 fails on the code. That gives 2
  // shown of 6, with the focus still on number 3.
  Append(5, 404, "Securities");
  w->UpdateRecordsList(true);
  Append(6, 200, "Securities");
  w->UpdateRecordsList(true);
  EXPECT_EQ(w->ShownCount(), 2);
  EXPECT_EQ(w->QueryText(w->FocusedQuery(), TfrAvkExplorer::qcReqNum), "3");
  EXPECT_EQ(w->Caption(), "* AVK Explorer, 2 [6]  ('Code' = '404'), ('Type' = 'Securities')");

  QTest::keyClick(w->vtQueries, Qt::Key_Escape);
  // Esc takes off the filter added last. Code 404 alone leaves numbers 2, 3 and 5; had the code
  // filter gone instead, four Securities records would show.
  EXPECT_EQ(w->ShownCount(), 3);
  QTest::keyClick(w->vtQueries, Qt::Key_Escape);
  // The second Esc removed the remaining filter, so this one finds none and must do no harm.
  QTest::keyClick(w->vtQueries, Qt::Key_Escape);
  EXPECT_EQ(w->ShownCount(), 6) << "Esc without filters shows all";
  EXPECT_EQ(w->Caption(), "AVK Explorer [6]");
}

// Updates the window after each append, so that its list has to follow the log when the oldest
// record leaves as the newest comes in.
TEST_F(AvkExplorerWindow, GrowsByOneRowAndKeeps2500) {
  Open();
  for (uint32_t i = 1; i <= 2501; ++i) {
    Append(i, 200, "Trades");
    w->UpdateRecordsList(true);
  }
  EXPECT_EQ(w->ShownCount(), 2500);
  // One record over the limit pushes number 1 out, so the rows run from 2 to 2501.
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "2");
  EXPECT_EQ(w->QueryText(2499, TfrAvkExplorer::qcReqNum), "2501");
  // a locked log takes nothing
  w->acLockList->setChecked(true);
  Append(2502, 200, "Trades");
  w->UpdateRecordsList(false);
  EXPECT_EQ(w->QueryText(2499, TfrAvkExplorer::qcReqNum), "2501");
  // Clearing works while the list is locked; the lock stops new records, not this action.
  w->acClearList->trigger();
  EXPECT_EQ(w->ShownCount(), 0);
}

// The locks belong to the query log and not to the window, so a new window has to read its check
// boxes from there.
TEST_F(AvkExplorerWindow, LocksSurviveTheWindowAndItIsSingle) {
  Open();
  TfrAvkExplorer* first = w;
  EXPECT_EQ(TfrAvkExplorer::Class().Create(&owner), first) << "a second creation gives the open one";
  EXPECT_TRUE(TfrAvkExplorer::Class().Behaviour().Contains(cbAlwaysOnTop));
  EXPECT_EQ(TfrAvkExplorer::Class().LayoutName(), "AvkExplorer");
  // the error page needs the switch "avkerr", which the tests do not give
  ASSERT_EQ(w->Pages->count(), 2);
  EXPECT_EQ(w->Pages->tabText(0).toStdString(), "Queries");
  EXPECT_EQ(w->Pages->tabText(1).toStdString(), "Resources");
  EXPECT_FALSE(w->acErrLock->isChecked());
  w->acErrLock->setChecked(true);
  delete w.data();
  // The single instance must be forgotten on deletion, or the next Open() would be handed a dead
  // window.
  EXPECT_EQ(TfrAvkExplorer::Singleton(), nullptr);
  Open();
  EXPECT_TRUE(w->acErrLock->isChecked());
  EXPECT_TRUE(AVKQueryManager().Locked(lmErrs));
  // The two locks are separate: setting the one for errors leaves the list unlocked.
  EXPECT_FALSE(w->acLockList->isChecked());
}

// Feeds the status bar with a clock and counters of the test's choosing, so that its texts are
// exact.
TEST_F(AvkExplorerWindow, StatusBarFigures) {
  Open();
  const TDateTime start = AppStartTime;
  // These counters are shared by the whole process, so their values are kept here and put back at
  // the end.
  const uint64_t c = BytesCompressed.load(), u = BytesUncompressed.load();
  const uint32_t q = AVKQueryCount.load();
  struct TCase {
    const char* what;
    double sinceStart; // days
    uint64_t compressed, uncompressed;
    uint32_t queries;
    std::vector<std::pair<int, std::string>> panels;
  };
  // Ratio is the share saved: 1000 of 4000 bytes gives 1 - 0.25 = 75%. Bandwidth divides the
  // compressed bits by the seconds run: 12999 * 8 / 10 is about 10399 bits a second, shown as 10.
  // Half a second gives 0 instead of a huge figure, and 900 of 300 is held at 0% instead of going
  // negative.
  const TCase cases[] = {
      {"two days and three hours", 2 + 3.0 / 24, 1000, 4000, 0,
       {{0, " 2 d. 03:00:00"}, {2, "Ratio: 75%"}, {6, "Jobs in queue: 0 (101)"}}},
      {"the first second", 0.5 / 86400, 5000, 10000, 7, {{0, "00:00:00"}, {1, "Queries: 7"}, {5, "Minimal bandwidth: 0 Kbit/s"}}},
      {"nothing received", 10.0 / 86400, 0, 0, 20, {{2, "Ratio: 0%"}, {5, "Minimal bandwidth: 0 Kbit/s"}}},
      {"more compressed than not: never below 0", 10.0 / 86400, 900, 300, 0, {{2, "Ratio: 0%"}}},
      {"bandwidth rounds down", 10.0 / 86400, 12999, 20000, 0, {{5, "Minimal bandwidth: 10 Kbit/s"}, {0, "00:00:10"}}},
  };
  for (const TCase& t : cases) {
    // Replaces the window's clock, so the elapsed time is the one in the table and not the real
    // one.
    w->Clock = [&] { return start + t.sinceStart; };
    BytesCompressed = t.compressed;
    BytesUncompressed = t.uncompressed;
    AVKQueryCount = t.queries;
    w->UpdateStatusBar();
    for (const auto& [panel, text] : t.panels)
      EXPECT_EQ(w->Panels[panel]->text().toStdString(), text) << t.what << ", panel " << panel;
  }
  // Reached even after a mismatch, because EXPECT does not leave the test.
  BytesCompressed = c;
  BytesUncompressed = u;
  AVKQueryCount = q;
}

TEST_F(AvkExplorerWindow, LayoutKeepsTheAutoScrolling) {
  Open();
  // The two boxes get opposite values, so attributes swapped on saving or loading would be
  // noticed.
  w->acScrollLatest->setChecked(false);
  w->acErrScrollLatest->setChecked(true);
  IRef<IXmlDocument> doc = LoadXmlDocumentFromXML("<Window/>");
  IRef<IXmlNode> node(doc->DocumentElement().get());
  w->SaveLayout(node, lmComplete);
  IRef<IXmlElement> a = doc->DocumentElement()->SelectChild("AutoScrolling");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetAttr("all_queries"), "false");
  EXPECT_EQ(a->GetAttr("errors"), "true");
  delete w.data();
  Open();
  // A new window starts with the box checked, which proves that the unchecked state seen below
  // comes from the stored node.
  EXPECT_TRUE(w->acScrollLatest->isChecked());
  w->LoadLayout(node, lmComplete);
  EXPECT_FALSE(w->acScrollLatest->isChecked());
  EXPECT_TRUE(w->acErrScrollLatest->isChecked());
}

TEST_F(AvkExplorerWindow, ResourcesByTypeAndTheMarketsTree) {
  using namespace resource_test;
  // The consumer for trades and candles. The securities resource gets none, which gives the colour
  // check below a resource that nobody uses.
  TFakeConsumer window;
  // The manager takes the resource over and returns a plain pointer, kept for unregistering at the
  // end.
  auto* secs = ResourceManager().RegisterResource(
      std::make_unique<TAVKSecs>(Ctx({{"MARKETID", 1}, {"BOARDID", "EXPL"}}).get(), nullptr));
  auto* trades = ResourceManager().RegisterResource(
      std::make_unique<TAVKTrades>(Ctx({{"MARKETID", 1}, {"BOARDID", "EXPL"}, {"SECCODE", "XSEC"}}).get(), &window));
  // Delayed together with allowed gives the FS cell its "+" on an orange background.
  trades->SetDelayed(true);
  trades->SetForbidden(fsAllowed);
  auto* candles = ResourceManager().RegisterResource(std::make_unique<TAVKCandles>(
      Ctx({{"MARKETID", 1}, {"BOARDID", "EXPL"}, {"SECCODE", "XSEC"}, {"TIMESTEP", 5}}).get(), &window, 46000));
  IRef<IVornaMarketsTree> tree = CreateMarketsTree();
  TMarketEntity* group = tree->Items()->AddChild(1, 1, "stock", "Stocks", 0, true, true)
                             ->AddChild(1, 1, "shares", "Shares", 0, true, true)
                             ->AddChild(7, 7, "main", "Main", 0, true, true);
  group->AddChild(0, 0, "EXPL", "Explorer board", 0, true, false);
  // The first flag is false here and true for EXPL; this is the board expected in red.
  group->AddChild(0, 0, "GONE", "Closed board", 0, false, false);
  Open();

  // Finds a tab by its title, so the test does not depend on the order of the tabs; -1 when there
  // is none.
  auto tab = [&](const char* name) {
    for (int i = 0; i < w->tsResTypes->count(); ++i)
      if (w->tsResTypes->tabText(i) == name)
        return i;
    return -1;
  };
  using C = TfrAvkExplorer;
  // Lists just the columns whose visibility the test pins down; a column in neither list is not
  // checked.
  struct TCase {
    const char* type;
    std::vector<int> shown, hidden;
  };
  const TCase cases[] = {
      {"History", {C::rcResId, C::rcBGroup, C::rcSecCode, C::rcFS}, {C::rcInt, C::rcSeqnum}},
      {"Securities", {C::rcSeqnum, C::rcTable}, {C::rcSecCode, C::rcInt}},
      {"Trades", {C::rcSecCode, C::rcSeqnum}, {C::rcBorders}},
      {"Quotes", {C::rcSeqnum}, {C::rcBGroup}},
      {"Turnover", {C::rcTable}, {C::rcBGroup, C::rcSecCode, C::rcDV, C::rcSeqnum}},
      {"Candles", {C::rcInt, C::rcFrom, C::rcTo, C::rcBorders, C::rcSecCode}, {C::rcBGroup, C::rcTable, C::rcDV, C::rcSeqnum}},
  };
  for (const TCase& c : cases) {
    w->tsResTypes->setCurrentIndex(tab(c.type));
    for (int col : c.shown)
      EXPECT_TRUE(w->ResourceColumnShown(col)) << c.type << " column " << col;
    for (int col : c.hidden)
      EXPECT_FALSE(w->ResourceColumnShown(col)) << c.type << " column " << col;
  }

  w->tsResTypes->setCurrentIndex(tab("Candles"));
  // One resource of each of three types is registered, so a count of 1 also shows that the others
  // are kept out of this tab.
  ASSERT_EQ(w->ResourceCount(), 1);
  EXPECT_EQ(w->ResourceText(0, C::rcInt), "H1");
  EXPECT_EQ(w->ResourceText(0, C::rcRecs), "0");
  EXPECT_EQ(w->ResourceText(0, C::rcSecCode), "XSEC");
  w->tsResTypes->setCurrentIndex(tab("Trades"));
  ASSERT_EQ(w->ResourceCount(), 1);
  EXPECT_EQ(w->ResourceText(0, C::rcBGroup), "");
  EXPECT_EQ(w->ResourceText(0, C::rcCons), "1");
  EXPECT_EQ(w->ResourceText(0, C::rcFS), "+");
  EXPECT_EQ(w->ResourceText(0, C::rcMarket), tree->MarketLongName(1, false));
  // Colours are read from the model's background role here, so no painting is needed.
  const QModelIndex fs = w->vtResources->model()->index(0, C::rcFS);
  EXPECT_EQ(fs.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 128, 64)) << "the FS cell of a delayed one";
  // For a delayed resource the FS cell alone is coloured; its id cell must have no background of
  // its own.
  EXPECT_FALSE(w->vtResources->model()->index(0, C::rcResId).data(Qt::BackgroundRole).isValid());
  w->tsResTypes->setCurrentIndex(tab("Securities"));
  ASSERT_EQ(w->ResourceCount(), 1);
  EXPECT_EQ(w->vtResources->model()->index(0, C::rcResId).data(Qt::BackgroundRole).value<QColor>(),
            QColor(255, 214, 255))
      << "a resource without consumers";

  // the markets tree: titles, boards as "[id] title", a closed board in red; the menu toggles
  ASSERT_EQ(w->tvMarkets->topLevelItemCount(), 1);
  // Walks down engine, market and group, in the order they were added above.
  QTreeWidgetItem* g = w->tvMarkets->topLevelItem(0)->child(0)->child(0);
  ASSERT_EQ(g->childCount(), 2);
  EXPECT_EQ(g->text(0).toStdString(), "Main");
  EXPECT_EQ(g->child(0)->text(0).toStdString(), "[EXPL] Explorer board");
  EXPECT_EQ(g->child(1)->foreground(0).color(), QColor(Qt::red));
  // The same action expands and then collapses, and its text names what the next trigger will do.
  w->acExpandAll->trigger();
  EXPECT_TRUE(g->isExpanded());
  EXPECT_EQ(w->acExpandAll->text().toStdString(), "Collapse all");
  w->acExpandAll->trigger();
  EXPECT_FALSE(g->isExpanded());

  // The window goes first, since it shows the resources and the tree that are removed next. Both
  // are shared by the process and would otherwise turn up in later tests.
  delete w.data();
  for (TAVKBaseResource* r : std::vector<TAVKBaseResource*>{secs, trades, candles})
    ResourceManager().UnregisterResource(r);
  DropMarketsTree();
}

} // namespace
