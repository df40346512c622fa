// The main window's own commands as a user reaches them: the markets toolbar's "Exchange Turnover" button,
// and Help's Contents and Technical Support over the guide that ships beside the executable.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "e2e/E2EFixture.h"

namespace {

// Drives the running terminal through its command channel and checks what the main window's
// commands bring up. Each test starts a terminal, waits for its session, fires a command or sends
// a key, then polls until the expected window or help topic appears, and ends with no unanswered
// question and exit code 0. The turnover test also replays the terminal's own request against the
// simulator and folds both tables into sorted text rows. That comparison needs a market that
// doesn't tick, since the two sides are read at different moments.
class E2EShell : public E2EFixture {
protected:
  std::vector<std::string> SimOptions() override { return {"--tick", "0"}; } // the market holds still
};

// "NAME|TITLE|NUMTRADES" of every row (digits of NUMTRADES only), sorted.
std::vector<std::string> TurnoverRows(const QJsonArray& Columns, const QJsonArray& Rows) {
  // An index left at -1 means the column is absent; its field then stays empty, but the separators
  // remain.
  int name = -1, title = -1, trades = -1;
  for (int i = 0; i < Columns.size(); ++i) {
    const QString c = Columns[i].toString().toUpper();
    if (c == "NAME") name = i;
    if (c == "TITLE") title = i;
    if (c == "NUMTRADES") trades = i;
  }
  std::vector<std::string> out;
  for (const QJsonValue v : Rows) {
    const QJsonArray r = v.toArray();
    // Numbers are written in plain notation without decimals: the default format would turn
    // 1234567 into "1.23457e+06", whose digits read 12345706.
    auto text = [&](int i) { return i < 0 ? QString() : r[i].isString() ? r[i].toString() : QString::number(r[i].toDouble(), 'f', 0); };
    // Keeping only digits removes grouping marks, so "1,204" becomes "1204"; leading zeros go too,
    // so "0" and a blank cell both give "".
    QString digits;
    for (QChar ch : text(trades))
      if (ch.isDigit() && (ch != '0' || !digits.isEmpty())) digits += ch; // the window leaves a zero blank
    out.push_back((text(name) + "|" + text(title) + "|" + digits).toStdString());
  }
  // Sorting takes row order out of the comparison, while duplicate rows still count.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(E2EShell, TheMarketsToolbarsExchangeTurnoverButtonOpensTheWholeExchangesTurnover) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  // the button as the user sees it on the markets toolbar
  const QJsonArray items = t->Command("actions miTurnover").value("actions").toArray();
  // Exactly one match is required before the first item is read.
  ASSERT_EQ(items.size(), 1) << Text(t->Command("actions miTurnover"));
  const QJsonObject button = items[0].toObject();
  EXPECT_TRUE(button.value("enabled").toBool()) << Text(button);
  EXPECT_TRUE(button.value("visible").toBool()) << Text(button);
  EXPECT_EQ(button.value("text").toString(), "Exchange Turnover");

  ASSERT_TRUE(t->Fire("miTurnover"));
  // The result is an index into the window list, reused below to read the caption and the rows; a
  // negative one means no such window came.
  const int w = t->WaitForWindow("TfrBrowseTable", 2);
  ASSERT_GE(w, 0) << t->Output();
  const QJsonObject window = t->Windows().at(w).toObject();
  EXPECT_TRUE(window.value("caption").toString().contains("Exchange Turnover")) << Text(window);

  // what the terminal asked for, asked again of the simulator: the same rows
  QString target;
  // There is no break, so the last matching request in the log is the one replayed.
  for (const QJsonValue v : Sim->ControlJson("/info/log", "", "GET").value("requests").toArray())
    if (v.toObject().value("target").toString().contains("turnovers.json")) target = v.toObject().value("target").toString();
  ASSERT_FALSE(target.isEmpty()) << "no turnover request";
  EXPECT_FALSE(target.contains("/engines/")) << "the whole exchange, not an engine: " << target.toStdString();
  const QJsonObject answer =
      QJsonDocument::fromJson(QByteArray::fromStdString(HttpGet(Sim->Port("info"), target.toStdString()))).object();
  const QJsonObject block = answer.value("turnovers").toObject();
  // Without rows on the served side, two empty lists would compare as equal.
  ASSERT_FALSE(block.value("data").toArray().isEmpty()) << target.toStdString();
  const QJsonObject rows = t->Command("rows " + std::to_string(w) + " 100");
  const std::vector<std::string> shown = TurnoverRows(rows.value("columns").toArray(), rows.value("rows").toArray());
  const std::vector<std::string> served = TurnoverRows(block.value("columns").toArray(), block.value("data").toArray());
  EXPECT_EQ(rows.value("count").toInt(), int(served.size()));
  // the window may leave the hidden NAME out: compare the columns it shows
  std::vector<std::string> servedShown;
  const bool hasName = rows.value("columns").toArray().contains(QJsonValue("NAME"));
  const bool hasTrades = rows.value("columns").toArray().contains(QJsonValue("NUMTRADES"));
  // Each row is a copy, cut to match the window's columns: "a|Shares|12" becomes "|Shares|12"
  // without NAME, and "a|Shares|" without NUMTRADES.
  for (std::string s : served) {
    if (!hasName) s = "|" + s.substr(s.find('|') + 1);
    if (!hasTrades) s = s.substr(0, s.rfind('|') + 1);
    servedShown.push_back(s);
  }
  // Blanking the name can break the order: "a|Z|1", "b|A|2" turn into "|Z|1", "|A|2", so the rows
  // are sorted again.
  std::sort(servedShown.begin(), servedShown.end());
  EXPECT_EQ(shown, servedShown) << Text(QJsonObject{{"columns", rows.value("columns")}});
  EXPECT_TRUE(Unanswered(*t).empty());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

TEST_F(E2EShell, HelpOpensTheGuideThatShipsBesideTheExecutable) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  struct TCase {
    const char* Command;
    const char* Topic;
  };
  for (TCase c : {TCase{"HelpContents", "/index.htm"}, TCase{"HelpSupport", "/support.htm"}}) {
    // Both commands run through the same assertions, so a failure message needs the command's
    // name.
    SCOPED_TRACE(c.Command);
    ASSERT_TRUE(t->Fire(c.Command));
    // An empty object comes back if the topic never shows up in the state.
    const QJsonObject s = t->WaitFor("state", [&](const QJsonObject& o) {
      for (const QJsonValue h : o.value("help").toArray())
        if (h.toObject().value("topic").toString() == c.Topic) return true;
      return false;
    });
    ASSERT_FALSE(s.isEmpty()) << Text(t->Command("state"));
    const QJsonObject help = s.value("help").toArray().at(0).toObject();
    EXPECT_EQ(help.value("file").toString().toStdString(), std::string(QUELLBAR_BINARY_DIR) + "/bin/Quellbar.chm");
    EXPECT_EQ(help.value("title").toString(), "Quellbar user guide");
  }
  EXPECT_TRUE(Unanswered(*t).empty());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

TEST_F(E2EShell, F1InAWindowOpensItsPageOfTheGuide) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  // F1 in a securities window: the page of that window
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  const int w = t->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(w, 0);
  // The key goes to the window by its index, and the expected topic differs from the one Contents
  // opens, so a general help page wouldn't pass.
  ASSERT_TRUE(t->Command("key " + std::to_string(w) + " {F1}").value("ok").toBool());
  const QJsonObject f1 = t->WaitFor("state", [](const QJsonObject& o) {
    for (const QJsonValue h : o.value("help").toArray())
      if (h.toObject().value("topic").toString() == "/securities.htm") return true;
    return false;
  });
  EXPECT_FALSE(f1.isEmpty()) << Text(t->Command("state"));
  EXPECT_TRUE(Unanswered(*t).empty());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

} // namespace
