// Every window kind of the main window opened from its action against live data; the desktop kept
// across a restart.
#include <QJsonArray>

#include <chrono>
#include <set>
#include <thread>

#include "e2e/E2EFixture.h"

namespace {

struct TWindowCase {
  const char* Name;
  bool OnSecurity;    // fired with the securities window active, on its current row
  const char* Action; // the action's name
  const char* Class;  // the window class it opens
  int MinRows;        // rows, or candles for a chart
  bool Debug = false; // started with "debug" (the explorers)
};

void PrintTo(const TWindowCase& c, std::ostream* os) { *os << c.Name; }

class E2EWindows : public E2EFixture, public ::testing::WithParamInterface<TWindowCase> {};

TEST_P(E2EWindows, OpensFromItsActionWithLiveRows) {
  const TWindowCase& c = GetParam();
  auto t = c.Debug ? Start({"-debug", "-nocheckupdate", "/LOGON", "ANONYMOUS"}) : Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  if (c.OnSecurity) {
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
    const int secs = t->WaitForWindow("TfrBrowseTable");
    ASSERT_GE(secs, 0) << t->Output();
    ASSERT_TRUE(t->Command("focus " + std::to_string(secs)).value("ok").toBool());
  }
  const QJsonObject fired = t->Command(std::string("fire ") + c.Action);
  ASSERT_TRUE(fired.value("ok").toBool()) << Text(fired);
  const int w = t->WaitForWindow(c.Class, c.MinRows);
  ASSERT_GE(w, 0) << Text(t->Command("windows")) << Text(t->Command("questions"));
  const QJsonObject window = t->Windows().at(w).toObject();
  EXPECT_FALSE(window.value("caption").toString().isEmpty());
  if (window.contains("rows")) {
    const QJsonObject rows = t->Command("rows " + std::to_string(w) + " 5");
    ASSERT_FALSE(rows.value("rows").toArray().isEmpty()) << Text(rows);
    // a row shows text in its cells, not only empty cells
    int filled = 0;
    for (const QJsonValue cell : rows.value("rows").toArray().at(0).toArray()) filled += !cell.toString().isEmpty();
    EXPECT_GE(filled, 2) << Text(rows);
  }
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

const TWindowCase Cases[] = {
    {"Securities", false, "tbxi_grp17_Secs", "TfrBrowseTable", 10},
    {"AllTrades", false, "tbxi_grp17_AllTrades", "TfrBrowseTable", 10},
    {"HistoryByDate", false, "tbxi_grp17_HistByDate", "TfrHistBrowse", 10},
    {"Listing", false, "tbxi_grp17_Listing", "TfrBrowseTable", 1},
    {"News", false, "News", "TfrBrowseNews", 1},
    {"Turnover", false, "Turnover", "TfrBrowseTable", 2},
    {"OrderBook", true, "Quotes", "TfrBrowseQuotes", 10},
    {"TradesBySecurity", true, "SecTrades", "TfrBrowseTable", 1},
    {"Chart", true, "Chart", "TfrBaseHLOCChart", 10},
    {"HistoryByPeriod", true, "HistByPeriod", "TfrPeriodHistBrowse", 10},
    {"InformationServiceExplorer", false, "ExploreAVK", "TfrAvkExplorer", 0, true},
    {"StoreExplorer", false, "ExploreVek", "TfrVekExplorer", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, E2EWindows, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TWindowCase>& i) { return std::string(i.param.Name); });

using E2ELive = E2EFixture;

// The market moves: the all-trades window grows with the simulator's trades.
TEST_F(E2ELive, AllTradesFollowTheMarket) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_AllTrades"));
  const int w = t->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(w, 0);
  const int before = t->Windows().at(w).toObject().value("rows").toInt();
  const QJsonObject grown = t->WaitFor(
      "windows", [&](const QJsonObject& o) { return o.value("windows").toArray().at(w).toObject().value("rows").toInt() > before; },
      60000);
  EXPECT_FALSE(grown.isEmpty()) << "no new trade in a minute; rows " << before;
  EXPECT_EQ(t->Quit(), 0);
}

// The desktop of the session comes back with the next start: the same windows on the same sheets.
TEST_F(E2ELive, TheDesktopComesBackAfterARestart) {
  QJsonArray before;
  {
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    for (const char* a : {"tbxi_grp17_Secs", "tbxi_grp17_AllTrades", "News"}) ASSERT_TRUE(t->Fire(a)) << a;
    ASSERT_GE(t->WaitForWindow("TfrBrowseNews", 1), 0);
    ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0);
    before = t->Windows();
    ASSERT_EQ(before.size(), 3);
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  const QJsonObject after = t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 3; });
  ASSERT_FALSE(after.isEmpty()) << Text(t->Command("windows"));
  auto kinds = [](const QJsonArray& list) {
    std::multiset<std::string> out;
    for (const QJsonValue v : list)
      out.insert(v.toObject().value("class").toString().toStdString() + "@" + v.toObject().value("sheet").toString().toStdString());
    return out;
  };
  EXPECT_EQ(kinds(after.value("windows").toArray()), kinds(before));
  EXPECT_EQ(t->Quit(), 0);
}

} // namespace
