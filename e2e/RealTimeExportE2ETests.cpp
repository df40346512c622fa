// Real-time export of live tables, set up through the export wizard as a user sets it up: all trades
// into SQLite and PostgreSQL through ODBC and into the DDE test server, the securities (rows changed in
// place) into SQLite; an export paused and started again, one back with the next start (also without
// clearing its table, keyed or not), one over data delayed at the next start, one whose DDE server went
// away. The market moves (stepped by the test at the simulator's pace); then the target
// holds every row the window shows, with the same values.
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <type_traits>

#include "e2e/E2EFixture.h"
#include "platform/ado/tests/DbServers.h"
#include "platform/dde/tests/DdeTestServer.h"

namespace {

using namespace std::chrono_literals;

// One trade as the window shows it, or as the target holds it.
struct TTrade {
  std::string Time, BuySell;
  double Price = 0, Value = 0;
  long long Quantity = 0;
};
using TTrades = std::map<long long, TTrade>;

// "1,394.25" -> 1394.25; the digits after the point in Decimals.
double Number(const std::string& Text, int* Decimals = nullptr) {
  std::string plain;
  for (char c : Text)
    if (c != ',' && c != ' ') plain += c;
  if (Decimals) {
    const size_t dot = plain.find('.');
    *Decimals = dot == std::string::npos ? 0 : int(plain.size() - dot - 1);
  }
  return plain.empty() ? NAN : std::strtod(plain.c_str(), nullptr);
}

// The target's rows equal the window's: the same trade numbers, times, sides and quantities; prices
// and values equal to the window's text within its rounding. The differences, empty when equal.
std::string Compare(const std::map<long long, std::pair<TTrade, std::pair<int, int>>>& Window, const TTrades& Target) {
  std::ostringstream out;
  int shown = 0;
  auto note = [&](const std::string& s) {
    if (++shown <= 20) out << s << "\n";
  };
  for (const auto& [no, w] : Window) {
    auto it = Target.find(no);
    if (it == Target.end()) {
      note("lost trade " + std::to_string(no));
      continue;
    }
    const TTrade& a = w.first;
    const TTrade& b = it->second;
    const double pt = 0.5 * std::pow(10.0, -w.second.first) + 1e-9;
    const double vt = 0.5 * std::pow(10.0, -w.second.second) + 1e-6;
    if (a.Time != b.Time || a.BuySell != b.BuySell || a.Quantity != b.Quantity || std::fabs(a.Price - b.Price) > pt ||
        std::fabs(a.Value - b.Value) > vt) {
      std::ostringstream s;
      s << "trade " << no << ": window " << a.Time << " " << a.BuySell << " " << a.Quantity << " " << a.Price << " "
        << a.Value << ", target " << b.Time << " " << b.BuySell << " " << b.Quantity << " " << b.Price << " " << b.Value;
      note(s.str());
    }
  }
  for (const auto& [no, t] : Target)
    if (!Window.count(no)) note("trade " + std::to_string(no) + " is not in the window");
  if (shown > 20) out << "... " << shown - 20 << " more\n";
  return out.str();
}

// Rows of "a|b|c" lines: TRADENO, TRADETIME, BUYSELL, QUANTITY, PRICE, VALUE.
TTrades ParseLines(const std::string& Text) {
  TTrades out;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, '|')) f.push_back(cell);
    if (f.size() < 6) continue;
    out[std::atoll(f[0].c_str())] = {f[1], f[2], std::strtod(f[4].c_str(), nullptr), std::strtod(f[5].c_str(), nullptr),
                                      std::atoll(f[3].c_str())};
  }
  return out;
}

// A column checked between a window and the target: its name in the window and in the target, and how
// its cells compare: 't' text as shown, 'n' a number equal to the window's text within its rounding (an
// empty cell is null or zero: zero shows empty where the column says so).
struct TColumnCheck {
  const char* Window;
  const char* Target;
  char Kind;
};

bool CellsEqual(const std::string& Shown, const std::string& Held, char Kind) {
  if (Kind == 't') return Shown == Held;
  if (Shown.empty()) return Held.empty() || std::strtod(Held.c_str(), nullptr) == 0;
  if (Held.empty()) return false;
  int decimals = 0;
  const double a = Number(Shown, &decimals), b = std::strtod(Held.c_str(), nullptr);
  return std::fabs(a - b) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + 1e-12 * std::fabs(b);
}

using TTable = std::map<std::string, std::vector<std::string>>; // key cells joined -> checked cells

// "a|b|c" lines, the first KeyCount cells the key.
TTable ParseTable(const std::string& Text, size_t KeyCount) {
  TTable out;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) f.push_back(line.substr(at, bar - at));
    f.push_back(line.substr(at));
    std::string key;
    for (size_t i = 0; i < KeyCount && i < f.size(); ++i) key += f[i] + "|";
    out[key] = std::vector<std::string>(f.begin() + std::min(KeyCount, f.size()), f.end());
  }
  return out;
}

