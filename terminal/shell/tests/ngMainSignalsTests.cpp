// The terminal's own signals: the information service's stalled link and the streaming service's lost
// link against the simulator (started here), the export log's entry, the signals toolbar by dock side.
#include <gtest/gtest.h>

#include <filesystem>

#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "controls/forms/ModalAnswer.h"
#include "grid/action/VekAction.Display.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "streaming/tests/Peers.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdModuleHost.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdRTDEBridge.h"
#include "terminal/shell/wdRTDEModule.h"
#include "terminal/shell/wdSignals.h"
#include "support/locale/Translate.h"
#include "base/wdBaseForm.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/shell/tests/SimTerminal.h"

namespace {

// Gives null when the action is missing or is not a browse action, because dynamic_cast passes
// null through.
TVekBrowseAction* BrowseAction(TfmBaseMain& Main, const char* Name) {
  return dynamic_cast<TVekBrowseAction*>(Main.Action(Name));
}

// As the application starts: temporary settings, the logon dialog, the export module and its texts, then
// the translator over them.
void StartAsTheApplicationDoes() {
  // The temporary folders come before the steps that may read settings, and the application object
  // before the forms. Both test suites below call this, so it can run twice in one process.
  UseTemporaryXdgFolders();
  InitOffscreenApplication();
  InitializeNGLogonDialog();
  InitializeWdBaseForms();
  InitializeNGRTDE();
  FreeTranslator();
}

class ngMainSignalsSim : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartAsTheApplicationDoes(); }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, but TearDown still runs.
    ASSERT_TRUE(Sim.Started());
    Settings().GetGlobals()->LinkErrorRepeat = false;
    main = MakeSimTerminal(Sim);
    ASSERT_TRUE(main->Sources());
    ASSERT_TRUE(main->SignalManager());
  }
  void TearDown() override { FreeSimTerminal(main); }
  // Goes through the window's own Login action: the shared dialog is created beforehand with
  // anonymous access chosen and its result already set to OK. It then pumps events until both the
  // manager is open and the window has opened its session, as the two need not happen together.
  void LogOn() {
    main->show();
    TdlgNGLogon* dialog = NGLogonDialog(true);
    ASSERT_TRUE(dialog);
    dialog->rbAnonymous->setChecked(true);
    dialog->SetModalResult(mrOk);
    main->ConnectExecute(main->Action("Login"));
    ASSERT_TRUE(PumpUntil([&] { return main->Sources()->Manager().GetState() == dmsOpen && main->SessionOpened(); }, 10000));
  }
  // Trades of a security of the simulator's share market: a window that queries the service.
  void OpenTrades() {
    // The market is looked up by name in the tree that the session loaded, so this needs LogOn
    // first. The id stays -1 if the market is absent, and the check after the loops stops before a
    // query is made.
    int id = -1;
    TMarketEntity* root = MarketsTree()->Items();
    for (int e = 0; e < root->Count(); ++e)
      for (int m = 0; m < root->GetChildNode(e)->Count(); ++m)
        if (root->GetChildNode(e)->Name == "stock" && root->GetChildNode(e)->GetChildNode(m)->Name == "shares")
          id = root->GetChildNode(e)->GetChildNode(m)->Id;
    ASSERT_GE(id, 0);
    IRef<IVekContext> ctx = BrowseAction(*main, "SecTrades")->CreateContext();
    ctx->GetParams()->Put("MARKETID", id);
    ctx->GetParams()->Put("BOARDID", "KBMN");
    ctx->GetParams()->Put("SECCODE", "NORE");
    main->OpenResourceExecute(nullptr, ctx.get());
  }
  // Null means that the signal has no entry at the moment; the waits below poll for exactly that.
  TSignalItem* Entry(const char* Name) { return main->SignalManager()->Find(BrowseAction(*main, Name)); }
  // The title carries the count of active signals: "Signals" alone for none, "Signals: 1" for one.
  std::string MenuCaption() { return main->SignalsMenu->title().toStdString(); }

  TAvkSim Sim;
  std::unique_ptr<TfmMain> main;
};

