#pragma once
// The version record of a module or file (the ELF note ".note.quellbar.version" that the build writes into
// every library of ours and the program) and a few facts about the machine, as display texts.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

enum TVerInfoData {
  viComments, viCompanyName, viFileDescription, viFileVersion, viInternalName, viLegalCopyright,
  viLegalTrademarks, viOriginalFilename, viProductName, viProductVersion, viUserDefined, viFlags, viBuildTime
};

struct TVerInfoKey {
  const char* Key;
  const char* Caption;
};
extern const TVerInfoKey VerInfoKeys[viBuildTime + 1];

enum TSysInfoData {
  siCPU, siClockSpeed, siCPUAndSpeed, siCPUName, siCPUNameAndSpeed, siWinVersion, siWinPlatform,
  siRegOrganization, siRegOwner, siLicensingInfo, siTotalPhys, siAvailPhys, siTotalPageFile,
  siAvailPageFile, siTotalVirtual, siAvailVirtual, siAllocMemSize, siAllocMemCount, siMemoryLoad
};
extern const char* const SysInfoKeys[siMemoryLoad + 1];

enum TMemInfoData {
  miLength, miMemoryLoad, miTotalPhys, miAvailPhys, miTotalPageFile, miAvailPageFile, miTotalVirtual,
  miAvailVirtual, miVirtualLoad
};

// A module handle: a dlopen handle as an integer; 0 is libwdBase.so itself.
using TModuleHandle = uint64_t;

class TFileVersionInfo {
public:
  explicit TFileVersionInfo(TModuleHandle module);
  explicit TFileVersionInfo(std::string fileName);
  TFileVersionInfo(const TFileVersionInfo&) = delete;
  TFileVersionInfo& operator=(const TFileVersionInfo&) = delete;

  // One text of the record; "" when the module or file has none. locale -1: the file's own translation.
  std::string GetStringFileInfo(TVerInfoData item, const std::string& key = {}, int locale = -1);
  const std::string& ModuleName() const { return fFileName; }
  // The file's own translation ("041904E3"), "" without one.
  std::string Translation();

private:
  void Load();
  std::string fFileName;
  bool fLoaded = false;
  bool fHasRecord = false;
  std::map<std::string, std::string> fValues; // "041904E3\Key" and the fixed entries
};

// The module the shared reader describes, taken when GetStringFileInfo is first called.
extern TModuleHandle FileInfoInstance;
std::string GetStringFileInfo(TVerInfoData item, const std::string& key = {}, int locale = -1);

// The default ANSI code page of a locale id, or nullopt for a locale we do not know.
std::optional<unsigned> LocaleAnsiCodePage(int locale);

// Where the system facts come from; tests replace them.
struct TSysInfoSources {
  std::string MemInfo = "/proc/meminfo";
  std::string SelfStatus = "/proc/self/status";
  std::string OsRelease = "/etc/os-release";
  std::string OsReleaseFallback = "/usr/lib/os-release";
  // The kernel release ("6.1.0-13-amd64"); uname when empty.
  std::string KernelRelease;
  // A machine-wide registry value under "Software\Microsoft\Windows NT\CurrentVersion"; none when unset.
  std::function<std::optional<std::string>(const std::string& name)> MachineValue;
};
TSysInfoSources& SysInfoSources();

int64_t GetMemoryInfo(TMemInfoData item);
std::string GetStringSystemInfo(TSysInfoData item);
