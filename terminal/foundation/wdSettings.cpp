/*
 * Works out where the program's settings, data and caches live, and hands out the settings
 * documents. Settings gives the process-wide manager, made on first use and freed when the
 * application quits; each document getter returns the one the manager already holds or makes and
 * binds a new one. Folder names, registry key and caches all derive from the application ID
 * through DetectCompanyAndProgram. The hooks report failed saves and unreadable files, and a few
 * global values are also published as an immutable snapshot that is swapped under a mutex.
 */
#include "terminal/foundation/wdSettings.h"

#include "terminal/foundation/TNGGlobals.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdProfile.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>

#include <mutex>
#include <utility>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/Application.h"
#include "platform/win/Registry.h"
#include "support/locale/Translate.h"
#include "terminal/foundation/wdUtils.h"

std::function<void(const std::string&)> OnSettingsProblem;
TOnGetSettings OnGetSettings;
std::function<void(TNGProfile*)> OnAfterCreateSettingsProfile;
uint64_t MainBplInstance = 0;
TVekMarketTypes SupportedMarketTypes;

namespace {

std::string EnvFolder(const char* name, const char* homeRelative) {
  const char* v = std::getenv(name);
  // A variable set to an empty text counts as unset. Without HOME as well the result is empty.
  if (v && *v) return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + homeRelative;
}

std::string ShellFolder(TUserProfileType kind) {
  switch (kind) {
  case upfRoaming: return EnvFolder("XDG_CONFIG_HOME", "/.config");
  case upfLocal: return EnvFolder("XDG_DATA_HOME", "/.local/share");
  default: {
    const char* v = std::getenv("XDG_CONFIG_DIRS");
    std::string dirs = v && *v ? v : "/etc/xdg";
    // Only the first entry of the list is used: "/a:/b" gives "/a". A list that begins with a
    // colon gives an empty entry and so falls back to /etc/xdg.
    dirs = dirs.substr(0, dirs.find(':'));
    return dirs.empty() ? "/etc/xdg" : dirs;
  }
  }
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void Problem(const std::string& text) {
  if (OnSettingsProblem)
    OnSettingsProblem(text);
  else
    std::cerr << text << '\n';
}

} // namespace

void DetectCompanyAndProgram(TUserProfileType Kind, const std::string& ApplicationID, std::string& Company,
                             std::string& Program) {
  Company = "VORNA";
  Program = ApplicationID;
  // At most one prefix goes, in any letter case. If "7Desk-Beta" remains, the leading digit goes
  // next, and the roaming kind then cuts at the hyphen, which leaves "Desk". Other kinds keep
  // "Desk-Beta".
  if (Program.size() >= 5 && SameText(Program.substr(0, 5), "VORNA"))
    Program.erase(0, 5);
  else if (Program.size() >= 4 && SameText(Program.substr(0, 4), "TESK"))
    Program.erase(0, 4);
  if (!Program.empty()) {
    const char c = char(std::toupper(static_cast<unsigned char>(Program[0])));
    if (c < 'A' || c > 'Z') {
      // the whole first character, also when it is not ASCII
      size_t n = 1;
      while (n < Program.size() && (static_cast<unsigned char>(Program[n]) & 0xC0) == 0x80) ++n;
      Program.erase(0, n);
    }
  }
  if (Kind == upfRoaming) Program = Program.substr(0, Program.find('-'));
}

// "<company>/<program>/" as the data folders of that kind are named.
static std::string AppFolderName(TUserProfileType Kind, const std::string& ApplicationID, bool TestVersion) {
  std::string company, program;
  DetectCompanyAndProgram(Kind, ApplicationID, company, program);
  // For a program Desk the test version's roaming folder is "Desk (test)" and its local one "Desk
  // (test) (64-bit)", so test and regular data stay apart.
  if (TestVersion) program = Trim(program) + " (test)";
  if (Kind != upfRoaming) program += " (64-bit)";
  return company + "/" + Trim(program) + "/";
}

std::string GetAppDataFolder(TUserProfileType Kind, const std::string& ApplicationID, bool TestVersion) {
  const std::string shell = ShellFolder(Kind);
  // With no base folder known the data goes straight beside the executable, without company and
  // program folders.
  if (shell.empty()) return MainExecutablePath();
  return WithSlash(shell) + AppFolderName(Kind, ApplicationID, TestVersion);
}

TVornaSettingsManager::TVornaSettingsManager(bool RelativeAware) : TSettingsManager(RelativeAware) {
  struct stat st{};
  fTestVersion = stat((MainExecutablePath() + "version.dat").c_str(), &st) == 0;
  fDemo = FindCmdLineSwitch("demo") || GetProtectedBool("Demo");
}

std::string TVornaSettingsManager::GetApplicationID() const {
  return fTestVersion ? fApplicationID + " (test)" : fApplicationID;
}

std::string TVornaSettingsManager::GetApplicationTitle() const {
  if (!fTestVersion) return fApplicationTitle;
  // Built on the first call and kept, so the translated suffix stays in the language that was in
  // force then.
  if (fTestApplicationTitle.empty())
    fTestApplicationTitle = fApplicationTitle + " (" + Translator().Translate("Consts", "TestVersion", "test version") + ")";
  return fTestApplicationTitle;
}

void TVornaSettingsManager::DetectCompanyAndProgram(TUserProfileType Kind, std::string& Company,
                                                    std::string& Program) const {
  ::DetectCompanyAndProgram(Kind, fApplicationID, Company, Program);
}

std::string TVornaSettingsManager::GetAppDataFolder(TUserProfileType Kind) const {
  return ::GetAppDataFolder(Kind, fApplicationID, fTestVersion);
}

template <class T> T* TVornaSettingsManager::Existing() const {
  for (int i = 0; i < StorageCount(); ++i)
    if (auto* d = dynamic_cast<T*>(Storages(i))) return d;
  return nullptr;
}

template <class T> T* TVornaSettingsManager::Bound(std::unique_ptr<T> document) {
  document->SetManager(this); // a raise leaves it ours, and the unique_ptr frees it
  return document.release();
}

TNGGlobals* TVornaSettingsManager::GetGlobals() {
  if (auto* d = Existing<TNGGlobals>()) return d;
  auto* g = Bound(std::make_unique<TNGGlobals>());
  // Runs only for newly made globals. Later changes to them reach the snapshot only through
  // another call of PublishSettingsSnapshot.
  PublishSettingsSnapshot(*g);
  return g;
}

TNGProfile* TVornaSettingsManager::GetProfile() {
  if (auto* d = Existing<TNGProfile>()) return d;
  auto profile = std::make_unique<TNGProfile>();
  // The profile is not yet among the storages, so a handler must not call GetProfile on this
  // manager: it would find nothing and enter the handler again.
  if (OnAfterCreateSettingsProfile) OnAfterCreateSettingsProfile(profile.get());
  return Bound(std::move(profile));
}

TVornaLayouts* TVornaSettingsManager::GetLayouts() {
  if (auto* d = Existing<TVornaLayouts>()) return d;
  return Bound(std::make_unique<TVornaLayouts>());
}

TVornaFilters* TVornaSettingsManager::GetFilters() {
  if (auto* d = Existing<TVornaFilters>()) return d;
  return Bound(std::make_unique<TVornaFilters>());
}

TVornaStorage* TVornaSettingsManager::GetStorage() {
  if (auto* d = Existing<TVornaStorage>()) return d;
  return Bound(std::make_unique<TVornaStorage>());
}

TVornaTemplates* TVornaSettingsManager::GetTemplates() {
  if (auto* d = Existing<TVornaTemplates>()) return d;
  return Bound(std::make_unique<TVornaTemplates>());
}

TVornaDatasets* TVornaSettingsManager::GetDatasets() {
  if (auto* d = Existing<TVornaDatasets>()) return d;
  auto datasets = std::make_unique<TVornaDatasets>();
  // The machine-wide override is put in before the binding. When there is none, SpecialPath comes
  // back empty and IsPathShared keeps its initial value.
  GetProtectedPath("Datasets", datasets->SpecialPath, datasets->IsPathShared);
  return Bound(std::move(datasets));
}

std::string TVornaSettingsManager::MachineKey() const {
  std::string company, program;
  // The roaming kind cuts the name at the hyphen and no test suffix is added, so "Desk",
  // "Desk-Beta" and their test versions all read one key.
  DetectCompanyAndProgram(upfRoaming, company, program);
  if (company.empty() || program.empty()) return {};
  SetRegistryProgram(program);
  return "Software\\" + company + "\\" + program + "\\";
}

bool TVornaSettingsManager::GetProtectedPath(const std::string& Name, std::string& Path, bool& Shared) const {
  Path.clear();
  const std::string key = MachineKey();
  if (key.empty()) return false;
  TRegistry reg(KEY_READ | KEY_WOW64_64KEY);
  reg.RootKey = HKEY_LOCAL_MACHINE;
  if (!reg.OpenKeyReadOnly(key)) return false;
  try {
    // For the name "Datasets" this reads "DatasetsPathOverride". A value that raises is reported
    // and then treated like an empty one. On a false result Path is empty and Shared is untouched.
    const std::string p = reg.ReadString(Name + "PathOverride");
    if (p.empty()) return false;
    Path = WithSlash(p);
  } catch (const ERegistryException& e) {
    Problem("Machine value " + Name + "PathOverride ignored: " + e.Message);
    return false;
  }
  Shared = false;
  if (reg.ValueExists(Name + "PathIsShared")) {
    try {
      // A bad flag does not cost the path: Shared stays false and the result is still true.
      Shared = reg.ReadInteger(Name + "PathIsShared") >= 1;
    } catch (const ERegistryException& e) {
      Problem("Machine value " + Name + "PathIsShared ignored: " + e.Message);
    }
  }
  return true;
}

bool TVornaSettingsManager::GetProtectedBool(const std::string& Name) const {
  const std::string key = MachineKey();
  if (key.empty()) return false;
  TRegistry reg(KEY_READ | KEY_WOW64_64KEY);
  reg.RootKey = HKEY_LOCAL_MACHINE;
  if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(Name)) return false;
  try {
    // Numbers from 1 up mean true, 0 and negative ones false.
    return reg.ReadInteger(Name) >= 1;
  } catch (const ERegistryException& e) {
    Problem("Machine value " + Name + " ignored: " + e.Message);
    return false;
  }
}

