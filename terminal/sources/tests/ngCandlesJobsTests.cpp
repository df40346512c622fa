// The borders job (derived intervals, the choice) and the candles job (query text, pages, cached answers).
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "terminal/sources/ngAVKResources.h"
#include "terminal/sources/ngCandlesJobs.h"
#include "terminal/sources/ngResource.h"

namespace {

// Gives 19 characters at whole seconds, the length that the metadata of both answers states for
// datetime columns. Here nn stands for the minutes, since mm is the month.
std::string Stamp(TDateTime D) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", D);
}

// Each row's interval goes into the JSON without quotes, so the caller must pass text that reads
// as a number. No rows still give a well-formed answer with an empty data array.
std::string BordersAnswer(const std::vector<std::tuple<TDateTime, TDateTime, std::string>>& Rows) {
  std::string Data;
  for (auto& [From, To, Interval] : Rows)
    Data += std::string(Data.empty() ? "" : ",") + "[\"" + Stamp(From) + "\",\"" + Stamp(To) + "\"," +
            Interval + ",57]";
  return R"({"borders":{"metadata":{"begin":{"type":"datetime","bytes":19},"end":{"type":"datetime","bytes":19},)"
         R"("interval":{"type":"int32","bytes":0},"board_group_id":{"type":"int32","bytes":0}},)"
         R"("columns":["begin","end","interval","board_group_id"],"data":[)" +
         Data + "]}}";
}

// Count one-minute candles from First.
std::string CandlesAnswer(TDateTime First, int Count) {
  std::string Data;
  // Row i opens at 10 + i, begins i minutes after First and ends 59 seconds later; the other
  // prices and volumes stay constant. So i = 1 gives open 11 and a begin one minute after First.
  // Count 0 leaves the columns with no data.
  for (int i = 0; i < Count; ++i) {
    TDateTime T = First + i / 1440.0;
    Data += std::string(i ? "," : "") + "[" + std::to_string(10 + i) + ",11,12,9,1000,100,\"" + Stamp(T) +
            "\",\"" + Stamp(T + 59 / 86400.0) + "\"]";
  }
  return R"({"candles":{"metadata":{"open":{"type":"double","bytes":0},"close":{"type":"double","bytes":0},)"
         R"("high":{"type":"double","bytes":0},"low":{"type":"double","bytes":0},"value":{"type":"double","bytes":0},)"
         R"("volume":{"type":"double","bytes":0},"begin":{"type":"datetime","bytes":19},"end":{"type":"datetime","bytes":19}},)"
         R"("columns":["open","close","high","low","value","volume","begin","end"],"data":[)" +
         Data + "]}}";
}

// One resource, market 1, board TQBR, security SBER, is shared by the jobs of a test, so what a
// test writes into Res stays in force for the jobs it builds later.
struct CandlesFixture : ::testing::Test {
  CandlesFixture() {
    Res.SetMarketId(1);
    Res.SetBoardId("TQBR");
    Res.SecCode = "SBER";
  }
  TAVKCandles Res{nullptr, nullptr, 0};
  const TDateTime D1 = EncodeDateTime(2026, 1, 5, 10, 0, 0, 0),
                  D2 = EncodeDateTime(2026, 12, 17, 18, 0, 0, 0);
  // Lies before D1, so the start of a derived border tells which row it was taken from.
  const TDateTime D3 = EncodeDateTime(2025, 3, 1, 0, 0, 0, 0);
};

// Returns the job's own entry, not a copy, or nullptr when the interval was neither sent nor
// derived.
const TCandlesBorder* BorderOf(JGetBorders& Job, TChartInterval I) {
  for (TCandlesBorder* B : Job.Borders())
    if (B->TimeInterval == I) return B;
  return nullptr;
}

} // namespace

TEST(CandleIntervals, NamesBothWays) {
  EXPECT_EQ(CandleIntervalNames()[ciAny], "");
  EXPECT_EQ(CandleIntervalNames()[ciDays], "24");
  EXPECT_EQ(CandleIntervalOf("31"), ciMonthes);
  EXPECT_EQ(CandleIntervalOf("4"), ciQuartal);
  // A code that names no interval gives ciAny, the same result as empty text, so callers can't
  // tell the two apart.
  EXPECT_EQ(CandleIntervalOf("2"), ciAny);
  EXPECT_EQ(CandleIntervalOf(""), ciAny);
  // The blank between date and time is written as %20 because the text goes straight into a query
  // string; the colons stay as they are.
  EXPECT_EQ(CandleQueryDate(EncodeDateTime(2026, 12, 17, 9, 5, 0, 0)), "2026-12-17%2009:05:00");
}

