// The store explorer over stores of the test: structure, summaries, content, the views list and the
// layout (offscreen).
#include <QApplication>
#include <QKeyEvent>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/controls/MDI.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/windows/wdVekExplorer.h"
#include "WindowsFixture.h"

namespace {

// Two stores: "mainStore" with SECS (a key, a nullable and a hidden column, two rows and a view)
// and the empty table PLAIN, and "Another" without tables. The explorer is created anew for each
// test.
struct VekExplorer : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  QWidget owner;
  std::unique_ptr<TVekStore> main = std::make_unique<TVekStore>("mainStore");
  std::unique_ptr<TVekStore> other = std::make_unique<TVekStore>("Another");
  TVekTable* secs = nullptr;
  TVekTable* plain = nullptr;
  // Becomes null by itself when the explorer is destroyed, so a test may delete it and create
  // another; TearDown deletes whichever is there, and deleting null does nothing.
  QPointer<TfrVekExplorer> w;
  std::vector<TMDIFrame*> frames;

  void SetUp() override {
    secs = main->Tables()->Add("SECS");
    secs->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    secs->Columns()->Add("PRICE", dtDouble)->SetAttributes({caAllowNull});
    secs->Columns()->Add("SECRET", dtInt32)->SetVisibility(viNothing);
    secs->SetPrimaryKey("SECID");
    secs->Insert({"AAA", 1.5, 7});
    secs->Insert({"BBB", Variant::MakeNull(), 8});
    secs->Views()->Add("ByPrice", "PRICE");
    plain = main->Tables()->Add("PLAIN");
    plain->Columns()->Add("N", dtInt32);
    w = static_cast<TfrVekExplorer*>(TfrVekExplorer::Class().Create(&owner));
    // Reads `frames` at the time of each call, so a test can change the list later without setting
    // the hook again.
    w->DesktopFrames = [this] { return frames; };
    w->resize(900, 500);
    w->show();
  }
  // Runs before the fixture's members are destroyed, so the explorer goes while the stores it
  // shows still exist.
  void TearDown() override { delete w.data(); }
  // Returns null for a null node as well as for an unknown text, so calls can be nested without
  // checking each level.
  QTreeWidgetItem* Child(QTreeWidgetItem* n, const char* text) {
    for (int i = 0; n && i < n->childCount(); ++i)
      if (n->child(i)->text(0) == text)
        return n->child(i);
    return nullptr;
  }
  // Finds a row by its names, since the order of the views list is not assumed; -1 when the pair
  // is not listed.
  int ViewsRow(const std::string& table, const std::string& view) {
    for (int r = 0; r < w->ViewsInfoView()->Count(); ++r)
      if (w->ViewsText(r, "Table") == table && w->ViewsText(r, "View") == view)
        return r;
    return -1;
  }
};

TEST_F(VekExplorer, ExploredOnceSortedWithoutCase) {
  w->Explore(main.get());
  // Exploring the same store again adds neither a node nor an entry in ExploredStores.
  w->Explore(main.get());
  w->Explore(other.get());
  ASSERT_EQ(w->tvStructure->topLevelItemCount(), 2);
  EXPECT_EQ(w->ExploredStores().size(), 2u);
  // Explored last but listed first: the nodes are ordered by name, not by the order of exploring.
  EXPECT_EQ(w->tvStructure->topLevelItem(0)->text(0).toStdString(), "Another");
  EXPECT_EQ(w->tvStructure->topLevelItem(1)->text(0).toStdString(), "mainStore");
  QTreeWidgetItem* tables = Child(w->FindStore(main.get()), "Tables");
  ASSERT_TRUE(tables);
  ASSERT_TRUE(Child(w->FindStore(main.get()), "Dictionaries"));
  EXPECT_EQ(tables->childCount(), 2);
  EXPECT_EQ(Child(Child(tables, "PLAIN"), "Views")->childCount(), 0) << "a table without views";
  // Compared with the table's own count, so the test does not assume that "ByPrice" is its only
  // view.
  EXPECT_EQ(Child(Child(tables, "SECS"), "Views")->childCount(), secs->Views()->Count());
  EXPECT_TRUE(TfrVekExplorer::Class().Behaviour().Contains(cbAlwaysOnTop));
  EXPECT_EQ(TfrVekExplorer::Class().LayoutName(), "VEKExplorer");
  // While an explorer exists for this owner, Create hands back that one instead of making a
  // second.
  EXPECT_EQ(TfrVekExplorer::Class().Create(&owner), w.data());
  EXPECT_EQ(w->Caption(), "VEK Explorer");
  auto* frame = new TMDIFrame(&owner);
  frame->SetChild(IRef<IMDIChild>(w.data()));
  EXPECT_EQ(frame->ImageIndex(), 2);
}

