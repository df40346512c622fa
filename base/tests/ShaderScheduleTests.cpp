/*
 * Drives two table-bound managers by hand, so no real timer or wall clock takes part. The first
 * half highlights rows and counts their lifetimes down through Tick; the row flag and the
 * manager's entry list are checked side by side. The second half binds a schedule table, moves a
 * fake clock forward with SetClock and watches which rows fire through OnFired and what is written
 * back into them. Both halves build their rows in a fixture table that is declared outside the
 * managers and outlives them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/wdSchedule.h"
#include "base/wdShader.h"
#include "platform/rtl/DateTime.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {

bool Marked(TVekRecord* r) {
  return r->RowFlags().Contains(rfHighlight);
}

struct TShaderFixture : ::testing::Test {
  TVekTable table{"T"};
  TShaderFixture() { table.Columns()->Add("V", dtInt32); }
};

} // namespace

TEST_F(TShaderFixture, ARowStaysMarkedForItsLifetime) {
  TShaderManager s;
  EXPECT_EQ(5000u, s.LifeTime);
  TVekRecord* r = table.Insert({1});
  s.Highlight(r);
  EXPECT_TRUE(Marked(r));
  // The default lifetime of 5000 lasts five ticks, as one tick takes off 1000: the mark is still
  // there after four and goes on the fifth, together with the entry.
  for (int tick = 1; tick <= 4; ++tick) {
    s.Tick();
    EXPECT_TRUE(Marked(r)) << tick;
  }
  s.Tick(); // the fifth
  EXPECT_FALSE(Marked(r));
  EXPECT_EQ(0, s.Count());
}

TEST_F(TShaderFixture, HighlightingAgainRestartsTheCountdownWithOneEntry) {
  TShaderManager s;
  s.LifeTime = 2000; // the profile's value
  TVekRecord* r = table.Insert({1});
  s.Highlight(r);
  s.Tick();
  // The first tick left 1000 of 2000. Highlighting again puts the remainder back to 2000 instead
  // of adding a second entry, so two more ticks are needed to clear the mark.
  s.Highlight(r);
  EXPECT_EQ(1, s.Count());
  EXPECT_EQ(2000u, s.Remaining(0));
  s.Tick();
  EXPECT_TRUE(Marked(r));
  s.Tick();
  EXPECT_FALSE(Marked(r));
}

TEST_F(TShaderFixture, AShortLifetimeOrADisabledTimerMarksNothing) {
  TShaderManager s;
  // 500 is less than one tick, so Highlight refuses the row outright rather than marking it
  // briefly.
  s.LifeTime = 500;
  TVekRecord* r = table.Insert({1});
  s.Highlight(r);
  EXPECT_FALSE(Marked(r));
  s.LifeTime = 1000;
  s.SetEnabled(false);
  s.Highlight(r);
  EXPECT_FALSE(Marked(r));
  s.SetEnabled(true);
  s.Highlight(r);
  EXPECT_TRUE(Marked(r));
  s.Tick(); // 1000 is one tick
  EXPECT_FALSE(Marked(r));
}

TEST_F(TShaderFixture, ADeletedRowIsForgotten) {
  TShaderManager s;
  TVekRecord* a = table.Insert({1});
  TVekRecord* b = table.Insert({2});
  s.Highlight(a);
  s.Highlight(b);
  // Deleting the row must drop its entry at once, because later ticks would otherwise work on a
  // row that is gone. The entry of b then moves up to index 0.
  a->Delete();
  EXPECT_EQ(1, s.Count());
  EXPECT_EQ(b, s.Rows(0));
  for (int i = 0; i < 5; ++i)
    s.Tick();
  EXPECT_FALSE(Marked(b));
  EXPECT_EQ(0, s.Count());
}

TEST_F(TShaderFixture, DestroyingTheManagerLeavesFlagsAndRegistrations) {
  TVekRecord* r = table.Insert({1});
  {
    TShaderManager s;
    s.Highlight(r);
  }
  EXPECT_TRUE(Marked(r)); // flags untouched
  // The row outlives the manager here, so the manager must have withdrawn its registration with
  // the row before this delete notifies whoever is still registered.
  r->Delete();             // no dangling deacon is called
}

namespace {

struct TScheduleFixture : ::testing::Test {
  TVekTable table{"Schedule"};
  TScheduleFixture() {
    auto* c = table.Columns();
    c->Add("FireTime", dtDateTime);
    c->Add("Status", dtChar);
    c->Add("LastDate", dtDateTime);
    c->Add("LastTime", dtDateTime);
    c->Add("Urgent", dtChar);
    c->Add("Message", dtAnsiString);
  }
  TVekRecord* Add(int hour) {
    // The date part is a fixed day in 2000 while the clock runs in 2026, so only the time of day
    // can decide when a row fires.
    return table.Insert({Variant::FromDate(EncodeDateTime(2000, 1, 1, hour, 0, 0, 0)), Variant("A"), Null(), Null(),
                         Variant("Y"), Variant("text")});
  }
  static std::string Status(TVekRecord* r) { return VarToStr(r->ValueN("Status")); }
};

TDateTime At(int day, int hour, int minute = 0) {
  return EncodeDateTime(2026, 12, day, hour, minute, 0, 0);
}

} // namespace

TEST_F(TScheduleFixture, FiresOnceAtTenAndRearmsOnALaterDay) {
  TVekRecord* ten = Add(10);
  TVekRecord* noon = Add(12);
  std::vector<TVekRecord*> fired;
  TScheduleManager m;
  m.OnFired = [&](TVekRecord* r) {
    EXPECT_EQ("L", Status(r)); // after the post
    fired.push_back(r);
  };
  // 9:59 lies before both rows' times, so binding the table fires nothing.
  m.SetClock(At(16, 9, 59));
  m.SetTable(&table);
  EXPECT_TRUE(fired.empty());
  m.SetClock(At(16, 10, 0));
  ASSERT_EQ(1u, fired.size());
  EXPECT_EQ(ten, fired[0]);
  EXPECT_EQ(At(16, 10, 0), ten->ValueN("LastDate").AsDate());
  m.SetClock(At(16, 11, 0));
  m.SetClock(At(17, 10, 30)); // a later day: the fired row stays fired, noon's time has not come
  EXPECT_EQ(1u, fired.size());
  m.SetClock(At(17, 12, 0));
  ASSERT_EQ(2u, fired.size());
  EXPECT_EQ(noon, fired[1]);
  m.SetTable(&table); // the same table: nothing
  EXPECT_EQ("L", Status(ten));
  m.SetTable(nullptr);
  // The clock stands at the 17th, 12:00. Row ten fired on the 16th, so binding resets its status,
  // urgency and last-fired fields; noon fired on the 17th and keeps "L".
  m.SetTable(&table); // bound anew: what fired before today is armed again
  EXPECT_EQ("A", Status(ten));
  EXPECT_EQ("N", VarToStr(ten->ValueN("Urgent")));
  EXPECT_TRUE(ten->IsNullN("LastDate"));
  EXPECT_TRUE(ten->IsNullN("LastTime"));
  EXPECT_EQ("L", Status(noon)); // fired today
  // Ten is armed again and its time, 10:00, has already passed, so the next clock step fires it a
  // third time overall, while noon stays silent.
  m.SetClock(At(17, 12, 1));
  ASSERT_EQ(3u, fired.size());
  EXPECT_EQ(ten, fired[2]);
}

TEST(ScheduleManager, AMissingColumnRaisesAndLeavesTheTableUnbound) {
  TVekTable t("Bad");
  t.Columns()->Add("FireTime", dtDateTime);
  t.Columns()->Add("Status", dtChar);
  TScheduleManager m;
  // LastDate and the columns after it are absent. The bind has to fail before the table is stored,
  // otherwise the clock step below would work on a half-checked table.
  EXPECT_ANY_THROW(m.SetTable(&t));
  EXPECT_EQ(nullptr, m.Table());
  m.SetClock(At(1, 1)); // nothing bound, nothing happens
}
