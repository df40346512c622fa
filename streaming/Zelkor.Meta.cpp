/*
 * Turns the JSON description of the engines into the metadata tree and resolves names, type names
 * and caption languages against it. TZelkorStructure::Parse hands each engine object to
 * TZelkorEngine::Parse, and TZelkorReader fills the engine through friend access. Enumerations are
 * read before the sources, because ENUM parameters and fields look them up by name and keep
 * pointers into the engine's own list. A reading error leaves as an exception, so a caller gets a
 * complete tree or none. The default language is process-wide state under a lock and is consulted
 * whenever a caption is read, so changing it also affects trees already built.
 */
#include "streaming/Zelkor.Meta.h"
#include "platform/rtl/RtlString.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace {

// Indexed directly by TZelkorDomain, so the rows must stay in the order of that enum.
struct TDomainInfo {
  const char* Name;
  // Used when an item declares no length above 0; 0 here means the type has no default length
  // either.
  int32_t Length;
};
constexpr TDomainInfo kDomains[] = {{"BOOL", 1},   {"STRING", 0},    {"INTEGER", 16},
                                    {"FLOAT", 16}, {"FIXED", 16},    {"TIME", 8},
                                    {"DATE", 10},  {"DATETIME", 19}, {"ENUM", 0}};

// ISO 639-1 codes of the languages the system knows locales for.
constexpr const char* kLanguages[] = {
    "af", "am", "ar", "as", "az", "ba", "be", "bg", "bn", "bo", "br", "bs", "ca", "co", "cs", "cy",
    "da", "de", "dv", "el", "en", "es", "et", "eu", "fa", "fi", "fo", "fr", "fy", "ga", "gd", "gl",
    "gu", "ha", "he", "hi", "hr", "hu", "hy", "id", "ig", "ii", "is", "it", "iu", "ja", "ka", "kk",
    "kl", "km", "kn", "ko", "ky", "lb", "lo", "lt", "lv", "mi", "mk", "ml", "mn", "mr", "ms", "mt",
    "nb", "ne", "nl", "nn", "no", "oc", "or", "pa", "pl", "ps", "pt", "rm", "ro", "ru", "rw", "sa",
    "se", "si", "sk", "sl", "sq", "sr", "sv", "sw", "ta", "te", "tg", "th", "tk", "tn", "tr", "tt",
    "ug", "uk", "ur", "uz", "vi", "wo", "xh", "yo", "zh", "zu"};

// Guards gLanguage, where an empty string means the locale has not been looked up yet.
std::mutex gLanguageLock;
std::string gLanguage;

// Takes the first two letters of the first variable that yields a listed code: "de_DE.UTF-8" gives
// "de". "C.UTF-8" passes the comparison with "C", but its "c." is not in the table, so the next
// variable is tried.
std::string LocaleLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v && std::string_view(v) != "C" && std::string_view(v) != "POSIX") {
      std::string code = LowerCase(std::string_view(v).substr(0, 2));
      if (std::find(std::begin(kLanguages), std::end(kLanguages), code) != std::end(kLanguages)) return code;
    }
  }
  return "en";
}

} // namespace

// Returns a copy, because another thread may replace the string once the lock is released. The
// locale is read once and kept until SetDefaultLanguage clears it.
std::string GetDefaultLanguage() {
  std::lock_guard<std::mutex> lock(gLanguageLock);
  if (gLanguage.empty()) gLanguage = LocaleLanguage();
  return gLanguage;
}

void SetDefaultLanguage(const std::string& Language) {
  std::lock_guard<std::mutex> lock(gLanguageLock);
  if (Language.empty()) {
    gLanguage.clear();
    return;
  }
  // The comparison is exact, so "EN" is rejected while "en" passes. The throw comes before the
  // assignment and leaves the previous language in force.
  if (std::find(std::begin(kLanguages), std::end(kLanguages), Language) == std::end(kLanguages))
    throw EArgumentException("Unsupported language " + Language);
  gLanguage = Language;
}

std::string DomainToStr(TZelkorDomain Domain) {
  return kDomains[Domain].Name;
}