// Covers the whole life of the information service's signal: queries fail, the client judges the
// link stalled, the entry appears and blinks, and a click shows the explanation and removes the
// entry.
TEST_F(ngMainSignalsSim, AStalledLinkRaisesLinkErrorWhichBlinksAndAClickExplainsAndRemovesIt) {
  LogOn();
  ASSERT_FALSE(main->SignalsToolbar->isHidden()) << "shown with the session";
  EXPECT_EQ(MenuCaption(), "Signals");
  EXPECT_TRUE(main->SignalsMenu->menuAction()->isEnabled());

  // whatever the failing queries show is answered; the last question is the signal's
  TModalQuestion asked;
  // Keeps a copy of the latest question and answers OK, so the failing queries cannot leave the
  // test waiting in a dialog.
  SetModalAnswerHook([&](TModalQuestion& q) {
    asked = q;
    return int(mrOk);
  });
  // every query fails from now on, until the client's next judgement finds the link stalled
  Sim.Control("/info/fail", R"({"kind":"*","status":503,"count":100000})");
  TAVKClient& client = main->Sources()->Client();
  // Drops what the inspector counted during the logon, so successful queries from then do not
  // weigh against the failures.
  client.Inspector().Reset();
  OpenTrades();
  // At least one failure must be counted before the clock is advanced, or there would be nothing
  // to judge.
  ASSERT_TRUE(PumpUntil([&] { return client.Inspector().fBadQueryCount > 0; }, 10000));
  // Calls the one-second handler directly, up to 61 times, so a minute of the client's time passes
  // without waiting for it. The loop ends as soon as the link is judged stalled.
  for (int i = 0; i < 61 && !client.Stalled(); ++i) {
    client.OnOneSecTimer();
    // A condition that is never true makes this a short pause in which events are still handled
    // between ticks.
    PumpUntil([] { return false; }, 5);
  }
  ASSERT_TRUE(client.Stalled());
  TSignalItem* entry = Entry("LinkError");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text().toStdString(), "Link Error");
  EXPECT_EQ(entry->Position, 17);
  EXPECT_FALSE(entry->AutoReset());
  EXPECT_EQ(MenuCaption(), "Signals: 1");
  EXPECT_EQ(main->StatusIndicator()->GetStatusText(), "Server connection problems...");

  // on an up tick the toolbar is the signal colour
  TSignalManager& sigs = *main->SignalManager();
  // Each call moves the blink on by one step. The starting state is not known, so up to three
  // steps are allowed to reach the up phase.
  for (int i = 0; i < 3 && sigs.State() != ssOnUp; ++i)
    sigs.UpdateMenu(false);
  ASSERT_EQ(sigs.State(), ssOnUp);
  QImage up = main->SignalsToolbar->grab().toImage();
  // More than a quarter of the pixels must have the signal colour, which leaves room for the
  // button and its text. A toolbar of 124 by 40 has 4960 pixels, so over 1240 must match.
  EXPECT_GT(CountColor(up, TColor(TSignalManager::BlinkToolbarColor)), up.width() * up.height() / 4);
  std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
  up.save(QUELLBAR_BINARY_DIR "/test-artifacts/signalsToolbarLinkError.png");

  // The service works again before the click, so new failures do not mix with the question that is
  // checked.
  Sim.Control("/info/reset");
  // Emptied so that the texts compared below can only come from the click.
  asked = TModalQuestion();
  entry->trigger();
  EXPECT_EQ(asked.MainInstruction, "Unstable link with Tesk Exchange information server.");
  EXPECT_NE(asked.Content.find("Most of queries queued during last minute failed."), std::string::npos) << asked.Content;
  EXPECT_EQ(Entry("LinkError"), nullptr);
  EXPECT_EQ(MenuCaption(), "Signals");
  // With the last entry gone the blinking stops as well.
  EXPECT_EQ(sigs.State(), ssOff);
}

