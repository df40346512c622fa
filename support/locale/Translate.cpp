/*
 * Finds language texts in folders or registered resources, loads those of the current language
 * into a section store, and serves translations from it. A scan fills the file list; Reload picks
 * the entries whose language matches, sorts them, decodes their bytes and merges their lines.
 * Readers then look up a section and name, undo escapes and expand ${variables}. Localize pushes
 * whole sections into the properties of an object. Reads of the store take the lock shared, and
 * changes take it exclusively, so internal steps that run under the lock must not take it again.
 */
#include "support/locale/Translate.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <shared_mutex>

#include "platform/rtl/Process.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "support/locale/LanguageResources.h"

// Read only when Translator() builds the singleton, so it has to be set before the first call.
// Null selects the file translator.
TTranslatorClass TranslatorClass = nullptr;

namespace {

constexpr size_t npos = std::string_view::npos;

std::atomic<bool> gTextFallback{false};

// Adds the place of the error on a second line, as in (Main\Label1.Caption), so that the faulty
// text can be found in the language files.
[[noreturn]] void RaiseVariableError(std::string message, std::string_view section, std::string_view ident) {
  message += "\r\n(";
  message += section;
  message += '\\';
  message += ident;
  message += ')';
  throw Exception(std::move(message));
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

std::string UpperFirst(const std::string& s) {
  size_t pos = 0;
  // Utf8Next moves pos past the first character, which may take several bytes; the rest of the
  // text is then appended from there unchanged.
  const char32_t first = Utf8Next(s, pos);
  const char32_t upper = UnicodeUpper(first);
  if (upper == first) return s;
  std::string out;
  Utf8Append(out, upper);
  out.append(s, pos, npos);
  return out;
}

// The value as the variable's letter case asks: '${name}' as stored, '${Name}' capitalised, '${NAME}'
// in capitals.
std::string AdjustCase(std::string_view name, const std::string& value) {
  // The name must not be empty, because front() is read; ExpandVarsLocked rejects empty names
  // beforehand.
  if (value.empty() || (name.front() >= 'a' && name.front() <= 'z')) return value;
  // A name of one capital letter counts as all capitals, so "${N}" gives the whole value in
  // capitals and not just its first letter.
  return UpperCase(name) == name ? AnsiUpperCase(value) : UpperFirst(value);
}

bool IsLngFile(const std::string& name) {
  // "*.*.lng": ends in ".lng" (any case) with another dot before it.
  if (name.size() < 5 || !SameTextAscii(std::string_view(name).substr(name.size() - 4), ".lng")) return false;
  // In "English.Main.lng" the first dot is at 7 and the extension starts at 12, so it passes. In
  // "Main.lng" both are at 4 and it does not.
  return name.find('.') < name.size() - 4;
}

// Appends to the list: first the files of this folder, then those of its subfolders. This order
// matters later, because files loaded later overwrite values of earlier ones.
void ScanFolder(const std::filesystem::path& folder, std::vector<TLanguageText>& list,
                std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st {};
  // Device and inode identify a folder whatever path leads to it. A symbolic link back to a parent
  // would otherwise recurse without end, and a folder reached twice would be listed twice.
  if (::stat(folder.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) return;
  std::vector<std::string> files, folders;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError))
      folders.push_back(name);
    else if (IsLngFile(name))
      files.push_back(name);
  }
  // Directory order is not defined here; take names in case-blind order, as the original file system gave.
  auto byName = [](const std::string& a, const std::string& b) {
    const int c = CompareTextAscii(a, b);
    // Names that differ only in letter case are ordered by their bytes, so the result does not
    // depend on the directory's order.
    return c != 0 ? c < 0 : a < b;
  };
  std::sort(files.begin(), files.end(), byName);
  std::sort(folders.begin(), folders.end(), byName);
  for (const std::string& f : files)
    list.push_back({(folder / f).string(), 0});
  for (const std::string& f : folders)
    ScanFolder(folder / f, list, seen);
}

