// A workplace that survives: the maximised desktop restored on its screen with every window in its
// place (under Xvfb with a window manager, and without one), what the user confirmed on disk at once
// (a kill -9 loses none of it), scripts/run keeping the options, the second start's question in view,
// a closed table window's layout found again, New Window on a chart, the schemes and full-screen
// mode kept, a failing link signalled within the Parts' time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QRegularExpression>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/E2EFixture.h"
#include "e2e/E2EXDisplay.h"

namespace {

int Count(const std::string& Text, const std::string& What) {
  int n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + What.size())) ++n;
  return n;
}

QJsonArray Rect(const QJsonObject& o, const char* Name) { return o.value(Name).toArray(); }

std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

class E2EWorkplace : public E2EFixture {
protected:
  std::string Config() const { return Home + "/config/VORNA/Quellbar"; }
  std::unique_ptr<TE2ETerminal> Session(std::vector<std::string> Args = {"-nocheckupdate", "/LOGON", "ANONYMOUS"},
                                        std::vector<std::string> Env = {}) {
    QJsonArray rules{QJsonObject{{"match", "dlgSelectBoards"}, {"result", 1}}};
    Env.push_back("QUELLBAR_TEST_ANSWERS=" + QJsonDocument(rules).toJson(QJsonDocument::Compact).toStdString());
    auto t = std::make_unique<TE2ETerminal>(Home, *Sim, std::move(Args), std::move(Env));
    EXPECT_TRUE(t->WaitForSession()) << t->Output();
    return t;
  }
  // Ends the terminal as a crash does: nothing written afterwards.
  static void Kill(TE2ETerminal& T) {
    ASSERT_EQ(::kill(T.Pid(), SIGKILL), 0);
    EXPECT_NE(T.WaitExit(10000), 0) << T.Fate();
  }
  static int Window(TE2ETerminal& T, const std::string& Class, int From = 0) {
    const QJsonArray list = T.Windows();
    for (int i = From; i < list.size(); ++i)
      if (list.at(i).toObject().value("class").toString().toStdString() == Class) return i;
    return -1;
  }
  static QJsonArray Geometries(TE2ETerminal& T) {
    QJsonArray out;
    for (const QJsonValue v : T.Windows()) out.append(v.toObject().value("geometry"));
    return out;
  }
  static void Done(TE2ETerminal& T) {
    EXPECT_TRUE(Unanswered(T).empty()) << Text(T.Command("questions"));
    EXPECT_EQ(T.Quit(), 0) << T.Output();
  }
};

// ---- the maximised desktop

// A desktop saved maximised comes back maximised on its screen, laid out to the full window (no black
// band where the saved normal rectangle ends) with each window where it was; the next save writes the
// same places. Under openbox the window manager maximises; on a bare X server the window takes the
// screen's work area itself.
class E2EMaximised : public E2EWorkplace, public ::testing::WithParamInterface<bool> {};

