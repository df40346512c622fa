/*
 * Checks the main window's clock panel, link colour, caption and locale choice against a fake data
 * manager whose time, user and link state are plain fields. A test that needs the window sets
 * those fields, calls the window's update method directly instead of waiting for a timer, and then
 * reads back the panel, the interval or the title. The window is built afresh for each test and
 * attached to the fake, which is detached again before the window is destroyed. The remaining
 * checks call static helpers with fixed input.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdBaseMainForm.h"

namespace {

// ClientConnected is derived from Client, so setting that one field changes both answers, while
// State stays open whatever the link does. Now starts at 0, which the tests use for a missing
// server time.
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
    // Detached first, so the window is not left attached to the fixture's source while it is being
    // destroyed.
    main->SetDataManager(nullptr);
    main.reset();
  }
  TClockSource src;
  std::unique_ptr<TfmBaseMain> main;
};

TEST_F(MainClock, IntervalEndsOnTheNextHalfSecond) {
  // Within 50 ms of a half-second mark the full 500 comes back: 450, 510 and 999 all give 500.
  // Otherwise the interval runs up to a mark, so 240 gives 500 - 240 = 260. A near mark can be
  // skipped: 260 gives 1000 - 260 = 740, and 449 gives 551.
  const std::pair<int, int> cases[] = {{240, 260}, {260, 740}, {700, 300}, {0, 500},   {50, 500},
                                       {449, 551}, {450, 500}, {999, 500}, {510, 500}, {551, 449}};
  for (auto [ms, interval] : cases) EXPECT_EQ(TfmBaseMain::NextClockInterval(ms), interval) << ms;
  src.Now = EncodeDateTime(2026, 12, 17, 10, 30, 15, 240);
  main->UpdateTimerTimer();
  EXPECT_EQ(main->ClockInterval(), 260);
  EXPECT_EQ(main->IntervalCounter(), 1);
  EXPECT_EQ(main->SysTimePanel()->text().toStdString(),
            FormatDateTime(FormatSettings().LongTimeFormat, TfmBaseMain::ExchangeTime(src.Now)));
}

// The server's clock reaches the client in the machine's zone; the panel shows it on the exchange's
// clock (UTC+3), as the times in the data are, wherever the machine is.
TEST_F(MainClock, ShowsTheExchangesTimeInEveryMachineZone) {
  const char* saved = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the string getenv returned; afterwards
  // saved is only tested for null.
  const std::string old = saved ? saved : "";
  struct Case {
    const char* zone;
    int day, hour; // a UTC instant at hour:30:15.500
    const char *time, *date;
  } cases[] = {{"UTC", 17, 7, "10:30:15", "17"},
               {"America/New_York", 17, 7, "10:30:15", "17"},
               {"Asia/Tokyo", 17, 22, "01:30:15", "18"}, // the exchange's day has begun
               {"Europe/Berlin", 17, 7, "10:30:15", "17"},
               {"Europe/Moscow", 17, 7, "10:30:15", "17"}};
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // localtime_r need not reread TZ by itself, so tzset has to follow the change.
    tzset();
    struct tm utc {};
    // tm_mon counts from 0, so 11 is December. In the Tokyo case 22:30 UTC on the 17th is 07:30 on
    // the 18th locally and 01:30 on the 18th for the exchange.
    utc.tm_year = 2026 - 1900, utc.tm_mon = 11, utc.tm_mday = c.day, utc.tm_hour = c.hour, utc.tm_min = 30,
    utc.tm_sec = 15;
    const time_t instant = timegm(&utc);
    struct tm local {};
    localtime_r(&instant, &local);
    // what the client holds: the server's time in the machine's zone
    src.Now = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec, 500);
    EXPECT_EQ(main->ShowSystemTime(), 500) << c.zone;
    EXPECT_EQ(FormatDateTime("hh:nn:ss", TfmBaseMain::ExchangeTime(src.Now)), c.time) << c.zone;
    // The expected hour is the first two characters of c.time, so "01:30:15" gives 1.
    EXPECT_EQ(main->SysTimePanel()->text().toStdString(),
              FormatDateTime(FormatSettings().LongTimeFormat, EncodeDateTime(2026, 12, std::stoi(c.date),
                                                                             std::stoi(std::string(c.time, 2)), 30, 15, 500)))
        << c.zone;
  }
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // Zero passes through unshifted; otherwise a missing time would look like three o'clock.
  EXPECT_EQ(TfmBaseMain::ExchangeTime(0), 0);
}

TEST_F(MainClock, DateFormatEndingInASlashGetsAFullStop) {
  // Just the closing slash is replaced; separators inside the format stay.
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
    // A stalled link turns the panel yellow even while the client still counts as connected.
    src.IsStalled = c.stalled;
    main->ColorizeSysTime();
    QLabel* panel = main->SysTimePanel();
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), c.font);
    // The background is taken from the rendered picture, near the left edge at mid-height.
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
  // Once the link is down the connection's name drops out of the caption, together with its dash.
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