TEST_F(CandlesFixture, BordersDeriveMissingIntervalsFromTheNearestFinerOne) {
  JGetBorders Job(&Res, "engines/stock/markets/shares", ciHours, {});
  EXPECT_EQ(Job.GetUrl(),
            "engines/stock/markets/shares/boards/TQBR/securities/SBER/candleborders.json?avk.only=borders");
  Job.SetAnswerCode(200);
  // The starts differ on purpose: minutes from D1, ten minutes from D3, hours from 100 days before
  // D3. The last row has a code that maps to no interval.
  Job.SetRawServerData(BordersAnswer({{D1, D2, "1"}, {D3, D2, "10"}, {D3 - 100, D2, "60"}, {D1, D2, "2"}}));
  Job.HandleJob(false);
  ASSERT_EQ(Job.HandlingResult(), hrOk);
  struct Case {
    TChartInterval Interval, Source;
    TDateTime From;
  };
  // TimeIntervalAVK holds the interval a border was derived from, or ciAny when the server sent
  // it. Five minutes can only come from one minute, while 15 and 30 take the ten-minute row as the
  // nearest finer one. Days and quarters both go back to hours, the coarsest row sent, and not to
  // another derived border.
  const Case Cases[] = {{ci5Minutes, ciMinutes, D1},    {ci15Minutes, ci10Minutes, D3},
                        {ci30Minutes, ci10Minutes, D3}, {ciDays, ciHours, D3 - 100},
                        {ciQuartal, ciHours, D3 - 100}, {ciMinutes, ciAny, D1},
                        {ciHours, ciAny, D3 - 100}};
  for (const Case& c : Cases) {
    SCOPED_TRACE(ChartIntervalName(c.Interval));
    const TCandlesBorder* B = BorderOf(Job, c.Interval);
    ASSERT_TRUE(B);
    EXPECT_EQ(B->TimeIntervalAVK, c.Source);
    EXPECT_DOUBLE_EQ(B->DateFrom, c.From);
    EXPECT_DOUBLE_EQ(B->DateTo, D2);
  }
  // the unknown interval's row stays, never chosen
  EXPECT_EQ(Job.Borders().size(), 4u + 7u);
  // Hours are the default and were sent, so the job takes them together with their own start, not
  // the start of some other row.
  EXPECT_EQ(Job.TimeInterval(), ciHours);
  EXPECT_DOUBLE_EQ(Job.DateFrom(), D3 - 100);
}

TEST_F(CandlesFixture, TheChoiceOfInterval) {
  struct Case {
    const char* What;
    TChartInterval Asked, Default;
    std::vector<std::tuple<TDateTime, TDateTime, std::string>> Rows;
    TChartInterval Chosen;
  };
  // When nothing is asked, the default wins if it is sent or can be derived. Days can't be split
  // into hours, so a list with only days yields days. A list with only unknown codes leaves ciAny.
  const Case Cases[] = {
      {"any, hours offered", ciAny, ciHours, {{D1, D2, "1"}, {D1, D2, "60"}}, ciHours},
      {"any, hours derived", ciAny, ciHours, {{D1, D2, "1"}}, ciHours},
      {"any, only days", ciAny, ciHours, {{D1, D2, "24"}}, ciDays},
      {"asked ten minutes, derived", ci10Minutes, ciHours, {{D1, D2, "1"}}, ci10Minutes},
      {"unknown only", ciAny, ciHours, {{D1, D2, "3"}}, ciAny},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.What);
    // The asked interval travels in the resource, not in a constructor argument, so it has to be
    // set before the job is built and handled.
    Res.TimeInterval = c.Asked;
    JGetBorders Job(&Res, "m", c.Default, {});
    Job.SetAnswerCode(200);
    Job.SetRawServerData(BordersAnswer(c.Rows));
    Job.HandleJob(false);
    EXPECT_EQ(Job.TimeInterval(), c.Chosen);
  }
  JGetBorders Empty(&Res, "m", ciHours, {});
  Empty.SetAnswerCode(200);
  Empty.SetRawServerData(BordersAnswer({}));
  Empty.HandleJob(false);
  // A 200 answer without rows counts as no data, which is a different result from hrOk.
  EXPECT_EQ(Empty.HandlingResult(), hrNoData);
}

