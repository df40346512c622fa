// The explorer window over the process's query log (offscreen).
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grid/action/VekParams.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/xml/zrXML.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/windows/ngAvkExplorer.h"

namespace {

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
    delete w.data();
    AVKQueryManager().SetLocked(lmAll, false);
    AVKQueryManager().SetLocked(lmErrs, false);
    AVKQueryManager().PartialClearing(true, false);
  }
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
    r->fHighPrio = Index == 1;
    AVKQueryManager().AppendRecord(r);
  }
  TfrAvkExplorer* Open() {
    w = static_cast<TfrAvkExplorer*>(TfrAvkExplorer::Class().Create(&owner));
    w->resize(900, 500);
    w->Display();
    w->show();
    QApplication::processEvents();
    return w;
  }
  void ShiftClick(int Row, int Column) {
    const QRect r = w->vtQueries->visualRect(w->vtQueries->model()->index(Row, Column));
    QTest::mouseClick(w->vtQueries->viewport(), Qt::LeftButton, Qt::ShiftModifier, r.center());
  }
};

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
  EXPECT_EQ(w->mAnswer->toPlainText().toStdString(), "line one\nline two");
  EXPECT_EQ(w->eUri->text().toStdString(), "/avk/q1");
  w->FocusQuery(1);
  w->CopyQuery();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "/avk/q2");

  const QRect failed = w->vtQueries->visualRect(w->vtQueries->model()->index(1, TfrAvkExplorer::qcCode));
  const QRect fine = w->vtQueries->visualRect(w->vtQueries->model()->index(0, TfrAvkExplorer::qcCode));
  w->FocusQuery(0);
  const QImage img2 = w->vtQueries->viewport()->grab().toImage();
  EXPECT_EQ(QColor(img2.pixel(failed.right() - 2, failed.center().y())), QColor(255, 214, 255)) << "a status other than 200";
  EXPECT_NE(QColor(img2.pixel(fine.right() - 2, fine.center().y())), QColor(255, 214, 255));
  bool delayedText = false;
  const QRect type = w->vtQueries->visualRect(w->vtQueries->model()->index(1, TfrAvkExplorer::qcType));
  for (int y = type.top(); y <= type.bottom(); ++y)
    for (int x = type.left(); x <= type.right(); ++x)
      delayedText |= QColor(img2.pixel(x, y)) == QColor(255, 128, 64);
  EXPECT_TRUE(delayedText) << "a delayed answer in orange";
  w->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/AvkExplorer.png");
}

TEST_F(AvkExplorerWindow, FiltersByShiftClickAndTheCaption) {
  Append(1, 200, "Securities");
  Append(2, 404, "Trades");
  Append(3, 404, "Securities");
  Append(4, 200, "Trades");
  Open();
  EXPECT_EQ(w->Caption(), "AVK Explorer [4]");
  ShiftClick(1, TfrAvkExplorer::qcCode);
  ASSERT_EQ(w->ShownCount(), 2);
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "2");
  EXPECT_EQ(w->Caption(), "* AVK Explorer, 2 [4]  ('Code' = '404')");
  ShiftClick(0, TfrAvkExplorer::qcCode);
  EXPECT_EQ(w->Filters().size(), 1u) << "one filter per column";
  ShiftClick(1, TfrAvkExplorer::qcType);
  ASSERT_EQ(w->ShownCount(), 1);
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "3");
  EXPECT_EQ(w->Caption(), "* AVK Explorer, 1 [4]  ('Code' = '404'), ('Type' = 'Securities')");
  ShiftClick(0, TfrAvkExplorer::qcReqNum);
  EXPECT_EQ(w->Filters().size(), 2u) << "the number is no filter column";

  // a new record that passes the filters shows; one that does not stays out
  Append(5, 404, "Securities");
  w->UpdateRecordsList(true);
  Append(6, 200, "Securities");
  w->UpdateRecordsList(true);
  EXPECT_EQ(w->ShownCount(), 2);
  EXPECT_EQ(w->Caption(), "* AVK Explorer, 2 [6]  ('Code' = '404'), ('Type' = 'Securities')");

  QTest::keyClick(w->vtQueries, Qt::Key_Escape);
  EXPECT_EQ(w->ShownCount(), 3);
  QTest::keyClick(w->vtQueries, Qt::Key_Escape);
  QTest::keyClick(w->vtQueries, Qt::Key_Escape);
  EXPECT_EQ(w->ShownCount(), 6) << "Esc without filters shows all";
  EXPECT_EQ(w->Caption(), "AVK Explorer [6]");
}

