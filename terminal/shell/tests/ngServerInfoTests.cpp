#include "terminal/shell/ngServerInfo.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/vcl/OffscreenHarness.h"

namespace {

class ServerInfo : public testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    TdlgServerInfo::CountersSource() = [this] { return Counters; };
  }
  void TearDown() override { TdlgServerInfo::CountersSource() = nullptr; }
  TdlgServerInfo::TCounters Counters;
};

std::string Text(QLabel* l) {
  return l->text().toStdString();
}

} // namespace

TEST_F(ServerInfo, TheDesignedWindow) {
  QWidget owner;
  TdlgServerInfo* dlg = ServerInfoDialog(&owner, "");
  EXPECT_EQ(dlg->windowTitle(), "Connection Information");
  EXPECT_EQ(dlg->size(), QSize(494, 127));
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(dlg->isVisible()) << "shown without waiting";
  EXPECT_EQ(dlg->Update->interval(), 1000);
  EXPECT_TRUE(dlg->Update->isActive());
  EXPECT_EQ(Text(dlg->lbServerIp), "-") << "no client: no address";
  TdlgServerInfo* second = ServerInfoDialog(&owner, "");
  EXPECT_NE(second, dlg) << "every call opens another one";
}

TEST_F(ServerInfo, CountersAndTheRatio) {
  TdlgServerInfo dlg(nullptr, "10.1.2.3");
  EXPECT_EQ(Text(dlg.lbServerIp), "10.1.2.3");
  // before any query
  EXPECT_EQ(Text(dlg.lbQueries), "0");
  EXPECT_EQ(Text(dlg.lbCompressed), "0");
  EXPECT_EQ(Text(dlg.lbUncompressed), "0");
  EXPECT_EQ(Text(dlg.lbRatio), "-");
  EXPECT_EQ(Text(dlg.lbConnectionTime).size(), 8u) << Text(dlg.lbConnectionTime);
  struct {
    uint32_t queries;
    uint64_t compressed, uncompressed;
    const char *q, *c, *u, *ratio;
  } cases[] = {
      {1, 250, 1000, "1", "250", "1,000", "75%"},
      {2, 250, 0, "2", "250", "0", "75%"}, // no uncompressed bytes: the ratio stays
      {12, 1234567, 9876543, "12", "1,234,567", "9,876,543", "88%"},
      {13, 1000, 1000, "13", "1,000", "1,000", "0%"},
  };
  for (auto& c : cases) {
    Counters = {c.queries, c.compressed, c.uncompressed};
    dlg.UpdateTimer();
    EXPECT_EQ(Text(dlg.lbQueries), c.q);
    EXPECT_EQ(Text(dlg.lbCompressed), c.c);
    EXPECT_EQ(Text(dlg.lbUncompressed), c.u);
    EXPECT_EQ(Text(dlg.lbRatio), c.ratio) << c.compressed << "/" << c.uncompressed;
  }
}

TEST_F(ServerInfo, TheTimerRefreshesAndEscapeCloses) {
  QWidget owner;
  QPointer<TdlgServerInfo> dlg = ServerInfoDialog(&owner, "");
  Counters = {5, 1, 2};
  dlg->Update->setInterval(10);
  QTRY_COMPARE_WITH_TIMEOUT(dlg->lbQueries->text(), QString("5"), 2000);
  QTest::keyClick(dlg.data(), Qt::Key_Escape);
  QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 2000);
  QPointer<TdlgServerInfo> other = ServerInfoDialog(&owner, "");
  other->CloseBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(other.isNull(), 2000);
}

// ---- the main window's commands ------------------------------------------------------------------

#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/ngLogonDialog.h"
#include "terminal/shell/ngMainForm.h"
#include "terminal/shell/tests/ShellFixture.h"
#include "terminal/shell/wdAboutDialog.h"
#include "terminal/shell/wdLayeredWindow.h"
#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/Graphics.h"

namespace {

class TLoggedSource : public IShellDataManager {
public:
  bool Connect(const std::string&, const std::string&) override { return true; }
  void Disconnect(bool, bool, bool) override {}
  TShellDataState State() override { return sdsOpen; }
  TVornaClientState ClientState() override { return vcsConnected; }
  bool ClientConnected() override { return true; }
  void SetUseCacheData(bool) override {}
  std::string Login() override { return "trader"; }
  std::string ServerAddress() override { return "127.0.0.1"; }
};

} // namespace

TEST(MainWindowCommands, AboutAndConnectionInfo) {
  UseTemporaryXdgFolders();
  InitOffscreenApplication();
  InitializeNGLogonDialog();
  Settings().GetGlobals()->AutoLogon = false;
  HostPictureLoader() = [](const std::string& name) -> QImage {
    QImage img(120, 80, QImage::Format_RGB32);
    img.fill(name == "SplashMask" ? Qt::white : Qt::blue);
    return img;
  };
  TLoggedSource src;
  auto main = std::make_unique<TfmMain>();
  main->SetDataManager(&src);
  std::string user;
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* about = dynamic_cast<TdlgAbout*>(q.Form)) {
      about->show();
      user = about->lbUser->text().toStdString();
      about->hide();
    }
    return int(mrCancel);
  });
  main->Action("About")->trigger();
  EXPECT_EQ(user, "trader") << "the about box shows the login";
  main->Action("ConnectionInfo")->trigger();
  main->Action("ConnectionInfo")->trigger();
  std::vector<TdlgServerInfo*> dialogs;
  for (QWidget* w : main->findChildren<QWidget*>())
    if (auto* d = dynamic_cast<TdlgServerInfo*>(w)) dialogs.push_back(d);
  ASSERT_EQ(dialogs.size(), 2u) << "one more window per command";
  EXPECT_EQ(dialogs[0]->lbServerIp->text(), "127.0.0.1");
  SetModalAnswerHook(old);
  HostPictureLoader() = nullptr;
  main->SetDataManager(nullptr);
  main.reset();
  FreeLogonDialog();
}
