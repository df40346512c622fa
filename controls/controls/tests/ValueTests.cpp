// Locations, extended collections and the scroll bar's rules.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "controls/controls/Collection.h"
#include "controls/controls/Location.h"
#include "controls/controls/ScrollBar.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/vcl/SystemMetrics.h"

namespace {

// Counts change events and checks that the sender is the object itself. The handler captures this,
// so an instance must stay where it was built.
struct Counted : TLocation {
  int changes = 0;
  Counted() {
    OnChange = [this](TLocation* s) {
      EXPECT_EQ(s, this);
      ++changes;
    };
  }
};

TEST(Location, RangesInForceOnlyWhenProper) {
  // A range is in force only when Min is below Max: {1, 128} turns 200 into 128, while {5, 5} and
  // {10, 3} let 99 and 0 through unchanged.
  struct Case {
    TRange Range;
    int In, Out;
  } cases[] = {{{1, 128}, 0, 1}, {{1, 128}, 200, 128}, {{1, 128}, 64, 64},   {{0, 0}, -7, -7},
               {{5, 5}, 99, 99}, {{10, 3}, 0, 0},      {{-10, 10}, -11, -10}};
  for (auto& c : cases)
    EXPECT_EQ(MatchRange(c.Range, c.In), c.Out) << c.Range.Min << ".." << c.Range.Max;
}

TEST(Location, SetXFiresEvenWhenClampingGivesTheOldValue) {
  // SetX compares the requested value, before clamping, with the current one. That is why 0 raises
  // an event at X = 1 although X stays 1, and a request for 1 raises none.
  Counted l;
  l.SetRangeX(1, 128); // X 0 -> 1: moved, one event
  EXPECT_EQ(l.X(), 1);
  EXPECT_EQ(l.changes, 1);
  l.SetX(0); // differs from 1, clamps back to 1: still an event
  EXPECT_EQ(l.X(), 1);
  EXPECT_EQ(l.changes, 2);
  l.SetX(1);
  EXPECT_EQ(l.changes, 2);
  l.SetRangeX(0, 50); // X inside: nothing
  EXPECT_EQ(l.changes, 2);
  l.SetRangeY(5, 5); // not in force
  EXPECT_EQ(l.Y(), 0);
  EXPECT_EQ(l.changes, 2);
}

TEST(Location, AsPointClampsAndFiresOnce) {
  Counted l;
  l.SetRangeX(0, 10);
  l.SetRangeY(0, 20);
  // Both coordinates are clamped before the one event: {30, 40} becomes {10, 20}. Asking for {10,
  // 20} again changes nothing and stays silent.
  l.SetAsPoint({30, 40});
  EXPECT_EQ(l.AsPoint(), (TPoint{10, 20}));
  EXPECT_EQ(l.changes, 1);
  l.SetAsPoint({10, 20});
  EXPECT_EQ(l.changes, 1);
}

TEST(Location, AssignCopiesRangesOnlyWhenPointsDiffer) {
  TLocation src;
  src.SetRangeX(1, 128);
  src.SetX(12);
  Counted same;
  // Both points are now (12, 0), so AssignTo finds them equal and leaves the target's own ranges
  // alone.
  same.SetX(12);
  same.SetRangeY(-5, 5);
  int before = same.changes;
  src.AssignTo(same);
  EXPECT_EQ(same.RangeX(), TRange{});        // nothing copied
  EXPECT_EQ(same.RangeY(), (TRange{-5, 5})); // kept
  EXPECT_EQ(same.changes, before);

  // This target starts at (0, 0), which differs from (12, 0), so point and ranges are copied with
  // a single event.
  Counted other;
  src.AssignTo(other);
  EXPECT_EQ(other.X(), 12);
  EXPECT_EQ(other.RangeX(), (TRange{1, 128}));
  EXPECT_EQ(other.RangeY(), TRange{});
  EXPECT_EQ(other.changes, 1);
}

// Writes one line per call, ending in ":item" for a change of one item and ":all" when the item is
// null. The handlers capture this, so the log has to outlive every collection event; it is
// declared before the collection for that reason.
struct Log {
  std::vector<std::string> lines;
  TCollectionEvent Handler(const std::string& name) {
    return [this, name](TCollection*, TCollectionItem* item) {
      lines.push_back(name + (item ? ":item" : ":all"));
    };
  }
};

struct Item : TCollectionItem {
  using TCollectionItem::TCollectionItem;
  // Opens the inherited Changed to the test, to raise a change of this one item.
  void Touch() { Changed(false); }
};

// The factory makes an Item each time, which is what allows the static_cast of Add's result in the
// tests.
std::unique_ptr<TExtendedCollection> MakeCollection() {
  return std::make_unique<TExtendedCollection>(nullptr, [] { return std::make_unique<Item>(); });
}

TEST(ExtendedCollection, HandlersInOrderThenOnUpdate) {
  Log log;
  int owner1 = 0, owner2 = 0;
  auto c = MakeCollection();
  EXPECT_FALSE(c->HasHandlerList());
  c->AppendHandler(&owner1, log.Handler("a"));
  c->AppendHandler(&owner2, log.Handler("b"));
  // Handlers are keyed by owner address. owner1 already has one, so this call is ignored: the
  // count stays 2 and "dup" never appears in the log.
  c->AppendHandler(&owner1, log.Handler("dup"));
  EXPECT_EQ(c->HandlerCount(), 2);
  c->OnUpdate = log.Handler("on");
  auto* it = static_cast<Item*>(c->Add());
  it->Touch();
  // Six lines exist by now, three from Add and three from Touch. The Add and Delete inside the
  // update add none until EndUpdate, which reports both in one ":all" round.
  c->BeginUpdate();
  c->Add();
  c->Delete(0);
  EXPECT_EQ(log.lines.size(), 6u); // held back
  c->EndUpdate();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"a:all", "b:all", "on:all", "a:item", "b:item", "on:item",
                                                 "a:all", "b:all", "on:all"}));
  // Removing the last handler also drops the list itself, as before the first AppendHandler.
  c->RemoveHandler(&owner1);
  c->RemoveHandler(&owner2);
  EXPECT_FALSE(c->HasHandlerList());
  // Two adds and one delete leave a single item, so index 5 is out of range.
  EXPECT_THROW(c->Delete(5), EListError);
}

