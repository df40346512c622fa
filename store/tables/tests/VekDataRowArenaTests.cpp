#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "store/tables/VekData.RowArena.h"
#include "store/tables/VekData.Tables.h"

namespace {

// Blocks never overlap, are aligned and owned, freed ones come back, and a size other than the one
// in use is refused until every block is back.
TEST(VekRowArena, BlocksAreDistinctReusedAndOfOneSize) {
  TVekRowArena arena;
  std::vector<uint8_t*> blocks;
  // past several chunks, the last ones of 2 MB
  for (int i = 0; i < 60000; ++i) {
    auto* p = static_cast<uint8_t*>(arena.Allocate(100));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, i & 0xff, 100);
    blocks.push_back(p);
  }
  std::set<uint8_t*> sorted(blocks.begin(), blocks.end());
  ASSERT_EQ(sorted.size(), blocks.size());
  uint8_t* last = nullptr;
  for (uint8_t* p : sorted) {
    // 100 bytes take a block of 112
    if (last) {
      ASSERT_GE(p - last, 112);
    }
    last = p;
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    ASSERT_EQ(blocks[i][99], uint8_t(i & 0xff)) << i;
  for (uint8_t* p : blocks)
    ASSERT_TRUE(arena.Owns(p));
  int local = 0;
  EXPECT_FALSE(arena.Owns(&local));
  EXPECT_EQ(arena.Allocate(200), nullptr);
  // the freed blocks are used again before any new room
  arena.Free(blocks[10]);
  arena.Free(blocks[20]);
  std::set<void*> again{arena.Allocate(100), arena.Allocate(100)};
  EXPECT_EQ(again, (std::set<void*>{blocks[10], blocks[20]}));
  EXPECT_EQ(arena.InUse(), blocks.size());
  for (uint8_t* p : blocks)
    arena.Free(p);
  // all back: the room is returned and another size is taken
  EXPECT_EQ(arena.InUse(), 0u);
  EXPECT_FALSE(arena.Owns(blocks[0]));
  void* p = arena.Allocate(200);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(arena.Owns(p));
  arena.Free(p);
}

// Rows made with their buffers in the table's arena live, change, leave and come again through the
// same arena; a row made plain (a swapper on) goes back to the heap.
TEST(VekRowArena, TableRowsComeAndGoThroughIt) {
  TVekTable t("T");
  t.Columns()->Add("ID", dtInt32)->SetAllowNull(false);
  t.Columns()->Add("Name", dtAnsiString)->SetLength(20);
  t.Columns()->Add("Memo", dtMemoString)->SetLength(200);
  t.SetPrimaryKey("ID");
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5000; ++i)
      t.Insert({i, "N" + std::to_string(i), std::string(40, char('a' + i % 26))});
    for (int i = 0; i < 5000; i += 2) {
      TVekRecord* r = t.Records()->Find({i});
      ASSERT_NE(r, nullptr);
      r->Edit();
      r->SetValueN("Memo", std::string(30, 'z'));
      r->Post();
    }
    for (int i = 0; i < 5000; i += 3)
      ASSERT_TRUE(t.Delete({i}));
    for (int i = 1; i < 5000; i += 3) {
      TVekRecord* r = t.Records()->Find({i});
      ASSERT_NE(r, nullptr) << i;
      EXPECT_EQ(r->ValueN("Name").AsString(), "N" + std::to_string(i));
      EXPECT_EQ(r->ValueN("Memo").AsString(), i % 2 == 0 ? std::string(30, 'z') : std::string(40, char('a' + i % 26)));
    }
    t.Clear();
    EXPECT_EQ(t.Records()->Count(), 0);
  }
  // a row not inserted is freed by delete as any row
  delete t.NewRow(true);
}

} // namespace
