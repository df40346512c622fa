// The data of the table windows held against the simulator's own answers (suite E2EData): every day of
// a security's history, the board of each row of a market's history, the column filter of the board
// column, the securities window's default action and context menu, trade numbers and security types.
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2EFixture.h"

namespace {

const char* const kShares = "engines/stock/markets/shares";
const char* const kSharesMain = "/boardgroups/7"; // the market's default group: two boards

QJsonObject Json(const std::string& Body) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(Body)).object();
}

// One block of an answer as rows of name -> cell.
std::vector<std::map<QString, QJsonValue>> BlockRows(const QJsonObject& Answer, const char* Block) {
  const QJsonObject b = Answer.value(Block).toObject();
  const QJsonArray names = b.value("columns").toArray();
  std::vector<std::map<QString, QJsonValue>> out;
  for (const QJsonValue r : b.value("data").toArray()) {
    std::map<QString, QJsonValue> row;
    for (int i = 0; i < names.size(); ++i) row[names.at(i).toString()] = r.toArray().at(i);
    out.push_back(std::move(row));
  }
  return out;
}

// "yyyy-mm-dd" of a grid's date text "dd.mm.yyyy"; empty when it is not one.
std::string IsoOfShown(const QString& Text) {
  const QStringList p = Text.trimmed().split('.');
  if (p.size() != 3 || p[0].size() != 2 || p[1].size() != 2 || p[2].size() != 4) return {};
  return (p[2] + "-" + p[1] + "-" + p[0]).toStdString();
}

// A picture for the reviewer under build/test-artifacts.
std::string Artifact(const std::string& Name) {
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  mkdir(dir.c_str(), 0755);
  return dir + "/" + Name;
}

double Number(const QString& Cell) {
  QString digits;
  for (QChar c : Cell)
    if (c.isDigit() || c == '.' || c == '-') digits += c;
  return digits.toDouble();
}

class E2EData : public E2EFixture {
protected:
  std::vector<std::string> SimOptions() override { return {"--tick", "0"}; }
  // The terminal with the securities window of the shares market open and its rows in.
  bool OpenSecurities() {
    T = Start();
    if (!T->WaitForSession()) return false;
    if (!T->Fire("tbxi_grp17_Secs")) return false;
    Secs = T->WaitForWindow("TfrBrowseTable", 80);
    return Secs >= 0;
  }
  QJsonObject Rows(int W) { return T->Command("rows " + std::to_string(W) + " 5000"); }
  static int At(const QJsonObject& Rows, const QString& Mapping) {
    return int(Rows.value("columns").toArray().toVariantList().indexOf(Mapping));
  }
  QJsonArray Shown(int W) { return T->Command("current " + std::to_string(W)).value("shown").toArray(); }
  // Right click on a header cell, then the header menu's item; true when it ran.
  bool HeaderMenu(int W, int Column, const std::string& Item) {
    const QJsonObject c = T->Command("click " + std::to_string(W) + " " + std::to_string(Column) + " -1 right");
    if (c.value("popup").toObject().value("name").toString() != "HeaderMenu") return false;
    const bool ok = T->Command("pick " + Item).value("ok").toBool();
    T->Command("ping");
    return ok;
  }
  // Every page of one history request of the simulator, in order.
  std::vector<std::map<QString, QJsonValue>> SimHistory(const std::string& Query) {
    std::vector<std::map<QString, QJsonValue>> all;
    for (int start = 0;; ) {
      const auto page = BlockRows(Json(HttpGet(Sim->Port("info"), Query + "&start=" + std::to_string(start))), "history");
      if (page.empty()) break;
      all.insert(all.end(), page.begin(), page.end());
      start += int(page.size());
    }
    return all;
  }
  void TearDown() override {
    if (T) {
      EXPECT_TRUE(Unanswered(*T).empty()) << Text(T->Command("questions"));
      EXPECT_EQ(T->Quit(), 0) << T->Output();
    }
  }
  std::unique_ptr<TE2ETerminal> T;
  int Secs = -1;
};