// A lost streaming link raises its own entry and leaves the session open, and the entry goes when
// the link is back, with no click needed.
TEST_F(ngMainSignalsSim, AStoppedStreamingServiceRaisesZLKLinkErrorAndItsReturnRemovesBoth) {
  LogOn();
  TZLKClient& zlk = *main->Sources()->ZLK();
  // The streaming link must be up first, otherwise the drop below would have nothing to break.
  ASSERT_TRUE(PumpUntil([&] { return zlk.DataAdapterState() == dasOpen; }, 10000));
  // the online phase waits 30 s between attempts; shortened to see them here
  zlk.Client().TuneReconnect(TZLKClient::UnlimitedReconnects, 300);
  // Logons are refused before the link is dropped; in the other order a quick reconnect could
  // succeed before the signal is seen.
  Sim.Control("/refuse-logons", R"({"on":true})");
  Sim.Control("/drop", R"({"mode":"abort"})");
  ASSERT_TRUE(PumpUntil([&] { return Entry("LinkErrorZLK") != nullptr; }, 15000));
  EXPECT_EQ(Entry("LinkErrorZLK")->text().toStdString(), "ZLK Link Error");
  EXPECT_EQ(MenuCaption(), "Signals: 1");
  EXPECT_TRUE(main->SessionOpened()) << "the terminal goes on with the information service";

  // Reconnects are unlimited, so the client is still trying at this point and the next accepted
  // logon restores the link.
  Sim.Control("/refuse-logons", R"({"on":false})");
  ASSERT_TRUE(PumpUntil([&] { return Entry("LinkErrorZLK") == nullptr; }, 15000));
  // The refused logons must not leave an authorization entry behind once the link has recovered.
  EXPECT_EQ(Entry("AutorizationErrorZLK"), nullptr);
  EXPECT_EQ(MenuCaption(), "Signals");
}

class ngMainSignalsWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StartAsTheApplicationDoes(); }
  void SetUp() override {
    // Without the automatic logon the window can be created with no simulator behind it; these
    // tests report events to it directly.
    Settings().GetGlobals()->AutoLogon = false;
    main = std::make_unique<TfmMain>();
  }
  std::unique_ptr<TfmMain> main;
};

// The module reaches the signal manager through its host, and this must be the window's own
// manager, or its entries would not show in the window's menu.
TEST_F(ngMainSignalsWindow, TheExportLogRegistersWithTheWindowsManagerAndCountsItsFailures) {
  auto* module = dynamic_cast<TmdlRTDE*>(main->RTDEModule());
  ASSERT_TRUE(module);
  ISignalManager* fromModule = module->Host()->GetSignalManager();
  ASSERT_EQ(fromModule, static_cast<ISignalManager*>(main->SignalManager()));
  // what the module does when exports are loaded, then a failed export's log row
  fromModule->AppendEvent(module->RTDEEventLog, csTotalEventsOnly, nullptr, 17, spNone, true);
  TSignalItem* entry = main->SignalManager()->Find(module->RTDEEventLog);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Position, 17);
  EXPECT_EQ(entry->Style(), csTotalEventsOnly);
  EXPECT_TRUE(entry->AutoReset());
  // Two different row keys, 42 and 43, take the total from 1 to 2. Clearing sets it back to 0 but
  // keeps the entry.
  main->SignalManager()->SignalRow(module->RTDEEventLog, 42, false);
  EXPECT_EQ(entry->text().toStdString(), "Export failures (total): \t1");
  main->SignalManager()->SignalRow(module->RTDEEventLog, 43, false);
  EXPECT_EQ(entry->text().toStdString(), "Export failures (total): \t2");
  fromModule->ClearEvents(module->RTDEEventLog);
  EXPECT_EQ(entry->text().toStdString(), "Export failures (total): \t0");
}

