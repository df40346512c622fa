/*
 * Tests two readers: version records stored as notes in ELF files, and system facts taken from
 * text files such as meminfo and os-release. The version tests open fixture libraries by path or
 * by module handle and query single items. The system tests point the global SysInfoSources at
 * files in a temporary directory, so the expected figures do not depend on the host, and the
 * fixture restores the global afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

#include "RunCommand.h"
#include "base/FileSysInfo.h"
#include "platform/rtl/SysUtils.h"

namespace {

TEST(FileVersionInfo, FixtureNoteItems) {
  TFileVersionInfo info{std::string(VERSION_FIXTURE)};
  // Language 0x0419 comes first, then code page 0x04E3, which is 1251, both as four hex digits.
  EXPECT_EQ(info.Translation(), "041904E3");
  // The set flags are joined into one text in a fixed order.
  EXPECT_EQ(info.GetStringFileInfo(viFlags), "Debug Build, Private Build, DLL");
  EXPECT_EQ(info.GetStringFileInfo(viComments), "fixture");
  EXPECT_EQ(info.GetStringFileInfo(viProductName), "Quellbar");
  EXPECT_EQ(info.GetStringFileInfo(viOriginalFilename), "libwdBaseVersionFixture.so");
  EXPECT_EQ(info.GetStringFileInfo(viUserDefined, "UserKey"), "present");
  // A missing key: the key itself for the file's own language, else nothing.
  EXPECT_EQ(info.GetStringFileInfo(viUserDefined, "Missing", -1), "Missing");
  EXPECT_EQ(info.GetStringFileInfo(viUserDefined, "Missing", 0x0419), "");
  EXPECT_EQ(info.GetStringFileInfo(viLegalTrademarks, {}, -1), "LegalTrademarks");
  // 0x0419 with its code page 1251 is the file's own translation; 0x0409 (1252) is not.
  EXPECT_EQ(info.GetStringFileInfo(viProductName, {}, 0x0419), "Quellbar");
  EXPECT_EQ(info.GetStringFileInfo(viProductName, {}, 0x0409), "");
  // A locale we do not know falls back to the file's own translation.
  EXPECT_EQ(info.GetStringFileInfo(viProductName, {}, 0x03FE), "Quellbar");
  EXPECT_FALSE(info.GetStringFileInfo(viBuildTime).empty());
  EXPECT_NE(info.GetStringFileInfo(viBuildTime), "Flags");
}

TEST(FileVersionInfo, NoRecordGivesNothing) {
  char dir[] = "/tmp/verXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string text = std::string(dir) + "/plain.txt";
  std::ofstream(text) << "not an ELF file";
  // Three ways to have no record: a library without the note, a file that is not ELF, and a path
  // that does not exist.
  for (const std::string& file : {std::string(NO_VERSION_FIXTURE), text, std::string(dir) + "/missing.so"}) {
    TFileVersionInfo info{file};
    // The loop relies on the items being numbered without gaps from viComments to viBuildTime.
    // Language -1 would give the key for a file with a record, but here even that stays empty.
    for (int item = viComments; item <= viBuildTime; ++item)
      EXPECT_EQ(info.GetStringFileInfo(TVerInfoData(item), "Key", -1), "") << file << " item " << item;
  }
  std::remove(text.c_str());
  rmdir(dir);
}

TEST(FileVersionInfo, ModulesAndSharedReader) {
  // Module 0 is this library, which carries its own note.
  TFileVersionInfo own(TModuleHandle(0));
  EXPECT_NE(own.ModuleName().find("libwdBase.so"), std::string::npos) << own.ModuleName();
  EXPECT_EQ(own.GetStringFileInfo(viInternalName), "wdBase");
  EXPECT_EQ(own.GetStringFileInfo(viProductName), "Quellbar");

  // The handle must stay open until the last query below, since both readers are given it as their
  // module.
  void* handle = dlopen(VERSION_FIXTURE, RTLD_NOW);
  ASSERT_TRUE(handle) << dlerror();
  TFileVersionInfo byHandle(reinterpret_cast<TModuleHandle>(handle));
  EXPECT_EQ(byHandle.GetStringFileInfo(viComments), "fixture");

  // The shared reader takes FileInfoInstance as it is on first use and keeps it.
  FileInfoInstance = reinterpret_cast<TModuleHandle>(handle);
  // This has to be the first call of the free function in the process; an earlier one would have
  // tied the shared reader to another module.
  EXPECT_EQ(GetStringFileInfo(viComments), "fixture");
  FileInfoInstance = 0;
  // Module 0 would mean wdBase itself, so still getting the fixture's comment proves that the
  // first reader is in use.
  EXPECT_EQ(GetStringFileInfo(viComments), "fixture");
  dlclose(handle);
}

TEST(FileVersionInfo, ReadelfShowsTheNote) {
  // Error output is merged in, so a failed run explains itself in the assertion message.
  std::string cmd = std::string("readelf -n '") + VERSION_FIXTURE + "' 2>&1";
  int status = 0;
  std::string out = RunCommand(cmd, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find(".note.quellbar.version"), std::string::npos) << out;
  EXPECT_NE(out.find("Quellbar"), std::string::npos) << out;
}

struct TSourcesFixture : ::testing::Test {
  void SetUp() override {
    char d[] = "/tmp/sysXXXXXX";
    ASSERT_TRUE(mkdtemp(d));
    dir = d;
    // A full copy taken before any change. It also covers KernelRelease and MachineValue, which
    // single tests replace.
    saved = SysInfoSources();
    SysInfoSources().MemInfo = dir + "/meminfo";
    SysInfoSources().SelfStatus = dir + "/status";
    SysInfoSources().OsRelease = dir + "/os-release";
    // This file is never created, so the host's own os-release cannot slip in as the fallback.
    SysInfoSources().OsReleaseFallback = dir + "/none";
  }
  void TearDown() override {
    SysInfoSources() = saved;
    // Not every test writes all three files; removing an absent one just fails, and the directory
    // is empty either way.
    for (const char* f : {"/meminfo", "/status", "/os-release"}) std::remove((dir + f).c_str());
    rmdir(dir.c_str());
  }
  // Replaces the whole file, and the temporary stream closes it at the end of the statement. Names
  // start with a slash because they are appended to dir.
  void Write(const char* name, const std::string& text) { std::ofstream(dir + name) << text; }
  std::string dir;
  TSysInfoSources saved;
};

TEST_F(TSourcesFixture, MemoryTexts) {
  Write("/meminfo", "MemTotal:        8388608 kB\nMemFree:          100000 kB\n"
                    "MemAvailable:    2097152 kB\nSwapTotal:       1048576 kB\nSwapFree:         524288 kB\n");
  Write("/status", "Name:\tx\nVmSize:\t  1048576 kB\n");
  EXPECT_EQ(GetMemoryInfo(miTotalPhys), int64_t(8) << 30);
  // Load is the share not available: (8 - 2) / 8 GiB = 75 percent. MemAvailable counts here, not
  // the much smaller MemFree.
  EXPECT_EQ(GetMemoryInfo(miMemoryLoad), 75);
  // Page file totals include physical memory: 8 + 1 GiB in all, and 2 + 0.5 GiB available, written
  // as 5 * 2^29.
  EXPECT_EQ(GetMemoryInfo(miTotalPageFile), int64_t(9) << 30);
  EXPECT_EQ(GetMemoryInfo(miAvailPageFile), (int64_t(5) << 29));
  // The address space is taken as 2^47 bytes, less the 1 GiB of VmSize.
  EXPECT_EQ(GetMemoryInfo(miAvailVirtual), (int64_t(1) << 47) - (int64_t(1) << 30));
  TFormatSettings& fs = FormatSettings();
  // The separator is a global setting, so it is fixed for the grouped texts and put back
  // afterwards.
  std::string oldSep = fs.ThousandSeparator;
  fs.ThousandSeparator = ',';
  EXPECT_EQ(GetStringSystemInfo(siTotalPhys), "8,192 MB");
  EXPECT_EQ(GetStringSystemInfo(siAvailPhys), "2,048 MB");
  EXPECT_EQ(GetStringSystemInfo(siTotalPageFile), "9,437,184 KB");
  EXPECT_EQ(GetStringSystemInfo(siMemoryLoad), "75%");
  fs.ThousandSeparator = oldSep;
  EXPECT_EQ(GetStringSystemInfo(siAllocMemSize), "0");
  EXPECT_EQ(GetStringSystemInfo(siAllocMemCount), "0");
  EXPECT_EQ(GetStringSystemInfo(siCPUNameAndSpeed), "<n/a>");
  // The file is read anew on each query, and a missing entry counts as 0.
  Write("/meminfo", "");
  EXPECT_EQ(GetMemoryInfo(miTotalPhys), 0);
}

TEST_F(TSourcesFixture, PlatformVersionAndOwner) {
  Write("/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  EXPECT_EQ(GetStringSystemInfo(siWinPlatform), "Debian GNU/Linux 12 (bookworm)");
  Write("/os-release", "NAME=Alpine\n");
  // NAME is used when PRETTY_NAME is absent.
  EXPECT_EQ(GetStringSystemInfo(siWinPlatform), "Alpine");
  SysInfoSources().KernelRelease = "6.1.70000-13-amd64";
  // 70000 - 65536 = 4464, and the suffix after the third number is dropped.
  EXPECT_EQ(GetStringSystemInfo(siWinVersion), "6.1.4464"); // the build number's low 16 bits
  SysInfoSources().KernelRelease = "5.10";
  // A missing third number becomes 0.
  EXPECT_EQ(GetStringSystemInfo(siWinVersion), "5.10.0");
  EXPECT_EQ(GetStringSystemInfo(siRegOwner), "");
  // Stands in for the machine-wide settings. It knows one name, and nullopt for the other must
  // come out as an empty text.
  SysInfoSources().MachineValue = [](const std::string& name) -> std::optional<std::string> {
    if (name == "RegisteredOwner") return std::string("Ivan");
    return std::nullopt;
  };
  EXPECT_EQ(GetStringSystemInfo(siRegOwner), "Ivan");
  EXPECT_EQ(GetStringSystemInfo(siRegOrganization), "");
}

} // namespace