// "History by Security" of the first security: every day the simulator holds for the period the window
// shows, each once, with its close price; the simulator pages its answer (100 rows), so the window must
// have asked every page.
TEST_F(E2EData, HistoryBySecurityHoldsEveryDayOfThePeriod) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  ASSERT_TRUE(T->Command("click " + std::to_string(Secs) + " 0 0").value("ok").toBool());
  ASSERT_TRUE(T->Fire("HistByPeriod"));
  const int w = T->WaitForWindow("TfrPeriodHistBrowse", 1);
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  const QJsonObject window = T->Windows().at(w).toObject();
  const std::string board = window.value("board").toString().toStdString(), sec = window.value("security").toString().toStdString();
  ASSERT_FALSE(board.empty() || sec.empty()) << Text(window);

  const std::string base = std::string("/avk/history/") + kShares + "/boards/" + board + "/securities/" + sec;
  const auto dates = BlockRows(Json(HttpGet(Sim->Port("info"), base + "/dates.json?avk.meta=off")), "dates");
  ASSERT_EQ(dates.size(), 1u);
  const std::string from = dates[0].at("from").toString().toStdString(), till = dates[0].at("till").toString().toStdString();
  const auto sim = SimHistory(base + ".json?avk.meta=off&from=" + from + "&till=" + till);
  ASSERT_GT(sim.size(), 200u) << "the simulator's history is meant to span several pages";
  std::map<std::string, double> want;
  for (const auto& r : sim) want[r.at("TRADEDATE").toString().toStdString()] = r.at("CLOSE").toDouble();
  ASSERT_EQ(want.size(), sim.size());

  const QJsonObject full = T->WaitFor(
      "windows", [&](const QJsonObject& o) { return o.value("windows").toArray().at(w).toObject().value("rows").toInt() >= int(sim.size()); },
      60000);
  ASSERT_FALSE(full.isEmpty()) << "rows " << T->Windows().at(w).toObject().value("rows").toInt() << " of " << sim.size();
  T->Command("ping");
  const QJsonObject rows = Rows(w);
  const int date = At(rows, "TRADEDATE"), close = At(rows, "CLOSE");
  ASSERT_GE(date, 0) << Text(rows);
  ASSERT_GE(close, 0) << Text(rows);
  std::map<std::string, double> shown;
  std::vector<std::string> order;
  for (const QJsonValue v : rows.value("rows").toArray()) {
    const QJsonArray r = v.toArray();
    const std::string day = IsoOfShown(r.at(date).toString());
    ASSERT_FALSE(day.empty()) << r.at(date).toString().toStdString();
    EXPECT_TRUE(shown.emplace(day, Number(r.at(close).toString())).second) << day << " twice";
    order.push_back(day);
  }
  EXPECT_EQ(rows.value("count").toInt(), int(sim.size()));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "the window orders by date";
  ASSERT_EQ(shown.size(), want.size());
  for (const auto& [day, price] : want) {
    ASSERT_TRUE(shown.count(day)) << day << " missing";
    EXPECT_NEAR(shown[day], price, 1e-9) << day;
  }
}