TEST_F(VekExplorer, SummariesColumnsViewsAndContent) {
  w->Explore(main.get());
  // the store node shows the tables summary with its total row
  ASSERT_EQ(w->ContentRows(), 3);
  // PLAIN was added after SECS but stands first, so rows 0 and 1 follow the names and row 2 is the
  // total.
  EXPECT_EQ(w->ContentText(0, "Table"), "PLAIN");
  EXPECT_EQ(w->ContentText(1, "Table"), "SECS");
  EXPECT_EQ(w->ContentText(1, "Rows"), "2");
  EXPECT_EQ(w->ContentText(1, "PrimaryKey"), "SECID");
  EXPECT_EQ(w->ContentText(2, "Table"), "Total 2 tables:");
  const int64_t total = std::stoll(w->ContentText(0, "TableSize")) + std::stoll(w->ContentText(1, "TableSize"));
  EXPECT_EQ(std::stoll(w->ContentText(2, "TableSize")), total);
  // SECS holds two records, so its size must exceed twice the bare record size; the empty PLAIN
  // counts as 0.
  EXPECT_GT(std::stoll(w->ContentText(1, "TableSize")), 2 * secs->RecordSize()) << "rows cost more than their data";
  EXPECT_EQ(w->ContentText(0, "TableSize"), "0");

  // a store without dictionaries: the total row alone
  w->ShowDictionaries(other.get());
  ASSERT_EQ(w->ContentRows(), 1);
  EXPECT_EQ(w->ContentText(0, "Name"), "Total:");
  EXPECT_EQ(w->ContentText(0, "Elements"), "0");
  EXPECT_EQ(w->ContentText(0, "Memory"), "0");

  // The second argument chooses the list: 0 the table's columns, 1 its views. Without it, the
  // records themselves are shown.
  w->ShowContents(secs, 0);
  ASSERT_EQ(w->ContentRows(), 3);
  EXPECT_EQ(w->ContentText(0, "Name"), "SECID");
  EXPECT_EQ(w->ContentText(0, "Key"), "True");
  EXPECT_EQ(w->ContentText(1, "Null"), "True");
  EXPECT_EQ(w->ContentText(2, "Visible"), "False");
  // "No" counts from 1, so SECRET in row 2 has number 3.
  EXPECT_EQ(w->ContentText(2, "No"), "3");
  w->ShowContents(secs, 1);
  ASSERT_EQ(w->ContentRows(), secs->Views()->Count());
  int byPrice = -1;
  for (int r = 0; r < w->ContentRows(); ++r)
    if (w->ContentText(r, "Name") == "ByPrice")
      byPrice = r;
  ASSERT_GE(byPrice, 0);
  EXPECT_EQ(w->ContentText(byPrice, "Order"), "PRICE");
  EXPECT_EQ(w->ContentText(byPrice, "Rows"), "2");

  // the content: hidden columns too, Null as "{null}" in red
  w->ShowContents(secs);
  ASSERT_EQ(w->ContentRows(), 2);
  EXPECT_EQ(w->ContentText(0, "SECRET"), "7");
  // Finds the record BBB, the one inserted with a null PRICE, by its key.
  int nullRow = w->ContentText(0, "SECID") == "BBB" ? 0 : 1;
  EXPECT_EQ(w->ContentText(nullRow, "PRICE"), "{null}");
  QApplication::processEvents();
  // Column 1 of the model is PRICE, which follows SECID.
  const QModelIndex cell = w->grContent->model()->index(nullRow, 1);
  const QRect r = w->grContent->visualRect(cell);
  const QImage img = w->grContent->viewport()->grab().toImage();
  int red = 0;
  // QRect's bottom() and right() still belong to the rectangle, hence the <= in both loops.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // Counts only clearly red pixels. Blended edges of the letters can fall outside these
      // limits, so a handful is enough below.
      red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
    }
  EXPECT_GT(red, 5) << "{null} in red";
  w->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/VekExplorer.png");
}

