// The ring that holds a queue's messages, against std::deque doing the same steps: appends, takes from
// the front, removals from anywhere (the filtered retrievals and a window's purge), swaps (the owner
// taking the backlog), across wrap-around and growth.
#include "platform/win/MessageQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>

namespace {

using TItem = std::unique_ptr<int>; // move-only, as queued messages are

std::vector<int> Contents(TItemRing<TItem>& r) {
  std::vector<int> v;
  for (auto& i : r)
    v.push_back(*i);
  return v;
}

std::vector<int> Contents(const std::deque<int>& d) {
  return std::vector<int>(d.begin(), d.end());
}

// Erases the item at position at from both and checks the ring's answer against the deque's.
void EraseAt(TItemRing<TItem>& ring, std::deque<int>& ref, size_t at) {
  auto it = ring.begin();
  for (size_t i = 0; i < at; ++i)
    ++it;
  it = ring.erase(it);
  ref.erase(ref.begin() + long(at));
  if (at < ref.size()) ASSERT_EQ(**it, ref[at]);
  else ASSERT_TRUE(it == ring.end());
}

} // namespace

TEST(ItemRing, FollowsADequeThroughEveryOperation) {
  std::mt19937 random(7);
  TItemRing<TItem> ring, other;
  std::deque<int> ref, refOther;
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    int op = int(random() % 100);
    if (op < 45 || ref.empty()) {
      ring.push_back(std::make_unique<int>(next));
      ref.push_back(next++);
    } else if (op < 75) {
      ASSERT_EQ(*ring.front(), ref.front());
      ring.pop_front();
      ref.pop_front();
    } else if (op < 95) {
      ASSERT_NO_FATAL_FAILURE(EraseAt(ring, ref, random() % ref.size()));
    } else {
      ring.swap(other);
      ref.swap(refOther);
    }
    ASSERT_EQ(ring.size(), ref.size());
    ASSERT_EQ(ring.empty(), ref.empty());
    if (step % 97 == 0) {
      ASSERT_EQ(Contents(ring), Contents(ref));
      ASSERT_EQ(Contents(other), Contents(refOther));
    }
  }
  EXPECT_EQ(Contents(ring), Contents(ref));
}

TEST(ItemRing, TakenItemsAreReleasedAndALargeEmptyRingLetsItsStorageGo) {
  TItemRing<std::shared_ptr<int>> ring;
  auto probe = std::make_shared<int>(1);
  ring.push_back(std::shared_ptr<int>(probe));
  ring.push_back(std::shared_ptr<int>(probe));
  EXPECT_EQ(probe.use_count(), 3);
  ring.pop_front();
  ring.erase(ring.begin());
  EXPECT_EQ(probe.use_count(), 1); // the slots keep nothing of what was taken
  for (size_t i = 0; i <= TItemRing<std::shared_ptr<int>>::kKeep; ++i)
    ring.push_back(std::make_shared<int>(int(i)));
  while (!ring.empty())
    ring.pop_front();
  ring.push_back(std::make_shared<int>(5)); // starts again small
  EXPECT_EQ(*ring.front(), 5);
  EXPECT_EQ(ring.size(), 1u);
}

// A chunk handed in serves the pushes that would have allocated one.
TEST(ItemRing, AChunkHandedInServesTheNextChunkOfPushes) {
  using TRing = TItemRing<TItem>;
  TRing ring;
  std::deque<int> ref;
  int next = 0;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(ring.NeedsChunk());
    ring.AddSpare(TRing::MakeChunk());
    EXPECT_FALSE(ring.NeedsChunk());
    for (int i = 0; i < 256; ++i) {
      ASSERT_FALSE(ring.NeedsChunk()) << "round " << round << ", push " << i;
      ring.push_back(std::make_unique<int>(next));
      ref.push_back(next++);
    }
  }
  EXPECT_TRUE(ring.NeedsChunk());
  ring.pop_front();
  ref.pop_front();
  EXPECT_EQ(Contents(ring), Contents(ref));
  while (!ring.empty())
    ring.pop_front();
  EXPECT_FALSE(ring.NeedsChunk()) << "chunks taken empty become spares";
}

// The same walk with long runs of appends, then of removals, so that the ring spans many chunks and its
// removals and chunk hand-overs meet the chunk boundaries.
TEST(ItemRing, FollowsADequeAcrossManyChunks) {
  struct TPhase {
    int Steps, Push, Pop; // per cent of steps that append and that take the front; the rest erase
  };
  const TPhase phases[] = {{3000, 90, 5}, {2000, 40, 30}, {3000, 5, 60}, {1500, 95, 0}, {3000, 0, 50}};
  std::mt19937 random(11);
  TItemRing<TItem> ring, other;
  std::deque<int> ref, refOther;
  int next = 0;
  for (const TPhase& p : phases) {
    for (int step = 0; step < p.Steps; ++step) {
      int op = int(random() % 100);
      if (op < p.Push || ref.empty()) {
        ring.push_back(std::make_unique<int>(next));
        ref.push_back(next++);
      } else if (op < p.Push + p.Pop) {
        ASSERT_EQ(*ring.front(), ref.front());
        ring.pop_front();
        ref.pop_front();
      } else if (op < 99) {
        // mostly near either end, where the chunk edges are
        size_t at = random() % 2 ? random() % std::min<size_t>(ref.size(), 300)
                                 : ref.size() - 1 - random() % std::min<size_t>(ref.size(), 300);
        ASSERT_NO_FATAL_FAILURE(EraseAt(ring, ref, at));
      } else {
        ring.swap(other);
        ref.swap(refOther);
      }
      ASSERT_EQ(ring.size(), ref.size());
    }
    ASSERT_EQ(Contents(ring), Contents(ref));
    ASSERT_EQ(Contents(other), Contents(refOther));
  }
}
