#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win/Registry.h"

namespace {

class RegistryTest : public ::testing::Test {
protected:
  std::string Dir;
  void SetUp() override {
    char tmpl[] = "/tmp/regXXXXXX";
    Dir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (Dir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Dir + "/etc:/nowhere").c_str(), 1);
    SetRegistryProgram("Quellbar");
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_DIRS");
    SetRegistryProgram("");
  }
  void Machine(const std::string& text) {
    std::filesystem::create_directories(Dir + "/etc/VORNA/Quellbar");
    std::ofstream(Dir + "/etc/VORNA/Quellbar/machine.ini") << text;
  }
};

} // namespace

TEST_F(RegistryTest, MachineValuesKeepTheirTypes) {
  EXPECT_EQ(Dir + "/etc/VORNA/Quellbar/machine.ini", RegistryMachineFile());
  Machine("[Timings]\n\"UsePerfCounter\"=dword:0\n\n[Software\\VORNA\\Quellbar\\]\n"
          "\"DatasetsPathOverride\"=\"/srv/data\\\\x \\\"q\\\"\"\n\"DatasetsPathIsShared\"=dword:0000000A\n"
          "\"Demo\"=\"1\"\n\"Odd\"=hex:01,02\n");
  TRegistry r(KEY_READ);
  r.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\VORNA\\Timings"));
  EXPECT_EQ(rdInteger, r.GetDataType("useperfcounter"));
  EXPECT_EQ(0, r.ReadInteger("UsePerfCounter"));
  ASSERT_TRUE(r.OpenKey("Software\\VORNA\\Quellbar\\", false));
  EXPECT_EQ("/srv/data\\x \"q\"", r.ReadString("DatasetsPathOverride"));
  EXPECT_EQ(10, r.ReadInteger("DatasetsPathIsShared"));
  EXPECT_EQ(rdString, r.GetDataType("Demo"));
  EXPECT_THROW(r.ReadInteger("Demo"), ERegistryException);
  EXPECT_THROW(r.ReadString("DatasetsPathIsShared"), ERegistryException);
  EXPECT_EQ(rdBinary, r.GetDataType("Odd"));
  EXPECT_EQ("", r.ReadString("Missing"));
  EXPECT_THROW(r.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(r.WriteString("Demo", "0"), ERegistryException);
  EXPECT_FALSE(r.OpenKey("Software\\VORNA\\Other", true));
}

TEST_F(RegistryTest, UserValuesPersistInAPrivateFile) {
  TRegistry w;
  EXPECT_FALSE(w.OpenKey("Software\\VORNA\\Quellbar", false));
  ASSERT_TRUE(w.OpenKey("Software\\VORNA\\Quellbar", true));
  w.WriteString("Language", "Russian");
  w.WriteInteger("Count", -2);
  w.WriteBool("Flag", true);
  w.WriteString("language", "English"); // names ignore letter case
  struct stat st{};
  ASSERT_EQ(0, stat(RegistryUserFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  TRegistry r;
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\VORNA\\Quellbar"));
  EXPECT_EQ("English", r.ReadString("Language"));
  EXPECT_EQ(-2, r.ReadInteger("Count"));
  EXPECT_TRUE(r.ReadBool("Flag"));
  EXPECT_THROW(r.WriteInteger("Count", 1), ERegistryException);
  ASSERT_TRUE(w.DeleteValue("COUNT"));
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\VORNA\\Quellbar"));
  EXPECT_FALSE(r.ValueExists("Count"));
  EXPECT_TRUE(r.KeyExists("Software\\VORNA\\Quellbar"));
}