// The differences between the window's table and the target's, empty when equal.
std::string CompareTables(const TTable& Window, const TTable& Target, const std::vector<TColumnCheck>& Columns) {
  std::ostringstream out;
  int shown = 0;
  auto note = [&](const std::string& s) {
    if (++shown <= 20) out << s << "\n";
  };
  for (const auto& [key, w] : Window) {
    auto it = Target.find(key);
    if (it == Target.end()) {
      note("lost row " + key);
      continue;
    }
    for (size_t c = 0; c < Columns.size(); ++c) {
      const std::string held = c < it->second.size() ? it->second[c] : "";
      if (!CellsEqual(w[c], held, Columns[c].Kind))
        note("row " + key + " " + Columns[c].Window + ": window \"" + w[c] + "\", target \"" + held + "\"");
    }
  }
  for (const auto& [key, t] : Target)
    if (!Window.count(key)) note("row " + key + " is not in the window");
  if (shown > 20) out << "... " << shown - 20 << " more\n";
  return out.str();
}

class E2ERealTimeExport : public E2EFixture {
protected:
  // The market moves only when the test steps it, so the end state can be read without a race.
  std::vector<std::string> SimOptions() override { return {"--tick", "0"}; }

  // Logged on, an all-trades window with rows (the anonymous data not delayed: a delayed table is not
  // offered for export), the window active; its index.
  int OpenAllTrades() {
    Sim->Control("/info/delayed", R"({"on":false})");
    T = Start();
    if (!T->WaitForSession()) return -1;
    Step(5);
    if (!T->Fire("tbxi_grp17_AllTrades")) return -1;
    const int w = T->WaitForWindow("TfrBrowseTable", 1);
    if (w >= 0) T->Command("focus " + std::to_string(w));
    return w;
  }
  void Step(int Count) { Sim->Control("/step", "{\"count\":" + std::to_string(Count) + "}"); }

  // "Export Table..." on the active window, the wizard walked through Steps and finished on its last
  // page; the wizard's log entry.
  QJsonObject RunWizard(const QJsonArray& Steps) {
    T->Command("questions clear");
    const QJsonObject added = T->Command("wizard " + Text(QJsonObject{{"match", "WizardDialog"}, {"result", 1}, {"once", true}, {"steps", Steps}}));
    EXPECT_TRUE(added.value("ok").toBool()) << Text(added);
    const QJsonObject fired = T->Command("fire RTDECreateCurrent");
    EXPECT_TRUE(fired.value("ok").toBool()) << Text(fired);
    // the wizard's entry, once it has gone (a fire may answer before its action ends)
    QJsonObject found;
    T->WaitFor("questions", [&](const QJsonObject& o) {
      for (const QJsonValue q : o.value("questions").toArray())
        if (q.toObject().value("object").toString() == "WizardDialog") found = q.toObject();
      return !found.isEmpty();
    });
    return found;
  }
  // Every step's button was pressed and the wizard ended on its final page.
  static std::string WizardWentThrough(const QJsonObject& Question) {
    const QJsonArray steps = Question.value("steps").toArray();
    if (steps.isEmpty()) return "the wizard did not come: " + Text(Question);
    for (const QJsonValue s : steps)
      if (s.toObject().contains("missing") || (s.toObject().contains("clicked") && !s.toObject().value("clicked").toBool()))
        return "a step did not go through: " + Text(Question);
    if (steps.last().toObject().value("page").toString() != "FinalInfoFrame") return "not on the final page: " + Text(Question);
    return {};
  }

  // The export manager's rows (opened by the first export) as text.
  QJsonObject ManagerRows() {
    for (const QJsonValue v : T->Windows())
      if (v.toObject().value("caption").toString().endsWith("Export Manager"))
        return T->Command("rows " + std::to_string(v.toObject().value("index").toInt()) + " 10");
    return {};
  }
  // Fires an export manager's action (RTDEActivate, RTDEShutdown) on its current row, the manager the
  // active window as when a user clicks the button; the status it waits for ("A", "C") after it.
  std::string FireOnManager(const std::string& Action, const std::string& Status) {
    for (const QJsonValue v : T->Windows())
      if (v.toObject().value("caption").toString().endsWith("Export Manager"))
        T->Command("focus " + std::to_string(v.toObject().value("index").toInt()));
    const QJsonObject fired = T->Command("fire " + Action);
    if (!fired.value("ok").toBool()) return Action + ": " + Text(fired);
    const std::string waited = WaitForExport(Status);
    return waited.empty() ? waited : Action + ": " + waited;
  }
  // Until the first export's status is Status (10 s at most); empty then, else what the manager shows.
  std::string WaitForExport(const std::string& Status) {
    for (int i = 0; i < 50 && ExportState().first != Status; ++i) std::this_thread::sleep_for(200ms);
    const auto [status, reason] = ExportState();
    return status == Status ? std::string() : "the export is \"" + status + "\" (" + reason + "), not " + Status + ": " + Text(ManagerRows());
  }
  // Steps the market for a while, the way RunTheMarket does, without looking at the export.
  void StepFor(std::chrono::milliseconds For) {
    for (const auto end = std::chrono::steady_clock::now() + For; std::chrono::steady_clock::now() < end;) {
      Step(1);
      std::this_thread::sleep_for(200ms);
    }
  }

  // The status letter of the first export in the manager ("A" running, "F" failed), its reason.
  std::pair<std::string, std::string> ExportState() {
    const QJsonObject rows = ManagerRows();
    const QJsonArray cols = rows.value("columns").toArray();
    const QJsonArray row = rows.value("rows").toArray().at(0).toArray();
    std::string status, reason;
    for (int c = 0; c < cols.size(); ++c) {
      if (cols.at(c).toString() == "STATUS.TEXT") status = row.at(c).toString().toStdString();
      if (cols.at(c).toString() == "REASON") reason = row.at(c).toString().toStdString();
    }
    return {status, reason};
  }

