/*
 * Compares XML byte for byte with a stored file, or overwrites that file when the environment
 * variable is set.
 */
#pragma once
// Golden XML files of base/tests/golden/. QUELLBAR_UPDATE_GOLDEN=1 rewrites them (review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline void ExpectGolden(const std::string& name, const std::string& xml) {
  const std::string path = std::string(QUELLBAR_TEST_DIR) + "/golden/" + name;
  if (std::getenv("QUELLBAR_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << xml;
    return;
  }
  std::ifstream f(path, std::ios::binary);
  // Leaves only this helper; the calling test carries on.
  ASSERT_TRUE(f) << "missing golden file " << path;
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(xml, s.str()) << "golden file " << path;
}
