// An hour of market time compressed into three minutes with twenty windows open: memory stays within
// a stated bound, every window keeps its rows, the resources keep refreshing, no error dialog.
#include <QJsonArray>

#include <chrono>
#include <cstdio>
#include <thread>

#include "e2e/E2EFixture.h"

namespace {

class E2ESoak : public E2EFixture {
protected:
  // a market step every 50 ms of one simulated second: 3,600 steps in three minutes
  std::vector<std::string> SimOptions() override { return {"--tick", "50", "--step-ms", "1000"}; }
};

constexpr int SoakSeconds = 180;
// RSS growth allowed from the end of the warm-up to the end, in kB: the windows' tables grow with the
// trades of the hour, every other buffer stays bounded.
constexpr long GrowthBoundKb = 256 * 1024;

TEST_F(E2ESoak, TwentyWindowsThroughAnHourOfMarketTime) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  // the turnover (it opens while no table window is active) and news, then every group's and
  // market's securities and trades
  std::vector<std::string> actions = {"Turnover", "News"};
  for (const QJsonValue v : t->Command("actions tbxi_").value("actions").toArray()) {
    const QJsonObject a = v.toObject();
    const QString name = a.value("name").toString();
    if (a.value("enabled").toBool() && (name.endsWith("_Secs") || name.endsWith("_AllTrades")) && actions.size() < 20)
      actions.push_back(name.toStdString());
  }
  for (const std::string& a : actions) EXPECT_TRUE(t->Fire(a)) << a;
  // some markets have no trades yet: most windows show rows
  auto filled = [](const QJsonArray& w) {
    int n = 0;
    for (const QJsonValue v : w) n += v.toObject().value("rows").toInt() > 0;
    return n;
  };
  const QJsonObject all = t->WaitFor("windows", [&](const QJsonObject& o) {
    const QJsonArray w = o.value("windows").toArray();
    return w.size() >= int(actions.size()) && filled(w) >= int(actions.size()) * 3 / 4;
  }, 60000);
  ASSERT_FALSE(all.isEmpty()) << Text(t->Command("windows"));
  const int windows = all.value("windows").toArray().size();
  EXPECT_GE(windows, 20);

  const int before = int(Sim->ControlJson("/info/log", "", "GET").value("requests").toArray().size());
  long warm = 0, peak = 0, last = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < SoakSeconds; s += 10) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const QJsonObject st = t->Command("state");
    ASSERT_TRUE(st.value("session").toBool()) << Text(st);
    last = long(st.value("rssKb").toDouble());
    if (s == 30) warm = last;
    peak = std::max(peak, last);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("soak: %d windows, %.0f s, rss warm %ld kB, peak %ld kB, last %ld kB\n", windows, wall, warm, peak, last);
  EXPECT_LT(wall, 300.0);
  ASSERT_GT(warm, 0);
  EXPECT_LT(peak - warm, GrowthBoundKb) << "warm " << warm << " kB, peak " << peak << " kB, last " << last << " kB";
  // every window is still there, and every one that had rows has them still
  const QJsonArray end = t->Windows();
  ASSERT_EQ(end.size(), windows);
  const QJsonArray begin = all.value("windows").toArray();
  for (int i = 0; i < windows; ++i) {
    if (begin.at(i).toObject().value("rows").toInt() > 0) {
      EXPECT_GT(end.at(i).toObject().value("rows").toInt(), 0) << Text(end.at(i).toObject());
    }
  }
  // the delayed data refresh every 15 s: each securities table asked again about every 15 s
  int asked = 0;
  const QJsonArray log = Sim->ControlJson("/info/log", "", "GET").value("requests").toArray();
  for (int i = before; i < log.size(); ++i)
    asked += log.at(i).toObject().value("target").toString().contains("securities.json");
  int secsWindows = 0;
  for (const std::string& a : actions) secsWindows += a.ends_with("_Secs");
  EXPECT_GE(asked, secsWindows * int(SoakSeconds / 15) * 3 / 4) << asked << " for " << secsWindows << " windows";
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

} // namespace
