#pragma once
// A temporary tree for the settings tests: XDG folders, the program folder and the title "VORNA
// Quellbar"; Folder is the roaming settings folder. Open() makes a manager over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/win/Registry.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/foundation/wdUtils.h"

inline std::string ReadTestFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Creates the folders on the way.
inline void WriteTestFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class SettingsTestFolders : public ::testing::Test {
protected:
  std::string Dir, Folder;
  std::unique_ptr<TVornaSettingsManager> M;
  void SetUp() override {
    char tmpl[] = "/tmp/wdfXXXXXX";
    Dir = mkdtemp(tmpl);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(v, (Dir + "/" + v).c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Dir + "/etc").c_str(), 1);
    std::filesystem::create_directories(Dir + "/bin");
    SetMainExecutablePath(Dir + "/bin");
    SettingsHooks().ApplicationTitle = [] { return std::string("VORNA Quellbar"); };
    Folder = Dir + "/XDG_CONFIG_HOME/VORNA/Quellbar/";
  }
  void TearDown() override {
    M.reset();
    FreeSettings();
    OnGetSettings = nullptr;
    OnAfterCreateSettingsProfile = nullptr;
    SettingsHooks().ApplicationTitle = nullptr;
    SetMainExecutablePath("");
    SetRegistryProgram("");
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS"})
      unsetenv(v);
    std::filesystem::remove_all(Dir);
  }
  // A new manager over the roaming folder (the one before saves and goes first).
  TVornaSettingsManager& OpenManager() {
    M.reset();
    M = std::make_unique<TVornaSettingsManager>(false);
    M->SetFolder(M->GetAppDataFolder(upfRoaming));
    return *M;
  }
  void Machine(const std::string& text) { WriteTestFile(Dir + "/etc/VORNA/Quellbar/machine.ini", text); }
};
