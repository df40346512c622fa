/*
 * Implements the text comparison that orders the name lists, and the store of sections with
 * name=value pairs built on them. SetStrings parses lines into sections and values; the read
 * methods look a section up first and a name within it second. Lookups are binary searches, so
 * each list must stay sorted by CompareTextAscii.
 */
#include "support/locale/MemIniStorage.h"

namespace {

inline unsigned char UpperAscii(unsigned char c) noexcept {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

} // namespace

// Works on unsigned bytes, so UTF-8 bytes above 127 sort after all ASCII ones. When one text is
// the beginning of the other, the shorter comes first: "ab" is less than "AB_".
int CompareTextAscii(std::string_view a, std::string_view b) noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = UpperAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = UpperAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

std::string_view TrimControl(std::string_view s) noexcept {
  size_t b = 0, e = s.size();
  // Without the cast, bytes of UTF-8 letters could be negative as plain char and would be trimmed
  // as control characters.
  while (b < e && static_cast<unsigned char>(s[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
    --e;
  return s.substr(b, e - b);
}

// The list holds pointers to the values, so the returned reference survives later additions;
// deleting the name or clearing the list ends it.
TVornaTranslateValue& TVornaTranslateSection::AddValue(std::string_view name) {
  return fList.FindOrAdd(name, [] { return std::make_unique<TVornaTranslateValue>(); });
}

std::string TVornaTranslateSection::ReadString(std::string_view name, std::string_view aDefault) const {
  if (const TVornaTranslateValue* v = fList.Find(name)) return v->fValue;
  return std::string(aDefault);
}

std::string TVornaTranslateSection::ReplaceString(std::string_view name, std::string newText) {
  TVornaTranslateValue& v = AddValue(name);
  std::string previous = std::move(v.fValue);
  v.fValue = std::move(newText);
  return previous;
}

TVornaTranslateSection& TVornaTranslateSections::AddSection(std::string_view aName) {
  return fList.FindOrAdd(aName, [&] { return std::make_unique<TVornaTranslateSection>(std::string(aName)); });
}

std::string TVornaTranslateSections::ReadString(std::string_view aSection, std::string_view aName,
                                                std::string_view aDefault) const {
  if (const std::string* v = FindValue(aSection, aName)) return *v;
  return std::string(aDefault);
}

// The pointer leads into the store itself. It is good only until the value is changed or removed,
// so callers copy the text while they still hold their lock.
const std::string* TVornaTranslateSections::FindValue(std::string_view aSection,
                                                      std::string_view aName) const noexcept {
  const TVornaTranslateSection* section = fList.Find(aSection);
  if (!section) return nullptr;
  TVornaTranslateValue* v = nullptr;
  return section->Find(aName, v) ? &v->fValue : nullptr;
}

std::string TVornaTranslateSections::ReplaceString(std::string_view aSection, std::string_view aName,
                                                   std::string aNewText) {
  return AddSection(aSection).ReplaceString(aName, std::move(aNewText));
}

void TVornaTranslateSections::SetStrings(const std::vector<std::string>& list) {
  TVornaTranslateSection* current = nullptr;
  for (const std::string& raw : list) {
    const std::string_view line = TrimControl(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = &AddSection(line.substr(1, line.size() - 2));
      continue;
    }
    // Lines ahead of the first section header belong to no section and are dropped.
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first "=" separates, so "Key = a=b" stores "a=b" under "Key". A name that occurs
    // again overwrites the earlier value.
    current->AddValue(TrimControl(line.substr(0, eq))).fValue = std::string(TrimControl(line.substr(eq + 1)));
  }
}