std::string TVornaSettingsManager::CacheFolder(TUserProfileType Kind, const std::string& User,
                                               const char* Leaf) const {
  // The cache lives under $XDG_CACHE_HOME, named as the data folder of the same kind.
  const std::string base =
      WithSlash(EnvFolder("XDG_CACHE_HOME", "/.cache")) + AppFolderName(Kind, fApplicationID, fTestVersion);
  return UserPath(base, User.empty() ? UserID() : User) + Leaf + "/";
}

std::string TVornaSettingsManager::GlobalCacheFolder(const std::string& User) const {
  return CacheFolder(upfRoaming, User, "Tables");
}

// The local kind puts this cache in the "(64-bit)" program folder, apart from the table cache,
// whose roaming kind has no such suffix.
std::string TVornaSettingsManager::VekCacheFolder(const std::string& User) const {
  return CacheFolder(upfLocal, User, "VEK");
}

// ---- the process-wide manager

namespace {
// Never freed by static destruction (its save needs the translator and the logger): the application's
// quit frees it, or FreeSettings.
std::unique_ptr<TVornaSettingsManager>& ProcessSettings() {
  static auto* manager = new std::unique_ptr<TVornaSettingsManager>;
  return *manager;
}
// A short lock around the pointer swap: libstdc++ 12's atomic<shared_ptr> is not race-free under
// ThreadSanitizer, and readers only copy the pointer.
std::mutex gSnapshotMutex;
std::shared_ptr<const TSettingsSnapshot> gSnapshot;
} // namespace

