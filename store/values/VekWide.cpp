/*
 * Measures and orders zero-terminated UTF-16 strings; the comparisons share one loop and differ
 * only in limit and case folding.
 */
#include "store/values/VekWide.h"

#include <cstdint>

#include "platform/rtl/RtlString.h"

namespace {

const size_t kNoLimit = SIZE_MAX;

int Compare(const char16_t* a, const char16_t* b, size_t maxLen, bool noCase) {
  if (a == b) return 0;
  static const char16_t empty = 0;
  // Null reads as an empty text, so it equals one and sorts before any other.
  if (!a) a = &empty;
  if (!b) b = &empty;
  for (size_t i = 0; i < maxLen; ++i) {
    char16_t x = a[i], y = b[i];
    if (noCase) {
      x = char16_t(UnicodeUpper(x));
      y = char16_t(UnicodeUpper(y));
    }
    // Only the sign gives the order: 'a' against 'c' returns -2.
    if (x != y) return int(x) - int(y);
    if (x == 0) return 0;
  }
  return 0;
}

} // namespace

size_t WStrLen(const char16_t* p) {
  size_t n = 0;
  if (p)
    while (p[n])
      ++n;
  return n;
}

int WStrComp(const char16_t* p1, const char16_t* p2) {
  return Compare(p1, p2, kNoLimit, false);
}
int WStrLComp(const char16_t* p1, const char16_t* p2, size_t maxLen) {
  return Compare(p1, p2, maxLen, false);
}
int WStrIComp(const char16_t* p1, const char16_t* p2) {
  return Compare(p1, p2, kNoLimit, true);
}
int WStrLIComp(const char16_t* p1, const char16_t* p2, size_t maxLen) {
  return Compare(p1, p2, maxLen, true);
}