// An empty path stays empty; with a delimiter added it would become the root folder.
std::string WithDelimiter(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The explicit list of resources shared by all resource translators. While Exists is set, it takes
// the place of the registry scan.
struct TResourceList {
  std::mutex Lock;
  bool Exists = false;
  std::vector<TLanguageText> Items;
};

TResourceList& Resources() {
  static TResourceList* r = new TResourceList;
  return *r;
}

// The mutex is never deleted, so it still exists when the destructor of gFinalizer calls
// FreeTranslator at unload.
std::mutex& SingletonLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Replaces the list's items inside one update.
void AssignLines(TStrings& list, const std::vector<std::string>& lines) {
  list.BeginUpdate();
  try {
    list.Clear();
    for (const std::string& line : lines)
      list.Add(line);
  } catch (...) {
    // Every BeginUpdate needs its EndUpdate, also when Add throws, or the list would stay in its
    // update state.
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

// Owns the singleton. The pointer is published only once the translator is fully set up, so
// readers need no lock to use it.
std::atomic<TVornaTranslator*> gTranslator{nullptr};

// Frees the singleton when the library is unloaded.
struct TFinalizer {
  ~TFinalizer() { FreeTranslator(); }
} gFinalizer;

} // namespace

// ---- module functions ---------------------------------------------------------------------------

TVornaTranslator& Translator() {
  // Later calls end here without the mutex. The acquire load pairs with the release store below,
  // so a thread that sees the pointer also sees the finished object.
  if (TVornaTranslator* t = gTranslator.load(std::memory_order_acquire)) return *t;
  std::lock_guard guard(SingletonLock());
  // Another thread may have built the translator while this one waited for the mutex.
  if (TVornaTranslator* t = gTranslator.load(std::memory_order_relaxed)) return *t;
  // The factory runs with the singleton mutex held, and that mutex is not recursive, so a factory
  // must not call Translator() itself.
  TTranslatorClass make = TranslatorClass ? TranslatorClass : &TVornaFileTranslator::Create;
  std::unique_ptr<TVornaTranslator> t = make();
  if (!t) t = TVornaFileTranslator::Create(); // a class reference that made nothing
  t->SetLanguage(SystemLanguage());
  // No files means that the system language is not recognised or has no texts, and English is
  // tried instead.
  if (t->FileCount() == 0) t->SetLanguage("English");
  gTranslator.store(t.get(), std::memory_order_release);
  return *t.release();
}

// References obtained from Translator() end here, so nobody may still be using them. A later call
// to Translator() builds a new object.
void FreeTranslator() {
  std::lock_guard guard(SingletonLock());
  delete gTranslator.exchange(nullptr);
}

// Decides the encoding by a byte order mark first, then by whether the bytes are valid UTF-8, and
// last assumes the ANSI code page. The marks must be tested first, since UTF-16 bytes would
// otherwise be taken for ANSI text.
std::vector<std::string> LoadStringsFromBytes(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = Utf8Sanitize(bytes.substr(3));
  } else if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Starts behind the mark and drops an odd last byte. The bytes FF FE 41 00 and FE FF 00 41
    // both give lo = 0x41 and hi = 0, which is "A".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      wide.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    text = Utf16ToUtf8(wide);
  } else if (IsValidUtf8(bytes)) {
    text = bytes;
  } else {
    text = CodePageToUtf8(bytes, GetAnsiCodePage());
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    // CR LF counts as one break, while a lone CR or LF is a break of its own.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a last line without a break is left here: "a\r\nb" and "a\r\nb\r\n" both give two lines.
  if (start < text.size()) lines.emplace_back(text, start, npos);
  return lines;
}

void LoadStringsFromStream(TStrings& list, TStream& stream) {
  std::string bytes;
  char buffer[65536];
  // All bytes are gathered before decoding, because a character may straddle two reads and the
  // encoding is judged from the whole text.
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  AssignLines(list, LoadStringsFromBytes(bytes));
}

void SetLocalizeTextFallback(bool on) {
  gTextFallback = on;
}
bool LocalizeTextFallback() {
  return gTextFallback;
}

// ---- TTranslatorLock ----------------------------------------------------------------------------

TTranslatorLock::TTranslatorLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  // The pthread call returns its error code instead of setting errno, so the code is handed on.
  // The destructor does not run after a throw here, hence the clean-up of the attributes first.
  if (const int error = pthread_rwlock_init(&fLock, &attr)) {
    pthread_rwlockattr_destroy(&attr);
    RaiseLastOSError(error);
  }
  pthread_rwlockattr_destroy(&attr);
}

