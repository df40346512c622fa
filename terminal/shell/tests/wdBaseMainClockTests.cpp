#include <gtest/gtest.h>

#include <QLabel>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"

namespace {

class TClockSource : public IShellDataManager {
public:
  bool Connect(const std::string&, const std::string&) override { return true; }
  void Disconnect(bool, bool, bool) override {}
  TShellDataState State() override { return sdsOpen; }
  TVornaClientState ClientState() override { return Client; }
  bool ClientConnected() override { return Client == vcsConnected; }
  void SetUseCacheData(bool) override {}
  TDateTime SystemDateTime() override { return Now; }
  bool Stalled() override { return IsStalled; }
  std::string Login() override { return User; }
  TDateTime Now = 0;
  bool IsStalled = false;
  TVornaClientState Client = vcsConnected;
  std::string User;
};

class MainClock : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders();
    InitOffscreenApplication();
  }
  void SetUp() override {
    Settings().GetGlobals()->AutoLogon = false; // the automatic logon would show the dialog
    main = std::make_unique<TfmBaseMain>();
    main->SetDataManager(&src);
  }
  void TearDown() override {
    main->SetDataManager(nullptr);
    main.reset();
  }
  TClockSource src;
  std::unique_ptr<TfmBaseMain> main;
};

TEST_F(MainClock, IntervalEndsOnTheNextHalfSecond) {
  const std::pair<int, int> cases[] = {{240, 260}, {260, 740}, {700, 300}, {0, 500},   {50, 500},
                                       {449, 551}, {450, 500}, {999, 500}, {510, 500}, {551, 449}};
  for (auto [ms, interval] : cases) EXPECT_EQ(TfmBaseMain::NextClockInterval(ms), interval) << ms;
  src.Now = EncodeDateTime(2026, 12, 17, 10, 30, 15, 240);
  main->UpdateTimerTimer();
  EXPECT_EQ(main->ClockInterval(), 260);
  EXPECT_EQ(main->IntervalCounter(), 1);
  EXPECT_EQ(main->SysTimePanel()->text().toStdString(), FormatDateTime(FormatSettings().LongTimeFormat, src.Now));
}

TEST_F(MainClock, DateFormatEndingInASlashGetsAFullStop) {
  EXPECT_EQ(TfmBaseMain::ClockDateFormat("dd MMMM yyyy '/'"), "dd MMMM yyyy '.'");
  EXPECT_EQ(TfmBaseMain::ClockDateFormat("dd/MM/yyyy"), "dd/MM/yyyy");
}

TEST_F(MainClock, NoServerTimeShowsNothing) {
  src.Now = 0;
  main->UpdateTimerTimer();
  EXPECT_TRUE(main->SysTimePanel()->text().isEmpty());
  EXPECT_EQ(main->ClockInterval(), 500);
}

TEST_F(MainClock, PanelColourFollowsTheLink) {
  struct Case {
    TVornaClientState client;
    bool stalled;
    QColor back, font;
  } cases[] = {
      {vcsConnected, false, QColor(0, 251, 158), Qt::black},
      {vcsDisconnected, false, QColor(255, 43, 5), Qt::white},
      {vcsConnecting, false, QColor(255, 255, 0), Qt::black},
      {vcsDisconnecting, false, QColor(255, 255, 0), Qt::black},
      {vcsConnected, true, QColor(255, 255, 0), Qt::black},
  };
  main->resize(800, 600);
  main->show();
  for (const Case& c : cases) {
    src.Client = c.client;
    src.IsStalled = c.stalled;
    main->ColorizeSysTime();
    QLabel* panel = main->SysTimePanel();
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), c.font);
    const QImage shot = panel->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(QColor(shot.pixel(2, shot.height() / 2)).rgb(), c.back.rgb()) << int(c.client) << c.stalled;
  }
}

TEST_F(MainClock, CaptionTakesTheVisibleTitleValues) {
  Settings().GetProfile()->AppTitleConstants().SetDefaults();
  TNGConnection* current = Settings().GetGlobals()->Connections().Current();
  ASSERT_TRUE(current);
  const std::string title = Settings().GetApplicationTitle();
  src.Client = vcsConnected;
  main->ModifyMainFormCaption(true);
  EXPECT_EQ(main->windowTitle().toStdString(), "<Anonymous> \u2014 " + current->Name + " \u2014 " + title);
  src.Client = vcsDisconnected;
  src.User = "bob";
  main->ModifyMainFormCaption(true);
  EXPECT_EQ(main->windowTitle().toStdString(), "bob \u2014 " + title);
  main->ModifyMainFormCaption(false);
  EXPECT_EQ(main->windowTitle().toStdString(), title);
}

TEST_F(MainClock, LocaleOverrideOfALanguage) {
  EXPECT_EQ(TfmBaseMain::LocaleOverrideFor("Ukrainian"), "EN");
  EXPECT_EQ(TfmBaseMain::LocaleOverrideFor("Russian"), "Rus");
  EXPECT_EQ(TfmBaseMain::LocaleOverrideFor(""), "EN");
}

} // namespace
