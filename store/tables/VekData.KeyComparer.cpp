#include "store/tables/VekData.KeyComparer.h"

#include "store/tables/VekData.OrderBy.h"
#include "store/tables/VekData.Records.h"
#include "store/values/VekFast.h"

bool TVekKeyComparer::ReadsStoredCell(const TVekColumn* c) {
  TVekOccurences o = c->Occurences();
  return !c->CalculationNotStored() && !o.Contains(coDelayedCalc) && !o.Contains(coReference) &&
         !o.Contains(coVirtualKey);
}

bool TVekKeyComparer::Compile(const TVekColumnList* Columns, const TVekOrderColumnList* Order, int32_t Count,
                              TVekCompareOptions Options, bool Stored) {
  fCompiled = false;
  fCount = 0;
  if (!Columns) return false;
  int32_t n = Count < 0 ? Columns->Count() : std::min(Count, Columns->Count());
  if (n > MaxSteps) return false;
  TVekCompareOptions base = Options * TVekCompareOptions{coNoCase, coPartial};
  for (int32_t i = 0; i < n; ++i) {
    TVekColumn* c = Columns->Items(i);
    if (!Stored && !ReadsStoredCell(c)) return false;
    TStep& s = fSteps[i];
    s.Column = c;
    s.Offset = c->DataOffset();
    s.NullByte = c->Index() >> 3;
    // a computed column has no stored cell: it reads as null
    s.NullMask = c->CalculationNotStored() ? 0 : uint8_t(1u << (c->Index() & 7));
    s.Options = base;
    if (Order && Order->Caseless(i)) s.Options.Include(coNoCase);
    s.Descending = Order && Order->Descends(i);
    s.NoCase = s.Options.Contains(coNoCase);
    switch (c->DataType()) {
    case dtBoolean:
      s.Kind = kBoolean;
      break;
    case dtInt8:
      s.Kind = kInt8;
      break;
    case dtInt16:
      s.Kind = kInt16;
      break;
    case dtInt32:
    case dtDate:
      s.Kind = kInt32;
      break;
    case dtUInt8:
      s.Kind = kUInt8;
      break;
    case dtUInt16:
      s.Kind = kUInt16;
      break;
    case dtUInt32:
      s.Kind = kUInt32;
      break;
    case dtInt64:
    case dtUInt64:
    case dtCurrency:
      s.Kind = kInt64;
      break;
    case dtDouble:
      s.Kind = kDouble;
      break;
    case dtDateTime:
      // a partial date-time compares days only
      s.Kind = s.Options.Contains(coPartial) ? kGeneral : kDateTime;
      break;
    case dtAnsiString:
      s.Kind = s.Options.Contains(coPartial) ? kGeneral : kAnsi;
      break;
    default:
      s.Kind = kGeneral;
      break;
    }
    ++fCount;
  }
  fCompiled = true;
  return true;
}

int TVekKeyComparer::CompareAnsi(const uint8_t* a, const uint8_t* b, bool NoCase) {
  uint16_t na = Load<uint16_t>(a), nb = Load<uint16_t>(b);
  a += 2;
  b += 2;
  if (na == 1 && nb == 1) return NoCase ? FastChrIComp(a[0], b[0]) : FastChrComp(a[0], b[0]);
  return NoCase ? FastStrIComp(a, b, na, nb) : FastStrComp(a, b, na, nb);
}

int TVekKeyComparer::CompareGeneral(const TStep& s, const uint8_t* A, const uint8_t* B) {
  const void *a, *b;
  int32_t na, nb;
  bool pa = TVekRecord::StoredData(s.Column, A, 0, a, na), pb = TVekRecord::StoredData(s.Column, B, 0, b, nb);
  if (!pa || !pb) return int(!pa) - int(!pb);
  return CompareData(s.Column->DataType(), a, b, na, nb, s.Options);
}

bool TVekKeyComparer::Hashable() const noexcept {
  if (!fCompiled || fCount == 0) return false;
  for (int32_t i = 0; i < fCount; ++i)
    if (fSteps[i].Kind == kGeneral || fSteps[i].Kind == kDouble || fSteps[i].Kind == kDateTime) return false;
  return true;
}