TTranslatorLock::~TTranslatorLock() {
  pthread_rwlock_destroy(&fLock);
}
void TTranslatorLock::lock() {
  pthread_rwlock_wrlock(&fLock);
}
void TTranslatorLock::unlock() {
  pthread_rwlock_unlock(&fLock);
}
void TTranslatorLock::lock_shared() {
  pthread_rwlock_rdlock(&fLock);
}
void TTranslatorLock::unlock_shared() {
  pthread_rwlock_unlock(&fLock);
}

// ---- TTranslatorNames ---------------------------------------------------------------------------

void TTranslatorNames::Add(std::string name) {
  std::lock_guard guard(fLock);
  fItems.push_back(std::move(name));
}

void TTranslatorNames::Clear() {
  std::lock_guard guard(fLock);
  fItems.clear();
}

int TTranslatorNames::Count() const {
  std::lock_guard guard(fLock);
  return static_cast<int>(fItems.size());
}

std::string TTranslatorNames::Strings(int index) const {
  std::lock_guard guard(fLock);
  // The check and the access share one lock, so the list cannot shrink between them. The negative
  // test has to come before the conversion to an unsigned type.
  if (index < 0 || static_cast<size_t>(index) >= fItems.size())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return fItems[static_cast<size_t>(index)];
}

int TTranslatorNames::IndexOf(std::string_view name) const {
  std::lock_guard guard(fLock);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (SameTextAscii(fItems[i], name)) return static_cast<int>(i);
  return -1;
}

// A copy lets callers loop over the names without holding the lock.
std::vector<std::string> TTranslatorNames::Snapshot() const {
  std::lock_guard guard(fLock);
  return fItems;
}

// ---- TVornaTranslator ---------------------------------------------------------------------------

TVornaTranslator::~TVornaTranslator() = default;

// Called by the factories after construction, because a base constructor could not reach the
// derived class's ScanFiles.
void TVornaTranslator::Init() {
  std::unique_lock lock(fLock);
  ScanFiles(fFileList);
}

TTranslatorNames& TVornaTranslator::Prefixes() {
  static TTranslatorNames* list = new TTranslatorNames;
  return *list;
}

// Shared by all translators. A change shows only at the next reload, when SortFiles reads the
// list.
TTranslatorNames& TVornaTranslator::Priority() {
  static TTranslatorNames* list = new TTranslatorNames;
  return *list;
}

// Each pair shrinks to one character and the loop moves on past it, so a backslash that was just
// produced is not read again: two backslashes and "n" become one backslash and "n". "\_" lets a
// value begin or end with a blank, which loading would otherwise trim.
std::string TVornaTranslator::UndoEscapes(std::string text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    char repl = 0;
    switch (text[i + 1]) {
    case 'n':
    case 'N':
      repl = '\n';
      break;
    case 'r':
    case 'R':
      repl = '\r';
      break;
    case 't':
    case 'T':
      repl = '\t';
      break;
    case '_':
      repl = ' ';
      break;
    case '\\':
      repl = '\\';
      break;
    default:
      // Continues the loop over the text: an unknown escape keeps its backslash.
      continue;
    }
    text.replace(i, 2, 1, repl);
  }
  return text;
}

// The first prefix that fits is removed, and only before a capital letter. With the prefix "Tfm",
// "TfmPrint" becomes "Print", while "Tfmx" stays. A name equal to the prefix also stays, so it
// never becomes empty.
std::string TVornaTranslator::StripPrefix(std::string_view s) {
  for (const std::string& p : Prefixes().Snapshot())
    if (p.size() < s.size() && s.substr(0, p.size()) == p && s[p.size()] >= 'A' && s[p.size()] <= 'Z')
      return std::string(s.substr(p.size()));
  return std::string(s);
}

