#pragma once
// The terminal's settings manager: the settings folder of the account, the test-terminal and demo flags,
// the marked application identifier and title, machine-wide values of the administrator and the cache
// folders of the market-data sources.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Settings.h"
#include "grid/action/VekMarketType.h"
#include "platform/rtl/Interfaces.h"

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
class TNGProfile;
class TVornaLayouts;
class TVornaFilters;
class TVornaStorage;
class TVornaTemplates;
class TVornaDatasets;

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
  // The documents, each made and bound (loaded) on its first request and owned by the manager. A
  // binding that raises frees the document and passes the error on; the next request tries again.
  TNGGlobals* GetGlobals();
  TNGProfile* GetProfile();
  TVornaLayouts* GetLayouts();
  TVornaFilters* GetFilters();
  TVornaStorage* GetStorage();
  TVornaTemplates* GetTemplates();
  TVornaDatasets* GetDatasets();

private:
  bool fTestVersion = false;
  bool fDemo = false;
  mutable std::string fTestApplicationTitle;
  template <class T> T* Bound(std::unique_ptr<T> document);
  template <class T> T* Existing() const;
  std::string MachineKey() const;
  std::string CacheFolder(TUserProfileType Kind, const std::string& User, const char* Leaf) const;
};

// Where a machine value of the wrong type is reported (treated as absent); unset: standard error.
extern std::function<void(const std::string&)> OnSettingsProblem;

// The terminal's settings manager: OnGetSettings when set, else the process-wide one, made on the first
// call with its folder the roaming data folder (created). FreeSettings saves and frees that one; the Qt
// application's quit (aboutToQuit) calls it, and nothing frees it at static destruction.
using TOnGetSettings = std::function<TVornaSettingsManager*()>;
extern TOnGetSettings OnGetSettings;
TVornaSettingsManager& Settings();
void FreeSettings();
// The program's answers to the settings files' questions (SettingsHooks): a failed save asks Retry or
// Close in a message dialog, and not once the manager is being freed or the application terminates; a
// file set aside is named to the user in a message shown from the event loop (and on standard error).
void InstallSettingsHooks();
// Called with a new profile before it is bound (loaded).
extern std::function<void(TNGProfile*)> OnAfterCreateSettingsProfile;
// The resource module of the built-in documents; 0: the main library's.
extern uint64_t MainBplInstance;

// What worker threads read of the settings, published by the main thread whenever it changes: an
// immutable copy; readers copy the pointer under a short lock.
struct TSettingsSnapshot {
  std::string Language, NewsHost;
};
std::shared_ptr<const TSettingsSnapshot> SettingsSnapshot();
// Main thread: takes Language and the current profile's news host from the manager's options.
void PublishSettingsSnapshot(const TNGGlobals& Globals);

// Told that the settings changed (the logon dialog, child windows; value formatters reach their owner
// through it).
class ISettingsObserver : public virtual IInterface {
public:
  static constexpr const char* IID = "{5BD78A80-D344-4927-98E5-7D2764D4A791}";
  virtual void SettingsChanged() = 0;
};

// The market types the host supports (empty unless it sets them); the layout writer asks whether more
// than one is.
extern TVekMarketTypes SupportedMarketTypes;
inline int MarketCount(TVekMarketTypes Markets) {
  return Markets.Count();
}
inline int SupportedMarketCount() {
  return MarketCount(SupportedMarketTypes);
}
