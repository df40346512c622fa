// The terminal's sources as its start makes them (TfmMain, then CreateSources), against the simulator:
// every join to the main window is made with the sources and reaches its handler.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolBar>

#include "base/wdShader.h"
#include "controls/controls/VornaNumberEdit.h"
#include "controls/forms/ModalAnswer.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/ngMainSources.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/tests/SimTerminal.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdRTDEModule.h"
#include "terminal/shell/wdBaseSetupDialog.h"
#include "terminal/shell/wdStartup.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKAdapter.h"
#include "terminal/sources/ngCache.h"
#include "terminal/sources/ngJobKinds.h"
#include "terminal/sources/ngMainStandIn.h"
#include "terminal/sources/ngMarketbook.h"
#include "terminal/sources/ngMarketsTree.h"
#include "terminal/sources/ngResourceManager.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/ngZLK.h"
#include "terminal/sources/ngZLKResource.h"
#include "grid/action/VekAction.h"
#include "grid/action/VekParams.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/windows/ngAvkExplorer.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "platform/xml/zrXML.h"

namespace {

// Runs the real terminal sources inside a main window against a simulated server and checks what
// arrives on the window's side. The suite start-up runs once, while each test gets its own
// simulator and its own window, built in SetUp and handed to FreeSimTerminal in TearDown. Tests
// that need a session call LogOn, which drives the Login action and pumps events until the data
// manager and the window both report an open session. The profile, the resource manager and flags
// such as UseCacheData are shared by the tests, so a test sets the values it depends on before
// checking them.
class MainWiring : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
    InitializeShellUnit({}); // the unit start-up of the terminal: the export module's classes among them
  }
  static void TearDownTestSuite() { NoCheckUpdate = false; }
  void SetUp() override {
    // A failed assertion here skips the test body, but TearDown still runs, and main is then still
    // null when it is passed to FreeSimTerminal.
    ASSERT_TRUE(Sim.Started());
    main = MakeSimTerminal(Sim);
    ASSERT_TRUE(main->Sources());
  }
  void TearDown() override { FreeSimTerminal(main); }
  // The logon dialog answered OK, anonymously or as User, with its disk-cache choice.
  bool LogOn(bool NoCache = false, const std::string& User = {}, const std::string& Password = {}) {
    TdlgNGLogon* dialog = NGLogonDialog(true);
    if (!dialog) return false;
    if (User.empty()) {
      dialog->rbAnonymous->setChecked(true);
    } else {
      dialog->rbManual->setChecked(true);
      dialog->cbUser->setEditText(QString::fromStdString(User));
      dialog->edPassword->setText(QString::fromStdString(Password));
    }
    dialog->NoCache->setChecked(NoCache);
    // The fields and the OK result are put into the dialog before ConnectExecute runs; this helper
    // installs no answer hook of its own.
    dialog->SetModalResult(mrOk);
    main->ConnectExecute(main->Action("Login"));
    // Both conditions are needed: the data manager can be open before the window has finished
    // opening its session. A logon that takes longer than 15 seconds makes this return false
    // instead of hanging.
    return PumpUntil([&] { return Dm().GetState() == dmsOpen && main->SessionOpened(); }, 15000);
  }
  TNGDataManager& Dm() { return main->Sources()->Manager(); }
  std::string Status() { return main->StatusIndicator()->GetStatusText(); }
  TfrBrowseTable* OpenSecurities() {
    SetModalAnswerHook([](TModalQuestion&) { return int(mrOk); }); // the first board a group offers
    QAction* item = nullptr;
    // The actions are searched again on each poll, because an action that fits may appear or
    // become enabled only after the logon. The first enabled one whose name ends in "_Secs" is
    // kept; if none turns up in 10 seconds the caller gets null.
    PumpUntil(
        [&] {
          for (QAction* a : main->findChildren<QAction*>())
            if (!item && a->objectName().endsWith("_Secs") && a->isEnabled()) item = a;
          return item != nullptr;
        },
        10000);
    if (!item) return nullptr;
    item->trigger();
    return FilledTableWindow(*main);
  }

  TAvkSim Sim;
  std::unique_ptr<TfmMain> main;
};

} // namespace

