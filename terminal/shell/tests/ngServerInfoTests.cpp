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
  TdlgServerInfo* dlg = ServerInfoDialog(&owner, nullptr);
  EXPECT_EQ(dlg->windowTitle(), "Connection Information");
  EXPECT_EQ(dlg->size(), QSize(494, 127));
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(dlg->isVisible()) << "shown without waiting";
  EXPECT_EQ(dlg->Update->interval(), 1000);
  EXPECT_TRUE(dlg->Update->isActive());
  EXPECT_EQ(Text(dlg->lbServerIp), "-") << "no client: no address";
  TdlgServerInfo* second = ServerInfoDialog(&owner, nullptr);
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
  QPointer<TdlgServerInfo> dlg = ServerInfoDialog(&owner, nullptr);
  Counters = {5, 1, 2};
  dlg->Update->setInterval(10);
  QTRY_COMPARE_WITH_TIMEOUT(dlg->lbQueries->text(), QString("5"), 2000);
  QTest::keyClick(dlg.data(), Qt::Key_Escape);
  QTRY_VERIFY_WITH_TIMEOUT(dlg.isNull(), 2000);
  QPointer<TdlgServerInfo> other = ServerInfoDialog(&owner, nullptr);
  other->CloseBtn->click();
  QTRY_VERIFY_WITH_TIMEOUT(other.isNull(), 2000);
}
