// The order book window by both of its sources: streamed while the streaming service is on line (the
// share's market has a streaming scope), polled from the information service while the streaming
// service refuses the log-on. With the market stepped only through the control channel, the window's
// levels equal the simulator's book, and after steps they follow it.
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "e2e/E2EFixture.h"

namespace {

struct TBookCase {
  const char* Name;
  const char* Securities; // the action of the market's securities window
  const char* Resource;   // the class of the book window's resource
  const char* Path;       // engines/E/markets/M of the information service
  int Market;
  const char* Extra;      // a simulator option, or null
};

void PrintTo(const TBookCase& c, std::ostream* os) { *os << c.Name; }

// One level as the window shows it: side, price with the shown decimals, quantity.
using TLevels = std::multiset<std::string>;

std::string Level(char Side, double Price, int Decimals, double Quantity) {
  char price[64];
  std::snprintf(price, sizeof price, "%.*f", Decimals, Price);
  char qty[64];
  std::snprintf(qty, sizeof qty, "%.0f", Quantity);
  return std::string(1, Side) + " " + price + " x " + qty;
}

double Number(const QString& Cell) {
  QString digits;
  for (QChar c : Cell)
    if (c.isDigit() || c == '.' || c == '-') digits += c;
  return digits.toDouble();
}

// The window's levels (rows with a quantity on one side; filler rows left out) and the decimals its
// prices show.
TLevels WindowLevels(const QJsonObject& Rows, int& Decimals) {
  const QVariantList names = Rows.value("columns").toArray().toVariantList();
  const int price = int(names.indexOf("PRICE")), buy = int(names.indexOf("QUANTITYB")), sell = int(names.indexOf("QUANTITYS"));
  TLevels out;
  Decimals = -1;
  if (price < 0 || buy < 0 || sell < 0) return out;
  for (const QJsonValue v : Rows.value("rows").toArray()) {
    const QJsonArray r = v.toArray();
    const QString p = r.at(price).toString(), b = r.at(buy).toString(), s = r.at(sell).toString();
    if (p.isEmpty() || (b.isEmpty() && s.isEmpty())) continue;
    const int dot = int(p.indexOf('.'));
    const int shown = dot < 0 ? 0 : int(p.size()) - dot - 1;
    if (Decimals < 0 || shown > Decimals) Decimals = shown;
    if (!b.isEmpty()) out.insert(Level('B', Number(p), shown, Number(b)));
    if (!s.isEmpty()) out.insert(Level('S', Number(p), shown, Number(s)));
  }
  return out;
}

// The simulator's book of the security as the information service answers it; the decimals of its
// rows (-1 when they carry none).
TLevels SimLevels(const TE2ESim& Sim, const TBookCase& c, const std::string& Board, const std::string& Sec,
                  int Decimals, int& SimDecimals) {
  const std::string body = HttpGet(Sim.Port("info"), std::string("/avk/") + c.Path + "/boards/" + Board + "/securities/" +
                                                         Sec + "/orderbook.json?avk.meta=off");
  const QJsonObject book = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value("orderbook").toObject();
  const QVariantList names = book.value("columns").toArray().toVariantList();
  const int side = int(names.indexOf("BUYSELL")), price = int(names.indexOf("PRICE")), qty = int(names.indexOf("QUANTITY")),
            dec = int(names.indexOf("DECIMALS"));
  TLevels out;
  SimDecimals = -1;
  for (const QJsonValue v : book.value("data").toArray()) {
    const QJsonArray r = v.toArray();
    if (dec >= 0 && !r.at(dec).isNull()) SimDecimals = r.at(dec).toInt();
    out.insert(Level(r.at(side).toString().startsWith('B') ? 'B' : 'S', r.at(price).toDouble(), Decimals, r.at(qty).toDouble()));
  }
  return out;
}

std::string Join(const TLevels& l) {
  std::string out;
  for (const std::string& s : l) out += s + "; ";
  return out;
}

class E2EOrderBook : public E2EFixture, public ::testing::WithParamInterface<TBookCase> {
protected:
  std::vector<std::string> SimOptions() override {
    std::vector<std::string> o{"--tick", "0"};
    if (GetParam().Extra) o.push_back(GetParam().Extra);
    return o;
  }
};

TEST_P(E2EOrderBook, RowsEqualTheSimulatorsBookAndFollowIt) {
  const TBookCase& c = GetParam();
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->WaitForAction(c.Securities)) << Text(t->Command(std::string("actions ") + c.Securities));
  ASSERT_TRUE(t->Fire(c.Securities)) << c.Securities;
  const int secs = t->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(secs, 0) << Text(t->Command("windows"));
  const QJsonObject clicked = t->Command("click " + std::to_string(secs) + " 0 0");
  ASSERT_TRUE(clicked.value("ok").toBool()) << Text(clicked) << Text(t->Command("windows"));
  if (std::string(c.Resource) == "TZLKQuotes") {
    // the streaming session on line, so that the data manager can choose it
    bool online = false;
    for (int i = 0; i < 150 && !online; ++i) {
      for (const QJsonValue v : Sim->ControlJson("/status", "{}", "GET").value("sessions").toArray())
        online = online || v.toObject().value("connected").toBool();
      if (!online) t->Command("ping"), usleep(100000);
    }
    ASSERT_TRUE(online) << Sim->Control("/status", "{}", "GET");
  }
  ASSERT_TRUE(t->Fire("Quotes"));
  const int w = t->WaitForWindow("TfrBrowseQuotes", 2);
  ASSERT_GE(w, 0) << Text(t->Command("windows")) << Text(t->Command("questions"));
  const QJsonObject window = t->Windows().at(w).toObject();
  EXPECT_EQ(window.value("resource").toString().toStdString(), c.Resource) << Text(window);
  EXPECT_EQ(window.value("market").toInt(), c.Market) << Text(window);
  const std::string board = window.value("board").toString().toStdString(), sec = window.value("security").toString().toStdString();
  ASSERT_FALSE(board.empty() || sec.empty()) << Text(window);

