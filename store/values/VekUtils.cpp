/*
 * Cuts a text into list items and joins them again; Unite skips empty items, so a round trip loses
 * them.
 */
#include "store/values/VekUtils.h"

void Split(std::string_view text, TStrings& list, std::string_view separator) {
  list.BeginUpdate();
  try {
    list.Clear();
    size_t i = 0;
    while (i < text.size()) {
      // An empty separator makes the whole text one item; find would match it at i and the loop
      // would not advance.
      size_t p = separator.empty() ? std::string_view::npos : text.find(separator, i);
      if (p == std::string_view::npos) {
        list.Add(std::string(text.substr(i)));
        break;
      }
      list.Add(std::string(text.substr(i, p - i)));
      i = p + separator.size();
    }
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

std::string Unite(const TStrings& list, std::string_view separator) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    std::string s = list.Get(i);
    if (s.empty()) continue;
    if (!out.empty()) out += separator;
    out += s;
  }
  return out;
}