TVornaSettingsManager& Settings() {
  if (OnGetSettings)
    if (TVornaSettingsManager* m = OnGetSettings()) return *m;
  auto& manager = ProcessSettings();
  if (!manager) {
    RegisterDefaultDocuments();
    auto m = std::make_unique<TVornaSettingsManager>(false);
    m->SetFolder(m->GetAppDataFolder(upfRoaming));
    // The manager is stored only once its folder is set, so a raise before that leaves no
    // half-made one and the next call starts again.
    manager = std::move(m);
    // Without an application object at this moment nothing is connected, and FreeSettings has to
    // be called explicitly.
    if (QCoreApplication* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { FreeSettings(); });
  }
  return *manager;
}

namespace {

// Set while the process-wide manager saves on its way out: a failed save then is logged, not asked.
bool gSettingsTerminating = false;

struct TSetAsideNotice {
  std::string File, Aside, Reason;
};
std::vector<TSetAsideNotice> gSetAside;

std::string TrConst(const char* key, const char* english) {
  return Translator().Translate("Consts", key, english);
}

// One message for each file set aside since the last call, shown from the event loop so that no
// dialog opens inside a load.
void ShowSetAsideNotices() {
  // Taking the list first lets files set aside while a dialog is open gather in an empty one,
  // which schedules a further call of its own.
  std::vector<TSetAsideNotice> notices = std::move(gSetAside);
  gSetAside.clear();
  if (gSettingsTerminating) return;
  // names and folder apart, each quoted, so that the dialog's typography leaves them as they are
  for (const TSetAsideNotice& n : notices)
    MessageDlg(Application().MainForm(),
               Format(TrConst("SettingsFileSetAside",
                              "The settings file \"%s\" could not be read and was set aside as \"%s\""),
                      {ExtractFileName(n.File), ExtractFileName(n.Aside)}),
               mtWarning, {mrClose}, 0, mrClose, nullptr,
               Format(TrConst("SettingsFileSetAsideText",
                              "Both are in the folder \"%s\". The settings of this file start from their "
                              "defaults; the other settings files are not affected. The reason: \"%s\""),
                      {ExcludeTrailingPathDelimiter(ExtractFilePath(n.File)), n.Reason}));
}

} // namespace