TEST_F(MainWiring, TheSourcesAreMadeWithEveryJoinToTheMainWindow) {
  TMainSources& s = *main->Sources();
  // the client's owner is the terminal's sources, its cache the disk cache of the user's data folder
  EXPECT_EQ(&s.Client().Owner(), static_cast<IAVKClientOwner*>(&s));
  EXPECT_EQ(&s.Client().Cache(), static_cast<IAvkDiskCache*>(&s.Cache()));
  EXPECT_EQ(s.Cache().Manager().Folder(), TCacheManager::DefaultFolder());
  // both adapters are the data manager's, AVK first, and the streaming one reports to the sources
  ASSERT_TRUE(s.ZLK());
  ASSERT_EQ(Dm().RegisteredCount(), 2);
  // The casts matter: a class with several bases has a different address for each of them, so both
  // sides must be the same interface pointer before they are compared. The indexes also pin the
  // order of registration.
  EXPECT_EQ(Dm().RegisteredAdapter(0), static_cast<INGDataAdapter*>(&s.AVK()));
  EXPECT_EQ(Dm().RegisteredAdapter(1), static_cast<INGDataAdapter*>(s.ZLK()));
  EXPECT_EQ(main->DataManager(), static_cast<IShellDataManager*>(&s));

  // the status line shows the client's state when nothing else is to be said
  main->StatusIndicator()->SetStatusText("");
  EXPECT_EQ(Status(), "Disconnected");
  // The state is set by hand, with no logon. The empty text is then set again before reading, so
  // that the line falls back to the client's state rather than to an earlier message.
  s.Client().SetState(vcsConnecting);
  main->StatusIndicator()->SetStatusText("");
  EXPECT_EQ(Status(), "Connecting...");
  s.Client().SetState(vcsDisconnected);
  // the client's status texts reach it too
  s.Client().Owner().StatusText("Caching data...");
  EXPECT_EQ(Status(), "Caching data...");

  // the highlight feed marks the row in the main window's change shader
  TVekTable* t = main->MainStore()->Tables()->Add("WIRING");
  t->Columns()->Add("LAST", dtDouble);
  t->Insert({Variant(1.5)});
  TVekRecord* row = t->Records()->Items(0);
  ASSERT_TRUE(main->ShaderManager());
  // The call goes through the client's Owner(), the same way in that the client has to the
  // sources, so the join itself is tested and not just the shader.
  s.Client().Owner().Highlight(row);
  ASSERT_EQ(main->ShaderManager()->Count(), 1);
  EXPECT_EQ(main->ShaderManager()->Rows(0), row);
  EXPECT_TRUE(row->RowFlags().Contains(rfHighlight));
  main->MainStore()->Reset();

  // the logon dialog's disk-cache choice is what the jobs read
  s.SetUseCacheData(false);
  EXPECT_FALSE(UseCacheData);
  // Both values are tried because the flag is global: whatever an earlier test left in it, at
  // least one of the two calls has to change it for both checks to pass.
  s.SetUseCacheData(true);
  EXPECT_TRUE(UseCacheData);
  // "Use cache for AVK data" is the profile's
  Settings().GetProfile()->AvkConfig().Caching = false;
  EXPECT_FALSE(s.CachingEnabled());
  Settings().GetProfile()->AvkConfig().Caching = true;
  EXPECT_TRUE(s.CachingEnabled());
}