TEST_F(ngMainSignalsWindow, TheSignalsMenuGetsItsMinimumAlongTheDockSide) {
  // The button is the one QToolBar made for the menu's action, so it has to be fetched from the
  // toolbar.
  QWidget* button = main->SignalsToolbar->widgetForAction(main->SignalsMenu->menuAction());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->objectName().toStdString(), "SignalsButton");
  struct TCase {
    Qt::ToolBarArea Area;
    int Width, Height;
  } cases[] = {{Qt::LeftToolBarArea, 0, 124}, {Qt::TopToolBarArea, 124, 0}, {Qt::RightToolBarArea, 0, 124},
               {Qt::BottomToolBarArea, 124, 0}};
  // The sides alternate between vertical and horizontal, so every move must also take back the
  // minimum that the previous side set. From left to top, for example, the height goes from 124 to
  // 0 and the width from 0 to 124.
  for (const TCase& c : cases) {
    // Adding a toolbar that the window already has moves it to the new area.
    main->addToolBar(c.Area, main->SignalsToolbar);
    EXPECT_EQ(button->minimumWidth(), c.Width) << int(c.Area);
    EXPECT_EQ(button->minimumHeight(), c.Height) << int(c.Area);
  }
}

// The streaming service reports by text and each problem text has its own entry, while the call
// without text makes the window ask the data manager whether it is stalled.
TEST_F(ngMainSignalsWindow, TheLinkSignalsFollowTheReportsOfBothServices) {
  TSignalManager& sigs = *main->SignalManager();
  main->SignalsToolbar->show();
  // the streaming adapter's reports
  main->OnVornaProblems(std::string("ZLKAutorization"));
  main->OnVornaProblems(std::string("ZLKFail"));
  ASSERT_TRUE(sigs.Find(BrowseAction(*main, "AutorizationErrorZLK")));
  ASSERT_TRUE(sigs.Find(BrowseAction(*main, "LinkErrorZLK")));
  // One activation for each of the two entries.
  EXPECT_EQ(sigs.TotalActivated(), 2);
  // a report again clears and, the entry being old, does not signal it
  main->OnVornaProblems(std::string("ZLKFail"));
  // The repeated report takes away the activation of its own entry, from 2 to 1; the authorization
  // entry keeps its one.
  EXPECT_EQ(sigs.TotalActivated(), 1);
  main->OnVornaProblems(std::string("Other"));
  EXPECT_EQ(sigs.TotalActivated(), 1);
  // The bare name reports a working link and removes both entries, together with the activation
  // that was left.
  main->OnVornaProblems(std::string("ZLK"));
  EXPECT_EQ(sigs.Find(BrowseAction(*main, "AutorizationErrorZLK")), nullptr);
  EXPECT_EQ(sigs.Find(BrowseAction(*main, "LinkErrorZLK")), nullptr);
  main->OnVornaProblems(std::string("ZLK")); // nothing to remove: nothing happens
  EXPECT_EQ(sigs.TotalActivated(), 0);
  // without a data manager the information service is never stalled: nothing is raised
  main->OnVornaProblems();
  EXPECT_EQ(sigs.Find(BrowseAction(*main, "LinkError")), nullptr);

  // a stalled client: new, signalled; reported again, signalled only with the repeat option; fine: gone
  struct TStalling : TFakeDataManager {
    // The answer comes from a field, so the loop below can switch between a stalled and a working
    // client without a new manager.
    bool Stalled() override { return Stall; }
    bool Stall = true;
  } data;
  main->SetDataManager(&data);
  struct TCase {
    bool Stall, Repeat;
    int Active;
    bool Entry;
  } cases[] = {{true, false, 1, true}, {true, false, 0, true}, {true, true, 1, true}, {false, true, 0, false}};
  // The cases run in order and each starts from the state the last one left. The entry is new and
  // counts 1, a repeat without the option drops it to 0, a repeat with the option brings it back
  // to 1, and a working link removes it.
  for (const TCase& c : cases) {
    data.Stall = c.Stall;
    Settings().GetGlobals()->LinkErrorRepeat = c.Repeat;
    main->OnVornaProblems();
    EXPECT_EQ(sigs.TotalActivated(), c.Active) << c.Stall << c.Repeat;
    EXPECT_EQ(sigs.Find(BrowseAction(*main, "LinkError")) != nullptr, c.Entry) << c.Stall << c.Repeat;
  }
  // The option is a process-wide setting and would carry over into later tests.
  Settings().GetGlobals()->LinkErrorRepeat = false;
  // The manager is a local variable and the window lives on until the fixture is destroyed, so it
  // is detached here.
  main->SetDataManager(nullptr);
}

} // namespace

