#pragma once
// Settings files: a manager owns a settings folder (optionally with per-user sub-folders) and a list of
// storages; each storage is one XML file with a fixed root element, loaded when it joins the manager or
// the folder or user changes, saved when it leaves, when they change and when the manager goes.
// Main thread only. No GUI here: a failed save asks through SettingsHooks().AskSaveFailure.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Variant.h"
#include "platform/xml/zrXML.h"

class IPublished;
class TSettingsManager;

// What the settings code needs of the program; tests and the GUI set them.
struct TSettingsHooks {
  // The question on a failed save: main text, the failure as content; buttons Retry (4) and Close (8),
  // Retry the default. Returns the modal result. Unset: the answer is Close and the failure is logged.
  std::function<int(const std::string& mainText, const std::string& content)> AskSaveFailure;
  // The application's Terminated flag: a save that fails then is logged, not asked about.
  std::function<bool()> ApplicationTerminated;
  // Where failures that nobody is asked about go; unset: standard error.
  std::function<void(const std::string& message)> LogFailure;
  // The application title (ApplicationID and ApplicationTitle of a new manager); unset: the program's name.
  std::function<std::string()> ApplicationTitle;
  // Told that a settings file that could not be read was set aside (renamed or copied to Aside) and
  // its storage starts from the defaults; Reason is why. Unset: logged through LogFailure.
  std::function<void(const std::string& file, const std::string& aside, const std::string& reason)> FileSetAside;
};
TSettingsHooks& SettingsHooks();

// Start-up of the settings unit: two blanks of XML indentation per level.
void InitializeSettingsUnit();

// Removes the files "<name>.tmpXXXXXX" that WriteFileAtomic leaves in Folder when the process dies
// mid-save (links are removed as links). Returns how many went.
int RemoveStaleTempFiles(const std::string& folder);

// The user id made safe as a folder name: each of "*/:<>?\| becomes "_", and a name of dots only has
// every dot replaced, so "." and ".." name no folder outside the profiles.
std::string NormalizePath(std::string_view name);

class TSettingsStorage {
public:
  // The file name loses any folder part ("C:\x\config.xml" gives "config.xml").
  TSettingsStorage(std::string_view fileName, std::string_view rootName, bool relative = false);
  virtual ~TSettingsStorage();
  TSettingsStorage(const TSettingsStorage&) = delete;
  TSettingsStorage& operator=(const TSettingsStorage&) = delete;

  // Frees a storage: BeforeDestruction (which saves it when it can and leaves its manager), then delete.
  static void Free(TSettingsStorage* storage);
  struct TDeleter {
    void operator()(TSettingsStorage* s) const { Free(s); }
  };

  void InitData(std::string_view fileName, std::string_view rootName, bool relative = false);
  const std::string& FileName() const { return fFileName; }
  const std::string& RootName() const { return fRootName; }
  bool RelativeFlag() const { return fRelative; }
  TSettingsManager* Manager() const { return fManager; }
  // Moves the storage to another manager (or none), which then owns it: saves it for the old one,
  // drops the document, loads it for the new one. A load that raises leaves the storage without
  // manager (owned by the caller again) and passes the exception on.
  void SetManager(TSettingsManager* manager);

  // The document in memory; an empty one with the root element is made first when there is none.
  IRef<IXmlDocument> Document();
  void SetDocument(IRef<IXmlDocument> document) { fDocument = std::move(document); }
  IRef<IXmlDocument> NewDocument() const;

  virtual std::string GetFilePath() const;
  virtual bool GetRelative() const;
  std::string FullFileName() const { return GetFilePath() + fFileName; }
  bool Valid() const;
  virtual bool CanLoad(bool aRelative);
  virtual bool CanSave(bool aRelative);
  // True when the file was read and its root is right. Lenient: anything else gives an empty document
  // (a file that exists is first set aside as "<name>.bak" and FileSetAside is told). Strict: raises
  // "SettingsLoadError". A symbolic link to a file outside the settings folder is not read: the link
  // itself is set aside.
  bool DoLoad(bool lenient);
  virtual void Load() { DoLoad(true); }
  // Writes the file atomically; on failure asks Retry or Close (see SettingsHooks). Never raises.
  virtual void Save();
  // Copies FileName from folder into GetFilePath(); refuses to overwrite with failIfExists. Never raises.
  void GetDefaultConfig(const std::string& folder, bool failIfExists);

  // The value of the child element path of the document element (unassigned when absent).
  Variant GetValue(std::string_view path);
  void SetValue(std::string_view path, const Variant& value);
  // Published properties of obj in the child element path (props: comma-separated names, empty for all).
  void LoadComponent(IPublished* obj, std::string_view props, std::string_view path);
  void SaveComponent(IPublished* obj, std::string_view props, std::string_view path);

  virtual void BeforeDestruction() { SetManager(nullptr); }

private:
  std::string fFileName, fRootName;
  bool fRelative = false;
  // The file failed to load and could not be backed up: it is not overwritten.
  bool fKeepFile = false;
  TSettingsManager* fManager = nullptr;
  IRef<IXmlDocument> fDocument;
};

using TSettingsStoragePtr = std::unique_ptr<TSettingsStorage, TSettingsStorage::TDeleter>;

class TSettingsManager {
public:
  explicit TSettingsManager(bool relativeAware = false);
  // Frees the storages last to first, each saving itself.
  virtual ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  const std::string& Folder() const { return fFolder; }
  // Unchanged: nothing. Else saves, takes the folder, creates it, removes the temporary files an
  // interrupted save left there (RemoveStaleTempFiles), loads. An empty folder raises EInOutError after
  // the save.
  void SetFolder(const std::string& folder);
  std::string BasePath() const;
  const std::string& UserID() const { return fUserID; }
  virtual void SetUserID(const std::string& user);
  bool RelativeAware() const { return fRelativeAware; }
  // "<base>/Profiles/<NormalizePath(user)>/" under a RelativeAware manager, else "<base>/".
  std::string UserPath(const std::string& basePath, const std::string& user) const;
  virtual std::string GetApplicationID() const { return fApplicationID; }
  virtual std::string GetApplicationTitle() const { return fApplicationTitle; }

  // In list order; with aRelative only the Relative storages take part.
  void Load(bool aRelative);
  void Save(bool aRelative);
  // List membership; the list owns its storages.
  void Append(TSettingsStorage* storage);
  void Remove(TSettingsStorage* storage);
  int StorageCount() const { return int(fStorages.size()); }
  TSettingsStorage* Storages(int index) const { return fStorages[index].get(); }
  // Frees every storage, last to first (subclass destructors may call it while they are whole).
  void FreeStorages();

protected:
  std::string fApplicationID, fApplicationTitle;

private:
  std::string fFolder, fUserID;
  bool fRelativeAware;
  std::vector<TSettingsStoragePtr> fStorages;
};