TEST_P(E2EMaximised, TheDesktopComesBackLaidOutWithEveryWindowInItsPlace) {
  TXDisplay x(GetParam());
  ASSERT_FALSE(x.Display.empty()) << "Xvfb did not start";
  if (GetParam()) {
    ASSERT_TRUE(x.Managed()) << "openbox did not start";
  }
  QJsonObject before;
  QJsonArray places;
  {
    auto t = Session({"-nocheckupdate", "/LOGON", "ANONYMOUS"}, x.Env());
    for (const char* a : {"tbxi_grp17_Secs", "tbxi_grp17_AllTrades"}) ASSERT_TRUE(t->Fire(a)) << a;
    ASSERT_FALSE(t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 2; })
                     .isEmpty());
    // maximised over the whole screen (its work area: openbox keeps no panel)
    const QJsonObject state = t->WaitFor(
        "state",
        [](const QJsonObject& o) { return o.value("maximized").toBool() && o.value("geometry").toArray().at(2).toInt() == 1920; },
        10000);
    ASSERT_FALSE(state.isEmpty()) << "the main window starts maximised: " << Text(t->Command("state"));
    // the second window beyond the 1024x700 a normal window has
    ASSERT_TRUE(t->Command("place 0 10 10 600 300").value("ok").toBool());
    ASSERT_TRUE(t->Command("place 1 1200 560 520 320").value("ok").toBool());
    before = t->Command("state");
    places = Geometries(*t);

    ASSERT_EQ(places.at(1).toArray(), (QJsonArray{1200, 560, 520, 320})) << Text(before);
    Done(*t);
  }
  const std::string saved = ReadWholeFile(Config() + "/layout.xml");
  ASSERT_NE(saved.find("maximized=\"1\""), std::string::npos) << saved;
  {
    auto t = Session({"-nocheckupdate", "/LOGON", "ANONYMOUS"}, x.Env());
    const QJsonObject back =
        t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 2; });
    ASSERT_FALSE(back.isEmpty()) << Text(t->Command("windows"));
    const QJsonObject after = t->Command("state");
    EXPECT_TRUE(after.value("maximized").toBool()) << Text(after);

    EXPECT_EQ(Rect(after, "geometry"), Rect(before, "geometry")) << Text(after) << "\nbefore " << Text(before);
    EXPECT_EQ(Rect(after, "desktop"), Rect(before, "desktop"));
    EXPECT_EQ(Geometries(*t), places) << Text(QJsonObject{{"after", Geometries(*t)}, {"before", places}});
    // painted to its edges: the bottom right corner of the desktop is no black band
    const std::string shot = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts/maximised-desktop" +
                             (GetParam() ? "" : "-bare") + ".png";
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    ASSERT_TRUE(t->Command("grab main " + shot).value("ok").toBool());
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    const QJsonArray g = Rect(after, "geometry");
    EXPECT_EQ(image.width(), g.at(2).toInt());
    EXPECT_NE(QColor(image.pixel(image.width() - 40, image.height() - 60)).rgb(), QColor(Qt::black).rgb());
    Done(*t);
  }
  // the places the second run found are those it saved
  EXPECT_EQ(ReadWholeFile(Config() + "/layout.xml").find("maximized=\"1\"") != std::string::npos, true);
  auto t = Session({"-nocheckupdate", "/LOGON", "ANONYMOUS"}, x.Env());
  ASSERT_FALSE(t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() >= 2; })
                   .isEmpty());
  EXPECT_EQ(Geometries(*t), places) << Text(QJsonObject{{"after", Geometries(*t)}, {"before", places}});
  Done(*t);
}

