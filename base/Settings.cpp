/*
 * Keeps application settings in XML files, each held in memory by a storage and listed in a
 * manager that owns it. A storage works out its path from its manager on each use, so a change of
 * folder or user must save under the old path first, then switch, then load. A load that fails
 * normally falls back to an empty document after the bad file is set aside. Questions and failure
 * messages go through one shared set of hooks, which keeps this code free of any GUI.
 */
#include "base/Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/wdXmlUtils.h"
#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"

namespace {

constexpr int mrRetry = 4;
constexpr int mrClose = 8;

std::string Tr(std::string_view key, std::string_view english) {
  return Translator().Translate("Consts", key, english);
}

void LogFailure(const std::string& message) {
  auto& hooks = SettingsHooks();
  if (hooks.LogFailure)
    hooks.LogFailure(message);
  else
    std::fprintf(stderr, "%s\n", message.c_str());
}

void TellSetAside(const std::string& file, const std::string& aside, const std::string& reason) {
  auto& hooks = SettingsHooks();
  if (hooks.FileSetAside)
    hooks.FileSetAside(file, aside, reason);
  else
    LogFailure(Format("Settings file \"%s\" could not be read and was set aside as \"%s\": %s",
                      {file, aside, reason}));
}

// The trailing delimiter makes the prefix test in LinkLeavesFolder exact: "/a/cfg/" does not match
// "/a/cfg2/x", as "/a/cfg" would. An empty result means the folder does not resolve, and the
// caller then treats the link as leaving it.
std::string RealFolder(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? IncludeTrailingPathDelimiter(buf) : std::string();
}

// Whether path is a symbolic link that resolves outside folder, or nowhere.
bool LinkLeavesFolder(const std::string& path, const std::string& folder) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return true;
  const std::string inside = RealFolder(folder);
  return inside.empty() || std::string_view(buf).substr(0, inside.size()) != inside;
}

// "<name>.tmp" and six letters or digits: a temporary file of WriteFileAtomic.
bool IsTempName(std::string_view name) {
  // Ten characters of suffix and at least one of name make 11. In "a.xml.tmpAb12Cd" the four
  // characters before the last six are ".tmp", so it matches.
  if (name.size() < 11 || name.substr(name.size() - 10, 4) != ".tmp") return false;
  for (char c : name.substr(name.size() - 6))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ProgramName() {
  std::string name = ExtractFileName(ParamStr(0));
  return ChangeFileExt(name, "");
}

} // namespace

TSettingsHooks& SettingsHooks() {
  static TSettingsHooks hooks;
  return hooks;
}

void InitializeSettingsUnit() {
  DefaultIndentText = "  ";
}

