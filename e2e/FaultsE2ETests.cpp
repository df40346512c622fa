// The faults a user meets: the exchange gone and back, the information service failing, a damaged
// cache, settings that cannot be written. The terminal keeps running, says what happened, recovers
// and loses nothing saved.
#include <QJsonArray>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/E2EFixture.h"

namespace {

using E2EFaults = E2EFixture;

int RowsOf(const QJsonObject& Windows, int Index) {
  return Windows.value("windows").toArray().at(Index).toObject().value("rows").toInt();
}

// The simulator ends mid-session and comes back on the same ports: the terminal reconnects by
// itself, the securities window shows rows again and the trades window takes new trades.
TEST_F(E2EFaults, ReconnectsAfterTheSimulatorRestartsAndWindowsResume) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  const int secs = t->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_GE(secs, 0) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_AllTrades"));
  ASSERT_EQ(t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() == 2; }).isEmpty(),
            false);
  const int trades = 1 - secs;
  ASSERT_FALSE(t->WaitFor("windows", [&](const QJsonObject& o) { return RowsOf(o, trades) > 0; }).isEmpty())
      << Text(t->Command("windows"));

  // The data come by polling the information service: nothing stays connected, so the outage
  // shows only as failed requests. It lasts a few polls.
  Sim->Stop();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_TRUE(t->Command("ping").value("ok").toBool()) << "the terminal stopped answering with the simulator gone";
  const int before = RowsOf(t->Command("windows"), trades);
  ASSERT_TRUE(Sim->Start()) << "the simulator did not start again on its ports";

  const QJsonObject back = t->WaitFor(
      "state", [](const QJsonObject& o) { return o.value("state").toString() == "open" && o.value("session").toBool(); },
      90000);
  ASSERT_FALSE(back.isEmpty()) << "no session after the restart: " << Text(t->Command("state")) << t->Output();

  ASSERT_EQ(t->Windows().size(), 2) << Text(t->Command("windows"));
  EXPECT_FALSE(t->WaitFor("windows", [&](const QJsonObject& o) { return RowsOf(o, secs) >= 10; }, 60000).isEmpty())
      << Text(t->Command("windows"));
  const QJsonObject rows = t->Command("rows " + std::to_string(secs) + " 3");
  EXPECT_FALSE(rows.value("rows").toArray().isEmpty()) << Text(rows);
  // the restarted market counts its trades from the start again: they are new trades all the same
  EXPECT_FALSE(t->WaitFor("windows", [&](const QJsonObject& o) { return RowsOf(o, trades) > before; }, 60000).isEmpty())
      << "no new trade after the restart; rows " << before << " " << Text(t->Command("windows"));
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

} // namespace