  // The market moves for a minute of wall clock at the simulator's own pace (a step every 200 ms);
  // the export follows. Fails when the export stops running meanwhile.
  void RunTheMarket(std::chrono::milliseconds For = 60s) {
    const auto end = std::chrono::steady_clock::now() + For;
    int steps = 0;
    while (std::chrono::steady_clock::now() < end) {
      Step(1);
      if (++steps % 25 == 0) {
        const auto [status, reason] = ExportState();
        ASSERT_EQ(status, "A") << reason;
      }
      std::this_thread::sleep_for(200ms);
    }
  }

  // The window's trades with the decimals its prices and values show; waits until the count is the
  // same twice in a row (the last step's trades arrived).
  std::map<long long, std::pair<TTrade, std::pair<int, int>>> WindowTrades(int W) {
    int last = -1;
    QJsonObject rows;
    for (int i = 0; i < 50; ++i) {
      rows = T->Command("rows " + std::to_string(W) + " 1000000", 60000);
      const int n = rows.value("count").toInt(-1);
      if (n == last) break;
      last = n;
      std::this_thread::sleep_for(500ms);
    }
    std::map<std::string, int> at;
    const QJsonArray cols = rows.value("columns").toArray();
    for (int c = 0; c < cols.size(); ++c) at[cols.at(c).toString().toStdString()] = c;
    std::map<long long, std::pair<TTrade, std::pair<int, int>>> out;
    for (const std::string name : {"TRADENO", "TRADETIME", "BUYSELL", "QUANTITY", "PRICE", "VALUE"}) {
      EXPECT_TRUE(at.count(name)) << "no column " << name << " in " << Text(rows);
      if (!at.count(name)) return out;
    }
    for (const QJsonValue v : rows.value("rows").toArray()) {
      const QJsonArray r = v.toArray();
      auto cell = [&](const char* name) { return r.at(at[name]).toString().toStdString(); };
      TTrade t;
      int pd = 0, vd = 0;
      t.Time = cell("TRADETIME");
      t.BuySell = cell("BUYSELL");
      t.Quantity = (long long)Number(cell("QUANTITY"));
      t.Price = Number(cell("PRICE"), &pd);
      t.Value = Number(cell("VALUE"), &vd);
      out[(long long)Number(cell("TRADENO"))] = {t, {pd, vd}};
    }
    EXPECT_EQ(int(out.size()), rows.value("count").toInt()) << "trade numbers repeat in the window";
    return out;
  }

