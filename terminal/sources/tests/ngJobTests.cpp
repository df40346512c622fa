// Jobs and tasks: identifiers, readiness, finishing and completion rules, block readers, row packets
// and escaping.
#include "terminal/sources/ngJob.h"

#include <cstring>
#include <gtest/gtest.h>

#include "AvkSimJobs.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngTask.h"

namespace {

uint32_t gFakeTicks = 1000;
uint32_t FakeTicks() {
  return gFakeTicks;
}

int32_t I32(const std::string* b) {
  int32_t v;
  std::memcpy(&v, b->data(), 4);
  return v;
}
double D(const std::string* b) {
  double v;
  std::memcpy(&v, b->data(), 8);
  return v;
}

} // namespace

TEST(ngJob, JobsAndTasksShareOneCounter) {
  TPlainJob first(qjtGetSecs);
  TConnectTask task(TConnectionParams{}, {});
  TPlainJob third(qjtGetTrades);
  EXPECT_EQ(first.JobID(), 1u);
  EXPECT_EQ(task.TaskID(), 2u);
  EXPECT_EQ(third.JobID(), 3u);
  EXPECT_EQ(JobCount.load(), 2u);
  EXPECT_EQ(TaskCount.load(), 1u);
}

TEST(ngJob, FinishedAndCompletionFollowTheAnswer) {
  struct {
    uint32_t code;
    THandlingResult result;
    bool finished, canOnDone;
  } cases[] = {{200, hrOk, false, true},      {409, hrOk, true, false},  {403, hrOk, false, false},
               {404, hrOk, true, true},       {500, hrOk, true, true},   {200, hrNoMeta, true, true},
               {200, hrNoData, true, true},   {200, hrBadData, false, true}};
  for (auto& c : cases) {
    TPlainJob job(qjtGetSecs);
    job.SetAnswerCode(c.code);
    job.SetHandlingResult(c.result);
    EXPECT_EQ(job.GetFinished(), c.finished) << c.code << " " << HandlingResultName(c.result);
    EXPECT_EQ(job.CanOnDone(), c.canOnDone) << c.code;
  }
}

TEST(ngJob, RequeuedJobIsReadyFiveSecondsLater) {
  SetJobTickSource(&FakeTicks);
  TPlainJob job(qjtGetSecs);
  EXPECT_TRUE(job.GetReadyToLoad());
  job.Requeued();
  EXPECT_EQ(job.StartAfter(), 6000u);
  gFakeTicks = 5999;
  EXPECT_FALSE(job.GetReadyToLoad());
  gFakeTicks = 6000;
  EXPECT_FALSE(job.GetReadyToLoad()) << "not before the tick itself has passed";
  gFakeTicks = 6001;
  EXPECT_TRUE(job.GetReadyToLoad());
  SetJobTickSource(nullptr);
}

TEST(ngJob, EscapingPassesPlainCodesAndEncodesAllBytesOfOthers) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"NORE", "NORE"},
               {"KAMA_A1", "KAMA_A1"},
               {"RU-1", "%52%55%2D%31"},
               {"URAL.B", "%55%52%41%4C%2E%42"},
               {"А1", "%C0%31"},
               {"", ""}};
  for (auto& c : cases)
    EXPECT_EQ(TWebVekParams::EscapeValue(c.in), c.out) << c.in;
  TWebVekParams p;
  p.Put("SECCODE", Variant("RU-1"));
  EXPECT_EQ(p.GetEscapedValue("SECCODE"), "%52%55%2D%31");
}

