#pragma once
// The terminal's settings manager: the settings folder of the account, the test-terminal and demo flags,
// the marked application identifier and title, machine-wide values of the administrator and the cache
// folders of the market-data sources.
#include <functional>
#include <string>

#include "base/Settings.h"

enum TUserProfileType { upfRoaming, upfLocal, upfCommon };

// Company "VORNA"; the program is the application identifier without a leading "VORNA" or "TESK"
// (any case) and the separator after it; for upfRoaming cut at the first "-".
void DetectCompanyAndProgram(TUserProfileType Kind, const std::string& ApplicationID, std::string& Company,
                             std::string& Program);
// XDG folders: roaming $XDG_CONFIG_HOME, local $XDG_DATA_HOME, common the first of $XDG_CONFIG_DIRS;
// then "VORNA/<program>/", the program marked " (test)" on a test terminal and " (64-bit)" for local
// and common.
std::string GetAppDataFolder(TUserProfileType Kind, const std::string& ApplicationID, bool TestVersion);

class TNGGlobals;

class TVornaSettingsManager : public TSettingsManager {
public:
  explicit TVornaSettingsManager(bool RelativeAware = false);
  std::string GetApplicationID() const override;
  std::string GetApplicationTitle() const override;
  const std::string& BaseApplicationID() const { return fApplicationID; }

  bool TestVersionTerminal() const { return fTestVersion; }
  bool IsDemoMode() const { return fDemo; }

  void DetectCompanyAndProgram(TUserProfileType Kind, std::string& Company, std::string& Program) const;
  std::string GetAppDataFolder(TUserProfileType Kind) const;
  // "<name>PathOverride" of the machine key with a trailing "/", Shared from "<name>PathIsShared" >= 1.
  // Shared is left alone when there is no override.
  bool GetProtectedPath(const std::string& Name, std::string& Path, bool& Shared) const;
  // The machine value Name is an integer >= 1.
  bool GetProtectedBool(const std::string& Name) const;
  std::string GlobalCacheFolder(const std::string& User = {}) const;
  std::string VekCacheFolder(const std::string& User = {}) const;
  // The account options ("config.xml"), made and bound on the first request; the manager owns them.
  TNGGlobals* GetGlobals();

private:
  bool fTestVersion = false;
  bool fDemo = false;
  mutable std::string fTestApplicationTitle;
  std::string MachineKey() const;
  std::string CacheFolder(TUserProfileType Kind, const std::string& User, const char* Leaf) const;
};

// Where a machine value of the wrong type is reported (treated as absent); unset: standard error.
extern std::function<void(const std::string&)> OnSettingsProblem;