  // The target holds what the window shows: waits for the export to catch up (Read gives the target's
  // rows), then compares. Asserts more trades than Before (the rows when the export started) by a
  // margin, so a market that did not move fails.
  void ExpectTargetEqualsWindow(int W, const std::function<TTrades()>& Read, int Before) {
    auto window = WindowTrades(W);
    ASSERT_GE(int(window.size()), Before + 50) << "the market did not move";
    // the window and the target read again until they agree: the last step's trades may still be on
    // their way to either
    TTrades target;
    std::string diff;
    for (int i = 0; i < 60; ++i) {
      target = Read();
      diff = Compare(window, target);
      if (diff.empty()) break;
      std::this_thread::sleep_for(500ms);
      window = WindowTrades(W);
    }
    EXPECT_EQ(target.size(), window.size());
    EXPECT_EQ(diff, "");
    // checksums a reader can recompute: the trade numbers and the quantities summed
    auto sums = [](const auto& rows) {
      std::pair<long long, long long> out{0, 0};
      for (const auto& [no, t] : rows) {
        out.first += no;
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, TTrade>)
          out.second += t.Quantity;
        else
          out.second += t.first.Quantity;
      }
      return out;
    };
    EXPECT_EQ(sums(target), sums(window));
  }

  // The end of every test: the export ran through, nobody was asked anything no rule answers, the
  // terminal quits cleanly.
  void ExpectCleanEnd() {
    const auto [status, reason] = ExportState();
    EXPECT_EQ(status, "A") << reason;
    EXPECT_TRUE(Unanswered(*T).empty()) << Text(T->Command("questions"));
    EXPECT_EQ(T->Quit(), 0) << T->Output();
  }

  // The window's rows: Keys then Columns as shown, once the count is the same twice in a row.
  TTable WindowTable(int W, const std::vector<const char*>& Keys, const std::vector<TColumnCheck>& Columns) {
    QJsonObject rows = T->Command("rows " + std::to_string(W) + " 1000000", 60000);
    std::map<std::string, int> at;
    const QJsonArray cols = rows.value("columns").toArray();
    for (int c = 0; c < cols.size(); ++c) at[cols.at(c).toString().toStdString()] = c;
    TTable out;
    for (const char* k : Keys) EXPECT_TRUE(at.count(k)) << "no column " << k << " in " << Text(rows);
    for (const TColumnCheck& c : Columns) EXPECT_TRUE(at.count(c.Window)) << "no column " << c.Window << " in " << Text(rows);
    if (::testing::Test::HasFailure()) return out;
    for (const QJsonValue v : rows.value("rows").toArray()) {
      const QJsonArray r = v.toArray();
      std::string key;
      for (const char* k : Keys) key += r.at(at[k]).toString().toStdString() + "|";
      std::vector<std::string> cells;
      for (const TColumnCheck& c : Columns) cells.push_back(r.at(at[c.Window]).toString().toStdString());
      out[key] = cells;
    }
    EXPECT_EQ(int(out.size()), rows.value("count").toInt()) << "keys repeat in the window";
    return out;
  }

  // The trades of a SQLite target's TRADES.
  static TTrades SqliteTrades(const dbtest::SqliteFile& Lite) {
    return ParseLines(
        Lite.Sql("SELECT \"TRADENO\", \"TRADETIME\", \"BUYSELL\", \"QUANTITY\", \"PRICE\", \"VALUE\" FROM \"TRADES\""));
  }

  // The DDE sheet's trades: a header row of column IDs, then one row per trade.
  static TTrades SheetTrades(TDdeTestServer& dde) {
    TTrades out;
    ISuperObject grid = dde.Grid("Trades");
    if (!grid || !grid->O("grid")) return out;
    const std::string text = grid->O("grid")->AsJSon();
    const QJsonArray cells = QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
    std::map<int, std::string> names;
    std::map<int, std::map<std::string, QJsonValue>> rows;
    for (const QJsonValue c : cells) {
      const QJsonArray a = c.toArray();
      if (a.at(0).toInt() == 1)
        names[a.at(1).toInt()] = a.at(2).toString().toStdString();
      else
        rows[a.at(0).toInt()][names[a.at(1).toInt()]] = a.at(2);
    }
    for (auto& [r, v] : rows) {
      TTrade t{v["TRADETIME"].toString().toStdString(), v["BUYSELL"].toString().toStdString(), v["PRICE"].toDouble(),
               v["VALUE"].toDouble(), (long long)v["QUANTITY"].toDouble()};
      const long long no = (long long)v["TRADENO"].toDouble();
      EXPECT_FALSE(out.count(no)) << "trade " << no << " twice on the sheet";
      out[no] = t;
    }
    return out;
  }

  // The terminal started again (the first run has quit): the export manager shown (the desktop brings
  // it back or it is opened), the market stepped until the first export runs; empty then, else why not.
  std::string StartAgainUntilExported() {
    T = Start();
    if (!T->WaitForSession()) return "no session: " + T->Output();
    int manager = -1;
    for (int i = 0; i < 100 && manager < 0; ++i) {
      for (const QJsonValue v : T->Windows())
        if (v.toObject().value("caption").toString().endsWith("Export Manager")) manager = v.toObject().value("index").toInt();
      if (manager < 0) std::this_thread::sleep_for(200ms);
    }
    if (manager < 0 && !T->Fire("RTDEManager")) return "no export manager";
    std::pair<std::string, std::string> state;
    for (int i = 0; i < 100 && (state = ExportState()).first != "A"; ++i) {
      Step(1);
      std::this_thread::sleep_for(200ms);
    }
    return state.first == "A" ? std::string() : "the export is \"" + state.first + "\" (" + state.second + "): " + Text(ManagerRows());
  }

  static QJsonArray AdoSteps(const std::string& Connection, const std::string& Table) {
    return {QJsonObject{{"set", QJsonObject{{"cbConfigurator", "ADO"}}}, {"click", "GoNext"}},
            QJsonObject{{"set", QJsonObject{{"UseConnectionString", true}}}},
            QJsonObject{{"set", QJsonObject{{"ConnectionString", QString::fromStdString(Connection)}}}, {"click", "GoNext"}},
            QJsonObject{{"set", QJsonObject{{"cbDestination", QString::fromStdString(Table)}}}, {"click", "GoNext"}}};
  }

  // The trades table a user made for the export: a bigint key (the trade number is 64-bit), text for
  // the time.
  static void CreateTradesTable(dbtest::SqliteFile& Lite) {
    Lite.Sql("CREATE TABLE \"TRADES\" (\"TRADENO\" BIGINT PRIMARY KEY, \"TRADETIME\" VARCHAR(8), \"BOARDID\" VARCHAR(4), "
             "\"PRICE\" DOUBLE PRECISION, \"QUANTITY\" BIGINT, \"VALUE\" DOUBLE PRECISION, \"BUYSELL\" VARCHAR(1))");
  }

  // The wizard's pages into TRADES of Connection with the table cleared before each start; the caller
  // adds the last page's settings.
  static QJsonArray ClearingTradesSteps(const std::string& Connection) {
    QJsonArray steps = AdoSteps(Connection, "TRADES");
    QJsonObject mapping = steps.last().toObject();
    steps.removeLast();
    mapping.remove("click");
    steps.append(mapping);
    steps.append(QJsonObject{{"set", QJsonObject{{"ClearBeforeExport", true}}}, {"click", "GoNext"}});
    return steps;
  }

  std::unique_ptr<TE2ETerminal> T;
};