void InstallSettingsHooks() {
  TSettingsHooks& hooks = SettingsHooks();
  hooks.AskSaveFailure = [](const std::string& mainText, const std::string& content) {
    return MessageDlg(Application().MainForm(), mainText, mtError, {mrRetry, mrClose}, 0, mrRetry, nullptr, content);
  };
  hooks.ApplicationTerminated = [] {
    return gSettingsTerminating || Application().Terminated() || QCoreApplication::closingDown();
  };
  hooks.FileSetAside = [](const std::string& file, const std::string& aside, const std::string& reason) {
    std::cerr << "Settings file \"" << file << "\" could not be read and was set aside as \"" << aside
              << "\": " << reason << std::endl;
    for (const TSetAsideNotice& n : gSetAside)
      if (n.File == file) return;
    gSetAside.push_back({file, aside, reason});
    // Only the first entry schedules the display; those that follow before it runs are shown by
    // the same call.
    if (gSetAside.size() == 1 && QCoreApplication::instance())
      QTimer::singleShot(0, QCoreApplication::instance(), [] { ShowSetAsideNotices(); });
  };
}

void FreeSettings() {
  // The flag covers the save made while the manager is destroyed: the ApplicationTerminated hook
  // then answers true. Settings can make a new manager afterwards, so the flag is taken back.
  gSettingsTerminating = true;
  ProcessSettings().reset();
  gSettingsTerminating = false;
}

std::shared_ptr<const TSettingsSnapshot> SettingsSnapshot() {
  std::shared_ptr<const TSettingsSnapshot> s;
  {
    // Only the pointer is copied under the lock. The caller's snapshot stays valid and unchanged
    // after a newer one is published.
    std::lock_guard<std::mutex> lock(gSnapshotMutex);
    s = gSnapshot;
  }
  if (!s) {
    // Before the first publication all callers share one default-valued snapshot, so the result is
    // never null.
    static const auto empty = std::make_shared<const TSettingsSnapshot>();
    return empty;
  }
  return s;
}

void PublishSettingsSnapshot(const TNGGlobals& Globals) {
  auto s = std::make_shared<TSettingsSnapshot>();
  s->Language = Globals.Language;
  const TNGConnections& connections = Globals.Connections();
  if (const TNGConnection* current = connections.Current()) s->NewsHost = current->newsHost;
  // Declared before the lock so that it is destroyed after it; the order of these two lines
  // matters.
  std::shared_ptr<const TSettingsSnapshot> old;
  std::lock_guard<std::mutex> lock(gSnapshotMutex);
  old = std::exchange(gSnapshot, std::move(s)); // freed after the lock is left
}