TEST_F(CandlesFixture, QueryTextKeyAndPages) {
  JGetCandles Job(&Res, "engines/stock/markets/shares", {});
  // With no interval chosen, the interval parameter stays in the query with an empty value. The
  // upper bound is a fixed far date, so the range is limited only by from and by the paging
  // through start.
  EXPECT_EQ(Job.GetUrl(),
            "engines/stock/markets/shares/boards/TQBR/securities/SBER/candles.json?interval=&from=" +
                CandleQueryDate(Res.DateFrom()) + "&till=2099-12-31%2000:00:00&start=0");
  EXPECT_EQ(Job.GetKey(), "CANDLES_1_TQBR_SBER_");
  // A page is full at 50 rows. With 50 the job expects more and isn't finished; 49 or 0 rows end
  // the loading, and 0 rows also report hrNoData.
  for (int Rows : {49, 50, 0}) {
    SCOPED_TRACE(Rows);
    JGetCandles Page(&Res, "m", {});
    Page.SetAnswerCode(200);
    Page.SetRawServerData(CandlesAnswer(D1, Rows));
    Page.HandleJob(false);
    EXPECT_EQ(Page.DataLen(), Rows);
    EXPECT_EQ(Page.Finished(), Rows < 50);
    EXPECT_EQ(Page.HandlingResult(), Rows ? hrOk : hrNoData);
  }
  JGetCandles Page(&Res, "m", {});
  Page.SetAnswerCode(200);
  Page.SetRawServerData(CandlesAnswer(D1, 2));
  Page.HandleJob(false);
  ASSERT_EQ(Page.DataLen(), 2);
  // The second row has i = 1, so its open is 10 + 1 = 11. Volume must be the sixth column, 100,
  // and not the value column before it, 1000.
  EXPECT_DOUBLE_EQ(Page.Data()[1].Open, 11);
  EXPECT_DOUBLE_EQ(Page.Data()[1].Volume, 100);
  // The time has been through text, so it is compared within 1e-9 of a day, less than a tenth of a
  // millisecond.
  EXPECT_NEAR(Page.Data()[1].Time, D1 + 1 / 1440.0, 1e-9);
  // A negative length is ignored and the two candles stay.
  Page.SetDataLen(-1);
  EXPECT_EQ(Page.DataLen(), 2);
}

// HandleJob(true) marks the answer as coming from the cache. Such an answer is used only if its
// first candle begins at the job's From; otherwise it is rejected whole and From stays, so the
// full range is still to be loaded.
TEST_F(CandlesFixture, CachedAnswersBeginAtFrom) {
  const TDateTime From = Res.DateFrom();
  JGetCandles Off(&Res, "m", {});
  Off.SetAnswerCode(200);
  // Starts one minute late, which is enough to reject all ten candles.
  Off.SetRawServerData(CandlesAnswer(From + 1 / 1440.0, 10));
  Off.HandleJob(true);
  EXPECT_EQ(Off.DataLen(), 0);
  EXPECT_TRUE(Off.CacheFlags().Contains(cfInappropriate));
  EXPECT_DOUBLE_EQ(Off.From(), From);

  JGetCandles On(&Res, "m", {});
  // a few milliseconds of rounding in the cached text's reading do not matter
  On.SetAnswerCode(200);
  On.SetRawServerData(CandlesAnswer(From, 10));
  On.HandleJob(true);
  EXPECT_EQ(On.DataLen(), 9) << "the last cached candle is dropped";
  EXPECT_FALSE(On.CacheFlags().Contains(cfInappropriate));
  // Ten candles have offsets of 0 to 9 minutes. The one at 9 is dropped, so From moves to the last
  // one kept, at 8 minutes, and loading goes on from there.
  EXPECT_NEAR(On.From(), From + 8 / 1440.0, 1e-9);
  EXPECT_FALSE(On.Finished()) << "a cached answer never finishes the loading";
}

TEST_F(CandlesFixture, TheClientsCandleHooks) {
  TCandleJobs Kinds = CandleJobKinds();
  auto Borders = Kinds.Borders(&Res, "m", ciHours, {});
  Borders->SetAnswerCode(200);
  Borders->SetRawServerData(BordersAnswer({{D1, D2, "60"}}));
  Borders->HandleJob(false);
  std::vector<TCandlesBorder*> Taken;
  TDateTime To = 0;
  TChartInterval Interval = ciAny;
  // ReadBorders moves the border pointers into Taken and empties the job's list, so from here the
  // test must delete them, once each. To and Interval describe the chosen border.
  ASSERT_TRUE(Kinds.ReadBorders(Borders.get(), Taken, To, Interval));
  EXPECT_EQ(Interval, ciHours);
  EXPECT_DOUBLE_EQ(To, D2);
  EXPECT_EQ(Taken.size(), 5u) << "hours and the four coarser intervals derived from it";
  EXPECT_TRUE(static_cast<JGetBorders*>(Borders.get())->Borders().empty()) << "the caller owns them now";
  for (TCandlesBorder* B : Taken)
    delete B;

  auto Candles = Kinds.Candles(&Res, "m", {});
  Candles->SetAnswerCode(200);
  Candles->SetRawServerData(CandlesAnswer(D1, 3));
  Candles->HandleJob(false);
  TTimedHLOCArray Got;
  ASSERT_TRUE(Kinds.ReadCandles(Candles.get(), Got));
  EXPECT_EQ(Got.size(), 3u);
  // A job of the wrong kind is refused with false, so a caller must check the result before using
  // the array.
  EXPECT_FALSE(Kinds.ReadCandles(Borders.get(), Got));
}