int RemoveStaleTempFiles(const std::string& folder) {
  int removed = 0;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  const std::string base = IncludeTrailingPathDelimiter(folder);
  while (dirent* e = ::readdir(d)) {
    if (!IsTempName(e->d_name)) continue;
    const std::string path = base + e->d_name;
    struct stat st;
    // lstat looks at the entry itself, so a link is judged and unlinked as a link and its target
    // stays. Directories, pipes and other kinds are left alone even when the name matches.
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

// "a/b" gives "a_b" and ".." gives "__", while "a.b" stays as it is. An empty name stays empty.
std::string NormalizePath(std::string_view name) {
  std::string s(name);
  bool dotsOnly = !s.empty();
  for (char& c : s) {
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
    if (c != '.') dotsOnly = false;
  }
  if (dotsOnly) std::fill(s.begin(), s.end(), '_');
  return s;
}

// ---- TSettingsStorage

namespace {
std::string WithoutFolder(std::string_view fileName) {
  size_t p = fileName.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? fileName : fileName.substr(p + 1));
}
} // namespace

TSettingsStorage::TSettingsStorage(std::string_view fileName, std::string_view rootName, bool relative) {
  InitData(fileName, rootName, relative);
}

// After Free the manager is already null and nothing happens here. Otherwise Remove lets go of the
// list's pointer without deleting through it, so the object is not deleted twice.
TSettingsStorage::~TSettingsStorage() {
  // Freed without Free: leave the manager's list without saving (the subclass is gone already).
  if (fManager) fManager->Remove(this);
}

// BeforeDestruction must run while the object is still whole, because saving calls virtual methods
// that a subclass may override. The second removal covers an override that does not call the base
// and so leaves the storage in the list.
void TSettingsStorage::Free(TSettingsStorage* storage) {
  if (!storage) return;
  storage->BeforeDestruction();
  if (TSettingsManager* m = storage->fManager) {
    m->Remove(storage);
    storage->fManager = nullptr;
  }
  delete storage;
}

void TSettingsStorage::InitData(std::string_view fileName, std::string_view rootName, bool relative) {
  fFileName = WithoutFolder(fileName);
  fRootName = std::string(rootName);
  fRelative = relative;
}

// The save comes first because the path depends on the old manager. The document and the keep flag
// belong to the old file and are dropped before the new one is loaded. Between Remove and Append
// no manager owns the storage; with a null manager it is the caller's to free.
void TSettingsStorage::SetManager(TSettingsManager* manager) {
  if (manager == fManager) return;
  if (fManager) {
    if (CanSave(false)) Save();
    fManager->Remove(this);
    fManager = nullptr;
  }
  fDocument = nullptr;
  fKeepFile = false;
  if (!manager) return;
  fManager = manager;
  manager->Append(this);
  try {
    if (CanLoad(false)) Load();
  } catch (...) {
    manager->Remove(this);
    fManager = nullptr;
    throw;
  }
}

IRef<IXmlDocument> TSettingsStorage::NewDocument() const {
  return CreateXmlDocument(fRootName, "1.0");
}

IRef<IXmlDocument> TSettingsStorage::Document() {
  if (!fDocument) fDocument = NewDocument();
  return fDocument;
}

// Without a manager the path is empty, which makes Valid false. With folder "/cfg" and user "ann"
// a relative storage gets "/cfg/Profiles/ann/", another one "/cfg/".
std::string TSettingsStorage::GetFilePath() const {
  if (!fManager) return {};
  std::string base = fManager->BasePath();
  return GetRelative() ? fManager->UserPath(base, fManager->UserID()) : base;
}

bool TSettingsStorage::GetRelative() const {
  return fRelative && fManager && fManager->RelativeAware();
}

// Asks for the folder, not the file, so a storage can be valid before its first save. A relative
// storage stays invalid until a user is set; otherwise its path would name the Profiles folder
// itself.
bool TSettingsStorage::Valid() const {
  if (!fManager) return false;
  if (GetRelative() && fManager->UserID().empty()) return false;
  std::string path = GetFilePath();
  return !path.empty() && DirectoryExists(path);
}

// True narrows the call to relative storages, as a change of user needs; false takes both kinds,
// since a new folder moves them all.
bool TSettingsStorage::CanLoad(bool aRelative) {
  if (aRelative && !GetRelative()) return false;
  return Valid();
}

bool TSettingsStorage::CanSave(bool aRelative) {
  if (aRelative && !GetRelative()) return false;
  // Past the relative check a document exists afterwards, even if the answer is then false.
  Document();
  return Valid();
}

bool TSettingsStorage::DoLoad(bool lenient) {
  const std::string path = FullFileName();
  // what failed to load stays beside the file: copied while it is small enough to read, else (and for a
  // link) moved; a file that cannot be set aside is not overwritten either
  auto fallBack = [&](const std::string& reason, bool move) {
    const std::string aside = path + ".bak";
    struct stat st;
    // With no file there is nothing to set aside, and only the fresh document is made.
    if (::lstat(path.c_str(), &st) == 0) {
      try {
        if (!move && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= XmlMaxDocumentBytes) {
          WriteFileAtomic(aside, TFileStream(path, fmOpenRead | fmShareDenyNone).ReadAll());
        } else if (::rename(path.c_str(), aside.c_str()) != 0) {
          throw EInOutError(SysErrorMessage(errno));
        }
        TellSetAside(path, aside, reason);
      } catch (const Exception& e) {
        // From now on Save refuses to write, so the defaults cannot replace the only copy of the
        // user's settings. A later successful load or a change of manager lifts this.
        fKeepFile = true;
        LogFailure(Format(
            "Settings file \"%s\" failed to load and could not be kept as .bak (%s); it is left as it is",
            {path, e.Message}));
      }
    }
    fDocument = NewDocument();
    return false;
  };
  auto loadError = [&](const std::string& reason) {
    return Exception(Format(Tr("SettingsLoadError", "Error loading application settings from file \"%s\": %s"),
                            {path, reason}));
  };
  // neither followed out of the folder nor read when a pipe or a device (which would block)
  std::string refused;
  struct stat st;
  if (LinkLeavesFolder(path, GetFilePath()))
    refused = "it is a link to a file outside the settings folder";
  else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    refused = "it is not a regular file";
  if (!refused.empty()) {
    if (lenient) return fallBack(refused, true);
    throw loadError(refused);
  }
  try {
    IRef<IXmlDocument> doc = LoadXmlDocument(path);
    IRef<IXmlElement> root = doc->DocumentElement();
    if (root && SameText(root->NodeName(), fRootName)) {
      fDocument = doc;
      fKeepFile = false;
      return true;
    }
    if (lenient)
      return fallBack(Format("its root element is not \"%s\"", {fRootName}), false);
    throw EReadError("Invalid stream format");
  } catch (const Exception& e) {
    // A missing file is the normal first start: it gives an empty document with no backup and no
    // message.
    if (lenient) return FileExists(path) ? fallBack(e.Message, false) : (fDocument = NewDocument(), false);
    throw loadError(e.Message);
  }
}

void TSettingsStorage::Save() {
  // The path is not checked here, so callers ask CanSave first; without a manager it would be the
  // bare file name.
  const std::string path = FullFileName();
  if (fKeepFile) {
    LogFailure(Format("Settings file \"%s\" is not saved: it failed to load and has no backup", {path}));
    return;
  }
  std::string text;
  try {
    // The text is complete before the file is touched, and each retry writes this same text.
    text = Document()->XML();
  } catch (const Exception& e) {
    // a document past the XML package's bounds is never written: the file keeps what it had
    LogFailure(Format("Settings file \"%s\" not saved: %s", {path, e.Message}));
    return;
  }
  auto& hooks = SettingsHooks();
  for (;;) {
    try {
      WriteFileAtomic(path, text);
      return;
    } catch (const Exception& e) {
      if (hooks.ApplicationTerminated && hooks.ApplicationTerminated()) {
        LogFailure(Format("Settings file \"%s\" not saved at exit: %s", {path, e.Message}));
        return;
      }
      int answer =
          hooks.AskSaveFailure
              ? hooks.AskSaveFailure(Tr("SettingsSaveError", "Error saving application settings into file"),
                                     e.Message)
              : mrClose;
      // only Retry tries again: a question closed any other way must not loop
      if (answer != mrRetry) {
        LogFailure(Format("Settings file \"%s\" not saved: %s", {path, e.Message}));
        return;
      }
    }
  }
}

// The source is read in full before the target is written, so a missing source leaves the target
// as it was. The document in memory is not reloaded.
void TSettingsStorage::GetDefaultConfig(const std::string& folder, bool failIfExists) {
  try {
    std::string target = FullFileName();
    if (!fManager || (failIfExists && FileExists(target))) return;
    std::string bytes;
    bytes =
        TFileStream(IncludeTrailingPathDelimiter(folder) + fFileName, fmOpenRead | fmShareDenyNone).ReadAll();
    WriteFileAtomic(target, bytes);
  } catch (...) {
  }
}

Variant TSettingsStorage::GetValue(std::string_view path) {
  return LoadValue(Document()->DocumentElement()->SelectChild(path));
}

// Changes only the document in memory; the file follows at the next Save.
void TSettingsStorage::SetValue(std::string_view path, const Variant& value) {
  SaveValue(Document()->DocumentElement()->EnsureChild(path), value);
}

void TSettingsStorage::LoadComponent(IPublished* obj, std::string_view props, std::string_view path) {
  // When the element is absent the object is left untouched and keeps the values it has.
  if (auto node = Document()->DocumentElement()->SelectChild(path)) LoadObject(node, obj, props);
}

void TSettingsStorage::SaveComponent(IPublished* obj, std::string_view props, std::string_view path) {
  SaveObject(Document()->DocumentElement()->EnsureChild(path), obj, props);
}

// ---- TSettingsManager

TSettingsManager::TSettingsManager(bool relativeAware) : fRelativeAware(relativeAware) {
  auto& hooks = SettingsHooks();
  fApplicationTitle = hooks.ApplicationTitle ? hooks.ApplicationTitle() : ProgramName();
  fApplicationID = fApplicationTitle;
}

TSettingsManager::~TSettingsManager() {
  FreeStorages();
}

// Free saves the storage and, through Remove, shortens the list, so the last entry is read afresh
// on each round instead of through an iterator.
void TSettingsManager::FreeStorages() {
  while (!fStorages.empty()) {
    TSettingsStorage* s = fStorages.back().get();
    TSettingsStorage::Free(s); // leaves the list on the way
    if (!fStorages.empty() && fStorages.back().get() == s) fStorages.pop_back();
  }
}

std::string TSettingsManager::BasePath() const {
  return fFolder.empty() ? std::string() : IncludeTrailingPathDelimiter(fFolder);
}

// For "/cfg" and "a/b" this gives "/cfg/Profiles/a_b/". An empty base gives an empty path, which
// callers take as nothing to create.
std::string TSettingsManager::UserPath(const std::string& basePath, const std::string& user) const {
  if (basePath.empty()) return {};
  std::string base = IncludeTrailingPathDelimiter(basePath);
  if (!fRelativeAware) return base;
  return base + "Profiles/" + NormalizePath(user) + "/";
}

// The save has to precede the assignment, or the old settings would go to the new folder.
// Temporary files are cleared before the load, when no save of this manager is under way. An empty
// folder is already taken when the exception is raised, so storages then have no valid path.
void TSettingsManager::SetFolder(const std::string& folder) {
  if (folder == fFolder) return;
  Save(false);
  fFolder = folder;
  if (fFolder.empty()) throw EInOutError("Unable to create directory");
  ForceDirectories(BasePath());
  RemoveStaleTempFiles(BasePath());
  Load(false);
}

// Only relative storages are saved and loaded, as the others do not depend on the user. With an
// empty id it stops after the save, and relative storages stay invalid until a user is set.
void TSettingsManager::SetUserID(const std::string& user) {
  if (user == fUserID) return;
  Save(true);
  fUserID = user;
  if (fUserID.empty()) return;
  std::string path = UserPath(BasePath(), fUserID);
  if (!path.empty()) {
    ForceDirectories(path);
    RemoveStaleTempFiles(path);
  }
  Load(true);
}

void TSettingsManager::Load(bool aRelative) {
  // Works on a copy of the pointers, because a virtual Load may add storages and so move the
  // list's memory. One added on the way is not visited.
  std::vector<TSettingsStorage*> list;
  for (auto& s : fStorages)
    list.push_back(s.get());
  for (TSettingsStorage* s : list)
    if (s->CanLoad(aRelative)) s->Load();
}

void TSettingsManager::Save(bool aRelative) {
  std::vector<TSettingsStorage*> list;
  for (auto& s : fStorages)
    list.push_back(s.get());
  for (TSettingsStorage* s : list)
    if (s->CanSave(aRelative)) s->Save();
}

// A storage already listed is ignored, since two owning entries would free it twice. The storage's
// own manager pointer is not set here; SetManager does that.
void TSettingsManager::Append(TSettingsStorage* storage) {
  if (!storage) return;
  for (auto& s : fStorages)
    if (s.get() == storage) return;
  fStorages.emplace_back(storage);
}

void TSettingsManager::Remove(TSettingsStorage* storage) {
  for (auto it = fStorages.begin(); it != fStorages.end(); ++it)
    if (it->get() == storage) {
      // Without the release, erasing the entry would run its deleter and free a storage that the
      // caller still uses.
      it->release();
      fStorages.erase(it);
      return;
    }
}