TEST_F(MainWiring, ASessionAppliesItsSettingsAndItsEndForgetsTheMarketBooks) {
  // The window already exists when 7000 is written to the profile, so the shader check below
  // passes only if the value is taken over afterwards, during the logon.
  Settings().GetProfile()->ShaderSettings().LifeTime = 7000;
  const TDateTime before = Now();
  // The argument is NoCache, the opposite of the flag it ends in: true here must leave
  // UseCacheData false.
  ASSERT_TRUE(LogOn(true));
  EXPECT_FALSE(UseCacheData) << "the logon skipped the disk cache";
  EXPECT_EQ(main->ShaderManager()->LifeTime, 7000u) << "the highlight time is the profile's from the start";
  // The two bounds show that the start time is stamped during this logon and not when the window
  // was made. Equality is allowed because both readings may fall on the same clock tick.
  EXPECT_GE(AppStartTime, before);
  EXPECT_LE(AppStartTime, Now());
  EXPECT_TRUE(PumpUntil([&] { return Status() == "Connected"; }, 5000)) << Status();
  // and Options › OK applies a new one at once
  SetModalAnswerHook([](TModalQuestion& q) {
    auto* d = dynamic_cast<TdlgBaseSetup*>(q.Form);
    if (!d) return int(mrClose);
    // The dialog's number is a thousandth of the stored one: "3" typed here must come out as a
    // LifeTime of 3000. Other dialogs that reach the hook are closed.
    d->neSecsLifeTime->SetText("3");
    return int(mrOk);
  });
  ASSERT_TRUE(main->Action("Preferences") && main->Action("Preferences")->isEnabled());
  main->Action("Preferences")->trigger();
  SetModalAnswerHook({});
  EXPECT_EQ(main->ShaderManager()->LifeTime, 3000u) << "Options › OK";

  // a built table becomes an export source under its title, which is the table's caption
  TfrBrowseTable* window = OpenSecurities();
  ASSERT_TRUE(window);
  auto* handle = dynamic_cast<TResourceHandle*>(window->Resource());
  ASSERT_TRUE(handle && handle->Resource());
  auto* rtde = dynamic_cast<TmdlRTDE*>(main->RTDEModule());
  ASSERT_TRUE(rtde);
  TRTDEDataSource* source = rtde->FindDataSourceByName(handle->Resource()->Image());
  ASSERT_TRUE(source) << "no export source for " << handle->Resource()->Image();
  EXPECT_EQ(handle->Resource()->Table()->Caption(), ResourceManager().SmartResourceTitle(handle->Resource()));

  // the session's end empties the builder's market-book columns
  TVornaIface& builder = main->Sources()->Builder();
  builder.MBS().EnsureFieldMap(*handle->Resource());
  // Without this check the zero expected after the disconnect would prove nothing, since the count
  // could have been zero all along.
  ASSERT_GT(builder.MBS().Count(), 0);
  main->Sources()->Disconnect(true, false, false);
  // No events are pumped between Disconnect and this check, so the columns must be emptied within
  // the call itself. Only the manager's closing is waited for.
  EXPECT_EQ(builder.MBS().Count(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Dm().GetState() == dmsClose; }, 10000));
}

// A streamed order book reaches the export module through the sources as the information service's
// tables do.
TEST_F(MainWiring, AStreamedBookBecomesAnExportSource) {
  ASSERT_TRUE(LogOn());
  TZLKClient* zlk = main->Sources()->ZLK();
  ASSERT_TRUE(zlk);
  // LogOn waits for the manager and the window but not for this adapter, so its opening is awaited
  // separately before a book is asked for.
  ASSERT_TRUE(PumpUntil([&] { return zlk->DataAdapterState() == dasOpen; }, 15000));
  // The market's Id is looked up in the two-level tree under "stock" and "shares" instead of being
  // fixed here. -1 means not found and stops the test at the assertion below.
  int market = -1;
  TMarketEntity* root = MarketsTree()->Items();
  for (int e = 0; e < root->Count(); ++e)
    for (int m = 0; m < root->GetChildNode(e)->Count(); ++m)
      if (root->GetChildNode(e)->Name == "stock" && root->GetChildNode(e)->GetChildNode(m)->Name == "shares")
        market = root->GetChildNode(e)->GetChildNode(m)->Id;
  ASSERT_GE(market, 0);
  auto* action = dynamic_cast<TVekBrowseAction*>(main->Action("Quotes"));
  ASSERT_TRUE(action);
  IRef<IVekContext> ctx = action->CreateContext();
  ctx->GetParams()->Put("MARKETID", market);
  ctx->GetParams()->Put("BOARDID", "KBMN");
  ctx->GetParams()->Put("SECCODE", "NORE");
  // The context is passed as a raw pointer while ctx keeps its reference until the test ends.
  main->OpenResourceExecute(nullptr, ctx.get());
  TZLKQuotes* book = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] {
        ResourceManager().ForEachResource<TZLKQuotes>([&](TZLKQuotes* q) {
          if (q->Built()) book = q;
        });
        return book != nullptr;
      },
      15000));
  auto* rtde = dynamic_cast<TmdlRTDE*>(main->RTDEModule());
  ASSERT_TRUE(rtde);
  // Nothing is pumped after the wait, so the export source has to exist by the time the book
  // reports itself built.
  EXPECT_TRUE(rtde->FindDataSourceByName(book->Image())) << book->Image();
  EXPECT_EQ(book->Table()->Caption(), ResourceManager().SmartResourceTitle(book));
}