  // the window's levels equal the book's, with the decimals of the security's prices
  auto matches = [&](std::string& Why) {
    const QJsonObject rows = t->Command("rows " + std::to_string(w) + " 1000");
    int decimals = -1, simDecimals = -1;
    const TLevels shown = WindowLevels(rows, decimals);
    const TLevels book = SimLevels(*Sim, c, board, sec, std::max(decimals, 0), simDecimals);
    Why = "window: " + Join(shown) + "\nsimulator: " + Join(book);
    if (simDecimals >= 0 && decimals != simDecimals) Why += "\nprices show " + std::to_string(decimals) + " decimals, the book has " + std::to_string(simDecimals);
    return !book.empty() && shown == book && (simDecimals < 0 || decimals == simDecimals);
  };
  std::string why;
  const QJsonObject first = t->WaitFor("ping", [&](const QJsonObject&) { return matches(why); }, 30000);
  ASSERT_FALSE(first.isEmpty()) << why;
  const std::string before = why;

  // the market moves: the window follows to the book after the steps
  ASSERT_TRUE(Sim->ControlJson("/step", R"({"count":5})").value("ok").toBool());
  const QJsonObject followed = t->WaitFor("ping", [&](const QJsonObject&) { return matches(why); }, 30000);
  EXPECT_FALSE(followed.isEmpty()) << why;
  EXPECT_NE(why, before) << "five steps left the book as it was";
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

const TBookCase BookCases[] = {
    {"Streamed", "tbxi_grp17_Secs", "TZLKQuotes", "engines/stock/markets/shares", 1, nullptr},
    {"Polled", "tbxi_grp17_Secs", "TAVKQuotes", "engines/stock/markets/shares", 1, "--refuse-logons"},
};

INSTANTIATE_TEST_SUITE_P(Sources, E2EOrderBook, ::testing::ValuesIn(BookCases),
                         [](const ::testing::TestParamInfo<TBookCase>& i) { return std::string(i.param.Name); });

} // namespace
