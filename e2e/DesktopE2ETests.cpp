// Named desktops with several sheets: saved, renamed and loaded again, also after a restart.
#include <QJsonArray>

#include <set>

#include "e2e/E2EFixture.h"

namespace {

class E2EDesktop : public E2EFixture {
protected:
  // Sheet captions with their window counts.
  static std::multiset<std::string> Sheets(TE2ETerminal& T) {
    std::multiset<std::string> out;
    for (const QJsonValue v : T.Command("state").value("sheets").toArray())
      out.insert(v.toObject().value("caption").toString().toStdString() + "=" +
                 std::to_string(v.toObject().value("windows").toInt()));
    return out;
  }
  static std::multiset<std::string> Kinds(TE2ETerminal& T) {
    std::multiset<std::string> out;
    for (const QJsonValue v : T.Windows())
      out.insert(v.toObject().value("class").toString().toStdString() + "@" + v.toObject().value("sheet").toString().toStdString());
    return out;
  }
  // A sheet of the given name added and made current, then the action's window opened on it.
  static void SheetWithWindow(TE2ETerminal& T, const std::string& Sheet, const std::string& Action, const std::string& Class) {
    T.Answer({{"match", "dlgLayerEdit"}, {"result", 1}, {"once", true}, {"set", QJsonObject{{"leSheetName", QString::fromStdString(Sheet)}}}});
    ASSERT_TRUE(T.Fire("NewSheet"));
    ASSERT_TRUE(T.Fire(Action)) << Action;
    ASSERT_GE(T.WaitFor("windows",
                        [&](const QJsonObject& o) {
                          for (const QJsonValue v : o.value("windows").toArray())
                            if (v.toObject().value("class").toString().toStdString() == Class &&
                                v.toObject().value("sheet").toString().toStdString() == Sheet &&
                                v.toObject().value("rows").toInt() > 0)
                              return true;
                          return false;
                        })
                  .size(),
              1)
        << Sheet;
  }
  // The presets dialog of "Save Desktop" (Name typed) or "Load Desktop" (Name chosen in the list)
  // answered with Button pressed.
  static void Desktop(TE2ETerminal& T, const std::string& Action, const std::string& Name, const std::string& Button) {
    const QString n = QString::fromStdString(Name);
    T.Answer({{"match", "dlgDesktopName"},
              {"result", 2},
              {"once", true},
              {"set", Action == "DesktopSave" ? QJsonObject{{"Preset", n}} : QJsonObject{{"Presets", n}}},
              {"click", QString::fromStdString(Button)}});
    ASSERT_TRUE(T.Fire(Action));
  }
  static void CloseAll(TE2ETerminal& T) {
    for (int i = 0; i < 20 && !T.Windows().isEmpty(); ++i) {
      T.Command("focus 0");
      T.Fire("CloseWindow");
    }
  }
};

TEST_F(E2EDesktop, ANamedDesktopWithSheetsIsSavedAndLoadedAgainAfterARestart) {
  std::multiset<std::string> sheets, kinds;
  {
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    SheetWithWindow(*t, "Shares", "tbxi_grp17_Secs", "TfrBrowseTable");
    SheetWithWindow(*t, "Tape", "tbxi_grp17_AllTrades", "TfrBrowseTable");
    sheets = Sheets(*t);
    kinds = Kinds(*t);
    ASSERT_EQ(kinds.size(), 2u);
    Desktop(*t, "DesktopSave", "Morning", "Append");
    // an empty desktop, then the saved one loaded in the same session
    CloseAll(*t);
    ASSERT_TRUE(t->Windows().isEmpty());
    Desktop(*t, "DesktopLoad", "Morning", "Select");
    const QJsonObject back = t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 2; });
    ASSERT_FALSE(back.isEmpty()) << Text(t->Command("questions"));
    EXPECT_EQ(Kinds(*t), kinds);
    EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
    CloseAll(*t);
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  // the next start: the session's empty desktop, and the named one still there
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  Desktop(*t, "DesktopLoad", "Morning", "Select");
  const QJsonObject back = t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 2; });
  ASSERT_FALSE(back.isEmpty()) << Text(t->Command("questions"));
  EXPECT_EQ(Kinds(*t), kinds);
  EXPECT_EQ(Sheets(*t), sheets);
  EXPECT_EQ(t->Quit(), 0);
}

TEST_F(E2EDesktop, ARenamedDesktopLoadsByItsNewName) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  SheetWithWindow(*t, "Shares", "tbxi_grp17_Secs", "TfrBrowseTable");
  Desktop(*t, "DesktopSave", "Draft", "Append");
  // Rename... asks for the new name in an input query
  t->Answer({{"match", "Name:"}, {"result", 1}, {"once", true}, {"edit", "Final"}});
  t->Answer({{"match", "dlgDesktopName"}, {"result", 2}, {"once", true}, {"set", QJsonObject{{"Presets", "Draft"}}}, {"click", "Rename"}});
  ASSERT_TRUE(t->Fire("DesktopLoad"));
  CloseAll(*t);
  Desktop(*t, "DesktopLoad", "Final", "Select");
  EXPECT_FALSE(t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 1; }).isEmpty())
      << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

} // namespace