// "History by Market" over all boards of the market: a Board column, and each row's board is the
// board the simulator answers the row with (a security traded on two boards has a row for each).
TEST_F(E2EData, HistoryByMarketOfAllBoardsShowsEachRowsBoard) {
  T = Start();
  ASSERT_TRUE(T->WaitForSession()) << T->Output();
  ASSERT_TRUE(T->Fire("tbxi_grp17_HistByDate"));
  const int w = T->WaitForWindow("TfrHistBrowse", 10);
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  const QJsonArray shown = Shown(w);
  ASSERT_TRUE(shown.contains("BOARDID.TEXT") || shown.contains("BOARDID")) << Text(QJsonObject{{"shown", shown}});

  // the date shown is the latest the simulator offers; its rows of every board
  const auto dates = BlockRows(Json(HttpGet(Sim->Port("info"), std::string("/avk/history/") + kShares + kSharesMain + "/dates.json?avk.meta=off")), "dates");
  ASSERT_EQ(dates.size(), 1u);
  const std::string day = dates[0].at("till").toString().toStdString();
  const auto sim = SimHistory(std::string("/avk/history/") + kShares + kSharesMain + "/securities.json?avk.meta=off&date=" + day);
  ASSERT_FALSE(sim.empty());
  const QJsonObject full = T->WaitFor(
      "windows", [&](const QJsonObject& o) { return o.value("windows").toArray().at(w).toObject().value("rows").toInt() >= int(sim.size()); },
      60000);
  ASSERT_FALSE(full.isEmpty()) << "rows " << T->Windows().at(w).toObject().value("rows").toInt() << " of " << sim.size();
  T->Command("ping");
  T->Command("place " + std::to_string(w) + " 0 0 900 500");
  T->Command("grab " + std::to_string(w) + " " + Artifact("DataHistoryByMarket.png"));

  // the boards' titles as the terminal knows them: the securities window's board column
  std::map<std::string, std::string> title; // board id -> title
  {
    ASSERT_TRUE(T->Fire("tbxi_grp17_Secs"));
    Secs = T->WaitForWindow("TfrBrowseTable", 80);
    ASSERT_GE(Secs, 0);
  }
  const QJsonObject rows = Rows(w);
  const int boardAt = std::max(At(rows, "BOARDID.TEXT"), At(rows, "BOARDID")), secAt = At(rows, "SECID");
  ASSERT_GE(boardAt, 0) << Text(rows);
  ASSERT_GE(secAt, 0) << Text(rows);
  std::multiset<std::string> want, got;
  std::set<std::string> boardsOfSim;
  for (const auto& r : sim) {
    want.insert(r.at("SECID").toString().toStdString() + "@" + r.at("BOARDID").toString().toStdString());
    boardsOfSim.insert(r.at("BOARDID").toString().toStdString());
  }
  ASSERT_GE(boardsOfSim.size(), 2u) << "the market is meant to have two boards";
  // the board cell shows the board's title (or its code): map it back by the securities window's rows
  const QJsonObject secRows = Rows(Secs);
  const int secBoard = std::max(At(secRows, "BOARDID.TEXT"), At(secRows, "BOARDID"));
  ASSERT_GE(secBoard, 0) << Text(secRows);
  std::map<std::string, std::set<std::string>> boardsOfSec; // SECID -> board cells as shown
  for (const QJsonValue v : secRows.value("rows").toArray())
    boardsOfSec[v.toArray().at(At(secRows, "SECID")).toString().toStdString()].insert(v.toArray().at(secBoard).toString().toStdString());
  for (const QJsonValue v : rows.value("rows").toArray()) {
    const QJsonArray r = v.toArray();
    const std::string cell = r.at(boardAt).toString().toStdString();
    EXPECT_FALSE(cell.empty()) << Text(QJsonObject{{"row", r}});
    got.insert(r.at(secAt).toString().toStdString() + "@" + cell);
  }
  EXPECT_EQ(int(got.size()), int(want.size()));
  // each security's board cells are the ones its securities rows show, one row per board
  std::map<std::string, std::set<std::string>> shownBoards;
  for (const std::string& g : got) shownBoards[g.substr(0, g.find('@'))].insert(g.substr(g.find('@') + 1));
  std::map<std::string, size_t> simBoards;
  for (const std::string& x : want) ++simBoards[x.substr(0, x.find('@'))];
  for (const auto& [secid, n] : simBoards) {
    EXPECT_EQ(shownBoards[secid].size(), n) << secid;
    if (boardsOfSec.count(secid)) {
      EXPECT_EQ(shownBoards[secid], boardsOfSec[secid]) << secid;
    }
  }
}