std::string TVornaTranslator::ExpandVars(std::string_view text, std::string_view section,
                                         std::string_view ident, bool& changed) const {
  std::shared_lock lock(fLock);
  return ExpandVarsLocked(text, section, ident, changed);
}

// The caller must hold fLock. Values are inserted as stored apart from their letter case;
// variables or escapes inside them are not processed again.
std::string TVornaTranslator::ExpandVarsLocked(std::string_view text, std::string_view section,
                                               std::string_view ident, bool& changed) const {
  changed = false;
  if (text.find('$') == npos) return std::string(text);
  TVornaTranslateSection* variables = nullptr;
  fSections.FindSection("Variables", variables);
  std::string result;
  size_t run = 0;       // start of the literal text not yet copied
  size_t dollar = npos; // last "$" outside braces
  size_t brace = npos;  // the open "{"
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (brace == npos) {
      // A brace opens a variable only right after a "$". The test against npos is needed because
      // npos + 1 wraps to 0 and would match a "{" at the very start.
      if (c == '$')
        dollar = i;
      else if (c == '{' && dollar != npos && i == dollar + 1)
        brace = i;
      continue;
    }
    if (c != '}') continue;
    const std::string_view name = TrimControl(text.substr(brace + 1, i - brace - 1));
    if (name.empty())
      RaiseVariableError("Empty variable name in translation: " + Quoted(text.substr(dollar, i - dollar + 1)),
                         section, ident);
    TVornaTranslateValue* stored = nullptr;
    if (!variables || !variables->Find(name, stored))
      RaiseVariableError("Unknown variable in translation: " + Quoted(name), section, ident);
    const std::string value = AdjustCase(name, stored->fValue);
    // With an empty value, "Open ${name} file" has dollar = 5 and a blank at 4, so literalEnd
    // becomes 4 and the result is "Open file". At the start of the text the blank after the brace
    // goes instead.
    size_t literalEnd = dollar;
    size_t next = i + 1;
    if (value.empty()) {
      // An empty value takes one neighbouring blank with it.
      if (dollar > run && text[dollar - 1] == ' ')
        --literalEnd;
      else if (next < text.size() && text[next] == ' ')
        ++next;
    }
    result.append(text.substr(run, literalEnd - run));
    result += value;
    run = next;
    // The loop's increment then resumes at next, behind the brace and any blank that was taken.
    i = next - 1;
    dollar = brace = npos;
    changed = true;
  }
  // An open brace at the end fails the whole text, even when earlier variables were expanded.
  if (brace != npos)
    RaiseVariableError("Wrong variable name syntax in translation: " + Quoted(text.substr(dollar)), section,
                       ident);
  if (!changed) return std::string(text);
  result.append(text.substr(run));
  return result;
}

std::string TVornaTranslator::TranslateValue(std::string text, std::string_view section,
                                             std::string_view ident) const {
  // Escapes are undone before variables are expanded. If the expansion fails, the caller gets the
  // unescaped text with its variables still in place, so a bad translation never raises here.
  if (text.find('\\') != npos) text = UndoEscapes(std::move(text));
  if (text.find('$') == npos) return text;
  try {
    bool changed = false;
    return ExpandVarsLocked(text, section, ident, changed);
  } catch (const Exception&) {
    return text;
  }
}

std::string TVornaTranslator::Translate(std::string_view section, std::string_view ident,
                                        std::string_view aDefault) const {
  std::shared_lock lock(fLock);
  // A stored empty text counts as a translation; the default is used only when the section or name
  // is absent. Both go through the same escapes and variables.
  const std::string* stored = fSections.FindValue(section, ident);
  return TranslateValue(std::string(stored ? std::string_view(*stored) : aDefault), section, ident);
}

// Returns the previous text as stored, with its escapes and variables. The replacement lasts until
// the next reload, which clears the store.
std::string TVornaTranslator::Replace(std::string_view section, std::string_view ident,
                                      std::string newValue) {
  std::unique_lock lock(fLock);
  return fSections.ReplaceString(section, ident, std::move(newValue));
}

bool TVornaTranslator::Contains(std::string_view section, std::string_view ident) const {
  std::shared_lock lock(fLock);
  return fSections.FindValue(section, ident) != nullptr;
}