// Matches upper-case names only; the reader converts the text first. The loop bound relies on
// zlkd_Enum being the last domain.
TZelkorDomain StrToDomain(const std::string& Text) {
  for (int i = 0; i <= zlkd_Enum; ++i)
    if (Text == kDomains[i].Name) return TZelkorDomain(i);
  throw EParserError("Unknown type: " + Text);
}

int32_t DomainDefaultLength(TZelkorDomain Domain) {
  return kDomains[Domain].Length;
}

// ---- TCaption

TCaption::TCaption(const std::string& aLanguage, const std::string& aText) {
  Put(aLanguage, aText);
}
TCaption::TCaption(const std::string& aText) {
  Put(GetDefaultLanguage(), aText);
}

// Keeps at most one entry per language, ignoring letter case, and treats an empty text as a
// removal. Empty texts are therefore never stored, which lets Get read an empty result as "no text
// in this language".
void TCaption::Put(const std::string& aLanguage, const std::string& aText) {
  // Runs again as long as the list is empty, so a first call with an empty text does not fix the
  // fallback language.
  if (fEntries.empty()) fFirst = aLanguage;
  std::string key = LowerCase(aLanguage);
  auto it =
      std::find_if(fEntries.begin(), fEntries.end(), [&](auto& e) { return LowerCase(e.first) == key; });
  if (aText.empty()) {
    if (it != fEntries.end()) fEntries.erase(it);
  } else if (it != fEntries.end()) {
    it->second = aText;
  } else {
    fEntries.emplace_back(aLanguage, aText);
  }
}

std::string TCaption::Value(const std::string& aLanguage) const {
  std::string key = LowerCase(aLanguage);
  for (auto& e : fEntries)
    if (LowerCase(e.first) == key) return e.second;
  return {};
}

std::string TCaption::Get() const {
  if (fEntries.empty()) return {};
  std::string v = Value(GetDefaultLanguage());
  return v.empty() ? Value(fFirst) : v;
}

// Falls back in steps: the requested language, then the default language, then the first one
// stored. With only "en" and "fr" texts, a request for "de" under default "fr" returns the French
// text.
std::string TCaption::Get(const std::string& aLanguage) const {
  if (fEntries.empty()) return {};
  std::string v = Value(aLanguage);
  return v.empty() ? Get() : v;
}

void TCaption::AddStrings(const std::vector<std::string>& Strings) {
  for (auto& s : Strings) {
    // Only the first '=' separates, so "en=a=b" gives language "en" and text "a=b". An entry
    // without '=' has no text and is dropped.
    size_t eq = s.find('=');
    std::string lang = eq == std::string::npos ? s : s.substr(0, eq);
    std::string text = eq == std::string::npos ? std::string() : s.substr(eq + 1);
    if (!text.empty()) fEntries.emplace_back(lang, text);
  }
  fFirst = fEntries.empty() ? GetDefaultLanguage() : fEntries.front().first;
}

std::vector<std::string> TCaption::Strings() const {
  std::vector<std::string> out;
  for (auto& e : fEntries)
    out.push_back(e.first + "=" + e.second);
  return out;
}

// ---- items and lists

void TZelkorItem::SetDescription(const TCaption* Value) {
  // Stores a copy, so the caller keeps its own caption. Null removes the description, after which
  // Description() answers with the caption.
  if (!Value)
    fDescription.reset();
  else if (!fDescription)
    fDescription = std::make_unique<TCaption>(*Value);
  else
    *fDescription = *Value;
}

// fIndex is left alone, since it tells the item's position in its own list and not part of its
// content.
void TZelkorItem::Assign(const TZelkorItem& Source) {
  fName = Source.fName;
  fCaption = Source.fCaption;
  SetDescription(Source.fDescription.get());
}

// Sees names as of the last Reindex; items added since BeginUpdate are not found until the
// matching EndUpdate. Index is -1 when the name is absent.
template <class T> bool TZelkorList<T>::Find(std::string_view Name, int& Index) const {
  auto it = fNames.find(LowerCase(Name));
  Index = it == fNames.end() ? -1 : it->second;
  return Index >= 0;
}

