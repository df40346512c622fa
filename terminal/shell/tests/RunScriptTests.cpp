#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestFiles.h"

namespace {

// The run command, headless: the simulator writes the profile into the run folder, the terminal
// starts against it, logs on anonymously and closes itself after the given time.
TEST(RunScript, HeadlessRunLogsOnToTheSimulatorAndExitsZero) {
  const std::string dir = testfiles::MakeTempDir("quellbar-run");
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/run.out";
  const std::string cmd = "QUELLBAR_RUN_DIR=" + dir + "/run QUELLBAR_BUILD_DIR=" + std::string(QUELLBAR_BINARY_DIR) +
                          " timeout 120 bash " + std::string(QUELLBAR_SOURCE_DIR) +
                          "/scripts/run --no-build --offscreen --seconds 12 >" + out + " 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string text = testfiles::ReadFile(out);
  ASSERT_TRUE(WIFEXITED(rc)) << text;
  EXPECT_EQ(WEXITSTATUS(rc), 0) << text;
  EXPECT_NE(text.find("run: simulator up"), std::string::npos) << text;
  EXPECT_NE(text.find("run: terminal exited with 0"), std::string::npos) << text;
  const std::string profile = testfiles::ReadFile(dir + "/run/config/VORNA/Quellbar/config.xml");
  EXPECT_NE(profile.find("data.quellbar.test"), std::string::npos) << profile;
  // the terminal read that very profile: it logged on and wrote no settings folder of its own
  EXPECT_NE(text.find("quellbar: logged on anonymously"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir + "/run/config/VORNA/quellbar"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/run/config/VORNA/Quellbar/layout.xml"));
}

TEST(RunScript, RefusesAnUnknownOption) {
  const std::string cmd = "bash " + std::string(QUELLBAR_SOURCE_DIR) + "/scripts/run --no-build --bogus >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
}

} // namespace
