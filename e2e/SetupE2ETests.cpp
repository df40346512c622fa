// What a user sets up in the options dialog stays across a restart: a hot key given to a command on
// its "Hot Keys" page, and the signal settings of the profile; a cancelled dialog keeps nothing.
#include <QJsonArray>

#include "e2e/E2EFixture.h"

namespace {

// The signal settings' check boxes of the options dialog.
const char* const SignalBoxes[] = {"SignalSoundOn", "ShowUrgentMessages", "SignalTaskButton", "RepeatSignalsOnReconnect"};

class E2ESetup : public E2EFixture {
protected:
  std::unique_ptr<TE2ETerminal> Session() {
    auto t = Start();
    EXPECT_TRUE(t->WaitForSession()) << t->Output();
    return t;
  }
  // The options dialog opened from its command and answered with Result after Steps; the question it
  // asked (with the values of Read as the dialog opened).
  static QJsonObject Options(TE2ETerminal& T, int Result, const QJsonArray& Steps, const QJsonArray& Read = {}) {
    T.Answer({{"match", "dlgBaseSetup"}, {"result", Result}, {"once", true}, {"steps", Steps}, {"read", Read}});
    EXPECT_TRUE(T.Fire("Preferences"));
    const QJsonArray q = T.Questions();
    return q.isEmpty() ? QJsonObject{} : q.last().toObject();
  }
  // The hot key as the action shows it.
  static QString ShortCut(TE2ETerminal& T, const std::string& Action) {
    for (const QJsonValue a : T.Command("actions " + Action).value("actions").toArray())
      if (a.toObject().value("name").toString().toStdString() == Action) return a.toObject().value("shortcut").toString();
    return "<no action>";
  }
  // On "Hot Keys": the command chosen in its menu, the combination pressed and assigned.
  static QJsonArray AssignHotKey(const char* Menu, const char* Command, const char* Keys) {
    return {QJsonObject{{"set", QJsonObject{{"cbCommands", Menu}}}}, QJsonObject{{"set", QJsonObject{{"vtCommands", Command}}}},
            QJsonObject{{"keys", QJsonObject{{"edCombination", Keys}}}}, QJsonObject{{"click", "Assign"}}};
  }
  static QJsonArray SignalNames() {
    QJsonArray names;
    for (const char* n : SignalBoxes) names.append(n);
    return names;
  }
  static void Done(TE2ETerminal& T) {
    EXPECT_TRUE(Unanswered(T).empty()) << Text(T.Command("questions"));
    EXPECT_EQ(T.Quit(), 0) << T.Output();
  }
};

TEST_F(E2ESetup, AHotKeyAssignedInOptionsIsKeptAcrossARestart) {
  {
    auto t = Session();
    ASSERT_EQ(ShortCut(*t, "ConnectionInfo"), "");
    const QJsonObject q = Options(*t, 1, AssignHotKey("Session", "Connection Info...", "Ctrl+Shift+F9"));
    EXPECT_TRUE(q.value("missing").toArray().isEmpty()) << Text(q);
    EXPECT_EQ(ShortCut(*t, "ConnectionInfo"), "Ctrl+Shift+F9");
    Done(*t);
  }
  auto t = Session();
  EXPECT_EQ(ShortCut(*t, "ConnectionInfo"), "Ctrl+Shift+F9");
  // and the page shows it on the command
  const QJsonObject q = Options(*t, 2, {QJsonObject{{"set", QJsonObject{{"cbCommands", "Session"}}}},
                                        QJsonObject{{"set", QJsonObject{{"vtCommands", "Connection Info..."}}}}});
  EXPECT_TRUE(q.value("missing").toArray().isEmpty()) << Text(q);
  Done(*t);
}

TEST_F(E2ESetup, AHotKeyAssignedInACancelledDialogIsNotKept) {
  {
    auto t = Session();
    Options(*t, 2, AssignHotKey("Session", "Connection Info...", "Ctrl+Shift+F9"));
    EXPECT_EQ(ShortCut(*t, "ConnectionInfo"), "");
    Done(*t);
  }
  auto t = Session();
  EXPECT_EQ(ShortCut(*t, "ConnectionInfo"), "");
  Done(*t);
}

// Every signal setting turned the other way: the dialog shows the new state again in the session and
// after a restart.
TEST_F(E2ESetup, SignalSettingsAreKeptAcrossARestart) {
  QJsonObject wanted;
  {
    auto t = Session();
    const QJsonObject first = Options(*t, 2, {}, SignalNames()).value("values").toObject();
    for (const char* n : SignalBoxes) {
      ASSERT_TRUE(first.value(n).isBool()) << n << " " << Text(first);
      wanted[n] = !first.value(n).toBool();
    }
    const QJsonObject q = Options(*t, 1, {QJsonObject{{"set", wanted}}});
    EXPECT_TRUE(q.value("missing").toArray().isEmpty()) << Text(q);
    EXPECT_EQ(Options(*t, 2, {}, SignalNames()).value("values").toObject(), wanted);
    Done(*t);
  }
  auto t = Session();
  EXPECT_EQ(Options(*t, 2, {}, SignalNames()).value("values").toObject(), wanted);
  Done(*t);
}

TEST_F(E2ESetup, SignalSettingsOfACancelledDialogAreNotKept) {
  QJsonObject first;
  {
    auto t = Session();
    first = Options(*t, 2, {}, SignalNames()).value("values").toObject();
    QJsonObject flip;
    for (const char* n : SignalBoxes) flip[n] = !first.value(n).toBool();
    Options(*t, 2, {QJsonObject{{"set", flip}}});
    EXPECT_EQ(Options(*t, 2, {}, SignalNames()).value("values").toObject(), first);
    Done(*t);
  }
  auto t = Session();
  EXPECT_EQ(Options(*t, 2, {}, SignalNames()).value("values").toObject(), first);
  Done(*t);
}

} // namespace