// Rebuilds the whole index, and emplace keeps the earlier item when names repeat. The reader names
// an item only after Add returns, so it fills lists between BeginUpdate and EndUpdate; otherwise
// the new item would be indexed under an empty name.
template <class T> void TZelkorList<T>::Reindex() {
  fNames.clear();
  for (size_t i = 0; i < fItems.size(); ++i)
    fNames.emplace(LowerCase(fItems[i]->Name()), int(i));
}

// Find and Reindex are defined in this source file, so a list of another item type needs its own
// instantiation here to link.
template class TZelkorList<TZelkorConstant>;
template class TZelkorList<TZelkorEnumeration>;
template class TZelkorList<TZelkorField>;
template class TZelkorList<TZelkorParam>;
template class TZelkorList<TZelkorSource>;

// ---- reader

class TZelkorReader {
public:
  // Reads what all items share. The name comes from nameMember because enumeration constants are
  // identified by "id" and the others by "name". A caption object is required, while a description
  // may be absent or null.
  static void Common(TZelkorItem& item, const TSuperObject& json, const char* nameMember) {
    item.fName = json.S(nameMember);
    ISuperObject caption = json.O("caption");
    if (!caption || !caption->AsObject()) throw EParserError("Missing caption of \"" + item.fName + "\"");
    for (auto& m : *caption->AsObject())
      item.fCaption.Put(m.Name, m.Value ? m.Value->AsString() : std::string());
    ISuperObject description = json.O("description");
    if (description && description->AsObject()) {
      TCaption d;
      for (auto& m : *description->AsObject())
        d.Put(m.Name, m.Value ? m.Value->AsString() : std::string());
      item.SetDescription(&d);
    } else if (description && !description->IsType(stNull)) {
      throw EParserError("Invalid description of \"" + item.fName + "\"");
    } else {
      item.SetDescription(nullptr);
    }
  }

  // Null means the member is absent or null, and callers then skip that section. The returned
  // pointer holds no reference, so json must stay alive while it is used.
  static TSuperArray* Array(const TSuperObject& json, const char* name) {
    ISuperObject v = json.O(name);
    if (!v || v->IsType(stNull)) return nullptr;
    if (!v->AsArray()) throw EParserError(std::string("Member \"") + name + "\" is not an array");
    return v->AsArray();
  }

  static const TSuperObject& Element(const TSuperArray& a, int i) {
    const ISuperObject& v = a.GetO(i);
    if (!v || !v->AsObject()) throw EParserError("Array element " + std::to_string(i) + " is not an object");
    return *v;
  }

  static void Typed(TZelkorTyped& item, const TSuperObject& json, const TZelkorEngine& engine) {
    Common(item, json, "name");
    item.fDomain = StrToDomain(UpperCase(json.S("type")));
    if (item.fDomain == zlkd_Enum) {
      std::string name = json.S("enum");
      // Works only once the engine's enumerations are indexed, that is, after their EndUpdate.
      item.fEnumeration = engine.fEnumerations.Find(name);
      if (!item.fEnumeration) throw EParserError("Unknown enumeration \"" + name + "\"");
    }
    item.fLength = int32_t(json.I("length"));
    item.fScale = int32_t(json.I("scale"));
  }