TEST_F(E2ERealTimeExport, AllTradesIntoSqliteThroughOdbc) {
  dbtest::SqliteFile lite;
  CreateTradesTable(lite);
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  const QJsonObject wizard = RunWizard(AdoSteps(lite.ConnectionString(), "TRADES"));
  ASSERT_EQ(WizardWentThrough(wizard), "");
  ASSERT_EQ(WaitForExport("A"), "");
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  RunTheMarket();
  ExpectTargetEqualsWindow(
      w,
      [&] { return SqliteTrades(lite); },
      before);
  ExpectCleanEnd();
}

TEST_F(E2ERealTimeExport, AllTradesIntoPostgresqlThroughOdbc) {
  dbtest::PgServer pg;
  // the columns named as the source's (the provider's case rules: quoted names keep their case), a
  // real time column
  pg.Psql("CREATE TABLE \"TRADES\" (\"TRADENO\" bigint PRIMARY KEY, \"TRADETIME\" time, \"BOARDID\" varchar(4), "
          "\"PRICE\" double precision, \"QUANTITY\" bigint, \"VALUE\" double precision, \"BUYSELL\" varchar(1))");
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  const QJsonObject wizard = RunWizard(AdoSteps(pg.ConnectionString(), "TRADES"));
  ASSERT_EQ(WizardWentThrough(wizard), "");
  ASSERT_EQ(WaitForExport("A"), "");
  // the manager shows the connection with its password masked
  EXPECT_EQ(Text(ManagerRows()).find(pg.Password), std::string::npos) << Text(ManagerRows());
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  RunTheMarket();
  ExpectTargetEqualsWindow(
      w,
      [&] {
        return ParseLines(
            pg.Psql("SELECT \"TRADENO\", to_char(\"TRADETIME\", 'HH24:MI:SS'), \"BUYSELL\", \"QUANTITY\", \"PRICE\", "
                    "\"VALUE\" FROM \"TRADES\""));
      },
      before);
  ExpectCleanEnd();
  // the password is kept out of the terminal's files and output
  EXPECT_EQ(T->Output().find(pg.Password), std::string::npos);
  for (const auto& [path, text] : FilesBelow(Home)) EXPECT_EQ(text.find(pg.Password), std::string::npos) << path;
}

TEST_F(E2ERealTimeExport, AllTradesIntoTheDdeServer) {
  // the DDE test server in the terminal's runtime folder, where the terminal looks for services
  TDdeTestServer dde;
  dde.Stop();
  setenv("XDG_RUNTIME_DIR", (Home + "/run").c_str(), 1);
  dde.Start("QBSink");
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  const QJsonObject wizard = RunWizard({QJsonObject{{"set", QJsonObject{{"cbConfigurator", "DDE"}}}, {"click", "GoNext"}},
                                        QJsonObject{{"set", QJsonObject{{"rbOther", true}}}},
                                        QJsonObject{{"set", QJsonObject{{"edService", "QBSink"}, {"edTopic", "Trades"}, {"cbCaptions", "IDs"}}},
                                                    {"click", "GoNext"}}});
  ASSERT_EQ(WizardWentThrough(wizard), "");
  ASSERT_EQ(WaitForExport("A"), "");
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  RunTheMarket();
  auto read = [&] { return SheetTrades(dde); };
  ExpectTargetEqualsWindow(w, read, before);
  ExpectCleanEnd();
}

// An export made stopped ("Start now" off), started from the manager, paused while the market moves and
// started again: each start reloads the table (cleared first), so the trades of the pause reach the
// target too.
TEST_F(E2ERealTimeExport, AllTradesIntoSqliteStartedPausedAndStartedAgain) {
  dbtest::SqliteFile lite;
  CreateTradesTable(lite);
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  QJsonArray steps = ClearingTradesSteps(lite.ConnectionString());
  steps.append(QJsonObject{{"set", QJsonObject{{"StartNow", false}}}});
  ASSERT_EQ(WizardWentThrough(RunWizard(steps)), "");
  EXPECT_EQ(WaitForExport("C"), "");
  EXPECT_EQ(lite.Sql("SELECT count(*) FROM \"TRADES\""), "0\n");
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  ASSERT_EQ(FireOnManager("RTDEActivate", "A"), "");
  StepFor(20s);
  ASSERT_EQ(FireOnManager("RTDEShutdown", "C"), "");
  const std::string paused = lite.Sql("SELECT count(*) FROM \"TRADES\"");
  StepFor(20s);
  EXPECT_EQ(lite.Sql("SELECT count(*) FROM \"TRADES\""), paused) << "a paused export wrote";
  ASSERT_EQ(FireOnManager("RTDEActivate", "A"), "");
  RunTheMarket(20s);
  ExpectTargetEqualsWindow(
      w,
      [&] { return SqliteTrades(lite); },
      before);
  ExpectCleanEnd();
}

// The export is kept with the profile: the next start brings it back by itself after its delay (the
// trades table opened again for it), and the target follows the market again.
TEST_F(E2ERealTimeExport, AllTradesIntoSqliteComeBackWithTheNextStart) {
  dbtest::SqliteFile lite;
  CreateTradesTable(lite);
  {
    const int w = OpenAllTrades();
    ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
    QJsonArray steps = ClearingTradesSteps(lite.ConnectionString());
    steps.append(QJsonObject{{"set", QJsonObject{{"AutoStart", true}, {"edAutoDelay", "2"}}}});
    ASSERT_EQ(WizardWentThrough(RunWizard(steps)), "");
    ASSERT_EQ(WaitForExport("A"), "");
    StepFor(10s);
    ExpectCleanEnd();
  }
  ASSERT_NE(lite.Sql("SELECT count(*) FROM \"TRADES\""), "0\n");
  ASSERT_EQ(StartAgainUntilExported(), "");
  const int w = T->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  RunTheMarket(30s);
  ExpectTargetEqualsWindow(
      w,
      [&] { return SqliteTrades(lite); },
      before);
  ExpectCleanEnd();
}

