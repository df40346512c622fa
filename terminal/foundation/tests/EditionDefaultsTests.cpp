/*
 * Checks that the default addresses follow the global QuellbarType and that SetEditionDefaults
 * overrides them until ResetEditionDefaults; both are process-wide, so the test puts each back.
 */
#include <gtest/gtest.h>

#include "terminal/foundation/EditionDefaults.h"

TEST(EditionDefaults, PerEditionAndOverridden) {
  EXPECT_EQ(qbtVorna, QuellbarType);
  EXPECT_EQ("", DefEndPoint());
  EXPECT_EQ(0u, DefEndPointBeta().rfind("wss://", 0));
  EXPECT_EQ(4u, DefHttpAddr_Obsolet().size());
  EXPECT_EQ(7u, DefHttpsAddr_Obsolet().size());
  EXPECT_EQ(4u, DefNewsAddr_Obsolet().size());
  const std::string vorna = DefHttpAddr();
  QuellbarType = qbtRuvo;
  EXPECT_NE(vorna, DefHttpAddr());
  QuellbarType = qbtVorna;

  TEditionDefaults local = BuiltInEditionDefaults(qbtVorna);
  local.HttpAddr = "127.0.0.1";
  local.HttpAddr_Obsolet = {"old.host"};
  SetEditionDefaults(local);
  EXPECT_EQ("127.0.0.1", DefHttpAddr());
  EXPECT_TRUE(IsObsoleteHost(DefHttpAddr_Obsolet(), "OLD.Host"));
  // The whole host name must match, so a longer name starting with a listed one doesn't count.
  EXPECT_FALSE(IsObsoleteHost(DefHttpAddr_Obsolet(), "old.host2"));
  ResetEditionDefaults();
  EXPECT_EQ(vorna, DefHttpAddr());
}