namespace {

// A data manager that opens at once; the program is outdated when the test says so.
class TOutdatedDataManager : public TFakeDataManager {
public:
  // False by default, which makes the program count as outdated when the session opens.
  bool UpToDate() override { return Current; }
  void Disconnect(bool, bool, bool) override {}
  bool Current = false;
};

// Follows one session from opening to disconnect. The reminder is tied to the session and
// disappears with it, while the streaming entry stays in the menu without a count.
TEST_F(ngMainSignalsWindow, TheSessionShowsTheSignalsAnOutdatedProgramIsRemindedAndADisconnectClearsAll) {
  TOutdatedDataManager data;
  main->SetDataManager(&data);
  TSignalManager& sigs = *main->SignalManager();
  EXPECT_TRUE(main->SignalsToolbar->isHidden()) << "no session yet";
  // The connection is reported first and the end of initialization second; the session is open
  // after both.
  main->OnVornaStateChanged(vcsConnected, true);
  main->InitializationDone();
  ASSERT_TRUE(main->SessionOpened());
  EXPECT_FALSE(main->SignalsToolbar->isHidden());
  EXPECT_TRUE(main->SignalsMenu->menuAction()->isEnabled());
  TVekBrowseAction* reminder = main->UpdateReminderAction();
  ASSERT_TRUE(reminder);
  TSignalItem* entry = sigs.Find(reminder);
  ASSERT_TRUE(entry) << "appended when the session opens outdated";
  EXPECT_EQ(entry->text().toStdString(), "Application Update Available...");
  EXPECT_EQ(entry->Position, -1);
  EXPECT_EQ(sigs.TotalActivated(), 0) << "not signalled yet";
  EXPECT_EQ(sigs.UpdateCounter(), 0) << "the session's hold ended";
  // about every ten minutes of half-second ticks it is raised again
  for (int i = 0; i < 1200; ++i)
    main->UpdateReminderTick();
  // 1200 ticks of half a second make 600 seconds and still signal nothing; the next tick, the
  // 1201st, raises the reminder.
  EXPECT_EQ(sigs.TotalActivated(), 0);
  main->UpdateReminderTick();
  EXPECT_EQ(sigs.TotalActivated(), 1);
  EXPECT_TRUE(reminder->Visible());
  std::string shown;
  SetModalAnswerHook([&](TModalQuestion& q) {
    shown = q.MainInstruction;
    return int(mrOk);
  });
  entry->trigger(); // acknowledged by its click, which shows the reminder's message
  // The hook refers to a local variable, so it is removed as soon as the click has been answered.
  SetModalAnswerHook({});
  EXPECT_EQ(shown, "Здесь будет мессага об обновлении.");
  EXPECT_EQ(sigs.TotalActivated(), 0);
  for (int i = 0; i < 1201; ++i)
    main->UpdateReminderTick();
  // The click took the count to 0 but kept the entry, and another 1201 ticks raise it once more.
  EXPECT_EQ(sigs.TotalActivated(), 1) << "forgotten and signalled again";

  // the client's disconnect empties every count and disables the menu; the session's end drops the reminder
  TVekBrowseAction* link = BrowseAction(*main, "LinkErrorZLK");
  main->OnVornaProblems(std::string("ZLKFail"));
  // One for the reminder and one for the streaming link.
  EXPECT_EQ(sigs.TotalActivated(), 2);
  // The manager's state changes before the window is told, so both agree while the window handles
  // the disconnect.
  data.Client = vcsDisconnected;
  main->OnVornaStateChanged(vcsDisconnected, true);
  EXPECT_EQ(sigs.TotalActivated(), 0);
  EXPECT_FALSE(main->SignalsMenu->menuAction()->isEnabled());
  EXPECT_TRUE(sigs.Find(link)) << "entries stay, emptied";
  EXPECT_EQ(sigs.Find(reminder), nullptr);
  EXPECT_TRUE(main->SignalsToolbar->isHidden());
  // Detached before the local manager goes out of scope, as the window outlives it.
  main->SetDataManager(nullptr);
}

} // namespace
