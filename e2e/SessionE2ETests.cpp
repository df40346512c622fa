// Start, logon and quit of the real terminal; the single-instance rule.
#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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

// A named user's wrong password: the sign-on host answers 401, the terminal shows the refusal with OK and
// Cancel, and OK brings the logon dialog back; the right password then opens the session as that user.
TEST_F(E2ESession, AWrongPasswordIsRefusedAndTheLogonDialogComesAgain) {
  auto logon = [](const char* Password) {
    return QJsonObject{{"match", "Login"},
                       {"result", 1},
                       {"once", true},
                       {"set", QJsonObject{{"rbManual", true}, {"cbUser", "trader"}, {"edPassword", Password}}}};
  };
  auto t = Start({"-nocheckupdate"}, {logon("wrong"), QJsonObject{{"match", "401 Unauthorized"}, {"result", 1}, {"once", true}},
                                      logon("secret")});
  ASSERT_TRUE(t->Started());
  ASSERT_TRUE(t->WaitForSession()) << t->Output() << Text(t->Command("questions"));
  EXPECT_EQ(t->Command("state").value("user").toString(), "trader");
  // the dialog, the refusal, the dialog again: in that order
  std::vector<std::string> order;
  QJsonObject refusal;
  for (const QJsonValue v : t->Questions()) {
    const QJsonObject q = v.toObject();
    if (q.value("instruction").toString().startsWith("401")) {
      order.push_back("refusal");
      refusal = q;
    } else if (q.value("caption").toString().contains("Login") || q.value("object").toString().contains("Logon")) {
      order.push_back("logon");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"logon", "refusal", "logon"})) << Text(QJsonObject{{"q", t->Questions()}});
  EXPECT_EQ(refusal.value("instruction").toString(), "401 Unauthorized");
  EXPECT_TRUE(refusal.value("content").toString().startsWith("The user name or password was refused."))
      << Text(refusal);
  // the query's address after the text
  EXPECT_TRUE(refusal.value("content").toString().contains("\r\n\r\n(http")) << Text(refusal);
  EXPECT_TRUE(refusal.value("content").toString().endsWith(")")) << Text(refusal);
  EXPECT_EQ(refusal.value("buttons").toArray(), (QJsonArray{1, 2}));
  EXPECT_TRUE(Unanswered(*t).empty());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  EXPECT_EQ(t->Output().find("wrong"), std::string::npos) << "a password in the output";
}

// The profile chosen in the logon dialog is the one connected to, and stays the current one: the
// current profile of the settings leads nowhere, the dialog chooses the simulator's.
TEST_F(E2ESession, TheProfileChosenInTheLogonDialogIsTheOneConnectedTo) {
  const std::string file = Home + "/config/VORNA/Quellbar/config.xml";
  std::string xml;
  for (const auto& [path, text] : FilesBelow(Home + "/config"))
    if (path == file) xml = text;
  const size_t at = xml.find("<connection name=\"Quellbar simulator\" version=\"1\" active=\"true\">");
  ASSERT_NE(at, std::string::npos) << xml;
  xml.replace(xml.find(" active=\"true\"", at), 14, "");
  // a port nothing listens on: the connection there is refused at once
  const int dead = [] {
    int port = 0;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }();
  ASSERT_GT(dead, 0);
  const std::string nowhere = "<connection name=\"Nowhere\" version=\"1\" active=\"true\">\n"
                              "      <adapter code=\"AVK\" host=\"127.0.0.1\" authhost=\"127.0.0.1\" newshost=\"127.0.0.1\" port=\"" +
                              std::to_string(dead) + "\"/>\n      <adapter code=\"ZLK\" endpoint=\"tcp://127.0.0.1:" +
                              std::to_string(dead) + "\" domain=\"DEMO\"/>\n    </connection>\n    ";
  xml.insert(at, nowhere);
  std::ofstream(file, std::ios::trunc) << xml;

  auto t = Start({"-nocheckupdate"}, {QJsonObject{{"match", "Login"},
                                                  {"result", 1},
                                                  {"once", true},
                                                  {"read", QJsonArray{"lbConnectTo"}},
                                                  {"set", QJsonObject{{"rbAnonymous", true}, {"cbProfile", "Quellbar simulator"}}}}});
  ASSERT_TRUE(t->Started());
  ASSERT_TRUE(t->WaitForSession()) << t->Output() << Text(QJsonObject{{"q", t->Questions()}});
  const QJsonArray asked = t->Questions();
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked[0].toObject().value("values").toObject().value("lbConnectTo").toString(), "Nowhere")
      << "the settings' current profile was not the unreachable one";
  EXPECT_TRUE(Unanswered(*t).empty()) << "an error was shown";
  const QJsonArray log = Sim->ControlJson("/info/log", "", "GET").value("requests").toArray();
  EXPECT_FALSE(log.isEmpty()) << "the simulator was not asked";
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  // the chosen profile is the current one of the saved settings
  std::string saved;
  for (const auto& [path, text] : FilesBelow(Home + "/config"))
    if (path == file) saved = text;
  const size_t chosen = saved.find("name=\"Quellbar simulator\"");
  ASSERT_NE(chosen, std::string::npos) << saved;
  // the opening tag of the connection element at At is marked active
  auto active = [&saved](size_t At) {
    const size_t open = saved.rfind("<connection", At), close = saved.find('>', At);
    const std::string tag = saved.substr(open, close - open);
    return tag.find("active=\"1\"") != std::string::npos || tag.find("active=\"true\"") != std::string::npos;
  };
  EXPECT_TRUE(active(chosen)) << saved;
  const size_t other = saved.find("name=\"Nowhere\"");
  ASSERT_NE(other, std::string::npos) << "the other profile was lost";
  EXPECT_FALSE(active(other)) << saved;
}

// "Skip desktop" in the logon dialog gives the empty default desktop, though the last session saved one
// with a window.
TEST_F(E2ESession, SkippingTheDesktopGivesTheEmptyDefaultOne) {
  auto first = Start();
  ASSERT_TRUE(first->WaitForSession()) << first->Output();
  ASSERT_TRUE(first->Fire("tbxi_grp17_Secs"));
  ASSERT_GE(first->WaitForWindow("TfrBrowseTable", 10), 0) << first->Output();
  ASSERT_EQ(first->Quit(), 0) << first->Output();

  auto skipped = Start({"-nocheckupdate"}, {QJsonObject{{"match", "Login"},
                                                        {"result", 1},
                                                        {"once", true},
                                                        {"set", QJsonObject{{"rbAnonymous", true}, {"NoLayout", true}}}}});
  ASSERT_TRUE(skipped->WaitForSession()) << skipped->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // a restored window would show by now
  const QJsonObject s = skipped->Command("state");
  EXPECT_EQ(s.value("windows").toInt(), 0) << Text(s);
  ASSERT_FALSE(s.value("sheets").toArray().isEmpty()) << Text(s);
  for (const QJsonValue sheet : s.value("sheets").toArray()) EXPECT_EQ(sheet.toObject().value("windows").toInt(), 0) << Text(s);
  EXPECT_TRUE(Unanswered(*skipped).empty());
  EXPECT_EQ(skipped->Quit(), 0) << skipped->Output();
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