TEST_F(VekExplorer, ViewsListWindowsAndVanishedTables) {
  // a table window on the desktop shows its grid's own view of the table
  TSourcesScope scope;
  IRef<TTestResource> res(new TTestResource);
  res->ResKind = trkSecs;
  res->ResTable = secs;
  res->IsBuilt = true;
  // Whatever source name is asked for, the answer is this one resource over SECS.
  scope.Sources.OnAcquire = [&](const std::string&) { return IRef<ITableResource>(res.get()); };
  IRef<TTestBrowseContext> ctx(new TTestBrowseContext("Secs"));
  ctx->Params.Add("MARKETID", 1);
  ctx->Params.Add("BOARDID", "TQBR");
  QWidget desk;
  // Has a parent, yet is held here so that the test can end the window midway; a destroyed QWidget
  // leaves its parent's children, so `desk` does not delete it again.
  auto window = std::make_unique<TfrBrowseTable>(&desk);
  auto* frame = new TMDIFrame(&desk);
  frame->SetChild(IRef<IMDIChild>(window.get()));
  window->SetBrowseContext(ctx.get());
  window->Display();
  ASSERT_TRUE(window->GetGridView());
  frame->SetCaption("2 - Shares - Securities");
  frames = {frame};

  w->Explore(main.get());
  w->Pages->setCurrentWidget(w->grViews);
  const int shown = ViewsRow("SECS", window->GetGridView()->Name());
  ASSERT_GE(shown, 0);
  // The frame's caption is "2 - Shares - Securities", and the leading "2 - " is dropped.
  EXPECT_EQ(w->ViewsText(shown, "Window"), "Shares - Securities") << "the caption without the record count";
  EXPECT_EQ(w->ViewsFrame(shown), frame);
  const int unseen = ViewsRow("SECS", "ByPrice");
  ASSERT_GE(unseen, 0);
  // No grid shows the view made by the fixture, so it has an empty window text, image index -1 and
  // no frame.
  EXPECT_EQ(w->ViewsText(unseen, "Window"), "");
  EXPECT_EQ(w->ViewsText(unseen, "ImageIndex"), "-1");
  EXPECT_EQ(w->ViewsFrame(unseen), nullptr);
  EXPECT_EQ(w->ViewsText(unseen, "TblRows"), "2");

  // a window that went leaves no frame behind; a dropped table loses its rows at the next refresh
  window.reset();
  // The explorer gets its frames from this list, so the frame must leave it before the views are
  // gathered again.
  frames.clear();
  w->ShowViewsInfo();
  EXPECT_EQ(w->ViewsFrame(ViewsRow("SECS", "ByPrice")), nullptr);
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  main->Tables()->Delete(main->Tables()->IndexOf(secs));
  // The table has been deleted from the store, so the pointer is cleared at once; from here on the
  // table is looked for by name only.
  secs = nullptr;
  // Sent straight to the explorer, so it needs no keyboard focus. F5 here renews the views list,
  // while the tree keeps its nodes.
  QApplication::sendEvent(w.data(), &f5);
  EXPECT_EQ(ViewsRow("SECS", "ByPrice"), -1);
  for (int r = 0; r < w->ViewsInfoView()->Count(); ++r)
    EXPECT_NE(w->ViewsText(r, "Table"), "SECS");

  // the tree still names the table until it is refreshed: focusing it shows nothing
  w->Pages->setCurrentIndex(0);
  QTreeWidgetItem* tables = Child(w->FindStore(main.get()), "Tables");
  w->tvStructure->setCurrentItem(Child(Child(tables, "SECS"), "Columns"));
  EXPECT_EQ(w->ContentView(), nullptr);
  w->acRefresh->trigger();
  // Looked up anew, because the refresh may have replaced the nodes and the earlier pointer could
  // be stale.
  tables = Child(w->FindStore(main.get()), "Tables");
  EXPECT_EQ(Child(tables, "SECS"), nullptr);
  EXPECT_NE(Child(tables, "PLAIN"), nullptr);
}

TEST_F(VekExplorer, LayoutRestoresItsStoresAndSkipsAMissingOne) {
  w->Explore(main.get());
  w->Explore(other.get());
  IRef<IXmlDocument> doc = LoadXmlDocumentFromXML("<Window/>");
  IRef<IXmlNode> node(doc->DocumentElement().get());
  w->SaveLayout(node, lmComplete);
  ASSERT_EQ(doc->DocumentElement()->SelectChildren("Store")->Count(), 2);
  // The old explorer has to go first, both because Create would return it again and because it
  // still shows the store destroyed next.
  delete w.data();
  other.reset();
  w = static_cast<TfrVekExplorer*>(TfrVekExplorer::Class().Create(&owner));
  // The saved layout names both stores, but only "mainStore" still exists; the other entry is
  // passed over without leaving an empty node.
  w->LoadLayout(node, lmComplete);
  ASSERT_EQ(w->tvStructure->topLevelItemCount(), 1);
  EXPECT_EQ(w->tvStructure->topLevelItem(0)->text(0).toStdString(), "mainStore");
  EXPECT_EQ(w->ExploredStores(), std::vector<TVekStore*>{main.get()});
}

} // namespace
