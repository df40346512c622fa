// Start, logon and quit of the real terminal; the single-instance rule.
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "e2e/E2EFixture.h"

namespace {

using E2ESession = E2EFixture;

TEST_F(E2ESession, AnonymousLogonFillsTheMarketsToolbarAndQuitsCleanly) {
  auto t = Start();
  ASSERT_TRUE(t->Started());
  ASSERT_TRUE(t->WaitForSession()) << t->Output() << " exit " << t->WaitExit(1000);
  const QJsonObject s = t->Command("state");
  EXPECT_EQ(s.value("state").toString(), "open") << Text(s);
  EXPECT_TRUE(s.value("visible").toBool());
  EXPECT_NE(s.value("title").toString().indexOf("Anonymous"), -1) << Text(s);
  // one engine, its markets and groups, each with its browse items
  int secs = 0;
  for (const QJsonValue v : t->Command("actions tbxi_").value("actions").toArray())
    secs += v.toObject().value("name").toString().endsWith("_Secs");
  EXPECT_GE(secs, 5);
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  EXPECT_NE(t->Output().find("quellbar: logged on anonymously"), std::string::npos) << t->Output();
  EXPECT_TRUE(Unanswered(*t).empty());
}

TEST_F(E2ESession, NamedLogonThroughTheDialogKeepsThePasswordOutOfFilesAndLogs) {
  // no logon switch: the logon dialog asks, and is filled as a user fills it
  auto t = Start({"-nocheckupdate", "fulllog"},
                 {QJsonObject{{"match", "Login"},
                              {"result", 1},
                              {"once", true},
                              {"set", QJsonObject{{"rbManual", true}, {"cbUser", "trader"}, {"edPassword", "secret"}}}}});
  ASSERT_TRUE(t->Started());
  ASSERT_TRUE(t->WaitForSession()) << t->Output() << Text(t->Command("questions"));
  const QJsonObject s = t->Command("state");
  EXPECT_EQ(s.value("user").toString(), "trader") << Text(s);
  EXPECT_EQ(s.value("title").toString().indexOf("Anonymous"), -1) << Text(s);
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  EXPECT_GE(t->WaitForWindow("TfrBrowseTable"), 0);
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  // the password is in no file the terminal wrote (settings, logs, cache) and in none of its output
  EXPECT_EQ(t->Output().find("secret"), std::string::npos);
  int files = 0;
  for (const auto& [path, text] : FilesBelow(Home)) {
    if (path.find("users.json") != std::string::npos) continue; // the simulator's own
    ++files;
    EXPECT_EQ(text.find("secret"), std::string::npos) << path;
  }
  EXPECT_GT(files, 2);
}

TEST_F(E2ESession, ASecondInstanceAsksAndIsRefused) {
  auto first = Start();
  ASSERT_TRUE(first->WaitForSession()) << first->Output();
  // the second one asks before it reads a command: its answer comes with its environment
  std::unique_ptr<TE2ETerminal> second = Start({"-nocheckupdate", "/LOGON", "ANONYMOUS"},
                                               {QJsonObject{{"match", "is already running"}, {"result", 7}}});
  ASSERT_TRUE(second->Started());
  EXPECT_EQ(second->WaitExit(30000), 0) << second->Output();
  // the first one was asked to come to the front, and runs on
  const QJsonObject s = first->WaitFor("state", [](const QJsonObject& o) { return o.value("raised").toInt() > 0; }, 10000);
  EXPECT_FALSE(s.isEmpty()) << "the first instance was not raised";
  EXPECT_TRUE(first->Command("state").value("session").toBool());
  EXPECT_EQ(first->Quit(), 0);
}

int64_t Ms(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Since).count();
}