// The column filter of the board column (a lookup of the board's code), opened on a row: the popup
// starts with that row's whole board title, a typed text longer than a board code is kept whole, the
// rows are those whose shown board contains it, and opened again the popup shows the condition typed.
TEST_F(E2EData, BoardColumnFilterFiltersTheShownText) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const QJsonObject all = Rows(Secs);
  const int boardAt = At(all, "BOARDID.TEXT"), secAt = At(all, "SECID");
  ASSERT_GE(boardAt, 0) << Text(all);
  const QString title = all.value("rows").toArray().at(0).toArray().at(boardAt).toString();
  ASSERT_GT(title.size(), 8) << "a board title longer than a board code";
  const QString typed = title.mid(title.size() - 7); // past the fourth character of the title

  const int col = int(Shown(Secs).toVariantList().indexOf("BOARDID.TEXT"));
  ASSERT_GE(col, 0);
  // the value list of the boards opens first, the clicked board checked; "Filter by matching
  // substring" turns it into the text input
  auto waitFor = [&](const char* Object) {
    return T->WaitFor("popup", [Object](const QJsonObject& o) {
      for (const QJsonValue p : o.value("popups").toArray())
        if (p.toObject().value("object").toString() == Object) return true;
      return false;
    }, 10000);
  };
  auto open = [&] {
    EXPECT_TRUE(T->Command("click " + std::to_string(Secs) + " " + std::to_string(col) + " 0").value("ok").toBool());
    EXPECT_TRUE(T->Fire("FilterColumn"));
  };
  open();
  ASSERT_FALSE(waitFor("fmLookupPopup").isEmpty()) << Text(T->Command("popup"));
  const QJsonObject list = T->Command("popup " + Text(QJsonObject{{"match", "fmLookupPopup"},
                                                                   {"steps", QJsonArray{QJsonObject{{"click", "Substring"}}}}}));
  ASSERT_TRUE(list.value("ok").toBool()) << Text(list);
  ASSERT_FALSE(waitFor("dlgColumnFilter").isEmpty()) << Text(T->Command("popup"));
  const QJsonObject done = T->Command("popup " + Text(QJsonObject{{"match", "dlgColumnFilter"},
                                                                   {"read", QJsonArray{"cOperator", "Input"}},
                                                                   {"steps", QJsonArray{QJsonObject{{"set", QJsonObject{{"Input", ""}}}},
                                                                                        QJsonObject{{"type", QJsonObject{{"Input", typed}}}},
                                                                                        QJsonObject{{"click", "Ok"}}}}}));
  ASSERT_TRUE(done.value("ok").toBool()) << Text(done);
  EXPECT_TRUE(done.value("missing").toArray().isEmpty()) << Text(done);
  EXPECT_EQ(done.value("values").toObject().value("Input").toString(), title) << "the row's board, whole";
  EXPECT_EQ(done.value("values").toObject().value("cOperator").toString(), "contains") << Text(done);
  T->Command("ping");

  std::multiset<std::string> want, got;
  for (const QJsonValue v : all.value("rows").toArray())
    if (v.toArray().at(boardAt).toString().contains(typed, Qt::CaseInsensitive))
      want.insert(v.toArray().at(secAt).toString().toStdString() + "@" + v.toArray().at(boardAt).toString().toStdString());
  ASSERT_FALSE(want.empty());
  ASSERT_LT(want.size(), size_t(all.value("count").toInt())) << "the text tells the boards apart";
  T->Command("grab " + std::to_string(Secs) + " " + Artifact("DataBoardFilter.png"));
  const QJsonObject filtered = Rows(Secs);
  for (const QJsonValue v : filtered.value("rows").toArray())
    got.insert(v.toArray().at(At(filtered, "SECID")).toString().toStdString() + "@" +
               v.toArray().at(At(filtered, "BOARDID.TEXT")).toString().toStdString());
  EXPECT_EQ(got, want);

  // the stored condition is the text typed: opened again, the text input shows it
  open();
  ASSERT_FALSE(waitFor("dlgColumnFilter").isEmpty()) << Text(T->Command("popup"));
  const QJsonObject read = T->Command("popup " + Text(QJsonObject{{"match", "dlgColumnFilter"},
                                                                   {"read", QJsonArray{"cOperator", "Input"}},
                                                                   {"steps", QJsonArray{QJsonObject{{"click", "Cancel"}}}}}));
  EXPECT_EQ(read.value("values").toObject().value("Input").toString(), typed) << Text(read);
  EXPECT_EQ(read.value("values").toObject().value("cOperator").toString(), "contains") << Text(read);
}

// The securities window's context menu holds the security's windows (chart, trades, order book,
// history); a double click on a row runs the default, the order book of that row's security.
TEST_F(E2EData, SecuritiesDoubleClickRunsTheDefaultAction) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const QJsonObject menu = T->Command("click " + std::to_string(Secs) + " 0 0 right");
  ASSERT_EQ(menu.value("popup").toObject().value("name").toString(), "ContentMenu") << Text(menu);
  std::vector<std::string> items;
  for (const QJsonValue i : menu.value("popup").toObject().value("items").toArray()) {
    const std::string name = i.toObject().value("name").toString().toStdString();
    if (name.rfind("ctx", 0) == 0) items.push_back(name);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"ctxChart", "ctxSecTrades", "ctxQuotes", "ctxHistByPeriod"})) << Text(menu);
  const QJsonObject rows = Rows(Secs);
  const QJsonArray row = rows.value("rows").toArray().at(0).toArray();
  const std::string secid = row.at(At(rows, "SECID")).toString().toStdString();
  // a context item runs for the row it was opened on
  ASSERT_TRUE(T->Command("pick ctxHistByPeriod").value("ok").toBool()) << Text(menu);
  const int hist = T->WaitForWindow("TfrPeriodHistBrowse", 0);
  ASSERT_GE(hist, 0) << Text(T->Command("windows"));
  EXPECT_EQ(T->Windows().at(hist).toObject().value("security").toString().toStdString(), secid);

  // the order book of a share is streamed: the streaming session on line first
  bool online = false;
  for (int i = 0; i < 150 && !online; ++i) {
    for (const QJsonValue v : Sim->ControlJson("/status", "{}", "GET").value("sessions").toArray())
      online = online || v.toObject().value("connected").toBool();
    if (!online) T->Command("ping"), usleep(100000);
  }
  ASSERT_TRUE(online) << Sim->Control("/status", "{}", "GET");
  ASSERT_TRUE(T->Command("click " + std::to_string(Secs) + " 0 0 double").value("ok").toBool());
  const int book = T->WaitForWindow("TfrBrowseQuotes", 0);
  ASSERT_GE(book, 0) << Text(T->Command("windows"));
  EXPECT_EQ(T->Windows().at(book).toObject().value("security").toString().toStdString(), secid);
}

} // namespace