void TVornaTranslator::Delete(std::string_view section, std::string_view ident) {
  std::unique_lock lock(fLock);
  TVornaTranslateSection* s = nullptr;
  if (fSections.FindSection(section, s)) s->Delete(ident);
}

void TVornaTranslator::SetLanguage(const std::string& value) {
  std::unique_lock lock(fLock);
  // The comparison is exact, so another spelling of the same language loads its files again. A
  // name that is not recognised changes nothing.
  if (value == fLanguage) return;
  const TLocaleEntry* locale = FindLanguageLocale(value);
  if (!locale) return;
  fLanguage = value;
  fLocaleId = locale->LocaleId;
  fLocaleName = locale->LocaleName;
  // Must come after the assignments, because Reload selects the files by fLanguage.
  Reload();
}

std::string TVornaTranslator::Language() const {
  std::shared_lock lock(fLock);
  return fLanguage;
}

uint32_t TVornaTranslator::LocaleId() const {
  std::shared_lock lock(fLock);
  return fLocaleId;
}

std::string TVornaTranslator::LocaleName() const {
  std::shared_lock lock(fLock);
  return fLocaleName;
}

int TVornaTranslator::FileCount() const {
  std::shared_lock lock(fLock);
  return fFileCount;
}

std::vector<TLanguageText> TVornaTranslator::FileList() const {
  std::shared_lock lock(fLock);
  return fFileList;
}

void TVornaTranslator::Enumerate(std::vector<std::string>& languages) const {
  std::shared_lock lock(fLock);
  // English is offered first even when no file provides it. The other languages follow in the
  // order of the file list, each once.
  languages.assign(1, "English");
  for (const TLanguageText& t : fFileList) {
    std::string language, name;
    if (!Split(t.Name, language, name)) continue;
    const TLocaleEntry* locale = FindLanguageLocale(language);
    if (!locale) continue;
    const bool listed = std::any_of(languages.begin(), languages.end(), [&](const std::string& l) {
      return SameTextAscii(l, locale->EnglishName);
    });
    if (!listed) languages.push_back(locale->EnglishName);
  }
}

void TVornaTranslator::Enumerate(TStrings& languages) const {
  std::vector<std::string> names;
  // The names are collected first, so the list is filled after the lock has been released.
  Enumerate(names);
  AssignLines(languages, names);
}

void TVornaTranslator::Update() {
  std::unique_lock lock(fLock);
  // ScanFiles may append to the list, so without this each update would repeat the entries.
  fFileList.clear();
  ScanFiles(fFileList);
  Reload();
}

// Takes no lock, because LoadFiles calls it while the lock is already held exclusively.
void TVornaTranslator::Clear() {
  fSections.Clear();
}

void TVornaTranslator::SetStrings(const std::vector<std::string>& list) {
  fSections.SetStrings(list);
}

// The caller holds the lock exclusively. While a factory is still setting the translator up, no
// language is chosen and nothing is loaded.
void TVornaTranslator::Reload() {
  if (fLanguage.empty()) return;
  std::vector<TLanguageText> files;
  for (const TLanguageText& t : fFileList) {
    std::string language, name;
    if (Split(t.Name, language, name) && SameTextAscii(language, fLanguage)) files.push_back(t);
  }
  SortFiles(files);
  LoadFiles(files);
  fFileCount = static_cast<int>(files.size());
}

// Brings at most one file per priority name to the front. With files A, B, C and priorities C, B,
// the first pass gives C, A, B and the second C, B, A.
void TVornaTranslator::SortFiles(std::vector<TLanguageText>& files) const {
  size_t p = 0;
  for (const std::string& priority : Priority().Snapshot()) {
    for (size_t i = p; i < files.size(); ++i) {
      std::string language, name;
      if (Split(files[i].Name, language, name) && SameTextAscii(name, priority)) {
        // Move to position p, keeping the others' order.
        std::rotate(files.begin() + static_cast<ptrdiff_t>(p), files.begin() + static_cast<ptrdiff_t>(i),
                    files.begin() + static_cast<ptrdiff_t>(i) + 1);
        ++p;
        break;
      }
    }
  }
}

