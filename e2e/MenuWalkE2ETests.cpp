// Every command the main window offers, fired as a user would with every dialog it opens cancelled:
// the terminal answers after each one and keeps its session.
#include <QJsonArray>

#include <set>

#include "e2e/E2EFixture.h"

namespace {

using E2EMenuWalk = E2EFixture;

// Commands that end the session or the program, switch the screen mode, or hand a link to the desktop.
const std::set<std::string> Skipped = {"Exit",          "Logout",      "Login",           "FullScreen",
                                       "FullScreenMinimize", "FullScreenRestore", "FullScreenClose", "HelpContents",
                                       "HelpSupport",   "OpenSite",    "miLastWindowMenuItem", "SheetTab"};

struct TWalkCase {
  const char* Name;
  const char* Open;     // the action whose window is active during the walk
  const char* OnSecurity; // then this one on the securities window's row ("" for none)
};

class E2EMenuWalkOver : public E2EFixture, public ::testing::WithParamInterface<TWalkCase> {};

TEST_P(E2EMenuWalkOver, EveryEnabledCommandRunsAndTheTerminalGoesOn) {
  const TWalkCase& c = GetParam();
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire(c.Open));
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 1), 0);
  if (*c.OnSecurity) {
    t->Command("focus 0");
    ASSERT_TRUE(t->Fire(c.OnSecurity));
    ASSERT_GE(t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 2; }).size(), 1);
  }
  std::vector<std::string> names;
  for (const QJsonValue v : t->Command("actions").value("actions").toArray()) {
    const QJsonObject a = v.toObject();
    const std::string name = a.value("name").toString().toStdString();
    if (a.value("enabled").toBool() && a.value("visible").toBool() && !Skipped.count(name) && name.rfind("tbxi_", 0) != 0)
      names.push_back(name);
  }
  ASSERT_GT(names.size(), 30u);
  std::vector<std::string> ran;
  for (const std::string& name : names) {
    // the last window opened is the active one again before each command
    const QJsonArray w = t->Windows();
    if (!w.isEmpty()) t->Command("focus " + std::to_string(w.size() - 1));
    const QJsonObject fired = t->Command("fire " + name);
    ASSERT_FALSE(fired.isEmpty()) << "no answer after " << name << "; ran " << ran.size() << "; terminal " << t->Fate()
                                  << "\n" << t->Output();
    if (fired.value("ok").toBool()) ran.push_back(name);
    const QJsonObject s = t->Command("state");
    ASSERT_TRUE(s.value("ok").toBool()) << "after " << name << ": " << (s.isEmpty() ? "no answer" : Text(s))
                                         << "; terminal " << t->Fate() << "\n" << t->Output();
    // every dialog a command opens goes through the answer rules
    EXPECT_FALSE(s.contains("modal")) << name << " opened " << Text(s.value("modal").toObject());
    if (s.contains("modal")) t->Command("closemodal");
  }
  EXPECT_GT(ran.size(), 20u);
  const QJsonObject s = t->Command("state");
  EXPECT_TRUE(s.value("session").toBool()) << Text(s);
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

const TWalkCase WalkCases[] = {
    {"OverSecurities", "tbxi_grp17_Secs", ""},
    {"OverAnOrderBook", "tbxi_grp17_Secs", "Quotes"},
    {"OverAChart", "tbxi_grp17_Secs", "Chart"},
    {"OverTrades", "tbxi_grp17_AllTrades", ""},
};

INSTANTIATE_TEST_SUITE_P(Windows, E2EMenuWalkOver, ::testing::ValuesIn(WalkCases),
                         [](const ::testing::TestParamInfo<TWalkCase>& i) { return std::string(i.param.Name); });

} // namespace
