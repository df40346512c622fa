// Market types: stored ordinals, the enumeration lookup and the set.
#include <gtest/gtest.h>

#include "grid/action/VekMarketType.h"

// Pins the numeric values of the market types and checks that lookup by name ignores case but
// needs the whole name, prefix included.
TEST(VekMarketType, OrdinalsAndLookup) {
  EXPECT_EQ(int(mktAnything), 0);
  EXPECT_EQ(int(mktGko), 6);
  EXPECT_EQ(int(mktClearing), 9);
  struct { const char* name; std::optional<TVekMarketType> want; } cases[] = {
      {"mktGko", mktGko}, {"MKTfo", mktFO}, {"mktClearing", mktClearing}, {"mktAnything", mktAnything},
      {"Gko", std::nullopt}, {"mkt", std::nullopt}, {"", std::nullopt}, {"mktGkoX", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(MarketTypeByName(c.name), c.want) << c.name;
}

TEST(VekMarketType, Set) {
  TVekMarketTypes s{mktEquities, mktClearing};
  // Each member takes the bit of its ordinal: 2 and 9 give 4 + 512 = 516.
  EXPECT_EQ(s.Bits, (1 << 2) | (1 << 9));
  EXPECT_EQ(s.Count(), 2);
  EXPECT_TRUE(s.Contains(mktClearing));
  EXPECT_FALSE(s.Contains(mktAnything));
  s.Exclude(mktClearing);
  EXPECT_EQ(s.Count(), 1);
  EXPECT_TRUE(TVekMarketTypes().Empty());
  // Bits without a member are dropped: of sixteen set bits, those for ordinals 0 to 9 remain.
  EXPECT_EQ(TVekMarketTypes::FromBits(0xFFFF).Count(), 10);
}