  static void Source(TZelkorEngine& engine, const TSuperObject& json, TZelkorMethod method) {
    // The list owns each item through its own pointer, so this reference stays valid while the
    // list grows.
    TZelkorSource& s = engine.fResources.Add();
    s.fEngine = &engine;
    s.fMethod = method;
    Common(s, json, "name");
    std::string access = UpperCase(json.S("access"));
    // Any other text, including a missing one, counts as general access.
    s.fAccess = access == "PRIVATE" ? zlka_Private : access == "STEALTH" ? zlka_Stealth : zlka_General;
    if (TSuperArray* params = Array(json, "params")) {
      s.fParams.BeginUpdate();
      for (int i = 0; i < params->Length(); ++i) {
        const TSuperObject& pj = Element(*params, i);
        TZelkorParam& p = s.fParams.Add();
        Typed(p, pj, engine);
        p.fOptional = pj.B("optional");
        p.fDefValue = pj.S("default");
      }
      s.fParams.EndUpdate();
    }
    if (TSuperArray* output = Array(json, "output")) {
      s.fFields.BeginUpdate();
      for (int i = 0; i < output->Length(); ++i) {
        const TSuperObject& fj = Element(*output, i);
        TZelkorField& f = s.fFields.Add();
        Typed(f, fj, engine);
        f.fIsPrimary = fj.B("primary");
        f.fIsSystem = fj.B("isSystem");
        f.fIsHidden = fj.B("isHidden");
        f.fIsStatic = fj.B("isStatic");
        f.fHasPercent = fj.B("hasPercent");
        f.fTrendBy = fj.S("trendBy");
        // Keeps the count equal to the number of fields flagged primary.
        if (f.fIsPrimary) ++s.fPrimaryKeyCount;
      }
      s.fFields.EndUpdate();
    }
  }

  static std::unique_ptr<TZelkorEngine> Engine(const std::string& name, const TSuperObject& json) {
    if (!json.AsObject()) throw EParserError("Engine \"" + name + "\" is not an object");
    auto engine = std::make_unique<TZelkorEngine>(name);
    // Must precede the sources, whose ENUM items fail with "Unknown enumeration" if the list is
    // not filled and indexed.
    if (TSuperArray* enums = Array(json, "enums")) {
      engine->fEnumerations.BeginUpdate();
      for (int i = 0; i < enums->Length(); ++i) {
        const TSuperObject& ej = Element(*enums, i);
        TZelkorEnumeration& e = engine->fEnumerations.Add();
        Common(e, ej, "name");
        if (TSuperArray* values = Array(ej, "values")) {
          auto& items = e.Items();
          items.BeginUpdate();
          for (int k = 0; k < values->Length(); ++k)
            Common(items.Add(), Element(*values, k), "id");
          items.EndUpdate();
        }
      }
      engine->fEnumerations.EndUpdate();
    }
    // All three kinds go into one list, so indexes run on across them: after two streams, the
    // first query has index 2. A stream and a query of the same name both stay in the list, but
    // Find returns the stream.
    const std::pair<const char*, TZelkorMethod> kinds[] = {
        {"streams", zlkm_Stream}, {"queries", zlkm_Query}, {"actions", zlkm_Action}};
    for (auto& [member, method] : kinds) {
      if (TSuperArray* sources = Array(json, member)) {
        engine->fResources.BeginUpdate();
        for (int i = 0; i < sources->Length(); ++i)
          Source(*engine, Element(*sources, i), method);
        engine->fResources.EndUpdate();
      }
    }
    return engine;
  }
};

std::unique_ptr<TZelkorEngine> TZelkorEngine::Parse(const std::string& Name, const TSuperObject& Source) {
  return TZelkorReader::Engine(Name, Source);
}

const TZelkorEngine* TZelkorStructure::Find(std::string_view Name) const {
  auto it = fItems.find(LowerCase(Name));
  return it == fItems.end() ? nullptr : it->second.get();
}

// Steps through the map from its start, so the cost grows with i; the check keeps the iterator
// inside the map.
const TZelkorEngine& TZelkorStructure::Items(int i) const {
  if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  return *std::next(fItems.begin(), i)->second;
}

void TZelkorStructure::AddEngine(const std::string& Name, std::unique_ptr<TZelkorEngine> Engine) {
  fItems.emplace(LowerCase(Name), std::move(Engine)); // a repeated name is ignored
}

std::unique_ptr<TZelkorStructure> TZelkorStructure::Parse(const TSuperObject& Source) {
  if (!Source.AsObject()) throw EParserError("The structure is not an object");
  auto s = std::make_unique<TZelkorStructure>();
  for (auto& m : *Source.AsObject()) {
    // A JSON null may arrive as a null pointer, which must not be dereferenced for the call below.
    if (!m.Value) throw EParserError("Engine \"" + m.Name + "\" is not an object");
    s->AddEngine(m.Name, TZelkorEngine::Parse(m.Name, *m.Value));
  }
  return s;
}