namespace {

// All trades of the market: each trade number as its digits, without digit grouping, and the numbers
// those of the simulator's trades of the boards.
TEST_F(E2EData, TradeNumbersReadAsTheirDigits) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  // trades of a few steps of the market, which then stands still
  ASSERT_TRUE(Sim->ControlJson("/step", R"({"count":5})").value("ok").toBool());
  ASSERT_TRUE(T->Fire("tbxi_grp17_AllTrades"));
  int w = -1;
  for (int i = 0; i < 300 && w < 0; ++i) {
    const QJsonArray list = T->Windows();
    for (int j = 0; j < list.size(); ++j)
      if (j != Secs && list.at(j).toObject().value("class").toString() == "TfrBrowseTable" && list.at(j).toObject().value("rows").toInt() > 0)
        w = j;
    if (w < 0) usleep(100000);
  }
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  // the simulator's trades of the group, page by page
  std::set<std::string> want;
  for (long after = 0;;) {
    const auto page = BlockRows(Json(HttpGet(Sim->Port("info"), std::string("/avk/") + kShares + kSharesMain +
                                                                     "/trades.json?avk.meta=off&tradeno=" + std::to_string(after))),
                                "trades");
    if (page.empty()) break;
    for (const auto& r : page) want.insert(QString::number(r.at("TRADENO").toVariant().toLongLong()).toStdString());
    after = page.back().at("TRADENO").toVariant().toLongLong() + 1;
  }
  ASSERT_FALSE(want.empty());
  const QJsonObject full = T->WaitFor(
      "windows", [&](const QJsonObject& o) { return o.value("windows").toArray().at(w).toObject().value("rows").toInt() >= int(want.size()); },
      60000);
  ASSERT_FALSE(full.isEmpty()) << "rows " << T->Windows().at(w).toObject().value("rows").toInt() << " of " << want.size();
  const QJsonObject rows = Rows(w);
  const int no = At(rows, "TRADENO");
  ASSERT_GE(no, 0) << Text(rows);
  std::set<std::string> got;
  for (const QJsonValue v : rows.value("rows").toArray()) {
    const QString cell = v.toArray().at(no).toString();
    bool digits = !cell.isEmpty();
    for (QChar c : cell) digits = digits && c.isDigit();
    EXPECT_TRUE(digits) << cell.toStdString();
    got.insert(cell.toStdString());
  }
  EXPECT_EQ(got, want);
}

// The security type reads as its text: each security of the window against the simulator's code.
TEST_F(E2EData, SecurityTypesReadAsTheirText) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  std::map<std::string, std::string> want; // SECID -> text of the simulator's SECTYPE (alike on every board)
  const std::map<QString, std::string> texts = {{"1", "Common share"}, {"2", "Preferred share"}};
  const auto sim = BlockRows(Json(HttpGet(Sim->Port("info"), std::string("/avk/") + kShares + kSharesMain +
                                                                "/securities.json?avk.meta=off")),
                             "securities");
  for (const auto& r : sim) {
    const QString code = r.at("SECTYPE").toString();
    ASSERT_TRUE(texts.count(code)) << code.toStdString();
    want[r.at("SECID").toString().toStdString()] = texts.at(code);
  }
  ASSERT_FALSE(want.empty());
  ASSERT_FALSE(T->WaitFor(
                    "windows", [&](const QJsonObject& o) { return o.value("windows").toArray().at(Secs).toObject().value("rows").toInt() >= int(sim.size()); },
                    30000)
                   .isEmpty());
  const QJsonObject rows = Rows(Secs);
  const int sec = At(rows, "SECID"), type = At(rows, "SECTYPE.TEXT");
  ASSERT_TRUE(sec >= 0 && type >= 0) << Text(rows);
  EXPECT_EQ(rows.value("count").toInt(), int(sim.size()));
  std::map<std::string, std::string> got;
  for (const QJsonValue v : rows.value("rows").toArray()) {
    const QJsonArray r = v.toArray();
    const std::string text = r.at(type).toString().toStdString();
    EXPECT_TRUE(got.emplace(r.at(sec).toString().toStdString(), text).first->second == text) << "one type on every board";
  }
  EXPECT_EQ(got, want);
}

} // namespace
