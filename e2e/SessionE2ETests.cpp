// Start, logon and quit of the real terminal; the single-instance rule.
#include <QJsonArray>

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

} // namespace
