/*
 * Checks the arithmetic behind the value axes without a chart. A TScale is given a range and
 * Decimals, and ComputeScale then rounds the range to a readable step and derives the pixels per
 * unit that Offset uses. A TComplementaryScale does the same but fits its step count to a master
 * scale computed before it. The last tests cover how TAxisLine and TChartColors store settings and
 * how often they signal a change.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "controls/charts/ChartColors.h"
#include "controls/charts/ChartScales.h"

namespace {

// Stands in for the chart as the scales' owner. Scales keep a pointer to it and ask for the flag
// when they compute, so it must outlive them and can be switched between two computations.
struct TFakeOwner : TScaleOwner {
  bool Touched = false;
  bool ScaleTouched() const override { return Touched; }
};

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TEST(ChartScales, ComputeScaleCases) {
  // One text line is taken off the height before scaling: 216 - 16 leaves 200 pixels, which over
  // 100 units is 2 pixels a unit, and 110 - 10 over 0.8 units is 125. A range that folds to one
  // value gets Scale 1 and a step of one unit of the last decimal, such as 0.1 at one decimal.
  // Unusable heights, NaN and infinity give the range 0 to 0 instead of an error.
  struct Case {
    const char* name;
    double min, max;
    int decimals, fullHeight, charHeight;
    double wantMin, wantMax, wantShift, wantScale, wantStart, wantLimit;
  } cases[] = {
      {"step 20", 0, 100, 2, 216, 16, 0, 100, 20, 2, 0, 100},
      {"step 0.2", 0.13, 0.87, 2, 110, 10, 0, 1.0, 0.2, 100, 0, 1.0},
      {"floor keeps 0.6", 0.6, 1.4, 2, 110, 10, 0.6, 1.4, 0.2, 125, 0.6, 1.4},
      {"negative floor", -0.87, -0.13, 2, 110, 10, -1.0, 0, 0.2, 100, -1.0, 0},
      {"shift raised to the decimals", 0, 3, 0, 216, 16, 0, 3, 1, 200.0 / 3, 0, 3},
      {"folded", 12.3, 12.3, 1, 216, 16, 12.3, 12.3, 0.1, 1, 12.3, 12.3},
      {"below one decimal step", 1, 1.004, 2, 216, 16, 1, 1, 0.01, 1, 1, 1},
      {"band lower than a text line", 0, 100, 2, 12, 16, 0, 0, 0.01, 1, 0, 0},
      {"no character height", 0, 100, 2, 216, 0, 0, 0, 0.01, 1, 0, 0},
      {"decimals 20 clamp to 15", 0, 1, 20, 216, 16, 0, 1, 0.2, 200, 0, 1},
      {"decimals 20 folded", 1, 1, 20, 216, 16, 1, 1, 1e-15, 1, 1, 1},
      {"negative decimals", 0, 0, -3, 216, 16, 0, 0, 1, 1, 0, 0},
      {"NaN range", NaN, 5, 2, 216, 16, 0, 0, 0.01, 1, 0, 0},
      {"infinite range", 0, Inf, 2, 216, 16, 0, 0, 0.01, 1, 0, 0},
  };
  TFakeOwner owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScale s(&owner);
    s.SetRange(c.min, c.max);
    s.Decimals = c.decimals;
    s.ComputeScale(c.fullHeight, c.charHeight, nullptr, true);
    EXPECT_TRUE(s.Inited);
    EXPECT_NEAR(s.MinValue(), c.wantMin, 1e-12);
    EXPECT_NEAR(s.MaxValue(), c.wantMax, 1e-12);
    EXPECT_NEAR(s.Shift, c.wantShift, 1e-15);
    EXPECT_NEAR(s.Scale, c.wantScale, 1e-9);
    EXPECT_NEAR(s.Start, c.wantStart, 1e-12);
    EXPECT_NEAR(s.Limit, c.wantLimit, 1e-12);
  }
}

TEST(ChartScales, StepCount) {
  TFakeOwner owner;
  TScale s(&owner);
  EXPECT_EQ(s.StepCount(), 0); // not computed yet
  s.SetRange(0, 100);
  s.Decimals = 2;
  s.ComputeScale(216, 16, nullptr, true);
  // The range of 100 in steps of 20.
  EXPECT_EQ(s.StepCount(), 5);
}

TEST(ChartScales, AlignmentToTheMaster) {
  TFakeOwner owner;
  TAxisLines axes(nullptr);
  TAxisLine* plain = axes.Add();
  TAxisLine* free = axes.Add();
  free->SetOptions(AxisOption(aoFreeScale));

  TScale master(&owner);
  // The master has 5 steps of 20, and a scale that follows it must also end with 5 so that both
  // share the same grid lines. It coarsens its own step if it has too many and adds steps at the
  // ends if it has too few.
  struct Case {
    const char* name;
    bool masterInited;
    TAxisLine* axis;
    double min, max;
    double wantMin, wantMax, wantShift;
  } cases[] = {
      // 6 steps of 5 become 3 of 10 (factor 2), then one step is added above and one below
      {"even difference", true, plain, 0, 30, -10, 40, 10},
      // 4 steps of 5: the odd difference goes above
      {"odd difference", true, plain, 0, 20, 0, 25, 5},
      // 8 steps of 0.2 with Mult 2: twice the master's count, so the factor is 2.5
      {"factor 2.5", true, plain, 0, 1.5, -0.5, 2.0, 0.5},
      {"free scale", true, free, 0, 30, 0, 30, 5},
      {"master not computed", false, plain, 0, 30, 0, 30, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new master, as one computed earlier would stay computed and spoil the last
    // row.
    TScale m(&owner);
    if (c.masterInited) {
      m.SetRange(0, 100);
      m.Decimals = 2;
      m.ComputeScale(216, 16, plain, true);
      ASSERT_EQ(m.StepCount(), 5);
    }
    TComplementaryScale s(&m);
    EXPECT_EQ(s.Master(), &m);
    // Only the master was passed in, so the owner comes from there.
    EXPECT_EQ(s.Owner(), &owner);
    s.SetRange(c.min, c.max);
    s.Decimals = 2;
    s.ComputeScale(216, 16, c.axis, false);
    EXPECT_NEAR(s.MinValue(), c.wantMin, 1e-12);
    EXPECT_NEAR(s.MaxValue(), c.wantMax, 1e-12);
    EXPECT_NEAR(s.Shift, c.wantShift, 1e-12);
    // A free scale, or one whose master is not computed, keeps its own count: 0 to 30 in steps of
    // 5 has 6 steps.
    if (c.masterInited && c.axis == plain) {
      EXPECT_EQ(s.StepCount(), 5);
    }
  }
}

TEST(ChartScales, TouchedScalesUseTheFrozenRange) {
  TFakeOwner owner;
  TScale s(&owner);
  s.Decimals = 2;
  s.SetRange(0, 100);
  // Fix freezes the range of this moment, 0 to 100. It takes effect only for the main band of an
  // owner whose scale is touched; the first computation below lacks the main band flag and ignores
  // it.
  s.Fix();
  s.SetRange(500, 900); // what the owner reports now
  owner.Touched = true;
  s.ComputeScale(216, 16, nullptr, false); // not the main band: follows its own range
  EXPECT_EQ(s.MinValue(), 500);
  // ComputeScale writes its rounded bounds back into the scale, so the owner's range is set afresh
  // before the second computation.
  s.SetRange(500, 900);
  s.ComputeScale(216, 16, nullptr, true);
  EXPECT_EQ(s.MinValue(), 0);
  EXPECT_EQ(s.MaxValue(), 100);
}

TEST(ChartScales, PixelConversionsSaturate) {
  TFakeOwner owner;
  TScale s(&owner);
  s.SetRange(0, 100);
  s.Decimals = 2;
  s.ComputeScale(216, 16, nullptr, true);
  EXPECT_EQ(s.Offset(100), 0);
  EXPECT_EQ(s.Offset(0), 200);
  // Offsets count down from the upper limit at 2 pixels a unit: (100 - 50.3) * 2 is 99.4, cut to
  // 99.
  EXPECT_EQ(s.Offset(50.3), 99); // cut toward zero
  // A value far above the scale would lie far above the band, hence the smallest int. Such results
  // must be clamped because converting an out-of-range double to int is undefined in C++.
  EXPECT_EQ(s.Offset(1e300), INT_MIN);
  EXPECT_EQ(s.Offset(-1e300), INT_MAX);
  EXPECT_EQ(s.Offset(NaN), 0);
  // Halves go to the even neighbour: 2.5 and 3.5 become 2 and 4.
  EXPECT_EQ(SaturatedRound(2.5), 2);
  EXPECT_EQ(SaturatedRound(3.5), 4);
  EXPECT_EQ(SaturatedRound(-2.5), -2);
  EXPECT_EQ(SaturatedTrunc(-2.7), -2);
  EXPECT_EQ(Power10(-15), 1e-15);
  EXPECT_EQ(Power10(15), 1e15);
  EXPECT_EQ(Power10(-16), 1e-16);
  EXPECT_EQ(IntPowerOfTen[15], 1000000000000000LL);
}

TEST(ChartScales, AxisLine) {
  TAxisLines axes(nullptr);
  int updates = 0;
  axes.OnUpdate = [&](TCollection*, TCollectionItem*) { ++updates; };
  TAxisLine* a = axes.Add();
  // Drops whatever adding the axis has signalled, so the counts below come from the setters alone.
  updates = 0;
  EXPECT_TRUE(a->AutoSize());
  EXPECT_EQ(a->Layout(), alRight);
  EXPECT_EQ(a->Width(), 38);
  EXPECT_TRUE(a->HasOption(aoGrid));
  EXPECT_TRUE(a->HasOption(aoStripes));
  EXPECT_FALSE(a->HasOption(aoFreeScale));
  EXPECT_EQ(a->GetDisplayName(), "TAxisLine");

  a->SetWidth(50); // AutoSize on: stored, not signalled
  EXPECT_EQ(a->Width(), 50);
  EXPECT_EQ(updates, 0);
  a->SetAutoSize(false);
  a->SetWidth(60);
  // One signal for switching AutoSize off and one for the width, which now matters.
  EXPECT_EQ(updates, 2);
  a->SetLayout(alRight); // unchanged
  EXPECT_EQ(updates, 2);

  a->SetName("Price");
  // Until a caption is set, the axis shows its name in its place.
  EXPECT_EQ(a->Caption(), "Price");
  a->SetCaption("Price"); // equals the caption it shows: nothing
  EXPECT_EQ(updates, 2);
  a->SetCaption("Rub");
  EXPECT_EQ(a->Caption(), "Rub");
  EXPECT_TRUE(a->IsCaptionStored());
  a->SetCaption("Price"); // stored but not streamed
  EXPECT_EQ(a->Caption(), "Price");
  // A caption equal to the name carries no information of its own and need not be stored.
  EXPECT_FALSE(a->IsCaptionStored());
  EXPECT_EQ(a->GetDisplayName(), "Price");

  TAxisLine* b = axes.Add();
  b->SetName("Volume");
  a->SetLayout(alLeft);
  a->SetVisible(false);
  updates = 0;
  a->AssignTo(*b);
  // Copying several properties gives one signal for all of them; the name stays the target's own.
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(b->Layout(), alLeft);
  EXPECT_FALSE(b->Visible());
  EXPECT_FALSE(b->AutoSize());
  EXPECT_EQ(b->Width(), 60);
  EXPECT_EQ(b->Name(), "Volume");
}

TEST(ChartScales, Colors) {
  TChartColors c;
  EXPECT_EQ(c.BackColor(), RGB(0, 0, 0));
  EXPECT_EQ(c.GridColor(), RGB(96, 96, 96));
  EXPECT_EQ(c.FrameColor(), RGB(216, 216, 216));
  EXPECT_EQ(c.GetColor(ccBearVolume), RGB(88, 216, 248));
  // 15 is still a valid index, while 16 throws at the end of this test.
  EXPECT_EQ(c.GetColor(15), 0);
  int changes = 0;
  c.OnChange = [&](TChartColors*) { ++changes; };
  c.SetColor(ccGridColor, RGB(96, 96, 96));
  EXPECT_EQ(changes, 0);
  c.BeginUpdate();
  c.SetColor(ccGridColor, RGB(1, 2, 3));
  c.SetColor(12, RGB(4, 5, 6));
  EXPECT_EQ(changes, 0);
  // The two colour changes made since BeginUpdate are reported together as one.
  c.EndUpdate();
  EXPECT_EQ(changes, 1);
  c.BeginUpdate();
  c.EndUpdate(); // signals also when nothing changed
  EXPECT_EQ(changes, 2);

  TChartColors d;
  int dChanges = 0;
  d.OnChange = [&](TChartColors*) { ++dChanges; };
  c.AssignTo(d);
  EXPECT_EQ(dChanges, 1);
  EXPECT_EQ(d.GridColor(), RGB(1, 2, 3));
  EXPECT_EQ(d.GetColor(12), RGB(4, 5, 6));
  EXPECT_THROW(c.SetColor(16, 0), std::out_of_range);
}

} // namespace