// "SECID|cell" of every row of the simulator's answer block ("securities", "marketdata"), sorted.
std::vector<std::string> SimColumn(const QJsonObject& Answer, const QString& Block, const QString& Column) {
  const QJsonObject b = Answer.value(Block).toObject();
  const QJsonArray columns = b.value("columns").toArray();
  int sec = -1, col = -1;
  for (int i = 0; i < columns.size(); ++i) {
    if (columns[i].toString() == "SECID") sec = i;
    if (columns[i].toString() == Column) col = i;
  }
  std::vector<std::string> out;
  if (sec < 0 || col < 0) return out;
  for (const QJsonValue row : b.value("data").toArray()) {
    const QJsonArray r = row.toArray();
    out.push_back((r[sec].toString() + "|" + (r[col].isString() ? r[col].toString() : QString::number(r[col].toDouble())))
                      .toStdString());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The user's first minutes: the open state within 10 s after the markets tree, a securities window whose
// rows are the simulator's and whose prices follow it within a refresh, the desktop saved at the close
// (within 10 s, exit 0) and restored by the next run.
TEST_F(E2ESession, TheFirstRunOpensLiveSecuritiesAndTheSecondRunRestoresThem) {
  auto started = std::chrono::steady_clock::now();
  auto t = Start();
  ASSERT_TRUE(t->Started());
  ASSERT_FALSE(t->WaitFor("state", [](const QJsonObject& o) { return o.value("state").toString() == "open"; }, 10000).isEmpty())
      << t->Output();
  EXPECT_LT(Ms(started), 10000);
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  // the markets tree is the first thing asked of the information service
  const QJsonArray log = Sim->ControlJson("/info/log", "", "GET").value("requests").toArray();
  ASSERT_FALSE(log.isEmpty());
  QString first;
  for (const QJsonValue v : log)
    if (v.toObject().value("listener").toString() == "info") {
      first = v.toObject().value("target").toString();
      break;
    }
  EXPECT_TRUE(first.contains("index")) << first.toStdString();

  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  const int w = t->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_GE(w, 0) << t->Output();
  // its rows are the simulator's securities of that board group, board by board
  const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(HttpGet(
      Sim->Port("info"), "/avk/engines/stock/markets/shares/boardgroups/7/securities.json?lang=en&avk.meta=on"))).object();
  const std::vector<std::string> names = SimColumn(answer, "securities", "SHORTNAME");
  ASSERT_GT(names.size(), 10u);
  // "SECID|cell" of the window's rows, sorted (or in row order)
  auto windowColumn = [&](const char* Name, bool Sorted) {
    const QJsonObject rows = t->Command("rows " + std::to_string(w) + " 1000");
    const QJsonArray cols = rows.value("columns").toArray();
    int sec = -1, col = -1;
    for (int i = 0; i < cols.size(); ++i) {
      if (cols[i].toString() == "SECID") sec = i;
      if (cols[i].toString() == Name) col = i;
    }
    std::vector<std::string> out;
    for (const QJsonValue r : rows.value("rows").toArray())
      if (sec >= 0 && col >= 0)
        out.push_back((r.toArray()[sec].toString() + "|" + r.toArray()[col].toString()).toStdString());
    if (Sorted) std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(windowColumn("SHORTNAME", true), names);
  // the prices move in the simulator; the delayed data refresh every 15 s
  const std::vector<std::string> before = windowColumn("LAST", false);
  ASSERT_EQ(before.size(), names.size());
  const auto moved = std::chrono::steady_clock::now();
  bool changed = false;
  while (!changed && Ms(moved) < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    changed = windowColumn("LAST", false) != before;
  }
  EXPECT_TRUE(changed) << "no price followed the simulator within a refresh";

  const auto closing = std::chrono::steady_clock::now();
  ASSERT_EQ(t->Quit(10000), 0) << t->Output();
  EXPECT_LT(Ms(closing), 10000);
  EXPECT_NE(t->Output().find("quellbar: logged on anonymously"), std::string::npos);

  auto second = Start();
  ASSERT_TRUE(second->WaitForSession()) << second->Output();
  const int again = second->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_GE(again, 0) << Text(second->Command("windows"));
  EXPECT_EQ(second->Windows().at(again).toObject().value("caption").toString().contains("Securities"), true);
  EXPECT_EQ(second->Quit(), 0);
}

} // namespace

namespace {

struct TConflictCase {
  const char* Name;
  int Answer;        // of "Resolve kordent conflict": Yes takes the session over, Cancel gives it up
  bool SessionStays; // the session open again with its window
};

class E2EConflict : public E2EFixture, public ::testing::WithParamInterface<TConflictCase> {};

// Another sign-on of the same login meets this one: the terminal asks, and does what the answer says;
// it runs on either way and quits cleanly.
TEST_P(E2EConflict, ASignOnConflictIsAskedAndAnswered) {
  const TConflictCase& c = GetParam();
  auto t = Start({"-nocheckupdate", "/LOGON", "trader", "secret"},
                 {QJsonObject{{"match", "dlgKordentConflict"}, {"result", c.Answer}}});
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0);
  const QJsonObject conflict = Sim->ControlJson("/info/conflict", R"({"login":"trader"})");
  ASSERT_TRUE(conflict.value("ok").toBool()) << Text(conflict);
  const QJsonObject asked = t->WaitFor("questions", [](const QJsonObject& o) {
    for (const QJsonValue q : o.value("questions").toArray())
      if (q.toObject().value("object").toString() == "dlgKordentConflict") return true;
    return false;
  }, 60000);
  ASSERT_FALSE(asked.isEmpty()) << "the conflict was not asked\n" << t->Output();
  if (c.SessionStays) {
    const QJsonObject back = t->WaitFor("state", [](const QJsonObject& o) {
      return o.value("session").toBool() && o.value("user").toString() == "trader";
    }, 30000);
    EXPECT_FALSE(back.isEmpty());
    EXPECT_GE(t->WaitForWindow("TfrBrowseTable", 10, 30000), 0) << Text(t->Command("windows"));
  } else {
    const QJsonObject off = t->WaitFor("state", [](const QJsonObject& o) { return !o.value("session").toBool(); }, 30000);
    EXPECT_FALSE(off.isEmpty()) << Text(t->Command("state"));
  }
  EXPECT_TRUE(t->Command("ping").value("ok").toBool());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

const TConflictCase ConflictCases[] = {{"TakenOver", 6, true}, {"GivenUp", 2, false}};

INSTANTIATE_TEST_SUITE_P(Answers, E2EConflict, ::testing::ValuesIn(ConflictCases),
                         [](const ::testing::TestParamInfo<TConflictCase>& i) { return std::string(i.param.Name); });

} // namespace