uint64_t TVekKeyComparer::StepKey(int32_t I, const uint8_t* B, bool& Exact) const noexcept {
  constexpr uint64_t kNull = ~uint64_t(0), kSign = uint64_t(1) << 63;
  const TStep& s = fSteps[I];
  Exact = true;
  if (!B || (B[s.NullByte] & s.NullMask) == 0) return kNull;
  const uint8_t* c = B + s.Offset;
  uint64_t u;
  // numbers of up to 32 bits lie away from the reserved keys, so every value has its own
  switch (s.Kind) {
  case kBoolean:
  case kUInt8:
    u = uint64_t(c[0]) + 2;
    break;
  case kInt8:
    u = uint64_t(int64_t(Load<int8_t>(c))) ^ kSign;
    break;
  case kInt16:
    u = uint64_t(int64_t(Load<int16_t>(c))) ^ kSign;
    break;
  case kInt32:
    u = uint64_t(int64_t(Load<int32_t>(c))) ^ kSign;
    break;
  case kUInt16:
    u = uint64_t(Load<uint16_t>(c)) + 2;
    break;
  case kUInt32:
    u = uint64_t(Load<uint32_t>(c)) + 2;
    break;
  case kInt64:
    u = uint64_t(Load<int64_t>(c)) ^ kSign;
    break;
  case kDouble: {
    double x = Load<double>(c);
    if (x != x) return Exact = false, 0; // a NaN compares equal to everything
    if (x == 0) x = 0; // -0 equals +0
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    u = (bits & kSign) ? ~bits : bits | kSign;
    break;
  }
  case kDateTime: {
    // the day and the second of the day, as the comparison splits them; far or no dates have no key
    double x = Load<double>(c);
    if (!(std::fabs(x) < 1e12)) return Exact = false, 0;
    int64_t day, second;
    SplitSeconds(x, day, second);
    u = uint64_t(day + (int64_t(1) << 40)) * 86401u + uint64_t(second);
    break;
  }
  case kAnsi: {
    // the first eight ranks, 0 past the end: a shorter text before its longer ones; only byte 0
    // ranks 0, so a text of at most eight characters without it is the whole key
    const uint8_t* map = s.NoCase ? FastCaselessRankMap() : FastRankMap();
    uint16_t n = Load<uint16_t>(c);
    const uint8_t* p = c + 2;
    u = 0;
    for (int i = 0; i < 8; ++i) {
      uint8_t r = i < n ? map[p[i]] : 0;
      if (i < n && r == 0) Exact = false;
      u = (u << 8) | r;
    }
    if (n > 8) Exact = false;
    break;
  }
  default:
    return Exact = false, 0;
  }
  if (s.Descending) u = ~u;
  // 0 and the null key stay reserved; values at the ends share a key and are compared in full,
  // except the empty text, whose neighbour holds a zero byte and is never exact
  bool empty = s.Kind == kAnsi && Load<uint16_t>(c) == 0;
  if (u == 0 || u == kNull) {
    Exact = empty;
    return u == 0 ? 1 : kNull - 1;
  }
  if (u == 1 || u == kNull - 1) Exact = false;
  return u;
}

bool TVekKeyComparer::SameStep(int32_t I, const TVekKeyComparer& O) const noexcept {
  if (!fCompiled || !O.fCompiled || I >= fCount || I >= O.fCount) return false;
  const TStep &a = fSteps[I], &b = O.fSteps[I];
  return a.Offset == b.Offset && a.NullByte == b.NullByte && a.NullMask == b.NullMask && a.Kind == b.Kind &&
         a.Descending == b.Descending && a.NoCase == b.NoCase;
}

namespace {

inline uint64_t Mix(uint64_t h, uint64_t v) noexcept {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

} // namespace

uint64_t TVekKeyComparer::Hash(const uint8_t* B) const noexcept {
  uint64_t h = 0x84222325CBF29CE4ull;
  for (int32_t i = 0; i < fCount; ++i) {
    const TStep& s = fSteps[i];
    if (!B || (B[s.NullByte] & s.NullMask) == 0) {
      h = Mix(h, 0x6E756C6Cull); // null
      continue;
    }
    const uint8_t* c = B + s.Offset;
    switch (s.Kind) {
    case kBoolean:
    case kInt8:
    case kUInt8:
      h = Mix(h, c[0]);
      break;
    case kInt16:
    case kUInt16:
      h = Mix(h, Load<uint16_t>(c));
      break;
    case kInt32:
    case kUInt32:
      h = Mix(h, Load<uint32_t>(c));
      break;
    case kInt64:
      h = Mix(h, Load<uint64_t>(c));
      break;
    default: {
      // text: equal ranks are equal bytes; caseless text hashes its caseless ranks
      uint16_t n = Load<uint16_t>(c);
      const uint8_t* p = c + 2;
      h = Mix(h, n);
      if (s.NoCase) {
        const uint8_t* map = FastCaselessRankMap();
        for (uint16_t k = 0; k < n; ++k)
          h = Mix(h, map[p[k]]);
      } else {
        uint16_t k = 0;
        for (; k + 8 <= n; k += 8)
          h = Mix(h, Load<uint64_t>(p + k));
        uint64_t tail = 0;
        std::memcpy(&tail, p + k, size_t(n - k));
        h = Mix(h, tail);
      }
      break;
    }
    }
  }
  return h ^ (h >> 29);
}