// Files are merged in the given order, and a later file overwrites the values it shares with an
// earlier one.
void TVornaTranslator::LoadFiles(const std::vector<TLanguageText>& files) {
  Clear();
  for (const TLanguageText& t : files)
    SetStrings(LoadStringsFromBytes(LoadFile(t.Name, t.Data)));
}

// Applies the sections of the class chain from the root down, so the values of a derived class
// override those of its ancestors. With the chain TObject, TForm, TfmPrint and lastClass "TForm",
// the sections of TForm and TfmPrint are applied.
void TVornaTranslator::Localize(IPublished* container, std::string_view lastClass) {
  if (!container) return;
  const std::vector<std::string> chain = container->ClassChain();
  size_t first = 0;
  if (!lastClass.empty()) {
    // A class that is not among the container's ancestors: apply the whole chain.
    auto it = std::find(chain.begin(), chain.end(), lastClass);
    if (it != chain.end()) first = static_cast<size_t>(it - chain.begin());
  }
  const bool fallback = LocalizeTextFallback();
  for (size_t c = first; c < chain.size(); ++c) {
    const std::string sectionName = StripPrefix(chain[c]);
    std::vector<std::pair<std::string, std::string>> values;
    {
      // The values are translated and copied under the lock, because the section may change as
      // soon as it is released.
      std::shared_lock lock(fLock);
      TVornaTranslateSection* section = nullptr;
      if (!fSections.FindSection(sectionName, section)) continue;
      values.reserve(static_cast<size_t>(section->Count()));
      for (int i = 0; i < section->Count(); ++i)
        values.emplace_back(section->GetName(i),
                            TranslateValue(section->GetValue(i), sectionName, section->GetName(i)));
    }
    // Properties are set outside the lock: setters may translate.
    for (const auto& [path, value] : values) {
      // A failing setter costs only its own property; the remaining ones are still set.
      try {
        SetPublishedPath(container, path, value, fallback);
      } catch (const std::exception&) {
      }
    }
  }
}

void TVornaTranslator::ExpandClassVars(IPublished* instance) {
  if (!instance) return;
  // The context serves only to name the place in an error message.
  const std::string context = instance->IsComponent() ? instance->ComponentName() : instance->ClassName();
  for (const TPublishedProperty& p : instance->Properties()) {
    try {
      switch (p.Kind) {
      case TPublishedKind::pkString:
      case TPublishedKind::pkStrings: {
        // A component's name identifies it in property paths, so it is not text to expand.
        if (p.Kind == TPublishedKind::pkString && SameTextAscii(p.Name, "Name")) break;
        if (!p.Get) break;
        bool changed = false;
        std::string expanded = ExpandVars(p.Get(), context, p.Name, changed);
        // Setting only changed texts spares setters with side effects. ExpandVars has released the
        // lock by now, so the setter may translate.
        if (changed && p.Set) p.Set(expanded);
        break;
      }
      case TPublishedKind::pkObject: {
        IPublished* held = p.GetObject ? p.GetObject() : nullptr;
        // Only the items of collections are visited; other held objects are left as they are. A
        // null item returns at once.
        if (held && held->IsCollection())
          for (int i = 0; i < held->ItemCount(); ++i)
            ExpandClassVars(held->Item(i));
        break;
      }
      case TPublishedKind::pkOther:
        break;
      }
    } catch (const std::exception&) {
    }
  }
}

// ---- TVornaFileTranslator -----------------------------------------------------------------------

std::unique_ptr<TVornaTranslator> TVornaFileTranslator::Create() {
  std::unique_ptr<TVornaFileTranslator> t(new TVornaFileTranslator);
  // With no path set yet, this scan lists nothing; the files come from SetFilePath.
  t->Init();
  t->SetFilePath(GetExeFolder());
  return t;
}

std::unique_ptr<TVornaFileTranslator> TVornaFileTranslator::CreateAt(const std::string& folder) {
  std::unique_ptr<TVornaFileTranslator> t(new TVornaFileTranslator);
  t->Init();
  t->SetFilePath(folder);
  return t;
}

std::string TVornaFileTranslator::FilePath() const {
  std::shared_lock lock(fLock);
  return fFilePath;
}