TEST(ExtendedCollection, HandlerAddedDuringUpdateWaitsForTheNext) {
  int owner1 = 0, owner2 = 0;
  int late = 0;
  auto c = MakeCollection();
  // The first Add registers owner2 while the handlers are being called, and the new handler is not
  // part of that round. The second Add tries to register it again, which is ignored as a
  // duplicate, and calls it once.
  c->AppendHandler(&owner1, [&](TCollection*, TCollectionItem*) {
    c->AppendHandler(&owner2, [&](TCollection*, TCollectionItem*) { ++late; });
  });
  c->Add();
  EXPECT_EQ(late, 0);
  c->Add();
  EXPECT_EQ(late, 1);
}

TEST(ExtendedCollection, PlainCollectionBehaviour) {
  auto c = MakeCollection();
  c->Add();
  c->Add();
  auto* first = c->Items(0);
  // Moves the first of two items to the end, so the other item is now at index 0 and is the one
  // deleted below.
  first->SetIndex(1);
  EXPECT_EQ(c->Items(1), first);
  delete c->Items(0); // an item freed by itself leaves the collection
  EXPECT_EQ(c->Count(), 1);
  c->Clear();
  EXPECT_EQ(c->Count(), 0);
}

// For tests that create a scroll bar widget and so need the application; the static rules are
// tested without it.
class ScrollBarTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InitOffscreenApplication(); }
};

