/*
 * Exercises the process-level helpers: command line switches, path splitting, file operations,
 * GUID text and bytes, and the two random sources. The command line and the random seed are state
 * shared by the whole process, so the tests that depend on them set them first. The file test
 * works inside a fresh temporary folder, and its steps build on each other: the folder must exist
 * before the file, and the file must be gone before the folder can be removed.
 */
#include "platform/rtl/Process.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Process, FindCmdLineSwitchForms) {
  // Nine entries give a ParamCount of 8, because the program name at index 0 is not counted.
  // Indexes outside the list, such as 9 and -1, yield an empty string.
  SetCommandLine({"prog", "-log", "file.txt", "/Debug", "--x", "-v", "-p", "-q", "plain"});
  EXPECT_EQ(ParamCount(), 8);
  EXPECT_EQ(ParamStr(1), "-log");
  EXPECT_EQ(ParamStr(9), "");
  EXPECT_EQ(ParamStr(-1), "");
  EXPECT_EQ(ParamStr(0), GetExeName());
  struct Case {
    const char* Name;
    bool IgnoreCase;
    bool Found;
    const char* Value;
  };
  const Case cases[] = {
      {"log", true, true, "file.txt"}, // value in the next argument
      {"LOG", true, true, "file.txt"}, // case-blind
      {"LOG", false, false, ""},       // unless asked not to be
      {"debug", true, true, ""},       // '/' switch; the next argument is itself a switch
      {"q", true, true, "plain"},      // the last switch takes the plain argument after it
      {"p", true, true, ""},           //
      {"x", true, false, ""},          // "--x" names "-x"
      {"-x", true, true, ""},          //
      {"file.txt", true, false, ""},   // not a switch
      {"plain", true, false, ""},      //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A non-empty start value proves that the call clears it both when the switch is missing and
    // when it is found without a value.
    std::string value = "stale";
    EXPECT_EQ(FindCmdLineSwitch(c.Name, value, c.IgnoreCase), c.Found);
    EXPECT_EQ(value, c.Value);
    EXPECT_EQ(FindCmdLineSwitch(c.Name, c.IgnoreCase), c.Found);
  }
  const char* argv[] = {"x", "-only"};
  // The second call replaces the earlier list instead of adding to it, so the count drops from 8
  // to 1.
  SetCommandLine(2, argv);
  EXPECT_EQ(ParamCount(), 1);
  EXPECT_TRUE(FindCmdLineSwitch("ONLY"));
}

