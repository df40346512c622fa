// Every command the user can reach in the main window's menus and toolbars, fired over a table, an
// order book, a chart and the trades: each does what it names (a window, a dialog, the clipboard, the
// help, another sheet...), its dialogs are cancelled, and the terminal keeps its session.
#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "e2e/E2EFixture.h"

namespace {

// Submenus (their items are walked) are left out by kind. Commands that end the session or the program or switch the screen mode (tested on their own), and
// the window list's separator.
const std::set<std::string> Skipped = {"Exit",          "Logout",          "Login",           "FullScreen",
                                       "FullScreenMinimize", "FullScreenRestore", "FullScreenClose",
                                       "miLastWindowMenuItem", "OpenSite", "CloseWindow",
                                       // each sheet's tab has this name; a fire by name reaches the first only
                                       "SheetTab",
                                       // the chart toolbar's colour button: the charts' own tests
                                       "ColorPalette"};

enum TEffect {
  efDialog,    // a modal dialog of that object name was asked (and cancelled)
  efPopup,     // a form of that object name shows beside the desktop
  efWindow,    // a window of that class opens
  efTable,     // the whole table goes to the clipboard, one line a row
  efCell,      // one value goes to the clipboard
  efImage,     // the window's picture goes to the clipboard
  efHelp,      // the help viewer shows that page
  efSheet,     // another sheet becomes the active one
  efOnTop,     // the active window moves to the sheet over all sheets
  efFocus,     // the keyboard focus goes to that field
  efToggle,    // the command's check mark flips
  efRequest,   // the window asks the information service again
  efArrange,   // the active sheet's windows are placed anew
  efChecked,   // the command's check mark is on (a chart's tool, one of a group)
  efZoomIn,    // the chart's candles grow wider
  efZoomOut,   // the chart's candles grow narrower
  efSame,      // the window of that context is open already: it stays the one shown, no other opens
};

struct TExpected {
  TEffect Effect;
  const char* What;
};

// What each command does when the user picks it.
const std::map<std::string, TExpected> Effects = {
    {"ConnectionInfo", {efPopup, "dlgServerInfo"}},
    {"SetupConn", {efDialog, "dlgBaseSetup"}},
    {"Preferences", {efDialog, "dlgBaseSetup"}},
    {"NewSheet", {efDialog, "dlgLayerEdit"}},
    {"DesktopLoad", {efDialog, "dlgDesktopName"}},
    {"DesktopSave", {efDialog, "dlgDesktopName"}},
    {"SetupSheets", {efDialog, "dlgSetupSheets"}},
    {"GoToWindow", {efDialog, "dlgWindowList"}},
    {"RearrangeWindows", {efDialog, "dlgWindowsRearrange"}},
    {"FilterBuilder", {efDialog, "dlgFilterBuilder"}},
    {"FilterColumn", {efPopup, "dlgColumnFilter"}},
    {"TableFind", {efPopup, "fmSearch"}},
    {"ExportToFile", {efDialog, "TSaveDialog"}},
    {"SetupStyles", {efDialog, "dlgBrowseSetup"}},
    {"About", {efDialog, "dlgAbout"}},
    {"RTDECreate", {efDialog, "WizardDialog"}},
    {"RTDEConfigImport", {efDialog, "TOpenDialog"}},
    {"Print", {efDialog, "fmPrintPreview"}},
    {"ExportToClipboard", {efTable, ""}},
    {"CopyObject", {efCell, ""}},
    {"CopyCell", {efCell, ""}},
    // a chart copies its picture
    {"ExportToClipboard@TfrBaseHLOCChart", {efImage, ""}},
    {"CopyObject@TfrBaseHLOCChart", {efImage, ""}},
    {"SetupStyles@TfrBaseHLOCChart", {efDialog, "dlgChartSetup"}},
    {"HelpContents", {efHelp, "/index.htm"}},
    {"HelpSupport", {efHelp, "/support.htm"}},
    {"NextSheet", {efSheet, ""}},
    {"LastSheet", {efSheet, ""}},
    {"BackSheet", {efSheet, ""}},
    {"AlwaysOnTop", {efOnTop, ""}},
    {"SecuritySearch", {efFocus, "eSecFinder"}},
    {"SheetsToggle", {efToggle, ""}},
    {"RefreshTable", {efRequest, ""}},
    {"TileWindows", {efArrange, ""}},
    {"CascadeWindows", {efArrange, ""}},
    {"CopyWindow", {efWindow, ""}},
    {"RTDEManager", {efWindow, "TfrBrowseStoreTable"}},
    {"RTDEEventLog", {efWindow, "TfrBrowseStoreTable"}},
    {"miTurnover", {efWindow, "TfrBrowseTable"}},
    {"miNews", {efWindow, "TfrBrowseNews"}},
    {"tbxi_eng3_click", {efWindow, "TfrBrowseTable"}},
    {"tbxi_eng4_click", {efWindow, "TfrBrowseTable"}},
    {"SecTrades", {efWindow, "TfrBrowseTable"}},
    {"Quotes", {efWindow, "TfrBrowseQuotes"}},
    {"Chart", {efWindow, "TfrBaseHLOCChart"}},
    {"HistByPeriod", {efWindow, "TfrPeriodHistBrowse"}},
    // the window's own context again: the open window serves
    {"Quotes@TfrBrowseQuotes", {efSame, ""}},
    {"Chart@TfrBaseHLOCChart", {efSame, ""}},
    {"tiDisabled", {efChecked, ""}},
    {"tiSimple", {efChecked, ""}},
    {"tiLine", {efChecked, ""}},
    {"tiHLine", {efChecked, ""}},
    {"tiBrowse", {efChecked, ""}},
    {"ZoomIn", {efZoomIn, ""}},
    {"ZoomOut", {efZoomOut, ""}},
};

struct TWalkCase {
  const char* Name;
  const char* Open;       // the command whose window is active during the walk
  const char* OnSecurity; // then this one on the securities window's row ("" for none)
};

class E2EMenuWalkOver : public E2EFixture, public ::testing::WithParamInterface<TWalkCase> {
protected:
  static QJsonObject Find(const QJsonArray& List, const char* Key, const std::string& Value) {
    for (const QJsonValue v : List)
      if (v.toObject().value(Key).toString().toStdString() == Value) return v.toObject();
    return {};
  }
  static std::string ActiveSheet(const QJsonObject& State) {
    for (const QJsonValue v : State.value("sheets").toArray())
      if (v.toObject().value("active").toBool()) return v.toObject().value("caption").toString().toStdString();
    return {};
  }
  static bool Checked(TE2ETerminal& T, const std::string& Name) {
    return Find(T.Command("actions").value("actions").toArray(), "name", Name).value("checked").toBool();
  }
};

TEST_P(E2EMenuWalkOver, EveryCommandTheUserReachesDoesWhatItNames) {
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
  // the window the walk is over, found again each time (the list's order follows the sheets)
  const QJsonObject over = t->Windows().last().toObject();
  const std::string baseClass = over.value("class").toString().toStdString();
  const auto baseIndex = [&] {
    const QJsonArray w = t->Windows();
    for (int i = 0; i < w.size(); ++i)
      if (w[i].toObject().value("id") == over.value("id")) return i;
    return -1;
  };
  int base = baseIndex();
  t->Command("focus " + std::to_string(base));
  std::vector<std::string> names;
  for (const QJsonValue v : t->Command("actions").value("actions").toArray()) {
    const QJsonObject a = v.toObject();
    const std::string name = a.value("name").toString().toStdString();
    if (a.value("reachable").toBool() && a.value("enabled").toBool() && a.value("visible").toBool() && !a.value("submenu").toBool() &&
        !Skipped.count(name))
      names.push_back(name);
  }
  // the help viewer (a window of its own) and the windows over all sheets come last: the window the
  // walk is over no longer becomes the active one after them
  static const std::set<std::string> Last = {"HelpContents", "HelpSupport", "RTDEManager", "RTDEEventLog", "AlwaysOnTop"};
  std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return !Last.count(n); });
  ASSERT_GT(names.size(), 25u);
  std::vector<std::string> idle;
  size_t ran = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name + " over " + baseClass);
    auto e = Effects.find(name + "@" + baseClass);
    if (e == Effects.end()) e = Effects.find(name);
    if (e == Effects.end()) {
      ADD_FAILURE() << "the walk names no effect for " << name;
      continue;
    }
    base = baseIndex();
    ASSERT_GE(base, 0) << "the window the walk is over went away";
    t->Command("focus " + std::to_string(base));
    t->Command("questions clear");
    const QJsonObject s0 = t->Command("state");
    const QJsonArray w0 = t->Windows();
    const bool checked0 = Checked(*t, name);
    const double size0 = t->Command("chart " + std::to_string(base)).value("itemSize").toDouble();
    const int seq0 = Sim->ControlJson("/info/log", "{}", "GET").value("last").toInt();
    const QJsonObject fired = t->Command("fire " + name);
    ASSERT_FALSE(fired.isEmpty()) << "no answer; terminal " << t->Fate() << "\n" << t->Output();
    // a command the window before it left disabled (its state follows the focus) is not the user's to pick
    if (fired.value("error").toString() == "disabled") {
      idle.push_back(name);
      continue;
    }
    ++ran;
    if (!fired.value("ok").toBool()) {
      ADD_FAILURE() << Text(fired);
      continue;
    }
    const QJsonObject s1 = t->Command("state");
    ASSERT_TRUE(s1.value("ok").toBool()) << (s1.isEmpty() ? "no answer" : Text(s1)) << "; terminal " << t->Fate() << "\n"
                                         << t->Output();
    // every dialog a command opens goes through the answer rules
    EXPECT_FALSE(s1.contains("modal")) << "opened " << Text(s1.value("modal").toObject());
    if (s1.contains("modal")) t->Command("closemodal");
    const std::string what = e->second.What;
    const QJsonArray p1 = t->Command("popup").value("popups").toArray();
    switch (e->second.Effect) {
    case efDialog:
      EXPECT_FALSE(Find(t->Command("questions").value("questions").toArray(), "object", what).isEmpty())
          << "no " << what << " asked; " << Text(t->Command("questions"));
      break;
    case efPopup:
      EXPECT_FALSE(Find(p1, "object", what).isEmpty()) << "no " << what << " shown; " << Text(t->Command("popup"));
      break;
    case efWindow: {
      const QJsonObject w = t->WaitFor("windows", [&](const QJsonObject& o) {
        return o.value("windows").toArray().size() > w0.size();
      }, 10000);
      const QJsonArray w1 = w.value("windows").toArray();
      ASSERT_GT(w1.size(), w0.size()) << "no window opened";
      EXPECT_EQ(w1.last().toObject().value("class").toString().toStdString(), what.empty() ? baseClass : what);
      break;
    }
    case efTable: {
      const QString clip = s1.value("clipboard").toObject().value("start").toString();
      EXPECT_GT(s1.value("clipboard").toObject().value("size").toInt(), 1000);
      EXPECT_TRUE(clip.contains('\t')) << clip.toStdString();
      break;
    }
    case efCell: {
      const QString clip = s1.value("clipboard").toObject().value("start").toString();
      EXPECT_FALSE(clip.trimmed().isEmpty());
      EXPECT_FALSE(clip.trimmed().contains('\n')) << clip.toStdString();
      break;
    }
    case efImage:
      EXPECT_TRUE(s1.value("clipboard").toObject().value("image").toBool()) << Text(s1);
      break;
    case efHelp:
      EXPECT_FALSE(Find(s1.value("help").toArray(), "topic", what).isEmpty()) << Text(s1);
      break;
    case efSheet:
      EXPECT_NE(ActiveSheet(s1), ActiveSheet(s0)) << Text(s1);
      break;
    case efOnTop:
      EXPECT_NE(t->Windows()[baseIndex()].toObject().value("sheet"), w0[base].toObject().value("sheet")) << Text(s1);
      break;
    case efFocus:
      EXPECT_EQ(s1.value("focus").toString().toStdString(), what) << Text(s1);
      break;
    case efToggle:
      EXPECT_NE(Checked(*t, name), checked0);
      t->Command("fire " + name); // back as it was
      break;
    case efRequest: {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (Sim->ControlJson("/info/log", "{}", "GET").value("last").toInt() == seq0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_GT(Sim->ControlJson("/info/log", "{}", "GET").value("last").toInt(), seq0);
      break;
    }
    case efChecked:
      EXPECT_TRUE(t->Command("chart " + std::to_string(base)).value("tools").toArray().contains(QJsonValue(QString::fromStdString(name))))
          << Text(t->Command("chart " + std::to_string(base)));
      break;
    case efZoomIn:
      EXPECT_GT(t->Command("chart " + std::to_string(base)).value("itemSize").toDouble(), size0);
      break;
    case efZoomOut:
      EXPECT_LT(t->Command("chart " + std::to_string(base)).value("itemSize").toDouble(), size0);
      break;
    case efSame: {
      const QJsonArray w1 = t->Windows();
      EXPECT_EQ(w1.size(), w0.size());
      EXPECT_TRUE(w1[baseIndex()].toObject().value("active").toBool()) << Text(QJsonObject{{"w", w1}});
      break;
    }
    case efArrange:
      EXPECT_NE(t->Windows()[base].toObject().value("geometry"), w0[base].toObject().value("geometry"));
      break;
    }
    // the user closes what the command left beside the desktop before the next one
    for (const QJsonValue v : p1)
      t->Command("popup " + Text(QJsonObject{{"match", v.toObject().value("object")}, {"close", true}}));
  }
  EXPECT_GT(ran, 25u);
  EXPECT_LE(idle.size(), 3u) << "disabled by the time they came: " << ::testing::PrintToString(idle);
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