TEST_F(AvkExplorerWindow, GrowsByOneRowAndKeeps2500) {
  Open();
  for (uint32_t i = 1; i <= 2501; ++i) {
    Append(i, 200, "Trades");
    w->UpdateRecordsList(true);
  }
  EXPECT_EQ(w->ShownCount(), 2500);
  EXPECT_EQ(w->QueryText(0, TfrAvkExplorer::qcReqNum), "2");
  EXPECT_EQ(w->QueryText(2499, TfrAvkExplorer::qcReqNum), "2501");
  // a locked log takes nothing
  w->acLockList->setChecked(true);
  Append(2502, 200, "Trades");
  w->UpdateRecordsList(false);
  EXPECT_EQ(w->QueryText(2499, TfrAvkExplorer::qcReqNum), "2501");
  w->acClearList->trigger();
  EXPECT_EQ(w->ShownCount(), 0);
}

TEST_F(AvkExplorerWindow, LocksSurviveTheWindowAndItIsSingle) {
  Open();
  TfrAvkExplorer* first = w;
  EXPECT_EQ(TfrAvkExplorer::Class().Create(&owner), first) << "a second creation gives the open one";
  EXPECT_TRUE(TfrAvkExplorer::Class().Behaviour().Contains(cbAlwaysOnTop));
  EXPECT_EQ(TfrAvkExplorer::Class().LayoutName(), "AvkExplorer");
  EXPECT_FALSE(w->acErrLock->isChecked());
  w->acErrLock->setChecked(true);
  delete w.data();
  EXPECT_EQ(TfrAvkExplorer::Singleton(), nullptr);
  Open();
  EXPECT_TRUE(w->acErrLock->isChecked());
  EXPECT_TRUE(AVKQueryManager().Locked(lmErrs));
  EXPECT_FALSE(w->acLockList->isChecked());
}

TEST_F(AvkExplorerWindow, StatusBarFigures) {
  Open();
  const TDateTime start = AppStartTime;
  const uint64_t c = BytesCompressed.load(), u = BytesUncompressed.load();
  const uint32_t q = AVKQueryCount.load();
  struct TCase {
    const char* what;
    double sinceStart; // days
    uint64_t compressed, uncompressed;
    uint32_t queries;
    std::vector<std::pair<int, std::string>> panels;
  };
  const TCase cases[] = {
      {"two days and three hours", 2 + 3.0 / 24, 1000, 4000, 0,
       {{0, " 2 d. 03:00:00"}, {2, "Ratio: 75%"}, {6, "Jobs in queue: 0 (101)"}}},
      {"the first second", 0.5 / 86400, 5000, 10000, 7, {{0, "00:00:00"}, {1, "Queries: 7"}, {5, "Minimal bandwidth: 0 Kbit/s"}}},
      {"nothing received", 10.0 / 86400, 0, 0, 20, {{2, "Ratio: 0%"}, {5, "Minimal bandwidth: 0 Kbit/s"}}},
      {"more compressed than not: never below 0", 10.0 / 86400, 900, 300, 0, {{2, "Ratio: 0%"}}},
      {"bandwidth rounds down", 10.0 / 86400, 12999, 20000, 0, {{5, "Minimal bandwidth: 10 Kbit/s"}, {0, "00:00:10"}}},
  };
  for (const TCase& t : cases) {
    w->Clock = [&] { return start + t.sinceStart; };
    BytesCompressed = t.compressed;
    BytesUncompressed = t.uncompressed;
    AVKQueryCount = t.queries;
    w->UpdateStatusBar();
    for (const auto& [panel, text] : t.panels)
      EXPECT_EQ(w->Panels[panel]->text().toStdString(), text) << t.what << ", panel " << panel;
  }
  BytesCompressed = c;
  BytesUncompressed = u;
  AVKQueryCount = q;
}

TEST_F(AvkExplorerWindow, LayoutKeepsTheAutoScrolling) {
  Open();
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
  EXPECT_TRUE(w->acScrollLatest->isChecked());
  w->LoadLayout(node, lmComplete);
  EXPECT_FALSE(w->acScrollLatest->isChecked());
  EXPECT_TRUE(w->acErrScrollLatest->isChecked());
}

} // namespace