TEST(ScrollBarRules, LimitClampAndActions) {
  // The limit is the last position that still shows a full page: 100 - 10 + 1 = 91. A page of 0
  // gives the maximum itself, not 101.
  EXPECT_EQ(TVornaScrollBar::ScrollLimit(100, 10), 91);
  EXPECT_EQ(TVornaScrollBar::ScrollLimit(100, 0), 100);
  EXPECT_EQ(TVornaScrollBar::ScrollLimit(100, 1), 100);
  // When the limit lies below the minimum, the minimum wins: with 50 and 40, the values 0, 45 and
  // 100 all give 50.
  struct Case {
    int Value, Min, Limit, Out;
  } clamps[] = {{95, 0, 91, 91}, {-5, 0, 91, 0}, {0, 50, 40, 50}, {100, 50, 40, 50}, {45, 50, 40, 50}};
  for (auto& c : clamps)
    EXPECT_EQ(TVornaScrollBar::ClampPosition(c.Value, c.Min, c.Limit), c.Out);
  using S = QAbstractSlider;
  // Run with minimum 0, limit 91, step 3, page 10 and tracked position 77. A page up from 85 stops
  // at 91 and not 95, but a single step from 90 gives 93 and relies on a later clamp.
  struct Act {
    int Action, Pos, Out;
  } acts[] = {
      {S::SliderSingleStepAdd, 91, 91}, {S::SliderSingleStepAdd, 90, 93}, // clamped later
      {S::SliderSingleStepSub, 0, 0},   {S::SliderSingleStepSub, 5, 2},   {S::SliderPageStepAdd, 85, 91},
      {S::SliderPageStepSub, 4, 0},     {S::SliderPageStepSub, 50, 40},   {S::SliderMove, 10, 77},
      {S::SliderToMinimum, 50, 0},      {S::SliderToMaximum, 0, 91},      {S::SliderNoAction, 33, 33}};
  for (auto& a : acts)
    EXPECT_EQ(TVornaScrollBar::ActionPosition(a.Action, a.Pos, 0, 91, 3, 10, 77), a.Out) << a.Action;
}

TEST_F(ScrollBarTest, PositionsAndChanges) {
  TVornaScrollBar sb;
  EXPECT_EQ(sb.width(), 121);
  EXPECT_EQ(sb.height(), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_FALSE(sb.Bar()->isEnabled()); // nothing to scroll: disabled, not hidden
  int changes = 0;
  sb.OnChange = [&](TVornaScrollBar*) { ++changes; };
  sb.SetParams(0, 100, 1, 10);
  EXPECT_EQ(changes, 0); // setRange moved nothing
  EXPECT_TRUE(sb.Bar()->isEnabled());
  EXPECT_EQ(sb.Bar()->maximum(), 91);
  EXPECT_EQ(sb.Bar()->pageStep(), 10);
  // 95 is beyond the limit of 91, so the position stops there with one event; the repeat with 91
  // changes nothing.
  sb.SetPosition(95);
  EXPECT_EQ(sb.Position(), 91);
  EXPECT_EQ(changes, 1);
  sb.SetPosition(91);
  EXPECT_EQ(changes, 1);
  sb.Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // at Limit: nothing
  EXPECT_EQ(sb.Position(), 91);
  EXPECT_EQ(changes, 1);
  sb.Bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(sb.Position(), 81);
  EXPECT_EQ(sb.Bar()->value(), 81);
  EXPECT_EQ(changes, 2);
  // The new limit is 50 - 10 + 1 = 41, below the current 81, so the position is pulled down and
  // counts as one change.
  sb.SetParams(0, 50, 1, 10); // limit 41: the bar reports 41
  EXPECT_EQ(sb.Position(), 41);
  EXPECT_EQ(changes, 3);
  // With the maximum below the minimum the position goes to the minimum, and the bar is disabled
  // because there is no way to scroll.
  sb.SetParams(50, 40, 1, 0);
  EXPECT_EQ(sb.Position(), 50);
  EXPECT_FALSE(sb.Bar()->isEnabled());
}

TEST_F(ScrollBarTest, KindSwapsWidthAndHeight) {
  TVornaScrollBar sb;
  sb.move(5, 7);
  int h = sb.height();
  // The top left corner stays at (5, 7) while width and height change places.
  sb.SetKind(TScrollBarKind::sbVertical);
  EXPECT_EQ(sb.geometry(), QRect(5, 7, h, 121));
  EXPECT_EQ(sb.Bar()->orientation(), Qt::Vertical);
  // While loading, a new kind leaves the size alone, so the vertical shape remains.
  sb.SetLoading(true);
  sb.SetKind(TScrollBarKind::sbHorizontal);
  EXPECT_EQ(sb.geometry(), QRect(5, 7, h, 121));
}

} // namespace