TEST_F(MainWiring, DataWithDelayLogsOnAgainAnonymouslyWithoutAsking) {
  ASSERT_TRUE(LogOn(false, "trader", "secret"));
  ASSERT_EQ(main->DataManager()->Login(), "trader");
  int logonDialogs = 0;
  // Cancelling and counting work together: a logon dialog that did appear would be counted and
  // would not be answered with OK.
  SetModalAnswerHook([&](TModalQuestion& q) {
    if (dynamic_cast<TdlgNGLogon*>(q.Form)) ++logonDialogs;
    return int(mrCancel);
  });
  TMainStandIn& stand = main->Sources()->MessageWindow();
  stand.ConflictAnswer = [] { return 7; }; // "Data with delay"
  stand.KordentConflict();
  EXPECT_EQ(Settings().GetProfile()->AuthMode, amAnonymousAutomatic);
  // The empty login is part of the condition because the "trader" session is still open at first,
  // and the other two checks alone could pass before the new logon has begun.
  ASSERT_TRUE(PumpUntil(
      [&] { return main->DataManager()->Login().empty() && Dm().GetState() == dmsOpen && main->SessionOpened(); },
      20000))
      << "login \"" << main->DataManager()->Login() << "\", state " << DataManagerStateName(Dm().GetState());
  EXPECT_EQ(logonDialogs, 0) << "the logon went on without the dialog";
  EXPECT_EQ(main->Sources()->Client().Login(), "");
  EXPECT_EQ(Settings().GetProfile()->AuthMode, amAnonymous) << "the automatic mode is used once";
  stand.ConflictAnswer = nullptr;
}

TEST_F(MainWiring, AStreamingAdapterThatCannotBeMadeLeavesTheInformationService) {
  // The terminal from SetUp goes first, since the sources must be built anew under the
  // configuration set below.
  main.reset();
  SetConfigurationSource([] {
    return LoadXmlDocumentFromXML(
        R"(<AVK><FieldMapping><MappedData><Table Code="Quotes"><Fields><Field Name="A"/></Fields>
        </Table></MappedData><Adapter Name="ZLK"><Table Code="Quotes"><Fields><Field Name="A" MappedName="A"/></Fields>
        </Table></Adapter></FieldMapping></AVK>)");
  });
  main = std::make_unique<TfmMain>();
  main->CreateSources();
  // The source is reset as soon as the sources are made, so the cut-down mapping, one Quotes table
  // with the single field A, governs only their construction.
  SetConfigurationSource({});
  ASSERT_TRUE(main->Sources());
  EXPECT_FALSE(main->Sources()->ZLK());
  EXPECT_EQ(Dm().RegisteredCount(), 1);
  // This window was not made by MakeSimTerminal, so it has to be pointed at the simulator here,
  // before the logon.
  PointSourcesAtSim(*main, Sim);
  EXPECT_TRUE(LogOn()) << "the session opens over the information service alone";
}
