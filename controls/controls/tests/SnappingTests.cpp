// Snapping as a pure function: sheet edges, anchors, neighbours, the grid, keep-inside and the keys.
#include <gtest/gtest.h>

#include "controls/controls/MDISnapping.h"

namespace {

const TRect kSheet = Rect(0, 0, 400, 300);

TSnapResult Move(const TSnapping& s, TRect from, TRect to, std::vector<TRect> friends = {}) {
  return SnapBounds(s, {kSheet, from, to, std::move(friends), wsNormal, hpTop});
}

TEST(Snapping, Defaults) {
  TSnapping s;
  EXPECT_TRUE(s.Enabled());
  EXPECT_EQ(s.GridSize().AsPoint(), (TPoint{4, 4}));
  EXPECT_EQ(s.SnapSize().AsPoint(), (TPoint{12, 12}));
  EXPECT_EQ(s.SnapKeys, 0);
  EXPECT_TRUE(s.FriendSnap && s.ParentSnap && s.SnapToGrid && s.KeepInside);
  EXPECT_TRUE(s.CanSnap(0));
  EXPECT_FALSE(s.CanSnap(SnapKey(skShift))); // Shift disables every step
  s.SnapKeys = SnapKey(skCtrl);
  EXPECT_TRUE(s.CanSnap(SnapKey(skCtrl)));
  EXPECT_FALSE(s.CanSnap(SnapKey(skCtrl) | SnapKey(skAlt)));
  int switches = 0;
  s.OnSwitch = [&](TSnapping*) { ++switches; };
  EXPECT_TRUE(s.Switch(false));
  EXPECT_FALSE(s.CanSnap(SnapKey(skCtrl)));
  s.SetEnabled(false);
  EXPECT_EQ(switches, 1);
}

TEST(Snapping, MovesTable) {
  TSnapping s;
  struct Case {
    const char* Name;
    TRect From, To, Out;
    std::optional<TAnchorX> AX;
    std::optional<TAnchorY> AY;
  } cases[] = {
      // 10 pixels from the right edge: pulled onto it and anchored there
      {"near right", Bounds(100, 100, 100, 50), Bounds(290, 100, 100, 50), Bounds(300, 100, 100, 50),
       TAnchorX::Right, TAnchorY::None},
      // 12 pixels from it: only the grid
      {"12 off right", Bounds(100, 100, 100, 50), Bounds(288, 100, 100, 50), Bounds(288, 100, 100, 50),
       TAnchorX::None, TAnchorY::None},
      {"grid 13", Bounds(100, 100, 100, 50), Bounds(13, 101, 100, 50), Bounds(12, 100, 100, 50),
       TAnchorX::None, TAnchorY::None},
      {"partly out", Bounds(100, 100, 100, 50), Bounds(350, 280, 100, 50), Bounds(300, 250, 100, 50),
       TAnchorX::Right, TAnchorY::Bottom},
      {"wider than the sheet", Bounds(0, 0, 500, 50), Bounds(-30, 100, 500, 50), Bounds(0, 100, 500, 50),
       TAnchorX::None, TAnchorY::None},
      // near both edges while moving: the nearer one wins
      {"both edges", Bounds(0, 0, 396, 50), Bounds(3, 100, 396, 50), Bounds(4, 100, 396, 50), TAnchorX::Right,
       TAnchorY::None},
      {"top left corner", Bounds(50, 50, 100, 50), Bounds(5, 7, 100, 50), Bounds(0, 0, 100, 50),
       TAnchorX::None, TAnchorY::None},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSnapResult r = Move(s, c.From, c.To);
    EXPECT_EQ(r.Rect, c.Out);
    EXPECT_EQ(r.AnchorX, c.AX);
    EXPECT_EQ(r.AnchorY, c.AY);
  }
}

TEST(Snapping, StretchedFramesAnchorInWidthAndHeight) {
  TSnapping s;
  TSnapResult r = Move(s, Bounds(0, 0, 398, 298), Bounds(1, 1, 398, 298)); // moved, as wide as it fits
  EXPECT_EQ(r.Rect, Bounds(0, 0, 398, 298));
  // sizing both edges onto the sheet: stretched
  r = SnapBounds(s, {kSheet, Bounds(0, 0, 390, 290), Bounds(0, 0, 396, 294), {}, wsNormal, hpTop});
  EXPECT_EQ(r.Rect, Rect(0, 0, 400, 300));
  EXPECT_EQ(r.AnchorX, TAnchorX::Width);
  EXPECT_EQ(r.AnchorY, TAnchorY::Height);
}

TEST(Snapping, NeighboursAndSizing) {
  TSnapping s;
  TRect f = Bounds(200, 100, 100, 80);
  // sizing the right edge near the neighbour's left edge moves only that edge
  TSnapResult r = Move(s, Bounds(50, 100, 100, 80), Bounds(50, 100, 143, 80), {f});
  EXPECT_EQ(r.Rect, Rect(50, 100, 200, 180));
  // moving the whole frame there shifts it
  r = Move(s, Bounds(50, 100, 100, 80), Bounds(93, 103, 100, 80), {f});
  EXPECT_EQ(r.Rect, Bounds(100, 100, 100, 80));
  // docked beside a neighbour whose top is within reach: the same top
  r = Move(s, Bounds(10, 10, 90, 60), Bounds(105, 95, 90, 60), {Bounds(10, 100, 90, 60)});
  EXPECT_EQ(r.Rect.Left, 100);
  EXPECT_EQ(r.Rect.Top, 100);
  s.FriendSnap = false;
  r = Move(s, Bounds(50, 100, 100, 80), Bounds(93, 103, 100, 80), {f});
  EXPECT_EQ(r.Rect, Bounds(92, 100, 100, 80)); // the grid alone
}

TEST(Snapping, KeepInsideOffAndNegativeGrid) {
  TSnapping s;
  s.KeepInside = false;
  s.ParentSnap = false;
  TSnapResult r = Move(s, Bounds(100, 100, 100, 50), Bounds(-5, 100, 100, 50));
  EXPECT_EQ(r.Rect.Left, -4);          // div truncates toward zero
  EXPECT_FALSE(r.AnchorX.has_value()); // no sheet-edge step: the lists stay
}

TEST(Snapping, GridSizeKeepsItsRanges) {
  TSnapping s;
  TLocation plain; // no ranges
  plain.SetX(0);
  plain.SetY(500);
  s.SetGridSize(plain);
  EXPECT_EQ(s.GridSize().AsPoint(), (TPoint{1, 128})); // clamped, never 0
  TLocation zero;
  zero.SetX(1); // differs, then 0 through the point
  zero.SetAsPoint({0, 0});
  s.SetGridSize(zero);
  s.SetSnapSize(zero);
  EXPECT_EQ(s.GridSize().AsPoint(), (TPoint{1, 1}));
  EXPECT_EQ(s.GridSize().RangeX(), (TRange{1, 128}));
  EXPECT_EQ(s.SnapSize().RangeY(), (TRange{1, 128}));
  TSnapResult r = Move(s, Bounds(100, 100, 100, 50), Bounds(37, 61, 100, 50)); // grid 1: no division by 0
  EXPECT_EQ(r.Rect, Bounds(37, 61, 100, 50));
  TSnapping other;
  other.Assign(s);
  EXPECT_EQ(other.GridSize().AsPoint(), (TPoint{1, 1}));
  EXPECT_EQ(other.GridSize().RangeX(), (TRange{1, 128}));
}

TEST(Snapping, GridOfMinimizedFramesFollowsTheHeader) {
  TSnapping s;
  s.ParentSnap = s.FriendSnap = s.KeepInside = false;
  // a minimized top-header frame snaps its top (fixed here), never its bottom
  TSnapResult r =
      SnapBounds(s, {kSheet, Bounds(21, 21, 100, 25), Bounds(21, 21, 100, 28), {}, wsMinimized, hpTop});
  EXPECT_EQ(r.Rect, Bounds(21, 21, 100, 28));
  r = SnapBounds(s, {kSheet, Bounds(21, 21, 100, 25), Bounds(21, 21, 100, 28), {}, wsNormal, hpTop});
  EXPECT_EQ(r.Rect.Bottom, 48); // the bottom edge is the one dragged
}

} // namespace