INSTANTIATE_TEST_SUITE_P(Display, E2EMaximised, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Openbox" : "NoWindowManager"; });

// ---- what was confirmed survives a crash

// Each kind of confirmed change, made and then the process killed; the next start has it.
struct TConfirmedCase {
  const char* Name;
  std::function<void(TE2ETerminal&)> Make;
  std::function<void(TE2ETerminal&)> Check;
};

QString ShortCut(TE2ETerminal& T, const std::string& Action) {
  for (const QJsonValue a : T.Command("actions " + Action).value("actions").toArray())
    if (a.toObject().value("name").toString().toStdString() == Action) return a.toObject().value("shortcut").toString();
  return "<no action>";
}

QJsonObject Toolbar(TE2ETerminal& T, const QString& Title) {
  for (const QJsonValue v : T.Command("toolbars").value("toolbars").toArray())
    if (v.toObject().value("title").toString() == Title) return v.toObject();
  return {};
}

const TConfirmedCase ConfirmedCases[] = {
    {"HotKeyInOptions",
     [](TE2ETerminal& T) {
       T.Answer({{"match", "dlgBaseSetup"},
                 {"result", 1},
                 {"once", true},
                 {"steps", QJsonArray{QJsonObject{{"set", QJsonObject{{"cbCommands", "Session"}}}},
                                      QJsonObject{{"set", QJsonObject{{"vtCommands", "Connection Info..."}}}},
                                      QJsonObject{{"keys", QJsonObject{{"edCombination", "Ctrl+Shift+F9"}}}},
                                      QJsonObject{{"click", "Assign"}}}}});
       ASSERT_TRUE(T.Fire("Preferences"));
       ASSERT_EQ(ShortCut(T, "ConnectionInfo"), "Ctrl+Shift+F9");
     },
     [](TE2ETerminal& T) { EXPECT_EQ(ShortCut(T, "ConnectionInfo"), "Ctrl+Shift+F9"); }},
    {"NamedDesktop",
     [](TE2ETerminal& T) {
       ASSERT_TRUE(T.Fire("tbxi_grp17_Secs"));
       ASSERT_GE(T.WaitForWindow("TfrBrowseTable", 10), 0);
       T.Answer({{"match", "dlgDesktopName"}, {"result", 2}, {"once", true}, {"set", QJsonObject{{"Preset", "Kept"}}},
                 {"click", "Append"}});
       ASSERT_TRUE(T.Fire("DesktopSave"));
     },
     [](TE2ETerminal& T) {
       T.Answer({{"match", "dlgDesktopName"}, {"result", 2}, {"once", true}, {"set", QJsonObject{{"Presets", "Kept"}}},
                 {"click", "Select"}});
       ASSERT_TRUE(T.Fire("DesktopLoad"));
       EXPECT_GE(T.WaitForWindow("TfrBrowseTable", 10), 0) << Json(T.Command("questions"));
     }},
    {"UserToolbar",
     [](TE2ETerminal& T) {
       T.Answer({{"match", "TTaskDialog\nCustomize Toolbars"}, {"result", 1}, {"once", true}, {"edit", "Crash Proof"}});
       T.Answer({{"match", "dlgToolbarCustomize"},
                 {"result", 1},
                 {"once", true},
                 {"steps", QJsonArray{QJsonObject{{"click", "BarAppend"}},
                                      QJsonObject{{"set", QJsonObject{{"vtAvailable", "Connection Info..."}}}},
                                      QJsonObject{{"click", "UseSel"}}}}});
       ASSERT_TRUE(T.Fire("SetupToolbars"));
       ASSERT_FALSE(Toolbar(T, "Crash Proof").isEmpty()) << Json(T.Command("toolbars"));
     },
     [](TE2ETerminal& T) {
       const QJsonObject bar = Toolbar(T, "Crash Proof");
       ASSERT_FALSE(bar.isEmpty()) << Json(T.Command("toolbars"));
       EXPECT_EQ(bar.value("items").toArray(), QJsonArray{"ConnectionInfo"}) << Json(bar);
     }},
};

void PrintTo(const TConfirmedCase& c, std::ostream* os) { *os << c.Name; }

class E2EConfirmed : public E2EWorkplace, public ::testing::WithParamInterface<TConfirmedCase> {};

TEST_P(E2EConfirmed, IsOnDiskWhenTheDialogClosesAndSurvivesAKill) {
  {
    auto t = Session();
    GetParam().Make(*t);
    EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
    Kill(*t);
  }
  auto t = Session();
  GetParam().Check(*t);
  Done(*t);
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2EConfirmed, ::testing::ValuesIn(ConfirmedCases),
                         [](const ::testing::TestParamInfo<TConfirmedCase>& i) { return std::string(i.param.Name); });

// ---- scripts/run

// The run command twice: an option set between the runs (as the options dialog writes it) and the last
// user are kept, and the simulator's new ports reach the profile.
TEST_F(E2EWorkplace, TheRunCommandKeepsTheOptionsAcrossStarts) {
  const std::string run = Dir->Path() + "/run";
  auto once = [&](const std::string& Out) {
    const std::string cmd = "QUELLBAR_RUN_DIR=" + run + " QUELLBAR_BUILD_DIR=" + std::string(QUELLBAR_BINARY_DIR) +
                            " QT_QPA_PLATFORM=offscreen timeout 120 bash " + std::string(QUELLBAR_SOURCE_DIR) +
                            "/scripts/run --no-build --offscreen --seconds 10 >" + Out + " 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(once(Dir->Path() + "/first.out"), 0) << ReadWholeFile(Dir->Path() + "/first.out");
  const std::string file = run + "/config/VORNA/Quellbar/config.xml";
  std::string xml = ReadWholeFile(file);
  ASSERT_NE(xml.find("<ConfirmQuit value=\"1\""), std::string::npos) << xml;
  // the quit question turned off and a last user, as the terminal writes them
  xml = std::regex_replace(xml, std::regex("<ConfirmQuit value=\"1\""), "<ConfirmQuit value=\"0\"");
  xml = std::regex_replace(xml, std::regex("<LastUser text=\"[^\"]*\""), "<LastUser text=\"trader\"");
  std::ofstream(file, std::ios::trunc) << xml;
  const std::string firstSim = ReadWholeFile(run + "/sim.out");
  ASSERT_EQ(once(Dir->Path() + "/second.out"), 0) << ReadWholeFile(Dir->Path() + "/second.out");
  const std::string after = ReadWholeFile(file);
  EXPECT_NE(after.find("<ConfirmQuit value=\"0\""), std::string::npos) << after;
  EXPECT_NE(after.find("<LastUser text=\"trader\""), std::string::npos) << after;
  EXPECT_EQ(Count(after, "name=\"Quellbar simulator\""), 1) << after;
  // the second run logged on through the profile it was given: its simulator's streaming port
  const QJsonObject sim = QJsonDocument::fromJson(QByteArray::fromStdString(ReadWholeFile(run + "/sim.out"))).object();
  EXPECT_NE(after.find(":" + std::to_string(sim.value("ws").toInt()) + "/"), std::string::npos) << after;
  EXPECT_NE(ReadWholeFile(Dir->Path() + "/second.out").find("quellbar: logged on anonymously"), std::string::npos);
  // the first run's simulator had other ports: the profile is the second one's
  EXPECT_NE(firstSim, ReadWholeFile(run + "/sim.out"));
}

// ---- the second start

// A second start shows its question with no splash over it, and the answer is taken.
TEST_F(E2EWorkplace, TheSecondStartsQuestionIsNotUnderTheSplash) {
  auto first = Session();
  const QJsonArray rules{QJsonObject{{"match", "is already running"}, {"result", 6}, {"once", true}},
                         QJsonObject{{"match", "dlgSelectBoards"}, {"result", 1}}};
  TE2ETerminal second(Home, *Sim, {"-nocheckupdate", "/LOGON", "ANONYMOUS"},
                      {"QUELLBAR_E2E_SPLASH=1",
                       "QUELLBAR_TEST_ANSWERS=" + QJsonDocument(rules).toJson(QJsonDocument::Compact).toStdString()});
  ASSERT_TRUE(second.WaitForSession()) << second.Output();
  QJsonObject asked;
  for (const QJsonValue v : second.Questions())
    if (v.toObject().value("instruction").toString().contains("is already running")) asked = v.toObject();
  ASSERT_FALSE(asked.isEmpty()) << Text(second.Command("questions"));
  EXPECT_EQ(asked.value("answer").toInt(), 6);
  EXPECT_EQ(asked.value("over").toArray(), QJsonArray{}) << Text(asked);
  Done(second);
  Done(*first);
}

// ---- dialogs under a window manager

// Under openbox a dialog keeps its size: no resize handle (the line with grips at its ends under the
// buttons), so its bottom frame is as thin as its sides, and it offers no maximise.
TEST_F(E2EWorkplace, DialogsKeepTheirSizeUnderAWindowManager) {
  TXDisplay x(true);
  ASSERT_TRUE(x.Managed());
  auto t = Session({"-nocheckupdate", "/LOGON", "ANONYMOUS"}, x.Env());
  const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
  std::filesystem::create_directories(dir);
  for (const auto& [action, form] : {std::pair{"NewSheet", "dlgLayerEdit"}, std::pair{"SetupSheets", "dlgSetupSheets"}}) {
    SCOPED_TRACE(action);
    const std::string shot = dir + "/workplace-" + form + ".png";
    const QJsonArray steps{QJsonObject{{"look", QString::fromStdString(shot)}}};
    ASSERT_TRUE(t->Command("wizard " + Json(QJsonObject{{"match", form}, {"result", 2}, {"once", true}, {"steps", steps}}))
                    .value("ok")
                    .toBool());
    const int before = t->Questions().size();
    ASSERT_TRUE(t->Command(std::string("fire ") + action).value("ok").toBool());
    const QJsonObject asked =
        t->WaitFor("questions", [&](const QJsonObject& o) { return o.value("questions").toArray().size() > before; });
    ASSERT_FALSE(asked.isEmpty()) << Text(t->Command("questions"));
    const QJsonObject look =
        asked.value("questions").toArray().last().toObject().value("steps").toArray().first().toObject().value("look").toObject();
    ASSERT_FALSE(look.isEmpty()) << Text(asked);
    EXPECT_TRUE(look.value("fixed").toBool()) << Json(look);
    const QJsonArray m = look.value("margins").toArray();
    ASSERT_EQ(m.size(), 4);
    EXPECT_GT(m.at(1).toInt(), m.at(0).toInt()) << "framed with a title bar: " << Json(look);
    EXPECT_EQ(m.at(3).toInt(), m.at(0).toInt()) << "no resize handle under the buttons: " << Json(look);
    EXPECT_TRUE(look.value("saved").toBool());
  }
  Done(*t);
}

// ---- closed windows and copies

// A securities window (its layout code names its market) closed with a column hidden comes back with
// the column hidden when opened again, also after a restart; however often it is closed, the desktop
// keeps one stored layout for it.
TEST_F(E2EWorkplace, AReopenedTableWindowHasItsLastLayoutAndTheFileDoesNotGrow) {
  QJsonArray hidden;
  {
    auto t = Session();
    auto open = [&] {
      EXPECT_TRUE(t->Fire("tbxi_grp17_Secs"));
      return t->WaitForWindow("TfrBrowseTable", 10);
    };
    auto shown = [&](int W) { return t->Command("current " + std::to_string(W)).value("shown").toArray(); };
    const int w = open();
    ASSERT_GE(w, 0);
    const int col = int(shown(w).toVariantList().indexOf("ISIN"));
    ASSERT_GE(col, 0);
    const QJsonObject c = t->Command("click " + std::to_string(w) + " " + std::to_string(col) + " -1 right");
    ASSERT_EQ(c.value("popup").toObject().value("name").toString(), "HeaderMenu") << Text(c);
    ASSERT_TRUE(t->Command("pick ColumnRemove").value("ok").toBool());
    t->Command("ping");
    hidden = shown(w);
    ASSERT_FALSE(hidden.contains("ISIN"));
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(t->Command("focus 0").value("ok").toBool());
      ASSERT_TRUE(t->Fire("CloseWindow"));
      ASSERT_TRUE(t->Windows().isEmpty());
      ASSERT_EQ(open(), 0) << round;
      EXPECT_EQ(shown(0), hidden) << "round " << round;
    }
    ASSERT_TRUE(t->Command("focus 0").value("ok").toBool());
    ASSERT_TRUE(t->Fire("CloseWindow"));
    Done(*t);
  }
  const std::string saved = ReadWholeFile(Config() + "/layout.xml");
  EXPECT_EQ(Count(saved, "Closed=\"1\""), 1) << saved;
  auto t = Session();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  const int w = t->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_EQ(w, 0);
  EXPECT_EQ(t->Command("current 0").value("shown").toArray(), hidden);
  Done(*t);
}

// New Window on a candle chart: the copy shows the candles too.
TEST_F(E2EWorkplace, NewWindowOnAChartShowsItsCandles) {
  auto t = Session();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0);
  ASSERT_TRUE(t->Fire("Chart"));
  const int chart = t->WaitForWindow("TfrBaseHLOCChart", 10);
  ASSERT_GE(chart, 0) << Text(t->Command("windows"));
  const QJsonObject first =
      t->WaitFor("chart " + std::to_string(chart), [](const QJsonObject& o) { return o.value("shown").toInt() >= 10; });
  ASSERT_FALSE(first.isEmpty()) << Text(t->Command("chart " + std::to_string(chart)));
  ASSERT_TRUE(t->Command("focus " + std::to_string(chart)).value("ok").toBool());
  ASSERT_TRUE(t->Fire("CopyWindow"));
  const int copy = Window(*t, "TfrBaseHLOCChart", chart + 1);
  ASSERT_GE(copy, 0) << Text(t->Command("windows"));
  const QJsonObject shown = t->WaitFor("chart " + std::to_string(copy),
                                       [](const QJsonObject& o) { return o.value("shown").toInt() >= 10; }, 20000);
  ASSERT_FALSE(shown.isEmpty()) << Text(t->Command("chart " + std::to_string(copy)));
  EXPECT_EQ(shown.value("candles").toInt(), first.value("candles").toInt()) << Text(shown);
  Done(*t);
}

