/*
 * Checks WriteFileAtomic on real files in a fresh temporary directory, in one chain of steps where
 * later checks depend on the contents and mode left by earlier ones.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/Exception.h"

namespace {

// A file that can't be opened also reads as an empty string.
std::string Read(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

mode_t Mode(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(AtomicFile, ReplacesKeepingTheModeAndRefusesReadOnly) {
  char tmpl[] = "/tmp/atomicfileXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string f = dir + "/a.xml";
  WriteFileAtomic(f, "one");
  EXPECT_EQ(Read(f), "one");
  EXPECT_EQ(Mode(f), 0600u);
  ::chmod(f.c_str(), 0644);
  // The explicit length (3 + 1 + 5) carries the zero byte and what follows; a plain literal would
  // end at "two".
  WriteFileAtomic(f, std::string("two\0bytes", 9));
  EXPECT_EQ(Read(f), std::string("two\0bytes", 9));
  EXPECT_EQ(Mode(f), 0644u);
  ::chmod(f.c_str(), 0444);
  EXPECT_THROW(WriteFileAtomic(f, "three"), EFCreateError);
  EXPECT_EQ(Read(f), std::string("two\0bytes", 9));
  EXPECT_THROW(WriteFileAtomic(dir, "x"), EFCreateError);
  EXPECT_THROW(WriteFileAtomic(dir + "/missing/x", "x"), EFCreateError);
  WriteFileAtomic(dir + "/empty", "");
  EXPECT_EQ(Read(dir + "/empty"), "");
  ::chmod(f.c_str(), 0600);
  // no temporary file is left behind
  int entries = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      entries += e->d_name[0] != '.';
    closedir(d);
  }
  // The two are a.xml and empty, which also proves that the empty file was really created.
  EXPECT_EQ(entries, 2);
}
