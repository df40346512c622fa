// What a user sets up stays across a restart: a user toolbar made in "Customize Toolbars".
#include <QJsonArray>

#include "e2e/E2EFixture.h"

namespace {

using E2EPersist = E2EFixture;

// Returns the first toolbar with this title, or an empty object when none has it, so callers check
// isEmpty() before they read its fields.
QJsonObject Toolbar(TE2ETerminal& T, const QString& Title) {
  for (const QJsonValue v : T.Command("toolbars").value("toolbars").toArray())
    if (v.toObject().value("title").toString() == Title) return v.toObject();
  return {};
}

TEST_F(E2EPersist, AUserToolbarIsKeptAcrossARestart) {
  {
    // This terminal lives only in the inner block, so it is gone before the second one starts.
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    // Create... asks for the name; one command is chosen and selected onto the new toolbar
    t->Answer({{"match", "TTaskDialog\nCustomize Toolbars"}, {"result", 1}, {"once", true}, {"edit", "My Tools"}});
    // Both rules are in place before the command fires. BarAppend brings up the name question,
    // which the rule above answers, so the new bar exists when UseSel runs.
    t->Answer({{"match", "dlgToolbarCustomize"},
               {"result", 1},
               {"once", true},
               {"steps", QJsonArray{QJsonObject{{"click", "BarAppend"}},
                                    QJsonObject{{"set", QJsonObject{{"vtAvailable", "Connection Info..."}}}},
                                    QJsonObject{{"click", "UseSel"}}}}});
    ASSERT_TRUE(t->Fire("SetupToolbars"));
    const QJsonObject bar = Toolbar(*t, "My Tools");
    ASSERT_FALSE(bar.isEmpty()) << Text(t->Command("toolbars")) << Text(t->Command("questions"));
    EXPECT_TRUE(bar.value("visible").toBool());
    // The dialog lists the command by its caption, the toolbar reports its name. The whole array
    // is compared, so an extra or repeated item fails too.
    EXPECT_EQ(bar.value("items").toArray(), QJsonArray{"ConnectionInfo"}) << Text(bar);
    EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  // No answer rules are set in this run, so the bar can only come from what the first run kept.
  const QJsonObject bar = Toolbar(*t, "My Tools");
  ASSERT_FALSE(bar.isEmpty()) << Text(t->Command("toolbars"));
  EXPECT_TRUE(bar.value("visible").toBool());
  EXPECT_EQ(bar.value("items").toArray(), QJsonArray{"ConnectionInfo"}) << Text(bar);
  EXPECT_EQ(t->Quit(), 0);
}

} // namespace
