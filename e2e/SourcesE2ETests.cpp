// The terminal's sources joined to its window, tried as a user meets them: the status line's
// connection state, "Data with delay" going on anonymously, the disk cache written at a session's end
// (and not with "Use cache for AVK data" off) and read by the next session.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>
#include <string>

#include "e2e/E2EFixture.h"

namespace {

class E2ESources : public E2EFixture {
protected:
  // The cache's table of contents (empty when there is none).
  std::string Toc() {
    for (const auto& [path, text] : FilesBelow(Home))
      if (path.size() > 7 && path.compare(path.size() - 7, 7, "TOC.dat") == 0) return text;
    return {};
  }
  // The first information-service request since the log was cleared whose target holds Part.
  std::string First(const std::string& Part) {
    for (const QJsonValue r : Sim->ControlJson("/info/log", "{}", "GET").value("requests").toArray()) {
      const std::string target = r.toObject().value("target").toString().toStdString();
      if (target.find(Part) != std::string::npos) return target;
    }
    return {};
  }
  // A session with a trades window and a candle chart of the securities window's current row; quits.
  // CachingOff: "Use cache for AVK data" is turned off in the Options dialog first.
  void RunWithTradesAndChart(bool CachingOff = false) {
    auto t = Start({"-nocheckupdate", "/LOGON", "ANONYMOUS"},
                   {QJsonObject{{"match", "dlgBaseSetup"}, {"result", 1}, {"set", QJsonObject{{"cbUseCaching", false}}}}});
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    if (CachingOff) {
      ASSERT_TRUE(t->Fire("Preferences"));
    }
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
    const int secs = t->WaitForWindow("TfrBrowseTable", 10);
    ASSERT_GE(secs, 0) << t->Output();
    ASSERT_TRUE(t->Command("focus " + std::to_string(secs)).value("ok").toBool());
    ASSERT_TRUE(t->Fire("SecTrades"));
    // a window's resource class and rows, or its candles
    auto shown = [&](const char* Resource, const char* Count) {
      return !t->WaitFor("windows", [&](const QJsonObject& o) {
                  for (const QJsonValue w : o.value("windows").toArray())
                    if ((!*Resource || w.toObject().value("resource").toString() == Resource) &&
                        w.toObject().value(Count).toInt() > 0)
                      return true;
                  return false;
                }).isEmpty();
    };
    ASSERT_TRUE(shown("TAVKTrades", "rows")) << Text(t->Command("windows"));
    ASSERT_TRUE(t->Command("focus " + std::to_string(secs)).value("ok").toBool());
    ASSERT_TRUE(t->Fire("Chart"));
    ASSERT_TRUE(shown("", "candles")) << Text(t->Command("windows"));
    EXPECT_EQ(t->Quit(), 0) << t->Output();
    EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  }
};

TEST_F(E2ESources, TheStatusLineShowsTheConnectionState) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  const QJsonObject link = t->WaitFor("link", [](const QJsonObject& o) {
    return o.value("status").toString() == "Connected";
  }, 15000);
  EXPECT_FALSE(link.isEmpty()) << Text(t->Command("link"));
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

// The "Last Up" and "Last Down" shades of the securities table: a row whose last price changed.
TEST_F(E2ESources, ASecuritiesRowIsShadedAfterItsLastPriceChanged) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  const int secs = t->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_GE(secs, 0) << t->Output();
  // wide enough for the price columns
  ASSERT_TRUE(t->Command("place main 0 0 2600 900").value("ok").toBool());
  ASSERT_TRUE(t->Command("place " + std::to_string(secs) + " 0 0 2500 700").value("ok").toBool());
  // and scrolled to the last price
  const QJsonArray columns = t->Command("rows " + std::to_string(secs) + " 1").value("columns").toArray();
  int last = -1;
  for (int c = 0; c < columns.size(); ++c)
    if (columns[c].toString() == "LAST") last = c;
  ASSERT_GE(last, 0) << Text(t->Command("rows " + std::to_string(secs) + " 1"));
  ASSERT_TRUE(t->Command("click " + std::to_string(secs) + " " + std::to_string(last) + " 0").value("ok").toBool());
  const std::string shot = Dir->Path() + "/secs.png";
  const QColor up(0, 251, 158), down(255, 43, 5);
  auto shaded = [&] {
    if (!t->Command("grab " + std::to_string(secs) + " " + shot).value("ok").toBool()) return 0;
    const QImage image(QString::fromStdString(shot));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y) & 0xFFFFFF;
        n += p == (up.rgb() & 0xFFFFFF) || p == (down.rgb() & 0xFFFFFF);
      }
    return n;
  };
  int found = 0;
  for (int step = 0; step < 10 && !found; ++step) {
    Sim->Control("/step", R"({"count":20})");
    ASSERT_TRUE(t->Command("focus " + std::to_string(secs)).value("ok").toBool());
    ASSERT_TRUE(t->Fire("RefreshTable"));
    // the shade lasts the profile's highlight time (2 s by default): look while it may show
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!found && std::chrono::steady_clock::now() < until) {
      found = shaded();
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_GT(found, 0) << "no row took the Last Up or Last Down shade";
  std::filesystem::create_directories(QUELLBAR_BINARY_DIR "/test-artifacts");
  std::filesystem::copy_file(shot, QUELLBAR_BINARY_DIR "/test-artifacts/E2ESourcesShadedRow.png",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

TEST_F(E2ESources, DataWithDelayGoesOnAnonymously) {
  auto t = Start({"-nocheckupdate", "/LOGON", "trader", "secret"},
                 {QJsonObject{{"match", "dlgKordentConflict"}, {"result", 7}}});
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_EQ(t->Command("state").value("user").toString(), "trader");
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0);
  const QJsonObject conflict = Sim->ControlJson("/info/conflict", R"({"login":"trader"})");
  ASSERT_TRUE(conflict.value("ok").toBool()) << Text(conflict);
  // the answer ends the session, and the next logon is anonymous without a logon dialog
  const QJsonObject anonymous = t->WaitFor("state", [](const QJsonObject& o) {
    return o.value("session").toBool() && o.value("user").toString().isEmpty();
  }, 60000);
  ASSERT_FALSE(anonymous.isEmpty()) << Text(t->Command("state")) << t->Output();
  EXPECT_NE(anonymous.value("title").toString().indexOf("Anonymous"), -1) << Text(anonymous);
  for (const QJsonValue q : t->Questions()) {
    const QJsonObject o = q.toObject();
    EXPECT_FALSE(o.value("object").toString().contains("Logon") || o.value("caption").toString().contains("Login"))
        << "the logon dialog was shown: " << Text(o);
  }
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

TEST_F(E2ESources, TheSessionsTradesAndCandlesAreCachedAndReadByTheNext) {
  Sim->Control("/info/log/clear");
  RunWithTradesAndChart();
  const std::string toc = Toc();
  ASSERT_NE(toc.find("InternalName=\"TRADES_"), std::string::npos) << toc;
  ASSERT_NE(toc.find("InternalName=\"CANDLES_"), std::string::npos) << toc;
  // every entry's data file is there with its size
  const std::regex entry(R"re(FileName="([0-9A-Fa-f-]{36}\.dat)" Size="([0-9]+)")re");
  int files = 0;
  for (auto it = std::sregex_iterator(toc.begin(), toc.end(), entry); it != std::sregex_iterator(); ++it) {
    bool found = false;
    for (const auto& [path, text] : FilesBelow(Home))
      if (path.find((*it)[1].str()) != std::string::npos) {
        found = true;
        EXPECT_EQ(std::to_string(text.size()), (*it)[2].str()) << path;
      }
    EXPECT_TRUE(found) << (*it)[1].str();
    ++files;
  }
  EXPECT_GE(files, 2);

  const std::string firstTrades = First("/trades.json?"), firstCandles = First("/candles.json?");
  ASSERT_NE(firstTrades.find("tradeno=0"), std::string::npos) << firstTrades;

  // the next session starts from those files: the service is asked only for the trades after the
  // cached ones and the candles after the last cached candle
  Sim->Control("/info/log/clear");
  RunWithTradesAndChart();
  const std::string nextTrades = First("/trades.json?"), nextCandles = First("/candles.json?");
  EXPECT_EQ(nextTrades.find("tradeno=0"), std::string::npos) << nextTrades;
  EXPECT_NE(nextTrades.find("tradeno="), std::string::npos) << nextTrades;
  // the candles' "from" is the last cached candle's time, later than the first session's start
  auto from = [](const std::string& Target) {
    const size_t at = Target.find("from=");
    return at == std::string::npos ? std::string() : Target.substr(at + 5, Target.find('&', at) - at - 5);
  };
  ASSERT_FALSE(from(firstCandles).empty()) << firstCandles;
  EXPECT_GT(from(nextCandles), from(firstCandles)) << firstCandles << "\n" << nextCandles;
}

TEST_F(E2ESources, WithCachingOffNothingIsWritten) {
  RunWithTradesAndChart(true);
  EXPECT_EQ(Toc().find("InternalName="), std::string::npos) << Toc();
}

} // namespace
