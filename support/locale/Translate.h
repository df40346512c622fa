#pragma once
// The process-wide translator: every shown text is asked for by section, identifier and English default.
// Texts of the current language come from language files (<Language>.<Name>.lng under a folder) or from
// compiled-in language resources (<LANGUAGE>_<NAME>_LNG, see LanguageResources.h).
//
// Threads: Translate, Contains, ExpandVars and the read-only properties may be called from any thread;
// language changes, Replace, Delete and Update take the translator exclusively. Localize and
// ExpandClassVars set properties outside the lock, on the caller's thread.
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"
#include "support/locale/Locales.h"
#include "support/locale/MemIniStorage.h"
#include "support/locale/Published.h"

class TVornaTranslator;
class TStrings;
class TStream;

// A class reference: makes a translator and runs its first scan.
using TTranslatorClass = std::unique_ptr<TVornaTranslator> (*)();
// The class that Translator() creates; the file translator when null. Set it before the first call.
extern TTranslatorClass TranslatorClass;

// The singleton, created on first call: language of the system, or English when that has no texts.
TVornaTranslator& Translator();
// Frees the singleton (library unload; tests). The next Translator() call creates a new one.
void FreeTranslator();

// The lines of a language text: a byte-order mark selects UTF-8 or UTF-16; without one the text is
// taken as UTF-8 when it is valid UTF-8, else in the 8-bit code page. Lines end with CR LF, LF or CR.
std::vector<std::string> LoadStringsFromBytes(std::string_view bytes);
// Replaces List's lines with the lines of the rest of the stream.
void LoadStringsFromStream(TStrings& list, TStream& stream);

// A class-level list of names (priority names, class prefixes), filled at start-up by callers.
class TTranslatorNames {
public:
  void Add(std::string name);
  void Clear();
  int Count() const;
  std::string Strings(int index) const;
  int IndexOf(std::string_view name) const; // ASCII case-insensitive
  std::vector<std::string> Snapshot() const;

private:
  mutable std::mutex fLock;
  std::vector<std::string> fItems;
};

// A reader-writer lock that lets a waiting writer in before new readers, so that a language change is
// not starved by workers translating all the time. Not recursive.
class TTranslatorLock {
public:
  TTranslatorLock();
  TTranslatorLock(const TTranslatorLock&) = delete;
  TTranslatorLock& operator=(const TTranslatorLock&) = delete;
  ~TTranslatorLock();
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

private:
  pthread_rwlock_t fLock;
};

// One language text: a file path or a resource name, with the module of a resource.
struct TLanguageText {
  std::string Name;
  uint64_t Data = 0;
};

// "Caption" falls back to "Text" in Localize (for widget sets whose captions are called Text).
void SetLocalizeTextFallback(bool on);
bool LocalizeTextFallback();

class TVornaTranslator {
public:
  TVornaTranslator(const TVornaTranslator&) = delete;
  TVornaTranslator& operator=(const TVornaTranslator&) = delete;
  virtual ~TVornaTranslator();

  // The text, else Default; escapes undone and variables expanded (a failing expansion leaves the
  // variables as written). Never raises for a missing section or identifier.
  std::string Translate(std::string_view section, std::string_view ident, std::string_view aDefault) const;
  // Stores a value in memory until the next reload; returns the previous one.
  std::string Replace(std::string_view section, std::string_view ident, std::string newValue);
  bool Contains(std::string_view section, std::string_view ident) const;
  void Delete(std::string_view section, std::string_view ident);

  // Switches to a known language other than the current one; an unknown name is ignored.
  // A language text that cannot be read raises (the texts before it stay loaded).
  void SetLanguage(const std::string& value);
  std::string Language() const;
  uint32_t LocaleId() const;
  std::string LocaleName() const;
  int FileCount() const;
  std::vector<TLanguageText> FileList() const;

  // "English", then every other known language that has texts.
  void Enumerate(std::vector<std::string>& languages) const;
  void Enumerate(TStrings& languages) const;
  // Scans the texts again and reloads the current language.
  void Update();

  // Applies the sections of the container's classes, from LastClass (empty: the root class) down to its
  // own class, to the property paths their keys name. Failures of single values are discarded.
  void Localize(IPublished* container, std::string_view lastClass = {});
  // Expands variables in every string property (but Name), string list and collection item.
  void ExpandClassVars(IPublished* instance);

  // Raises Exception (see the messages in Translate.cpp) on a bad or unknown variable.
  std::string ExpandVars(std::string_view text, std::string_view section, std::string_view ident,
                         bool& changed) const;
  // \n \r \t \_ (blank) and \\, case-blind; any other backslash stays.
  static std::string UndoEscapes(std::string text);
  // The class name without the first matching prefix that an upper-case letter follows.
  static std::string StripPrefix(std::string_view s);
  static TTranslatorNames& Prefixes();
  static TTranslatorNames& Priority();

protected:
  TVornaTranslator() = default;
  // The constructor's first scan; class references call it once the object is complete.
  void Init();

  virtual std::string LoadFile(const std::string& name, uint64_t data) = 0;
  virtual void ScanFiles(std::vector<TLanguageText>& list) = 0;
  virtual bool Split(const std::string& fileName, std::string& language, std::string& name) const = 0;

  // Callers hold fLock exclusively.
  void Clear();
  void SetStrings(const std::vector<std::string>& list);
  void Reload();
  void SortFiles(std::vector<TLanguageText>& files) const;
  void LoadFiles(const std::vector<TLanguageText>& files);

  mutable TTranslatorLock fLock;
  std::vector<TLanguageText> fFileList;

private:
  std::string ExpandVarsLocked(std::string_view text, std::string_view section, std::string_view ident,
                               bool& changed) const;
  std::string TranslateValue(std::string text, std::string_view section, std::string_view ident) const;

  TVornaTranslateSections fSections;
  std::string fLanguage;
  uint32_t fLocaleId = 0;
  std::string fLocaleName;
  int fFileCount = 0;
};

// Texts from files named <Language>.<Name>.lng under FilePath and its subfolders.
class TVornaFileTranslator : public TVornaTranslator {
public:
  // Scans the folder of the executable.
  static std::unique_ptr<TVornaTranslator> Create();
  // Scans the given folder instead (tests, tools).
  static std::unique_ptr<TVornaFileTranslator> CreateAt(const std::string& folder);

  std::string FilePath() const;
  // An existing folder other than the current one: scanned (appending to the list) and reloaded.
  void SetFilePath(const std::string& value);

protected:
  std::string LoadFile(const std::string& name, uint64_t data) override;
  void ScanFiles(std::vector<TLanguageText>& list) override;
  bool Split(const std::string& fileName, std::string& language, std::string& name) const override;

private:
  std::string fFilePath;
};

// Texts from the registered language resources <LANGUAGE>_<NAME>_LNG.
class TVornaResourceTranslator : public TVornaTranslator {
public:
  static std::unique_ptr<TVornaTranslator> Create();
  // Names one resource of a module explicitly; once any is added, only added resources are scanned.
  static void AddResource(uint64_t instance, const std::string& resName);
  // Forgets the added resources (tests).
  static void ClearResources();

protected:
  std::string LoadFile(const std::string& name, uint64_t data) override;
  void ScanFiles(std::vector<TLanguageText>& list) override;
  bool Split(const std::string& fileName, std::string& language, std::string& name) const override;
};