// ---- schemes and full-screen mode

// A scheme changed in the options dialog and full-screen mode are written with the desktop and come
// back with it: the next run writes the same scheme again without being told, and leaving full-screen
// mode after the restart returns to the maximised window.
TEST_F(E2EWorkplace, ASchemeAndFullScreenModeComeBackAfterARestart) {
  auto scheme = [](const std::string& Xml) {
    const size_t at = Xml.find("<Scheme Name=\"Browse\"");
    return at == std::string::npos ? std::string() : Xml.substr(at, Xml.find("</Scheme>", at) - at);
  };
  {
    auto t = Session();
    // the tables' own colour switched off on the "View" page
    t->Answer({{"match", "dlgBaseSetup"}, {"result", 1}, {"once", true}, {"steps", QJsonArray{QJsonObject{{"click", "cbColor"}}}}});
    ASSERT_TRUE(t->Fire("Preferences"));
    EXPECT_TRUE(t->Questions().last().toObject().value("missing").toArray().isEmpty()) << Text(t->Command("questions"));
    // on disk once confirmed
    EXPECT_FALSE(scheme(ReadWholeFile(Config() + "/layout.xml")).empty()) << ReadWholeFile(Config() + "/layout.xml");
    ASSERT_TRUE(t->Fire("FullScreen"));
    EXPECT_TRUE(t->Command("state").value("fullScreen").toBool());
    Done(*t);
  }
  const std::string saved = ReadWholeFile(Config() + "/layout.xml");
  const std::string changed = scheme(saved);
  ASSERT_FALSE(changed.empty()) << saved;
  EXPECT_EQ(changed.find("<Color>"), std::string::npos) << changed;
  EXPECT_NE(saved.find("fullscreen=\"1\""), std::string::npos) << saved;
  {
    auto t = Session();
    EXPECT_TRUE(t->Command("state").value("fullScreen").toBool()) << Text(t->Command("state"));
    Done(*t);
  }
  EXPECT_EQ(scheme(ReadWholeFile(Config() + "/layout.xml")), changed);
  auto t = Session();
  ASSERT_TRUE(t->Fire("FullScreen"));
  const QJsonObject left = t->Command("state");
  EXPECT_FALSE(left.value("fullScreen").toBool());
  EXPECT_TRUE(left.value("maximized").toBool()) << Text(left);
  Done(*t);
}

