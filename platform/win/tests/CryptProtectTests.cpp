/*
 * Checks that protected text opens again with the key in its folder, and that text which cannot be
 * opened yields an empty string and one log entry without the secret. Each test that writes keys
 * uses temporary folders, removed when it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/win/CryptProtect.h"

namespace {

struct TempFolder {
  TempFolder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char t[] = "/tmp/qbkeyXXXXXX";
    Path = mkdtemp(t);
  }
  ~TempFolder() { std::filesystem::remove_all(Path); }
  std::string Path;
};

// Keeps only the permission bits; a failed stat gives 0, which matches no expected mode.
mode_t Mode(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

} // namespace

TEST(CryptProtect, RoundTripKeyFileAndMarkers) {
  TempFolder t;
  std::string folder = t.Path + "/VORNA/test";
  for (std::string plain :
       std::vector<std::string>{"", "s3cret", "пароль;with}braces", std::string(1000, 'x')}) {
    std::string stored = ProtectText(plain, folder);
    EXPECT_TRUE(IsProtectedText(stored));
    // An empty string is found in any text, so the empty case searches for a byte that must not
    // occur.
    EXPECT_EQ(stored.find(plain.empty() ? "\x01" : plain), std::string::npos);
    EXPECT_EQ(UnprotectText(stored, folder), plain);
    EXPECT_NE(ProtectText(plain, folder), stored); // a fresh nonce each time
  }
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder + "/config.key"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(folder + "/config.key"), 32u);
  EXPECT_EQ(UnprotectText("plain text", folder), "plain text");
}

TEST(CryptProtect, ValuesThatDoNotOpenAreEmptyAndLogged) {
  TempFolder mine, other;
  std::vector<std::string> log;
  SetProtectLog([&](const std::string& s) { log.push_back(s); });
  std::string stored = ProtectText("s3cret", mine.Path);
  // Gives the second folder a key of its own, so the first case tests a wrong key, not an absent
  // one.
  ProtectText("x", other.Path);
  std::string tampered = stored;
  // Picks a letter that differs from the present one, so the text is sure to change.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  struct Case {
    std::string stored, folder;
  } cases[] = {{stored, other.Path},
               {stored, mine.Path + "/none"},
               {tampered, mine.Path},
               {"p1:%%%", mine.Path},
               {"p1:", mine.Path}};
  for (auto& k : cases) {
    log.clear();
    EXPECT_EQ(UnprotectText(k.stored, k.folder), "") << k.stored;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find("s3cret"), std::string::npos);
  }
  // A failed opening must not create a key as a side effect.
  EXPECT_FALSE(std::filesystem::exists(mine.Path + "/none/config.key"));
  // The callback refers to the local log, so it is removed before that goes out of scope.
  SetProtectLog(nullptr);
}

TEST(CryptProtect, DefaultFolderFollowsXdg) {
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  std::string f = DefaultProtectFolder();
  EXPECT_EQ(f.rfind("/x/cfg/VORNA/", 0), 0u);
  EXPECT_EQ(f.back(), '/');
}
