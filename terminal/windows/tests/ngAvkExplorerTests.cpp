/*
 * Checks the query log by itself, with records built by hand and no window or service involved. A
 * record goes into a TAVKQueryManager, which keeps it in its list and, when error rows are
 * switched on, files failed ones in the SYS_AVKERR table that it reaches through MainStore. The
 * tests then look at both the list and the table. The last test covers the text form of a running
 * time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grid/action/VekParams.h"
#include "platform/rtl/DateTime.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.RecordList.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/sources/ngQuery.h"
#include "terminal/windows/ngAvkExplorer.h"

namespace {

// Builds the error table with the field lengths that the cutting checks rely on, such as 4 for
// BOARDID and 200 for URI.
struct QueryLog : ::testing::Test {
  TVekStore store{"Main"};
  TVekTable* errors = nullptr;
  void SetUp() override {
    auto t = std::make_unique<TVekTable>("SYS_AVKERR");
    auto* c = t->Columns();
    c->Add("REQNUM", dtInt32);
    c->Add("TIME", dtTime);
    c->Add("DUR", dtInt32);
    c->Add("BYTES", dtInt32);
    c->Add("CODE", dtInt32);
    c->Add("TYPE", dtChar)->SetLength(12);
    c->Add("MARKET", dtChar)->SetLength(25);
    c->Add("BGROUP", dtChar)->SetLength(15);
    c->Add("BOARDID", dtChar)->SetLength(4);
    c->Add("SECCODE", dtChar)->SetLength(15);
    c->Add("DV", dtInt32);
    c->Add("HR", dtChar)->SetLength(1);
    c->Add("WTF", dtChar)->SetLength(1);
    c->Add("URI", dtChar)->SetLength(200);
    // release() ends the unique_ptr's hold before the store gets the table; errors stays as a
    // plain pointer for reading the rows.
    errors = t.release();
    store.AddTable(errors);
  }
  // Several values are longer than their fields on purpose: the board has 5 characters for 4, the
  // URI 300 for 200. The group is given by number alone, so its name has to come from BGroupName.
  std::unique_ptr<TQueryRecord> Record(uint32_t index, int status, const char* hr = "0", bool delayed = false) {
    TVekParams p;
    auto r = std::make_unique<TQueryRecord>(p, index);
    r->Params().Add("STATUS", Variant(int64_t(status)));
    r->Params().Add("HR", Variant(hr));
    r->Params().Add("DELAYED", Variant(delayed));
    r->Params().Add("QTYPE", Variant("Котировки-длинный-тип"));
    r->Params().Add("BOARDID", Variant("KBMNX"));
    r->Params().Add("MARKETID", Variant(int64_t(1)));
    r->Params().Add("BGROUPID", Variant(int64_t(7)));
    r->Params().Add("URI", Variant(std::string(300, 'u')));
    r->Params().Add("SIZE", Variant(int64_t(1234)));
    return r;
  }
};

TEST_F(QueryLog, KeepsTheLast2500AndHonoursTheLocks) {
  TAVKQueryManager m(false);
  for (uint32_t i = 1; i <= 2501; ++i) {
    auto r = Record(i, 200);
    m.AppendRecord(r);
    // AppendRecord takes the pointer by reference and must leave it empty.
    EXPECT_EQ(r, nullptr);
  }
  EXPECT_EQ(m.Count(), 2500u);
  // With 2501 records and room for 2500, number 1 has gone and number 2 is the oldest.
  EXPECT_EQ(m.Items(0)->Index(), 2u);
  m.SetLocked(lmAll, true);
  auto r = Record(9999, 200);
  m.AppendRecord(r);
  EXPECT_EQ(r, nullptr); // freed, and the caller's reference cleared
  EXPECT_EQ(m.Items(m.Count() - 1)->Index(), 2501u);
  // The first flag empties the list, and does so even though lmAll is still locked.
  m.PartialClearing(true, false);
  EXPECT_EQ(m.Count(), 0u);
}

// Runs one manager through the kinds of failure, so rows pile up in the table from case to case
// and in the order of the cases.
TEST_F(QueryLog, FailedQueriesBecomeErrorRowsWithAvkerr) {
  TAVKQueryManager m(true);
  m.MainStore = [&] { return &store; };
  m.BGroupName = [](int32_t market, int32_t group) {
    return market == 1 && group == 7 ? std::string("Главная группа торгов") : std::string();
  };
  // A null kind means that no row is expected. A status other than 200 gives "A", a delayed answer
  // gives "B" but only with intranet set, and the handling result "2" on a good status gives "C".
  struct Case {
    int status;
    const char* hr;
    bool delayed, intranet;
    const char* kind;
  } cases[] = {{500, "0", false, false, "A"}, {200, "0", true, true, "B"}, {200, "0", true, false, nullptr},
               {200, "2", false, false, "C"}, {200, "0", false, false, nullptr}};
  int rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto r = Record(uint32_t(rows + 1), c.status, c.hr, c.delayed);
    r->fIntranet = c.intranet;
    m.AppendRecord(r);
    if (c.kind) ++rows;
    // Fatal, because the next check reads row rows - 1.
    ASSERT_EQ(errors->Records()->Count(), rows);
    if (c.kind) {
      EXPECT_EQ(errors->Records()->Items(rows - 1)->ValueN("WTF").AsString(), c.kind);
    }
  }
  TVekRecord* first = errors->Records()->Items(0);
  EXPECT_EQ(first->ValueN("CODE").AsInt64(), 500);
  EXPECT_EQ(first->ValueN("BYTES").AsInt64(), 1234);
  // Length counts characters, not bytes: these 12 characters take 23 bytes in UTF-8.
  EXPECT_EQ(first->ValueN("TYPE").AsString(), "Котировки-дл"); // 12 characters
  EXPECT_EQ(first->ValueN("BOARDID").AsString(), "KBMN");
  // The cut falls right after a space, and that space is kept: 7 + 1 + 6 + 1 = 15.
  EXPECT_EQ(first->ValueN("BGROUP").AsString(), "Главная группа "); // 15 characters
  EXPECT_EQ(first->ValueN("URI").AsString().size(), 200u);
  // locked error rows file nothing; clearing empties the table
  m.SetLocked(lmErrs, true);
  auto r = Record(99, 500);
  m.AppendRecord(r);
  EXPECT_EQ(errors->Records()->Count(), rows);
  // Clears the error table although lmErrs is still locked, and leaves the list alone: five cases
  // and the locked record make the 6 counted below.
  m.PartialClearing(false, true);
  EXPECT_EQ(errors->Records()->Count(), 0);
  EXPECT_EQ(m.Count(), 6u); // the log itself keeps them
}

// Two ways to get no error rows: the constructor's switch is off, or the store is null. The second
// must not fail on a clearing either.
TEST_F(QueryLog, NoRowsWithoutTheSwitchOrTheTable) {
  TAVKQueryManager m(false);
  m.MainStore = [&] { return &store; };
  auto r = Record(1, 500);
  m.AppendRecord(r);
  EXPECT_EQ(errors->Records()->Count(), 0);
  TAVKQueryManager n(true);
  n.MainStore = [] { return static_cast<TVekStore*>(nullptr); };
  auto s = Record(2, 500);
  n.AppendRecord(s);
  EXPECT_EQ(n.ErrTable(), nullptr);
  n.PartialClearing(true, true); // nothing to clear, nothing raised
}

// Times are in days, so 1 h 2 min 3 s is written as hours divided by 24. Such fractions are not
// exact in binary, and the text must still not slip to the second before. From whole days on, a
// day count with a leading space comes first; a time before the start reads as zero.
TEST(WorkingTime, HoursThenDays) {
  const TDateTime start = EncodeDateTime(2026, 12, 1, 9, 0, 0, 0);
  EXPECT_EQ(WorkingTimeStr(start + (1 + 2 / 60.0 + 3 / 3600.0) / 24, start), "01:02:03");
  EXPECT_EQ(WorkingTimeStr(start + 2 + (1 + 2 / 60.0 + 3 / 3600.0) / 24, start), " 2 d. 01:02:03");
  EXPECT_EQ(WorkingTimeStr(start - 1, start), "00:00:00");
}

} // namespace
