// The faults a user meets: the exchange gone and back, the information service failing, a damaged
// cache, settings that cannot be written. The terminal keeps running, says what happened, recovers
// and loses nothing saved.
#include <QJsonArray>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/E2EFixture.h"

namespace {

std::map<std::string, std::string> TextsBelow(const std::string& Dir) {
  std::map<std::string, std::string> out;
  for (auto& [path, text] : FilesBelow(Dir)) out[path] = text;
  return out;
}

int RowsOf(const QJsonObject& Windows, int Index) {
  return Windows.value("windows").toArray().at(Index).toObject().value("rows").toInt();
}

// The simulator ends mid-session and comes back on the same ports: the terminal reconnects by
// itself, the securities window shows rows again and the trades window takes new trades.
struct TRestartCase {
  const char* Name;
  bool Named; // logged on as "trader" through the logon dialog, else anonymously
};

void PrintTo(const TRestartCase& c, std::ostream* os) { *os << c.Name; }

class E2ERestart : public E2EFixture, public ::testing::WithParamInterface<TRestartCase> {};

TEST_P(E2ERestart, ReconnectsAfterTheSimulatorRestartsAndWindowsResume) {
  // the logon rule answers as often as the dialog comes (a new simulator knows no old session)
  auto t = GetParam().Named
               ? Start({"-nocheckupdate"},
                       {QJsonObject{{"match", "Login"},
                                    {"result", 1},
                                    {"set", QJsonObject{{"rbManual", true}, {"cbUser", "trader"}, {"edPassword", "secret"}}}}})
               : Start();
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

  // the new simulator hears from the terminal, whose session stays open
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Sim->ControlJson("/info/log", "{}", "GET").value("last").toInt() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_GT(Sim->ControlJson("/info/log", "{}", "GET").value("last").toInt(), 0) << "no request reached the new simulator";
  const QJsonObject state = t->Command("state");
  EXPECT_TRUE(state.value("session").toBool()) << Text(state);
  EXPECT_EQ(state.value("state").toString().toStdString(), "open") << Text(state);

  ASSERT_EQ(t->Windows().size(), 2) << Text(t->Command("windows"));
  EXPECT_FALSE(t->WaitFor("windows", [&](const QJsonObject& o) { return RowsOf(o, secs) >= 10; }, 60000).isEmpty())
      << Text(t->Command("windows"));
  const QJsonObject rows = t->Command("rows " + std::to_string(secs) + " 3");
  EXPECT_FALSE(rows.value("rows").toArray().isEmpty()) << Text(rows);
  // the restarted market counts its trades from the start again: they are new trades all the same
  EXPECT_FALSE(t->WaitFor("windows", [&](const QJsonObject& o) { return RowsOf(o, trades) > before; }, 60000).isEmpty())
      << "no new trade after the restart; rows " << before << " " << Text(t->Command("windows"));
  if (GetParam().Named) {
    EXPECT_EQ(t->Command("state").value("user").toString().toStdString(), "trader");
  }
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

const TRestartCase RestartCases[] = {{"Anonymous", false}, {"Named", true}};

INSTANTIATE_TEST_SUITE_P(E2EFaults, E2ERestart, ::testing::ValuesIn(RestartCases),
                         [](const ::testing::TestParamInfo<TRestartCase>& i) { return std::string(i.param.Name); });

using E2EFaults = E2EFixture;

// Every request to the information service answers 503 for a while: the terminal keeps running
// without a dialog per failure, its status line says "Server connection problems..." (the link is
// judged every 30 seconds), and when the storm ends the line shows "Connected" again and the trades move.
TEST_F(E2EFaults, A503StormIsSignalledAndTheTerminalRecovers) {
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_AllTrades"));
  const int trades = t->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(trades, 0) << t->Output();
  const QJsonObject calm = t->Command("link");
  ASSERT_TRUE(calm.value("ok").toBool()) << Text(calm);
  EXPECT_FALSE(calm.value("stalled").toBool()) << Text(calm);

  const QJsonObject storm = Sim->ControlJson("/info/fail", R"({"kind":"*","status":503,"count":100000})");
  ASSERT_FALSE(storm.value("fails").toArray().isEmpty()) << Text(storm);
  const QJsonObject stalled = t->WaitFor("link", [](const QJsonObject& o) { return o.value("stalled").toBool(); }, 100000);
  ASSERT_FALSE(stalled.isEmpty()) << "the storm was not signalled: " << Text(t->Command("link"));
  EXPECT_EQ(stalled.value("status").toString().toStdString(), "Server connection problems...");
  EXPECT_TRUE(t->Command("ping").value("ok").toBool());
  EXPECT_EQ(t->Windows().size(), 1);
  EXPECT_TRUE(Unanswered(*t).empty()) << "a dialog during the storm: " << Text(t->Command("questions"));

  const int before = RowsOf(t->Command("windows"), trades);
  ASSERT_FALSE(Sim->ControlJson("/info/reset").isEmpty());
  const QJsonObject clear = t->WaitFor("link", [](const QJsonObject& o) { return !o.value("stalled").toBool(); }, 100000);
  ASSERT_FALSE(clear.isEmpty()) << "still stalled after the storm: " << Text(t->Command("link"));
  EXPECT_EQ(clear.value("status").toString().toStdString(), "Connected") << "the line is back to the link's state";
  EXPECT_FALSE(t->WaitFor("windows", [&](const QJsonObject& o) { return RowsOf(o, trades) > before; }, 60000).isEmpty())
      << "no new trade after the storm; rows " << before;
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

// The settings folder cannot be written between two runs: the terminal starts with the saved
// settings, says at the end which files it could not save, exits normally, and the saved files are
// unchanged.
TEST_F(E2EFaults, AReadOnlySettingsFolderIsReportedAndTheSavedSettingsStay) {
  {
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
    ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0) << t->Output();
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  const std::string folder = Home + "/config/VORNA/Quellbar";
  const auto saved = TextsBelow(folder);
  ASSERT_TRUE(saved.count(folder + "/layout.xml")) << "the first run saved no desktop";
  {
    TReadOnlyFolder locked(folder);
    ASSERT_TRUE(locked.Done()) << "cannot make " << folder << " read-only";
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    // the desktop saved by the first run comes back
    ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0) << Text(t->Command("windows"));
    ASSERT_TRUE(t->Fire("tbxi_grp17_AllTrades"));
    ASSERT_FALSE(t->WaitFor("windows", [](const QJsonObject& o) { return o.value("windows").toArray().size() == 2; }).isEmpty());
    EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
    EXPECT_EQ(t->Quit(), 0) << t->Output();
    EXPECT_NE(t->Output().find("Settings file \"" + folder + "/layout.xml\" not saved"), std::string::npos)
        << "the failed save was not reported: " << t->Output();
  }
  EXPECT_EQ(TextsBelow(folder), saved);
  // and the next start, with the folder writable again, has the first run's desktop
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0);
  EXPECT_EQ(t->Windows().size(), 1) << Text(t->Command("windows"));
  EXPECT_EQ(t->Quit(), 0);
}

// Between two runs files the terminal keeps are overwritten with garbage: the second start logs on
// all the same and its windows show rows.
struct TDamageCase {
  const char* Name;
  // below the home folder: every file there, and more files made in these folders
  const char* Below;
  std::vector<const char*> Extra;
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

class E2EDamaged : public E2EFixture, public ::testing::WithParamInterface<TDamageCase> {};

void Garble(const std::filesystem::path& File) {
  std::ofstream f(File, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 4096; ++i) f.put(char((i * 7919 + 13) % 256));
}

TEST_P(E2EDamaged, TheNextStartLogsOnAndShowsRows) {
  const TDamageCase& c = GetParam();
  {
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
    ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0) << t->Output();
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  const std::string below = Home + "/" + c.Below;
  int damaged = 0;
  if (std::filesystem::is_regular_file(below)) {
    Garble(below);
    ++damaged;
  }
  for (const auto& [path, text] : FilesBelow(below)) {
    Garble(path);
    ++damaged;
  }
  for (const char* folder : c.Extra) {
    std::filesystem::create_directories(below + "/" + folder);
    for (const char* name : {"toc.dat", "cache.dat", "0.dat"}) Garble(below + "/" + folder + "/" + name);
    ++damaged;
  }
  ASSERT_GT(damaged, 0) << "nothing to damage below " << below;

  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  if (t->Windows().isEmpty()) {
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  }
  const int w = t->WaitForWindow("TfrBrowseTable", 10);
  ASSERT_GE(w, 0) << Text(t->Command("windows")) << t->Output();
  EXPECT_FALSE(t->Command("rows " + std::to_string(w) + " 3").value("rows").toArray().isEmpty());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

// The disk cache folders are those the settings manager names (Tables, and VEK in the 64-bit
// folder). The information-service client runs without a disk cache for now, so the first run
// leaves none: garbage files are put there so that a cache wired in later meets them.
const TDamageCase DamageCases[] = {
    {"DiskCache", "cache", {"VORNA/Quellbar/Tables", "VORNA/Quellbar (64-bit)/VEK"}},
    {"SavedDesktop", "config/VORNA/Quellbar/layout.xml", {}},
};

INSTANTIATE_TEST_SUITE_P(E2EFaults, E2EDamaged, ::testing::ValuesIn(DamageCases),
                         [](const ::testing::TestParamInfo<TDamageCase>& i) { return std::string(i.param.Name); });

} // namespace