TEST(ngJob, BlockReadersBuildMetadataAndRows) {
  TPlainJob job(qjtGetSecs);
  job.SetAnswerCode(200);
  job.SetRawServerData(R"({"marketdata":{"metadata":{"SECID":{"type":"string","bytes":36},)"
                       R"("LAST":{"type":"double","bytes":8},"TRADEDATE":{"type":"date"}},)"
                       R"("columns":["SECID","EXTRA","LAST","TRADEDATE"],)"
                       R"("data":[["NORE",1,101.5,"2026-12-17"],["GRNG",2,null,"bad"]]}})");
  ISuperObject meta = job.RetrieveMeta();
  ASSERT_TRUE(meta);
  ASSERT_EQ(meta->AsArray()->Length(), 3) << "a column without metadata is left out";
  EXPECT_EQ(meta->AsArray()->GetO(2)->S("name"), "TRADEDATE");
  EXPECT_EQ(meta->AsArray()->GetO(2)->S("bytes"), "0");
  ISuperObject cols = job.RetrieveColumns();
  ASSERT_TRUE(cols);
  EXPECT_EQ(cols->AsArray()->Length(), 4);
  ISuperObject raw = job.RetrieveData();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->AsArray()->Length(), 2);
  TPlainJob bad(qjtGetSecs);
  bad.SetAnswerCode(200);
  bad.SetRawServerData("<html>not json</html>");
  EXPECT_FALSE(bad.RetrieveMeta());
  EXPECT_FALSE(bad.RetrieveColumns());
  EXPECT_FALSE(bad.RetrieveData());
  TPlainJob failed(qjtGetSecs);
  failed.SetAnswerCode(404);
  failed.SetRawServerData(job.RawServerData());
  EXPECT_FALSE(failed.RetrieveData());
}

TEST(ngJob, RowPacketsWriteStoreCells) {
  TRowPacketFromJSON p(8);
  EXPECT_TRUE(p.ValueTo(0, SO("42"), dtInt32, 0));
  EXPECT_EQ(I32(p.Buffer(0)), 42);
  EXPECT_TRUE(p.ValueTo(1, SO("\"12.25\""), dtDouble, 0));
  EXPECT_DOUBLE_EQ(D(p.Buffer(1)), 12.25);
  EXPECT_TRUE(p.ValueTo(2, SO("\"2026-12-17\""), dtDate, 0));
  EXPECT_EQ(I32(p.Buffer(2)), DateTimeToTimeStamp(EncodeDate(2026, 12, 17)).Date);
  EXPECT_TRUE(p.ValueTo(3, SO("\"10:00:01\""), dtTime, 0));
  EXPECT_EQ(I32(p.Buffer(3)), 36001000);
  EXPECT_TRUE(p.ValueTo(4, SO("\"2026-12-17 10:00:00\""), dtDateTime, 0));
  EXPECT_DOUBLE_EQ(D(p.Buffer(4)), EncodeDateTime(2026, 12, 17, 10, 0, 0, 0));
  EXPECT_FALSE(p.ValueTo(5, SO("null"), dtInt32, 0));
  EXPECT_TRUE(p.EmptyAtIndex(5));
  EXPECT_EQ(p.Buffer(5), nullptr);
  EXPECT_FALSE(p.ValueTo(6, SO("1"), dtBoolean, 0)) << "types the service does not send";
  EXPECT_FALSE(p.ValueTo(8, SO("1"), dtInt32, 0)) << "outside the packet";
  // texts: windows-1251 bytes, cut at the column's length (one byte for the terminating zero)
  struct {
    const char* text;
    int len;
    std::string bytes;
  } texts[] = {{"\"ABCDEFGHIJKLMNOPQRST\"", 8, std::string("ABCDEFG\0", 8)},
               {"\"ABCDEFGH\"", 8, std::string("ABCDEFGH\0", 9)},
               {"\"Нора\"", 40, std::string("\xCD\xEE\xF0\xE0\0", 5)}};
  for (auto& t : texts) {
    TRowPacketFromJSON q(1);
    EXPECT_TRUE(q.ValueTo(0, SO(t.text), dtAnsiString, t.len));
    EXPECT_EQ(*q.Buffer(0), t.bytes) << t.text;
  }
  TRowPacketFromVariant v(2);
  EXPECT_TRUE(v.ValueTo(0, Variant(int32_t(7)), dtInt64, 0));
  EXPECT_FALSE(v.ValueTo(1, Variant::MakeNull(), dtInt32, 0));
  EXPECT_TRUE(v.EmptyAtIndex(1));
}
