/*
 * Checks how TVornaSettingsManager derives its folders, identifiers, protected values and demo
 * mode. The fixture builds a temporary tree, points the XDG variables, the executable path and the
 * title hook at it, and collects reported problems. Tests write version.dat or machine.ini into
 * that tree before they make a manager, then compare what it returns. Environment, hooks and
 * command line belong to the whole process, so they have to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Process.h"
#include "platform/win/Registry.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"

namespace {

// XDG folders, the program folder and the application title in a temporary tree.
class SettingsFolders : public ::testing::Test {
protected:
  std::string Dir;
  std::string Title = "VORNA Quellbar";
  std::vector<std::string> Problems;
  void SetUp() override {
    // mkdtemp writes the generated name into this buffer, so it has to be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/wdsXXXXXX";
    Dir = mkdtemp(tmpl);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(v, (Dir + "/" + v).c_str(), 1);
    // The temporary etc folder comes first in the list, and the common folder is expected under
    // that first entry.
    setenv("XDG_CONFIG_DIRS", (Dir + "/etc:/etc/xdg").c_str(), 1);
    std::filesystem::create_directories(Dir + "/bin");
    SetMainExecutablePath(Dir + "/bin");
    SettingsHooks().ApplicationTitle = [this] { return Title; };
    OnSettingsProblem = [this](const std::string& s) { Problems.push_back(s); };
  }
  void TearDown() override {
    // Both callbacks capture this fixture, so they must be cleared before it is destroyed.
    SettingsHooks().ApplicationTitle = nullptr;
    OnSettingsProblem = nullptr;
    SetMainExecutablePath("");
    SetRegistryProgram("");
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS"}) unsetenv(v);
    std::filesystem::remove_all(Dir);
  }
  // Opening the stream truncates the file, so a second call replaces the machine values instead of
  // adding to them.
  void Machine(const std::string& program, const std::string& text) {
    std::filesystem::create_directories(Dir + "/etc/VORNA/" + program);
    std::ofstream(Dir + "/etc/VORNA/" + program + "/machine.ini") << text;
  }
};

} // namespace

TEST_F(SettingsFolders, CompanyAndProgramFromTheTitle) {
  struct Case {
    const char* Id;
    TUserProfileType Kind;
    const char* Program;
  } cases[] = {
      {"VORNA Quellbar", upfRoaming, "Quellbar"},      {"TESK Quellbar", upfRoaming, "Quellbar"},
      {"vorna-Quellbar", upfLocal, "Quellbar"},        {"VORNA Quellbar-Beta", upfRoaming, "Quellbar"},
      {"VORNA Quellbar-Beta", upfLocal, "Quellbar-Beta"}, {"VORNAQuellbar", upfCommon, "Quellbar"},
      {"Quellbar", upfRoaming, "Quellbar"},            {"VORNA", upfRoaming, ""},
      {"TESK·Quellbar", upfRoaming, "Quellbar"},
  };
  // The company is VORNA whatever the title begins with. A suffix such as "-Beta" is dropped for
  // the roaming profile and kept for the local one, and a title holding only the company gives an
  // empty program.
  for (const auto& c : cases) {
    std::string company, program;
    DetectCompanyAndProgram(c.Kind, c.Id, company, program);
    EXPECT_EQ("VORNA", company);
    EXPECT_EQ(c.Program, program) << c.Id;
  }
}

TEST_F(SettingsFolders, FoldersWithAndWithoutVersionDat) {
  // The order matters: version.dat is written in the second pass and stays until TearDown, so the
  // pass without it has to come first.
  for (bool test : {false, true}) {
    if (test) std::ofstream(Dir + "/bin/version.dat") << "1";
    for (const char* title : {"VORNA Quellbar", "TESK Quellbar", "VORNA Quellbar-Beta"}) {
      Title = title;
      TVornaSettingsManager m;
      EXPECT_EQ(test, m.TestVersionTerminal());
      const std::string t = test ? " (test)" : "";
      // Local and common folders and the VEK cache keep the "-Beta" part, while the roaming folder
      // and the Tables cache are shared under "Quellbar".
      const std::string local = std::string(title).find("Beta") != std::string::npos ? "Quellbar-Beta" : "Quellbar";
      EXPECT_EQ(Dir + "/XDG_CONFIG_HOME/VORNA/Quellbar" + t + "/", m.GetAppDataFolder(upfRoaming)) << title;
      EXPECT_EQ(Dir + "/XDG_DATA_HOME/VORNA/" + local + t + " (64-bit)/", m.GetAppDataFolder(upfLocal));
      EXPECT_EQ(Dir + "/etc/VORNA/" + local + t + " (64-bit)/", m.GetAppDataFolder(upfCommon));
      EXPECT_EQ(Dir + "/XDG_CACHE_HOME/VORNA/Quellbar" + t + "/Tables/", m.GlobalCacheFolder());
      EXPECT_EQ(Dir + "/XDG_CACHE_HOME/VORNA/" + local + t + " (64-bit)/VEK/", m.VekCacheFolder());
      EXPECT_EQ(std::string(title) + t, m.GetApplicationID());
      EXPECT_EQ(test ? std::string(title) + " (test version)" : std::string(title), m.GetApplicationTitle());
    }
  }
}

TEST_F(SettingsFolders, MachineValuesWithTheirTypes) {
  // Quoted values are text and dword values are integers. The readers insist on the expected type,
  // which the mixed entries here put to the test.
  Machine("Quellbar", "[Quellbar]\n\"DatasetsPathOverride\"=\"/srv/sets\"\n\"DatasetsPathIsShared\"=dword:1\n"
                      "\"TablesPathOverride\"=\"/srv/t/\"\n\"TablesPathIsShared\"=\"1\"\n"
                      "\"BadPathOverride\"=dword:5\n\"Demo\"=\"1\"\n\"Flag\"=dword:2\n\"Off\"=dword:0\n");
  TVornaSettingsManager m;
  EXPECT_FALSE(m.IsDemoMode()); // "Demo" is text, not an integer
  std::string path;
  bool shared = false;
  // The stored path has no final slash and gets one; the Tables path below already ends in one and
  // must not get a second.
  ASSERT_TRUE(m.GetProtectedPath("Datasets", path, shared));
  EXPECT_EQ("/srv/sets/", path);
  EXPECT_TRUE(shared);
  ASSERT_TRUE(m.GetProtectedPath("Tables", path, shared));
  EXPECT_EQ("/srv/t/", path);
  // TablesPathIsShared holds "1" as text, so it does not count as true even though the path itself
  // is accepted.
  EXPECT_FALSE(shared);
  // Preset to true to show that a missing path leaves the flag alone, although it does empty the
  // path.
  shared = true;
  EXPECT_FALSE(m.GetProtectedPath("Missing", path, shared));
  EXPECT_TRUE(shared);
  EXPECT_EQ("", path);
  // An integer where a path belongs is refused. It is the third reported problem, after Demo and
  // TablesPathIsShared.
  EXPECT_FALSE(m.GetProtectedPath("Bad", path, shared));
  // Any set value need not be 1: the stored 2 also reads as true.
  EXPECT_TRUE(m.GetProtectedBool("Flag"));
  EXPECT_FALSE(m.GetProtectedBool("Off"));
  EXPECT_FALSE(m.GetProtectedBool("Nothing"));
  // every value of the wrong type was reported, none aborted anything
  EXPECT_EQ(3u, Problems.size());
}

TEST_F(SettingsFolders, DemoBySwitchOrMachineValue) {
  {
    TVornaSettingsManager m;
    EXPECT_FALSE(m.IsDemoMode());
  }
  Machine("Quellbar", "[Quellbar]\n\"Demo\"=dword:1\n");
  {
    TVornaSettingsManager m;
    EXPECT_TRUE(m.IsDemoMode());
  }
  // Takes the Demo value out again, so that the last check can succeed only through the switch.
  Machine("Quellbar", "[Quellbar]\n");
  // The command line is shared by the whole process. Index 0 is the program itself, so the loop
  // runs up to and including ParamCount.
  std::vector<std::string> saved;
  for (int i = 0; i <= ParamCount(); ++i) saved.push_back(ParamStr(i));
  SetCommandLine({ParamStr(0), "/DEMO"});
  {
    TVornaSettingsManager m;
    EXPECT_TRUE(m.IsDemoMode());
  }
  SetCommandLine(saved);
}