// ---- a failing link

// Every query answers 503: the status line, the clock's colour and the "Link Error" signal say so
// within two of the link's 30-second judgements, and the delayed data keep their mark meanwhile.
TEST_F(E2EWorkplace, AFailingLinkIsSignalledInTimeAndTheDelayedMarkStays) {
  auto t = Session();
  ASSERT_TRUE(t->Fire("tbxi_grp17_AllTrades"));
  const int w = t->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(w, 0);
  ASSERT_TRUE(t->Windows().at(w).toObject().value("caption").toString().contains("[Delayed]"))
      << Text(t->Command("windows"));
  ASSERT_FALSE(Sim->ControlJson("/info/fail", R"({"kind":"*","status":503,"count":100000})").isEmpty());
  const auto start = std::chrono::steady_clock::now();
  const QJsonObject stalled =
      t->WaitFor("link", [](const QJsonObject& o) { return o.value("stalled").toBool(); }, 90000);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(stalled.isEmpty()) << Text(t->Command("link"));
  EXPECT_LE(took, 62) << "the failing link was signalled after " << took << " s";
  EXPECT_EQ(stalled.value("status").toString(), "Server connection problems...");
  EXPECT_EQ(stalled.value("clock").toString(), "#ffff00") << Text(stalled);
  EXPECT_TRUE(t->Windows().at(w).toObject().value("caption").toString().contains("[Delayed]"))
      << Text(t->Command("windows"));
  ASSERT_FALSE(Sim->ControlJson("/info/reset").isEmpty());
  Done(*t);
}

} // namespace
