// The display's user filter: its switch, its parameters and one change per batch.
#include <gtest/gtest.h>

#include "grid/action/VekFilter.h"

namespace {

// Checks when the filter reports a change. The fixture counts its OnChange calls, and the tests
// alter the switch or the parameters, alone or between EnterChanges and LeaveChanges. A batch must
// be left as often as it was entered before its changes are reported, as one call.
struct FilterFixture : ::testing::Test {
  TVekFilter filter{this};
  int changes = 0;
  void SetUp() override {
    filter.OnChange = [this](TVekFilter*) { ++changes; };
  }
};

TEST_F(FilterFixture, SwitchAndParametersSignal) {
  EXPECT_EQ(filter.Owner(), this);
  EXPECT_FALSE(filter.Active());
  EXPECT_FALSE(filter.Filled());
  filter.SetActive(true);
  // Setting the same state again must not signal.
  filter.SetActive(true);
  EXPECT_EQ(changes, 1);
  filter.Params().Put("Board", "TQBR");
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(filter.Filled());
  filter.Params().Items(0)->SetEnabled(false);
  EXPECT_FALSE(filter.Filled()) << "a set with no enabled parameter is not filled";
}

TEST_F(FilterFixture, BatchFiresOnceAtOutermostLeave) {
  filter.EnterChanges();
  filter.EnterChanges();
  EXPECT_TRUE(filter.Locked());
  filter.SetActive(true);
  filter.Params().Put("A", 1);
  filter.Params().Put("B", 2);
  filter.LeaveChanges();
  EXPECT_EQ(changes, 0);
  // This outermost leave reports the switch and both parameters as one change.
  filter.LeaveChanges();
  EXPECT_EQ(changes, 1);
  filter.EnterChanges();
  filter.LeaveChanges();
  EXPECT_EQ(changes, 1) << "nothing counted, nothing fired";
}

TEST_F(FilterFixture, SetParamsAddsOneChangeWhenActive) {
  TVekParams source;
  source.Add("Board", "TQBR");
  filter.SetParams(source);
  EXPECT_EQ(changes, 1);
  filter.SetActive(true);
  changes = 0;
  // The same call that signalled once while inactive now signals twice.
  filter.SetParams(source);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(filter.Params().Equal(&source, cmAll));
}

TEST_F(FilterFixture, AssignToFiresOnceOnTarget) {
  filter.SetActive(true);
  filter.Params().Put("Board", "TQBR");
  filter.Params().Put("SecId", VarArrayOf({"SBER", "GAZP"}));
  TVekFilter target;
  int targetChanges = 0;
  target.OnChange = [&](TVekFilter*) { ++targetChanges; };
  // The switch and two parameters are copied, yet the target reports one change, so the copy runs
  // as a batch.
  filter.AssignTo(target);
  EXPECT_EQ(targetChanges, 1);
  EXPECT_TRUE(target.Active());
  EXPECT_EQ(target.Params().Count(), 2);
  // The name is found regardless of case, and the array has become a list of two values.
  EXPECT_EQ(target.Params().Find("secid")->Items().Count(), 2);
  EXPECT_TRUE(target.Filled());
}

} // namespace
