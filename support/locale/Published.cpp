/*
 * Sets a property from a dotted path by resolving one segment at a time. SetPublishedPath handles
 * properties and owned components, SetOnCollection handles the item segment after a collection,
 * and the two call each other until the last segment reaches a setter. A path that leads nowhere
 * gives false, while exceptions from setters pass through to the caller.
 */
#include "support/locale/Published.h"

#include <charconv>

#include "support/locale/MemIniStorage.h"

namespace {

bool SetText(const TPublishedProperty* p, const std::string& value) {
  if (!p || !p->Set) return false;
  p->Set(value);
  return true;
}

std::string ReducedName(std::string_view s) {
  std::string out;
  for (char c : s)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') out += c;
  return out;
}

// from_chars accepts no leading "+", so it is skipped here. The whole text must be a number: "+2"
// gives 2, while "2x", "+" and an overflowing number fail.
bool ParseIndex(std::string_view s, int& index) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, e, index);
  return b != e && ec == std::errc() && ptr == e;
}

bool SetOnCollection(IPublished* collection, std::string_view rest, const std::string& value, bool fallback) {
  const size_t dot = rest.find('.');
  // Without a further dot the rest names a property of the collection object itself, not of an
  // item.
  if (dot == std::string_view::npos) return SetPublishedPath(collection, rest, value, fallback);
  const std::string_view key = rest.substr(0, dot);
  const std::string_view rest2 = rest.substr(dot + 1);
  const int count = collection->ItemCount();
  int index = 0;
  // A valid index wins over display names. With three items, "2" takes the third one, while "7" is
  // out of range and is tried as a name below.
  if (ParseIndex(key, index) && index >= 0 && index < count)
    return SetPublishedPath(collection->Item(index), rest2, value, fallback);
  for (int i = 0; i < count; ++i) {
    IPublished* item = collection->Item(i);
    // Only the item's name is reduced, and the comparison is case-sensitive: an item shown as
    // "Total 1" answers to "Total1".
    if (item && ReducedName(item->DisplayName()) == key)
      return SetPublishedPath(item, rest2, value, fallback);
  }
  return false;
}

} // namespace

std::string IPublished::DisplayName() const {
  return ClassName();
}

std::string IPublished::ClassName() const {
  std::vector<std::string> chain = ClassChain();
  return chain.empty() ? std::string() : chain.back();
}

const TPublishedProperty* FindPublishedProperty(const std::vector<TPublishedProperty>& props,
                                                std::string_view name) {
  for (const TPublishedProperty& p : props)
    if (SameTextAscii(p.Name, name)) return &p;
  return nullptr;
}

bool SetPublishedPath(IPublished* object, std::string_view path, const std::string& value,
                      bool textFallback) {
  if (!object || path.empty()) return false;
  const std::vector<TPublishedProperty> props = object->Properties();
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    // A property that exists but is not a settable string ends the search; the "Text" fallback is
    // only for objects without any "Caption".
    if (const TPublishedProperty* p = FindPublishedProperty(props, path))
      return p->Kind == TPublishedKind::pkString && SetText(p, value);
    if (textFallback && SameTextAscii(path, "Caption")) {
      const TPublishedProperty* text = FindPublishedProperty(props, "Text");
      return text && text->Kind == TPublishedKind::pkString && SetText(text, value);
    }
    return false;
  }
  const std::string_view head = path.substr(0, dot);
  const std::string_view rest = path.substr(dot + 1);
  if (const TPublishedProperty* p = FindPublishedProperty(props, head)) {
    switch (p->Kind) {
    case TPublishedKind::pkStrings:
      // The rest of the path is not examined: whatever follows the dot, the whole text of the list
      // is set.
      return SetText(p, value);
    case TPublishedKind::pkObject: {
      IPublished* held = p->GetObject ? p->GetObject() : nullptr;
      if (!held) return false;
      if (held->IsCollection()) return SetOnCollection(held, rest, value, textFallback);
      return SetPublishedPath(held, rest, value, textFallback);
    }
    default:
      return false;
    }
  }
  // Components come second, so a property hides an owned component of the same name. A null result
  // is turned into false by the check at the top of the call.
  if (object->IsComponent()) return SetPublishedPath(object->FindComponent(head), rest, value, textFallback);
  return false;
}