TEST(Process, FileNameParts) {
  struct Case {
    const char* Name;
    const char* Path;
    const char* File;
    const char* Ext;
    const char* Changed; // ChangeFileExt(name, ".new")
  };
  // The extension starts at the last dot of the last path component. In /a/b.c/d the dot belongs
  // to a folder, so there is no extension and .new is appended; in .hidden the whole name counts
  // as the extension and is replaced.
  const Case cases[] = {
      {"/a/b/file.tar.gz", "/a/b/", "file.tar.gz", ".gz", "/a/b/file.tar.new"},
      {"/a/b.c/d", "/a/b.c/", "d", "", "/a/b.c/d.new"},
      {"file", "", "file", "", "file.new"},
      {"/", "/", "", "", "/.new"},
      {"dir/.hidden", "dir/", ".hidden", ".hidden", "dir/.new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
    EXPECT_EQ(ExtractFileName(c.Name), c.File);
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
    EXPECT_EQ(ChangeFileExt(c.Name, ".new"), c.Changed);
  }
  EXPECT_EQ(ChangeFileExt("a.txt", ""), "a");
  EXPECT_EQ(ExtractFileDir("/a/b/c"), "/a/b");
  EXPECT_EQ(ExtractFileDir("/c"), "/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  // The root keeps its slash, since stripping it would leave an empty path.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  EXPECT_EQ(ExpandFileName("/../x"), "/x");
}

TEST(Process, FileSystem) {
  std::string t = GetTempDir() + "qbprocXXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs the writable buffer of t, which
  // afterwards holds the real folder name.
  ASSERT_NE(mkdtemp(t.data()), nullptr);
  const std::string root = IncludeTrailingPathDelimiter(t);
  const std::string deep = root + "a/b/c";
  EXPECT_FALSE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(ForceDirectories(deep + "/")); // already there
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(FileExists(deep));
  const std::string file = deep + "/f.txt";
  {
    FILE* f = fopen(file.c_str(), "w");
    fputs("abc", f);
    fclose(f);
  }
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(FileSize(file), 3);
  EXPECT_FALSE(ForceDirectories(file + "/sub")); // a file is in the way
  EXPECT_TRUE(RenameFile(file, file + ".2"));
  EXPECT_TRUE(DeleteFile(file + ".2"));
  EXPECT_FALSE(DeleteFile(file + ".2"));
  // A missing file reports -1, which keeps it distinct from an empty one.
  EXPECT_EQ(FileSize(file), -1);
  // This can succeed because the renamed file was deleted above, leaving the folder empty.
  EXPECT_TRUE(RemoveDir(deep));
  (void)std::system(("rm -rf '" + root + "'").c_str());

  const std::string exe = GetExeFolder();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  // The name must match the test executable, so renaming that target breaks this check.
  EXPECT_TRUE(FileExists(exe + "platformRtlTests"));
  EXPECT_EQ(GetTempDir().back(), '/');
}

TEST(Process, GuidRoundTripAndForm) {
  // The fixed 4 is the version digit of a random GUID. The fourth group starts with 8, 9, A or B
  // because its top two bits are the variant 10. Letters must be upper case.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    TGUID g = CreateGUID();
    std::string s = GUIDToString(g);
    EXPECT_TRUE(std::regex_match(s, form)) << s;
    EXPECT_EQ(StringToGUID(s), g);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 50u);

  TGUID g = StringToGUID("{39f4097e-f1f8-46ce-ae3c-6eeba43c0809}");
  EXPECT_EQ(g.D1, 0x39F4097Eu);
  EXPECT_EQ(g.D2, 0xF1F8);
  EXPECT_EQ(g.D3, 0x46CE);
  EXPECT_EQ(g.D4[0], 0xAE);
  EXPECT_EQ(g.D4[7], 0x09);
  // Lower-case input is accepted, but the output is upper case, so text survives a round trip only
  // in its canonical form.
  EXPECT_EQ(GUIDToString(g), "{39F4097E-F1F8-46CE-AE3C-6EEBA43C0809}");
  uint8_t bytes[16];
  GUIDToBytes(g, bytes);
  EXPECT_EQ(bytes[0], 0x7E); // D1 little-endian
  EXPECT_EQ(bytes[8], 0xAE);
  EXPECT_EQ(GUIDFromBytes(bytes), g);

  // The rows fail in turn for being empty, lacking braces, being one digit short, being one digit
  // long, having a plus in place of a dash, and holding the non-hex letter G.
  for (const char* bad : {"", "39F4097E-F1F8-46CE-AE3C-6EEBA43C0809", "{39F4097E-F1F8-46CE-AE3C-6EEBA43C080}",
                          "{39F4097E-F1F8-46CE-AE3C-6EEBA43C08090}", "{39F4097E+F1F8-46CE-AE3C-6EEBA43C0809}",
                          "{39F4097G-F1F8-46CE-AE3C-6EEBA43C0809}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StringToGUID(bad), EConvertError);
    TGUID out;
    EXPECT_FALSE(TryStringToGUID(bad, out));
  }
  try {
    StringToGUID("nope");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'nope' is not a valid GUID value");
  }

  TGUID a = StringToGUID("{00000001-0000-0000-0000-000000000000}");
  TGUID b = StringToGUID("{00000002-0000-0000-0000-000000000000}");
  EXPECT_LT(a, b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(TGUID().IsEmpty());
  EXPECT_FALSE(a.IsEmpty());
}

TEST(Process, SeededRandomIsRepeatable) {
  SetRandSeed(42);
  std::vector<int32_t> first;
  for (int i = 0; i < 20; ++i)
    first.push_back(Random(1000));
  // Setting the same seed again must restart the sequence from its first value.
  SetRandSeed(42);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(Random(1000), first[static_cast<size_t>(i)]);
  std::set<int32_t> distinct(first.begin(), first.end());
  // Guards against a generator that repeats one value, which the comparison above would accept.
  EXPECT_GT(distinct.size(), 10u);
  for (int i = 0; i < 1000; ++i) {
    int32_t r = Random(7);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 7);
    double d = Random();
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    int32_t rr = RandomRange(-3, 3);
    EXPECT_GE(rr, -3);
    // The upper bound is exclusive, so RandomRange(-3, 3) yields -3 to 2.
    EXPECT_LT(rr, 3);
  }
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  SetRandSeed(7);
  EXPECT_EQ(RandSeed(), 7);
  Random();
  // A draw advances the stored seed, so RandSeed returns the current state and not the value last
  // set.
  EXPECT_NE(RandSeed(), 7);
}

TEST(Process, CryptoRandomBytes) {
  std::vector<uint8_t> a(64), b(64);
  CryptoRandomBytes(a.data(), a.size());
  CryptoRandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  // The vectors start zeroed, so this fails if the call left the buffer untouched.
  EXPECT_NE(a, std::vector<uint8_t>(64, 0));
  // A null pointer is accepted when the length is zero.
  CryptoRandomBytes(nullptr, 0);
}

} // namespace