// A database export as a new one is made (the table not cleared before an export), into a table with
// a key or without one, in SQLite or PostgreSQL: started, paused while the market moves, started
// again, then back by itself with the next start; after each start the target holds every trade of
// the window once, with the window's values.
struct TReloadCase {
  bool Pg, Keyed;
};
void PrintTo(const TReloadCase& k, std::ostream* out) { *out << (k.Pg ? "PostgreSQL" : "SQLite") << (k.Keyed ? " keyed" : " keyless"); }

class E2ERealTimeExportReload : public E2ERealTimeExport, public ::testing::WithParamInterface<TReloadCase> {};

TEST_P(E2ERealTimeExportReload, EveryStartLeavesEachTradeOnce) {
  const TReloadCase k = GetParam();
  std::unique_ptr<dbtest::SqliteFile> lite;
  std::unique_ptr<dbtest::PgServer> pg;
  const std::string key = k.Keyed ? " PRIMARY KEY" : "";
  if (k.Pg) {
    // plain names, which PostgreSQL keeps in lower case: the wizard binds the window's columns to them
    pg = std::make_unique<dbtest::PgServer>();
    pg->Psql("CREATE TABLE trades (tradeno bigint" + key + ", tradetime time, boardid varchar(4), price double precision, "
             "quantity bigint, value double precision, buysell varchar(1))");
  } else {
    lite = std::make_unique<dbtest::SqliteFile>();
    lite->Sql("CREATE TABLE \"TRADES\" (\"TRADENO\" BIGINT" + key + ", \"TRADETIME\" VARCHAR(8), \"BOARDID\" VARCHAR(4), "
              "\"PRICE\" DOUBLE PRECISION, \"QUANTITY\" BIGINT, \"VALUE\" DOUBLE PRECISION, \"BUYSELL\" VARCHAR(1))");
  }
  auto sql = [&](const std::string& text) { return k.Pg ? pg->Psql(text) : lite->Sql(text); };
  auto read = [&] {
    return k.Pg ? ParseLines(sql("SELECT tradeno, to_char(tradetime, 'HH24:MI:SS'), buysell, quantity, price, value FROM trades"))
                : SqliteTrades(*lite);
  };
  // every trade once: the rows counted, not only the trade numbers
  auto once = [&] {
    const std::string counts = sql("SELECT count(*), count(DISTINCT tradeno) FROM trades");
    const size_t bar = counts.find('|');
    EXPECT_NE(bar, std::string::npos) << counts;
    EXPECT_EQ(counts.substr(0, bar) + "\n", counts.substr(bar + 1)) << "rows, trades";
  };
  {
    const int w = OpenAllTrades();
    ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
    QJsonArray steps = AdoSteps(k.Pg ? pg->ConnectionString() : lite->ConnectionString(), k.Pg ? "trades" : "TRADES");
    steps.append(QJsonObject{{"set", QJsonObject{{"AutoStart", true}, {"edAutoDelay", "2"}}}});
    ASSERT_EQ(WizardWentThrough(RunWizard(steps)), ""); // the columns bound by their names: the values compare
    ASSERT_EQ(WaitForExport("A"), "");
    const int before = T->Windows().at(w).toObject().value("rows").toInt();
    StepFor(10s);
    ASSERT_EQ(FireOnManager("RTDEShutdown", "C"), "");
    StepFor(10s);
    ASSERT_EQ(FireOnManager("RTDEActivate", "A"), "");
    RunTheMarket(15s);
    ExpectTargetEqualsWindow(w, read, before);
    once();
    ExpectCleanEnd();
  }
  ASSERT_EQ(StartAgainUntilExported(), "");
  const int w = T->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  RunTheMarket(20s);
  ExpectTargetEqualsWindow(w, read, before);
  once();
  ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Targets, E2ERealTimeExportReload,
                         ::testing::Values(TReloadCase{false, true}, TReloadCase{false, false}, TReloadCase{true, true},
                                           TReloadCase{true, false}),
                         [](const ::testing::TestParamInfo<TReloadCase>& i) {
                           return std::string(i.param.Pg ? "PostgreSQL" : "SQLite") + (i.param.Keyed ? "Keyed" : "Keyless");
                         });

