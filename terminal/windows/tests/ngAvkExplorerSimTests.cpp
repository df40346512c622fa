// The query log over the records the client's workers make against the simulator: its failures forced
// through the control channel, the records handed over as the main window does on message 1326.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/tests/AvkSim.h"
#include "terminal/windows/ngAvkExplorer.h"

namespace {

const std::string kSecs = "engines/stock/markets/shares/boards/KBMN/securities.json";

struct QueryLogSim : ::testing::Test {
  TAvkSim Sim;
  std::unique_ptr<TAvkRig> Rig;
  TVekStore store{"QueryLogSim"};
  TVekTable* errors = nullptr;

  void SetUp() override {
    InitOffscreenApplication();
    ASSERT_TRUE(Sim.Started());
    Rig = std::make_unique<TAvkRig>(Sim.Profile());
    ASSERT_TRUE(Rig->Connect("trader", "secret"));
    errors = store.Tables()->Add("SYS_AVKERR");
    auto* c = errors->Columns();
    for (const char* n : {"REQNUM", "DUR", "BYTES", "CODE", "DV"})
      c->Add(n, dtInt32);
    c->Add("TIME", dtTime);
    for (auto [n, len] : {std::pair{"TYPE", 12}, {"MARKET", 25}, {"BGROUP", 15}, {"BOARDID", 4}, {"SECCODE", 15},
                          {"HR", 1}, {"WTF", 1}, {"URI", 200}})
      c->Add(n, dtChar)->SetLength(len);
  }
  void TearDown() override { Rig.reset(); }
  // Runs one job and hands its record to the log; false when no record came.
  bool Run(TAVKQueryManager& Log, std::function<void(TTestJob&)> Setup = {}) {
    const size_t before = Rig->Main.Records.size();
    auto job = Rig->Job(qjtGetSecs, kSecs);
    if (Setup)
      Setup(*job);
    Rig->Client->EnqueueJob(std::move(job), false);
    if (!Rig->WaitRecords(before + 1))
      return false;
    Log.AppendRecord(Rig->Main.Records.back());
    return true;
  }
  std::string Cell(int Row, const char* Column) {
    const Variant v = errors->Records()->Items(Row)->ValueN(Column);
    return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
  }
};

TEST_F(QueryLogSim, FailedQueriesOfTheServiceBecomeErrorRows) {
  TAVKQueryManager log(true);
  log.MainStore = [this] { return &store; };

  ASSERT_TRUE(Run(log));
  EXPECT_EQ(errors->Records()->Count(), 0) << "a plain 200 files nothing";
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_EQ(QueryCellText(*log.Items(0), TfrAvkExplorer::qcCode), "200");
  EXPECT_EQ(QueryCellText(*log.Items(0), TfrAvkExplorer::qcHR), "Ok") << "the worker's result name reads as text";

  Sim.Control("/info/fail", R"({"kind":"securities","status":404,"count":1})");
  ASSERT_TRUE(Run(log));
  ASSERT_EQ(errors->Records()->Count(), 1);
  EXPECT_EQ(Cell(0, "WTF"), "A");
  EXPECT_EQ(Cell(0, "CODE"), "404");

  // a good answer the handling found no data in; its market name is cut to the field
  const std::string market(30, 'm');
  ASSERT_TRUE(Run(log, [&](TTestJob& j) {
    j.Params().Put("MARKET", Variant(market));
    j.Body = [](TTestJob& self, bool) { self.SetHandlingResult(hrNoData); };
  }));
  ASSERT_EQ(errors->Records()->Count(), 2);
  EXPECT_EQ(Cell(1, "WTF"), "C");
  EXPECT_EQ(Cell(1, "CODE"), "200");
  EXPECT_EQ(Cell(1, "HR"), "2");
  EXPECT_EQ(Cell(1, "MARKET"), std::string(25, 'm'));
  EXPECT_EQ(QueryCellText(*log.Items(2), TfrAvkExplorer::qcHR), "No Data");
  EXPECT_NE(Cell(1, "URI").find("/avk/engines/stock/markets/shares/boards/KBMN/securities.json"), std::string::npos)
      << Cell(1, "URI");
  EXPECT_EQ(log.Count(), 3u);
}

} // namespace
