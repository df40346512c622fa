/*
 * Compares and searches 8-bit text through 256-entry tables, so that the locale is consulted only
 * while the tables are built. InitConvertionMaps fills them once at load and again on request; the
 * compare functions then pick a table and one of the shared loops. Tables that give each byte its
 * own value can use the faster loop that skips equal bytes eight at a time, while case-folding
 * tables need the byte-by-byte loop. A memory stream with stepwise growth completes the file.
 */
#include "store/values/VekFast.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include "store/values/AnsiStrList.h"

namespace {

struct Maps {
  uint8_t upper[256];
  uint8_t rank[256];
  uint8_t caseless[256];
  std::array<std::string, 256> texts;
};

Maps gMaps;

// Must stay below gMaps: objects of one source file are constructed in order of definition, and
// this constructor fills that table.
struct Init {
  Init() { InitConvertionMaps(); }
} gInit;

// For maps where different bytes may share a value: 'a' against 'A' can map to a tie, so the loop
// must go on after unequal bytes.
template <class Map> int Compare(const uint8_t* a, const uint8_t* b, int len1, int len2, Map map) {
  if (a == b) return 0;
  int n = std::min(len1, len2);
  for (int i = 0; i < n; ++i) {
    uint8_t x = map(a[i]), y = map(b[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  return len1 - len2;
}

static_assert(std::endian::native == std::endian::little);

// The first position below n where two byte runs differ, n when none: eight bytes at a time.
int FirstDifference(const uint8_t* a, const uint8_t* b, int n) {
  // If the lowest differing bit of x ^ y is bit 17, then 17 >> 3 = 2 and the answer is i + 2. For
  // n = 13 one step covers eight bytes and the loop below the other five.
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + (__builtin_ctzll(x ^ y) >> 3); // little-endian: the lowest byte comes first
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// Compare for a map that gives every byte its own value: only the first differing byte counts.
template <class Map> int CompareDistinct(const uint8_t* a, const uint8_t* b, int len1, int len2, Map map) {
  if (a == b) return 0;
  int n = std::min(len1, len2);
  int i = FirstDifference(a, b, n);
  if (i < n) return map(a[i]) > map(b[i]) ? 1 : -1;
  return len1 - len2;
}

// Has no lengths to compare, so both buffers must hold at least len bytes.
template <class Map> int CompareL(const uint8_t* a, const uint8_t* b, int len, Map map) {
  if (a == b) return 0;
  for (int i = 0; i < len; ++i) {
    uint8_t x = map(a[i]), y = map(b[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

const uint8_t* B(const void* p) {
  return static_cast<const uint8_t*>(p);
}
auto Identity = [](uint8_t c) { return c; };
auto Upper = [](uint8_t c) { return gMaps.upper[c]; };
auto Rank = [](uint8_t c) { return gMaps.rank[c]; };
auto Caseless = [](uint8_t c) { return gMaps.caseless[c]; };

template <class Map> const void* Pos(const void* sub, const void* buf, int subLen, int bufLen, Map map) {
  if (subLen <= 0 || sub == nullptr || buf == nullptr || subLen > bufLen) return nullptr;
  const uint8_t *s = B(sub), *b = B(buf);
  // The last start is bufLen - subLen, which keeps b[i + k] inside the buffer: 3 bytes in 5 are
  // tried at 0, 1 and 2.
  for (int i = 0; i <= bufLen - subLen; ++i) {
    int k = 0;
    while (k < subLen && map(b[i + k]) == map(s[k]))
      ++k;
    if (k == subLen) return b + i;
  }
  return nullptr;
}

} // namespace

void InitConvertionMaps() {
  // Built aside and moved in at the end, so an exception on the way leaves the old tables whole.
  // Table pointers handed out before remain valid and show the new contents.
  Maps m;
  std::array<uint8_t, 255> order;
  for (int c = 1; c < 256; ++c) {
    AnsiString one = AnsiString::FromBytes(std::string(1, char(c)));
    m.texts[size_t(c)] = one.ToUtf8();
    AnsiString up = AnsiUpperCase(one);
    m.upper[c] = up.empty() ? uint8_t(c) : uint8_t(up[0]);
    order[size_t(c - 1)] = uint8_t(c);
  }
  m.upper[0] = 0;
  m.texts[0].clear();
  std::vector<AnsiString> items(256);
  for (int c = 1; c < 256; ++c)
    items[size_t(c)] = AnsiString::FromBytes(std::string(1, char(c)));
  // the locale order, ties by byte value so that every rank is unique
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return AnsiCompareStr(items[a], items[b]) < 0; });
  // Byte 0 is kept out of the sort and ranks below everything; the other 255 bytes take ranks 1 to
  // 255, which just fit a uint8_t.
  m.rank[0] = 0;
  for (size_t p = 0; p < order.size(); ++p)
    m.rank[order[p]] = uint8_t(p + 1);
  // Needs both finished maps: 'a' takes the rank of its upper-case form, so 'a' and 'A' tie.
  for (int c = 0; c < 256; ++c)
    m.caseless[c] = m.rank[m.upper[c]];
  gMaps = std::move(m);
}

const uint8_t* FastUpperMap() {
  return gMaps.upper;
}
const uint8_t* FastRankMap() {
  return gMaps.rank;
}
const uint8_t* FastCaselessRankMap() {
  return gMaps.caseless;
}
const std::string& FastChrToStr(uint8_t ch) {
  return gMaps.texts[ch];
}

int FastMemComp(const void* p1, const void* p2, int len1, int len2) {
  return CompareDistinct(B(p1), B(p2), len1, len2, Identity);
}
int FastMemLComp(const void* p1, const void* p2, int len) {
  return CompareL(B(p1), B(p2), len, Identity);
}
int FastMemIComp(const void* p1, const void* p2, int len1, int len2) {
  return Compare(B(p1), B(p2), len1, len2, Upper);
}
int FastMemLIComp(const void* p1, const void* p2, int len) {
  return CompareL(B(p1), B(p2), len, Upper);
}
int FastStrComp(const void* p1, const void* p2, int len1, int len2) {
  // ranks are unique per byte (ties broken by byte value)
  return CompareDistinct(B(p1), B(p2), len1, len2, Rank);
}
int FastStrIComp(const void* p1, const void* p2, int len1, int len2) {
  // Caseless ranks repeat, so CompareDistinct would wrongly stop at the first unequal byte.
  return Compare(B(p1), B(p2), len1, len2, Caseless);
}
int FastStrLComp(const void* p1, const void* p2, int len) {
  return CompareL(B(p1), B(p2), len, Rank);
}
int FastStrLIComp(const void* p1, const void* p2, int len) {
  return CompareL(B(p1), B(p2), len, Caseless);
}

int FastChrComp(uint8_t c1, uint8_t c2) {
  uint8_t a = gMaps.rank[c1], b = gMaps.rank[c2];
  return a < b ? -1 : a > b ? 1 : 0;
}
int FastChrIComp(uint8_t c1, uint8_t c2) {
  uint8_t a = gMaps.caseless[c1], b = gMaps.caseless[c2];
  return a < b ? -1 : a > b ? 1 : 0;
}

const void* FastMemPos(const void* sub, const void* buf, int subLen, int bufLen) {
  return Pos(sub, buf, subLen, bufLen, Identity);
}
const void* FastMemIPos(const void* sub, const void* buf, int subLen, int bufLen) {
  return Pos(sub, buf, subLen, bufLen, Upper);
}
const void* FastMemCPos(uint8_t ch, const void* buf, int len) {
  if (buf == nullptr || len <= 0) return nullptr;
  return std::memchr(buf, ch, size_t(len));
}

int FastMemIndexOf(const TAnsiStringList& list, const void* data, int len) {
  int lo = 0, hi = list.Count() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const AnsiString& item = list.Strings(mid);
    // An empty item equals empty data and sorts before anything longer. With duplicates, the match
    // found need not be the first.
    int c = item.empty() ? -len : FastMemComp(item.data(), data, int(item.size()), len);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

void TFastMemoryStream::Realloc(int64_t wanted) {
  int64_t capacity = Capacity();
  if (wanted > 0 && wanted != GetSize()) {
    int bits = 0;
    // The step doubles with the binary length of capacity / 256 KiB: 32 KiB below 256 KiB, 1 MiB
    // from 4 MiB on. At capacity 262,144 a request for 262,145 gives bits = 1, a step of 65,536
    // and a new capacity of 327,680.
    for (uint64_t q = uint64_t(capacity) / 262144; q != 0; q >>= 1)
      ++bits;
    int k = std::min(15 + bits, 20);
    int64_t step = int64_t(1) << k;
    wanted = (wanted + step - 1) / step * step;
  }
  if (wanted == capacity) return;
  ++FReallocCount;
  FData.resize(size_t(wanted));
  FData.shrink_to_fit();
}

int64_t TFastMemoryStream::Write(const void* buffer, int64_t count) {
  if (count > 0 && int64_t(FPosition) + count > Capacity()) Realloc(int64_t(FPosition) + count);
  return TMemoryStream::Write(buffer, count);
}

void TFastMemoryStream::SetSize(int64_t newSize) {
  // Shrinking to a size above zero keeps the buffer for later growth; only zero gives it up.
  if (newSize > Capacity() || newSize == 0) Realloc(newSize);
  TMemoryStream::SetSize(newSize);
}