void TVornaFileTranslator::SetFilePath(const std::string& value) {
  std::unique_lock lock(fLock);
  // The stored path ends in a delimiter; the same folder given without one is not scanned twice.
  const std::string path = WithDelimiter(value);
  std::error_code ec;
  // An empty value, the current folder or a path that is not a folder leaves the list and the
  // loaded texts as they were.
  if (value.empty() || path == fFilePath || !std::filesystem::is_directory(value, ec)) return;
  fFilePath = path;
  ScanFiles(fFileList);
  Reload();
}

void TVornaFileTranslator::ScanFiles(std::vector<TLanguageText>& list) {
  if (fFilePath.empty()) return;
  std::set<std::pair<dev_t, ino_t>> seen;
  ScanFolder(std::filesystem::path(fFilePath), list, seen);
}

std::string TVornaFileTranslator::LoadFile(const std::string& name, uint64_t) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    // Saved at once, because building the message may change errno.
    const int error = errno;
    throw EFOpenError("Cannot open file \"" + name + "\". " + SysErrorMessage(error));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EReadError("Cannot read file \"" + name + "\"");
  return bytes;
}

bool TVornaFileTranslator::Split(const std::string& fileName, std::string& language,
                                 std::string& name) const {
  // Without a slash, rfind gives npos and npos + 1 is 0, so the whole name is used.
  // "/lang/Russian.Main.lng" gives the language "Russian" and the name "Main".
  const std::string_view base = std::string_view(fileName).substr(fileName.rfind('/') + 1);
  const size_t dot1 = base.find('.');
  const size_t dot2 = dot1 == npos ? npos : base.find('.', dot1 + 1);
  if (dot2 == npos) {
    language.clear();
    name.clear();
    return false;
  }
  language = base.substr(0, dot1);
  name = base.substr(dot1 + 1, dot2 - dot1 - 1);
  return true;
}

// ---- TVornaResourceTranslator -------------------------------------------------------------------

std::unique_ptr<TVornaTranslator> TVornaResourceTranslator::Create() {
  std::unique_ptr<TVornaResourceTranslator> t(new TVornaResourceTranslator);
  // Lists what is registered at this moment; resources that are added later appear after Update().
  t->Init();
  return t;
}

// The first entry switches scans from the registry to this explicit list, until ClearResources
// switches back.
void TVornaResourceTranslator::AddResource(uint64_t instance, const std::string& resName) {
  TResourceList& r = Resources();
  std::lock_guard guard(r.Lock);
  r.Exists = true;
  r.Items.push_back({resName, instance});
}

void TVornaResourceTranslator::ClearResources() {
  TResourceList& r = Resources();
  std::lock_guard guard(r.Lock);
  r.Exists = false;
  r.Items.clear();
}

void TVornaResourceTranslator::ScanFiles(std::vector<TLanguageText>& list) {
  {
    TResourceList& r = Resources();
    std::lock_guard guard(r.Lock);
    if (r.Exists) {
      // Replaces the list, whereas the registry scan below appends to it. The block ends before
      // that scan, so this lock and the registry's are not held together.
      list = r.Items;
      return;
    }
  }
  for (const TLanguageResource& res : EnumLanguageResources())
    list.push_back({res.Name, res.Module});
}

// The data is the handle of the module that holds the text. EResNotFound passes on to whoever
// started the reload.
std::string TVornaResourceTranslator::LoadFile(const std::string& name, uint64_t data) {
  return LoadLanguageResource(data, name);
}

// "Russian_Main_lng" has underscores at 7 and 12 and gives "Russian" and "Main". "Russian_lng" has
// only one, so it is skipped although the registry lists it.
bool TVornaResourceTranslator::Split(const std::string& fileName, std::string& language,
                                     std::string& name) const {
  const size_t u1 = fileName.find('_');
  const size_t u2 = u1 == npos ? npos : fileName.find('_', u1 + 1);
  if (u2 == npos) {
    language.clear();
    name.clear();
    return false;
  }
  language = fileName.substr(0, u1);
  name = fileName.substr(u1 + 1, u2 - u1 - 1);
  return true;
}