// A saved export whose table comes with delayed data at the next (anonymous) start cannot start (delayed
// data are not exported): the manager says why; once the exchange sends the data without delay, the
// export starts by itself and the target holds every trade of the window once.
TEST_F(E2ERealTimeExport, AnExportOverDelayedDataSaysWhyAndStartsOnceTheDataAreNotDelayed) {
  dbtest::SqliteFile lite;
  CreateTradesTable(lite);
  {
    const int w = OpenAllTrades();
    ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
    QJsonArray steps = AdoSteps(lite.ConnectionString(), "TRADES");
    steps.append(QJsonObject{{"set", QJsonObject{{"AutoStart", true}, {"edAutoDelay", "2"}}}});
    ASSERT_EQ(WizardWentThrough(RunWizard(steps)), "");
    ASSERT_EQ(WaitForExport("A"), "");
    StepFor(5s);
    ExpectCleanEnd();
  }
  Sim->Control("/info/delayed", R"({"on":true})"); // what an anonymous user gets from the exchange
  T = Start();
  ASSERT_TRUE(T->WaitForSession()) << T->Output();
  const int w = T->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  bool shown = false;
  for (int i = 0; i < 50 && !shown; ++i) {
    for (const QJsonValue v : T->Windows()) shown = shown || v.toObject().value("caption").toString().endsWith("Export Manager");
    if (!shown) std::this_thread::sleep_for(200ms);
  }
  if (!shown) {
    ASSERT_TRUE(T->Fire("RTDEManager"));
  }
  std::pair<std::string, std::string> state;
  for (int i = 0; i < 100 && (state = ExportState()).second.find("delayed") == std::string::npos; ++i) {
    Step(1);
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(state.first, "C");
  EXPECT_EQ(state.second, "Not started: the data of its source table are delayed, and delayed data are not exported");
  // Start stays off for it, as it could not run
  for (const QJsonValue v : T->Windows())
    if (v.toObject().value("caption").toString().endsWith("Export Manager")) T->Command("focus " + std::to_string(v.toObject().value("index").toInt()));
  bool startEnabled = true;
  for (const QJsonValue a : T->Command("actions RTDEActivate").value("actions").toArray())
    if (a.toObject().value("name").toString() == "RTDEActivate") startEnabled = a.toObject().value("enabled").toBool();
  EXPECT_FALSE(startEnabled);
  Sim->Control("/info/delayed", R"({"on":false})");
  for (int i = 0; i < 150 && (state = ExportState()).first != "A"; ++i) {
    Step(1);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_EQ(state.first, "A") << state.second << Text(ManagerRows());
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  RunTheMarket(20s);
  ExpectTargetEqualsWindow(
      w,
      [&] { return SqliteTrades(lite); },
      before);
  EXPECT_EQ(lite.Sql("SELECT count(*) - count(DISTINCT \"TRADENO\") FROM \"TRADES\""), "0\n");
  ExpectCleanEnd();
}

// The DDE server goes away during the export: the export fails and says so; once the server is back, a
// start from the manager reloads the sheet and the trades of the gap are there too.
TEST_F(E2ERealTimeExport, AllTradesIntoTheDdeServerStartedAgainAfterTheServerCameBack) {
  TDdeTestServer dde;
  dde.Stop();
  setenv("XDG_RUNTIME_DIR", (Home + "/run").c_str(), 1);
  dde.Start("QBSink");
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  ASSERT_EQ(WizardWentThrough(RunWizard({QJsonObject{{"set", QJsonObject{{"cbConfigurator", "DDE"}}}, {"click", "GoNext"}},
                                         QJsonObject{{"set", QJsonObject{{"rbOther", true}}}},
                                         QJsonObject{{"set", QJsonObject{{"edService", "QBSink"}, {"edTopic", "Trades"}, {"cbCaptions", "IDs"}}},
                                                     {"click", "GoNext"}}})),
            "");
  ASSERT_EQ(WaitForExport("A"), "");
  const int before = T->Windows().at(w).toObject().value("rows").toInt();
  StepFor(10s);
  dde.Stop();
  std::pair<std::string, std::string> state;
  for (int i = 0; i < 150 && (state = ExportState()).first != "F"; ++i) {
    Step(1);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_EQ(state.first, "F") << "the export did not notice the server going: " << state.second;
  EXPECT_FALSE(state.second.empty());
  StepFor(10s);
  dde.Start("QBSink");
  ASSERT_EQ(FireOnManager("RTDEActivate", "A"), "");
  RunTheMarket(20s);
  ExpectTargetEqualsWindow(w, [&] { return SheetTrades(dde); }, before);
  ExpectCleanEnd();
}

// A destination the database does not have: the wizard says so, stays on its page and makes no export.
TEST_F(E2ERealTimeExport, AMissingTargetTableIsNamedAndNoExportIsMade) {
  dbtest::SqliteFile lite;
  lite.Sql("CREATE TABLE \"OTHER\" (a INTEGER)");
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  T->Answer({{"match", "NOSUCH"}, {"result", 1}});
  const QJsonObject wizard = RunWizard(AdoSteps(lite.ConnectionString(), "NOSUCH"));
  const QJsonArray steps = wizard.value("steps").toArray();
  // the mapping step's Next stayed disabled, the wizard on that page
  ASSERT_GE(steps.size(), 3) << Text(wizard);
  EXPECT_FALSE(steps.at(steps.size() - 3).toObject().value("clicked").toBool(true)) << Text(wizard);
  EXPECT_EQ(steps.at(steps.size() - 2).toObject().value("page").toString(), "MappingsFrame") << Text(wizard);
  EXPECT_EQ(steps.last().toObject().value("refused").toString(), "Finish is disabled") << Text(wizard);
  // the error came as a message naming the table
  bool told = false;
  for (const QJsonValue q : T->Questions()) {
    const QJsonObject o = q.toObject();
    told = told || (o.value("object").toString() == "TTaskDialog" &&
                    (o.value("instruction").toString() + o.value("content").toString()).contains("Target table NOSUCH not found"));
  }
  EXPECT_TRUE(told) << Text(T->Command("questions"));
  EXPECT_TRUE(ManagerRows().isEmpty() || ManagerRows().value("count").toInt() == 0) << Text(ManagerRows());
  EXPECT_TRUE(Unanswered(*T).empty()) << Text(T->Command("questions"));
  EXPECT_EQ(T->Quit(), 0) << T->Output();
}

// The securities window changes its rows in place: the target's rows follow every update.
TEST_F(E2ERealTimeExport, SecuritiesIntoSqliteFollowTheirUpdates) {
  dbtest::SqliteFile lite;
  lite.Sql("CREATE TABLE \"SECS\" (\"SECID\" VARCHAR(12), \"BOARDID\" VARCHAR(4), \"BOARDID.TEXT\" VARCHAR(150), "
           "\"BID\" DOUBLE PRECISION, \"OFFER\" DOUBLE PRECISION, \"LAST\" DOUBLE PRECISION, \"VOLTODAY\" BIGINT, "
           "\"NUMTRADES\" INTEGER, \"UPDATETIME\" VARCHAR(8), PRIMARY KEY (\"SECID\", \"BOARDID\"))");
  Sim->Control("/info/delayed", R"({"on":false})");
  T = Start();
  ASSERT_TRUE(T->WaitForSession()) << T->Output();
  ASSERT_TRUE(T->Fire("tbxi_grp17_Secs"));
  const int w = T->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_GE(w, 0) << Text(T->Command("windows"));
  T->Command("focus " + std::to_string(w));
  const std::vector<const char*> keys = {"SECID", "BOARDID.TEXT"};
  const std::vector<TColumnCheck> columns = {{"BID", "BID", 'n'},           {"OFFER", "OFFER", 'n'},
                                             {"LAST", "LAST", 'n'},         {"VOLTODAY", "VOLTODAY", 'n'},
                                             {"NUMTRADES", "NUMTRADES", 'n'}, {"UPDATETIME", "UPDATETIME", 't'}};
  const QJsonObject wizard = RunWizard(AdoSteps(lite.ConnectionString(), "SECS"));
  ASSERT_EQ(WizardWentThrough(wizard), "");
  ASSERT_EQ(WaitForExport("A"), "");
  const TTable start = WindowTable(w, keys, columns);
  RunTheMarket();
  std::this_thread::sleep_for(3s); // the last step's changes reach the window (a refresh period)
  const TTable end = WindowTable(w, keys, columns);
  ASSERT_EQ(end.size(), start.size());
  int changed = 0;
  for (const auto& [key, cells] : end) changed += start.count(key) && start.at(key) != cells;
  ASSERT_GE(changed, 5) << "the market did not move";
  std::string sql = "SELECT \"SECID\", \"BOARDID.TEXT\"";
  for (const TColumnCheck& c : columns) sql += std::string(", \"") + c.Target + "\"";
  sql += " FROM \"SECS\"";
  std::string diff;
  for (int i = 0; i < 60; ++i) {
    diff = CompareTables(WindowTable(w, keys, columns), ParseTable(lite.Sql(sql), keys.size()), columns);
    if (diff.empty()) break;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(diff, "");
  ExpectCleanEnd();
}

// A trade keeps its security on its way into the store and on to the target: the trades table's
// SECID is a key of the market's unique-securities table, which the securities of the market fill.
TEST_F(E2ERealTimeExport, TradesKeepTheirSecurityInTheTarget) {
  dbtest::SqliteFile lite;
  lite.Sql("CREATE TABLE \"TRADES\" (\"TRADENO\" BIGINT PRIMARY KEY, \"SECID\" VARCHAR(12), \"BOARDID\" VARCHAR(4))");
  const int w = OpenAllTrades();
  ASSERT_GE(w, 0) << T->Output() << Text(T->Command("windows"));
  ASSERT_EQ(WizardWentThrough(RunWizard(AdoSteps(lite.ConnectionString(), "TRADES"))), "");
  ASSERT_EQ(WaitForExport("A"), "");
  for (int i = 0; i < 10; ++i) {
    Step(1);
    std::this_thread::sleep_for(200ms);
  }
  const int rows = int(WindowTrades(w).size());
  ASSERT_GT(rows, 0);
  std::string counts;
  for (int i = 0; i < 60; ++i) {
    counts = lite.Sql("SELECT count(*), count(NULLIF(\"SECID\", '')) FROM \"TRADES\"");
    if (counts.rfind(std::to_string(rows) + "|", 0) == 0) break;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(counts, std::to_string(rows) + "|" + std::to_string(rows) + "\n") << "rows, rows with a security";
  const QJsonObject shown = T->Command("rows " + std::to_string(w) + " 5");
  int secCol = -1;
  for (int c = 0; c < shown.value("columns").toArray().size(); ++c)
    if (shown.value("columns").toArray().at(c).toString() == "SECID.TEXT") secCol = c;
  ASSERT_GE(secCol, 0) << Text(shown);
  for (const QJsonValue r : shown.value("rows").toArray())
    EXPECT_FALSE(r.toArray().at(secCol).toString().isEmpty()) << Text(shown);
  ExpectCleanEnd();
}

} // namespace
