// Records read from the text in one pass: each column's conversion is chosen once from its field,
// numbers are read from their digits and cells are built where they lie. Whatever this reader does
// not take (nested values, short records, null keys, odd numbers) goes back to the iterator path,
// which reads it as the JSON tree does and raises the errors.
#include "streaming/Zelkor.PacketRows.h"

#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"
#include "streaming/Zelkor.DataConvert.h"
#include "streaming/Zelkor.PacketCells.h"

#include <memory>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum TConvert : uint8_t { cvString, cvInteger, cvFloat, cvFixed, cvDateTime, cvOther };

TConvert ConvertOf(TZelkorDomain d) {
  switch (d) {
  case zlkd_String: return cvString;
  case zlkd_Integer: return cvInteger;
  case zlkd_Float: return cvFloat;
  case zlkd_Fixed: return cvFixed;
  case zlkd_DateTime: return cvDateTime;
  default: return cvOther;
  }
}

struct TColumn {
  TZelkorDomain Domain = zlkd_String;
  TConvert Convert = cvString;
  bool Primary = false;
  bool Pair = false; // a fixed-point column of single values: takes [unscaled, scale]
  TTextCache Texts;
  // the last plain date and time of the column and its value: a book's levels share one
  uint8_t LastTimeLength = 0;
  char LastTime[32] = {};
  TDateTime LastTimeValue = 0;
};

// Bytes that end a run of plain string characters: the quote, the backslash and the control characters
// (the NUL after the text among them).
struct TStringStops {
  bool At[256] = {};
  constexpr TStringStops() {
    for (int c = 0; c < 0x20; ++c)
      At[c] = true;
    At[uint8_t('"')] = At[uint8_t('\\')] = true;
  }
};
constexpr TStringStops kStops;

constexpr double kPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Builds a cell's value where it lies, over whatever it held (nothing to release: an empty cell, or a
// number of the packet before): a value returned by a call is written there by the call itself, never
// copied through the stack.
template <class... A> inline void Put(Variant& cell, A&&... a) {
  ::new (static_cast<void*>(&cell)) Variant(std::forward<A>(a)...);
}

// The first byte from q on that ends a run of plain string characters; the text is followed by a NUL
// and padding, so whole 16-byte blocks can be read.
inline const char* StringStop(const char* q) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  for (;; q += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                 _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)); // bytes up to 0x1F
    if (int mask = _mm_movemask_epi8(stops)) return q + __builtin_ctz(unsigned(mask));
  }
#else
  while (!kStops.At[uint8_t(*q)])
    ++q;
  return q;
#endif
}

// Whether text, of at most 32 bytes, is the one at kept; one in the packet's text (padded) is read in
// two 16-byte blocks.
inline bool SameShortText(std::string_view text, const char* kept, bool padded) {
#if defined(__SSE2__)
  if (padded) {
    const __m128i* a = reinterpret_cast<const __m128i*>(text.data());
    const __m128i* b = reinterpret_cast<const __m128i*>(kept);
    uint32_t equal = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(a), _mm_loadu_si128(b)))) |
                     uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1)))) << 16;
    uint32_t need = text.size() >= 32 ? ~0u : (1u << text.size()) - 1;
    return (equal & need) == need;
  }
#endif
  return std::memcmp(text.data(), kept, text.size()) == 0;
}

inline bool IsDigit(char c) { return unsigned(c - '0') < 10; }

bool Hex4(const char* p, uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    char c = p[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else return false;
    out = out * 16 + d;
  }
  return true;
}

void AppendUtf8(std::string& s, uint32_t u) {
  if (u < 0x80) {
    s += char(u);
  } else if (u < 0x800) {
    s += char(0xC0 | (u >> 6));
    s += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    s += char(0xE0 | (u >> 12));
    s += char(0x80 | ((u >> 6) & 0x3F));
    s += char(0x80 | (u & 0x3F));
  } else {
    s += char(0xF0 | (u >> 18));
    s += char(0x80 | ((u >> 12) & 0x3F));
    s += char(0x80 | ((u >> 6) & 0x3F));
    s += char(0x80 | (u & 0x3F));
  }
}

inline const char* SkipSpace(const char* p) {
  while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
    ++p;
  return p;
}

// The readers below take the position of a value and give the position after it, or null where the
// text is left to the iterator path.
class TPlainRows {
public:
  explicit TPlainRows(const std::vector<const TZelkorField*>& fields)
      : fCount(fields.size()), fColumns(new TColumn[fields.size()]), fFixed(varFixed()) {
    for (size_t c = 0; c < fCount; ++c) {
      fColumns[c].Domain = fields[c]->Domain();
      fColumns[c].Convert = ConvertOf(fColumns[c].Domain);
      fColumns[c].Primary = fields[c]->IsPrimary();
      fColumns[c].Pair = fColumns[c].Convert == cvFixed && !fields[c]->IsArray();
    }
    fSurplus.Convert = cvFloat;
  }

  // count: the rows begun, the last perhaps in part.
  bool Read(const char* p, const char* end, std::vector<TZelkorRecord>& table, size_t& count) {
    p = SkipSpace(p + 1); // after '['
    if (*p != ']') {
      for (;;) {
        if (*p != '[') return false;
        p = SkipSpace(p + 1);
        if (count == table.size()) table.emplace_back();
        TZelkorRecord& row = table[count++];
        if (row.size() != fCount) { // recycled rows of this width hold nothing to release
          row.clear();
          row.resize(fCount);
        }
        Variant* cells = row.data();
        size_t c = 0;
        if (*p != ']') {
          for (;;) {
            p = c < fCount ? Cell(p, fColumns[c], cells[c]) : Skip(p);
            if (!p) return false;
            ++c;
            p = SkipSpace(p);
            if (*p == ',') {
              p = SkipSpace(p + 1);
              continue;
            }
            if (*p == ']') break;
            return false;
          }
        }
        if (c < fCount) return false; // a short record
        p = SkipSpace(p + 1);
        if (*p == ',') {
          p = SkipSpace(p + 1);
          continue;
        }
        if (*p == ']') break;
        return false;
      }
    }
    p = SkipSpace(p + 1); // the body ends here: members after the records go to the tree path
    if (*p != '}') return false;
    return SkipSpace(p + 1) == end;
  }

private:
  [[gnu::always_inline]] const char* Cell(const char* p, TColumn& c, Variant& cell) {
    switch (*p) {
    case '"': return String(p, c, cell);
    case 't':
      if (std::memcmp(p, "true", 4) != 0) return nullptr;
      Put(cell, true);
      return p + 4;
    case 'f':
      if (std::memcmp(p, "false", 5) != 0) return nullptr;
      Put(cell, false);
      return p + 5;
    case 'n':
      if (std::memcmp(p, "null", 4) != 0 || c.Primary) return nullptr;
      Put(cell, Null());
      return p + 4;
    case '[': return c.Pair ? Pair(p, cell) : nullptr;
    default: return Number(p, c, cell);
    }
  }

  // An integer the tree reads as one: -?(0|[1-9][0-9]*) within int64, not followed by a fraction or an
  // exponent.
  // The integer part of a JSON number, 0|[1-9][0-9]*, its digits gathered into m (exact while there
  // are at most 19); null where no digit starts it.
  [[gnu::always_inline]] static const char* IntegerDigits(const char* p, uint64_t& m) {
    m = 0;
    if (*p == '0') return p + 1;
    if (unsigned(*p - '1') >= 9) return nullptr;
    do
      m = m * 10 + unsigned(*p++ - '0');
    while (IsDigit(*p));
    return p;
  }

  static const char* Integer(const char* p, int64_t& n) {
    bool negative = *p == '-';
    p += negative;
    const char* digits = p;
    uint64_t m;
    p = IntegerDigits(p, m);
    if (!p) return nullptr;
    if (*p == '.' || *p == 'e' || *p == 'E' || p - digits > 19 ||
        m > (negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX)))
      return nullptr;
    n = negative ? int64_t(0 - m) : int64_t(m);
    return p;
  }

  // [unscaled, scale] of two integers; any other array (its length, its values) goes to the tree.
  [[gnu::always_inline]] const char* Pair(const char* p, Variant& cell) {
    int64_t unscaled, scale;
    p = Integer(SkipSpace(p + 1), unscaled);
    if (!p) return nullptr;
    p = SkipSpace(p);
    if (*p != ',') return nullptr;
    p = Integer(SkipSpace(p + 1), scale);
    if (!p) return nullptr;
    p = SkipSpace(p);
    if (*p != ']') return nullptr;
    PutFixed(cell, ZelkorFixedPair(unscaled, scale));
    return p + 1;
  }

  // A value past the columns: checked, not kept.
  const char* Skip(const char* p) {
    if (*p != '"') {
      Variant value; // numbers and literals: no texts kept
      return Cell(p, fSurplus, value);
    }
    const char* q = p + 1;
    while (!kStops.At[uint8_t(*q)])
      ++q;
    if (*q == '\\' && !Unescape(p + 1, q)) return nullptr;
    return *q == '"' ? q + 1 : nullptr;
  }

  void PutFixed(Variant& cell, const TFixed& f) {
    Put(cell);
    TVarData& d = cell.Data();
    FixedPutData(d, f);
    d.VType = fFixed;
  }

  // The JSON number grammar; the value as the JSON tree reads it.
  [[gnu::always_inline]] const char* Number(const char* p, TColumn& c, Variant& cell) {
    const char* start = p;
    bool negative = *p == '-';
    p += negative;
    uint64_t m; // every digit, leading zeros and all: exact while there are at most 19
    const char* digits = p;
    p = IntegerDigits(p, m);
    if (!p) return nullptr;
    int fraction = 0;
    bool point = *p == '.', exponent = false;
    if (point) {
      const char* f = ++p;
      while (IsDigit(*p))
        m = m * 10 + unsigned(*p++ - '0');
      fraction = int(p - f);
      if (fraction == 0) return nullptr;
    }
    bool exact = p - digits - point <= 19;
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!IsDigit(*p)) return nullptr;
      do
        ++p;
      while (IsDigit(*p));
      exponent = true;
    }
    std::string_view text(start, size_t(p - start));
    if (text.size() > 300) return nullptr; // far from the usual: the tree's reading judges it

    if (!point && !exponent && exact && m <= (negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX))) {
      int64_t n = negative ? int64_t(0 - m) : int64_t(m);
      switch (c.Convert) {
      case cvInteger:
      case cvFloat: Put(cell, n); break;
      case cvFixed: PutFixed(cell, TFixed(n, 0)); break;
      default: // the tree gives such a value the integer's own text ("-0" is "0")
        Put(cell, ZelkorNumberToValue(n == 0 ? std::string_view("0") : text, true, n, double(n), c.Domain));
      }
      return p;
    }
    double d;
    if (c.Convert == cvFixed) {
      if (point && !exponent && exact && m < 1000000000000000) {
        // at most 15 significant digits: exactly the decimal written, trailing zeros dropped
        int scale = fraction;
        if (m == 0) {
          scale = 0;
        } else {
          while (m % 10 == 0)
            m /= 10, --scale;
        }
        PutFixed(cell, TFixed(negative ? -int64_t(m) : int64_t(m), int16_t(scale)));
        return p;
      }
      if (!NumberDouble(text, d)) return nullptr;
      PutFixed(cell, ZelkorFixedOfDouble(text, d));
      return p;
    }
    if (point && !exponent && exact && m <= (uint64_t(1) << 53) && fraction <= 22) {
      // both exact in a double, so one division rounds as the full reading does
      d = double(m) / kPowersOf10[fraction];
      if (negative) d = -d;
    } else if (!NumberDouble(text, d)) {
      return nullptr;
    }
    if (c.Convert == cvFloat) Put(cell, d);
    else Put(cell, ZelkorNumberToValue(text, false, 0, d, c.Domain));
    return p;
  }

  [[gnu::always_inline]] const char* String(const char* p, TColumn& c, Variant& cell) {
    if (c.Convert != cvDateTime)
      if (TTextCache::TEntry* e = c.Texts.FindAt(p)) return Shared(*e, cell, p + e->Length);
    const char* s = p + 1;
    const char* q = StringStop(s);
    std::string_view text;
    if (*q == '"') {
      text = std::string_view(s, size_t(q - s));
    } else {
      if (*q != '\\' || !Unescape(s, q)) return nullptr;
      text = fScratch;
    }
    std::string_view raw(p, size_t(q + 1 - p)); // with its quotes and escapes: equal tokens are equal texts
    if (c.Convert == cvDateTime) {
      if (text.size() == c.LastTimeLength && SameShortText(text, c.LastTime, text.data() == s)) {
        Put(cell, Variant::FromDate(c.LastTimeValue));
        return q + 1;
      }
      TDateTime t;
      if (PlainDateTime(text, c.Texts, t)) {
        Put(cell, Variant::FromDate(t));
        if (text.size() <= sizeof c.LastTime) {
          std::memcpy(c.LastTime, text.data(), text.size());
          c.LastTimeLength = uint8_t(text.size());
          c.LastTimeValue = t;
        }
        return q + 1;
      }
    }
    if (TTextCache::TEntry* e = c.Texts.Find(raw)) return Shared(*e, cell, q + 1);
    if (c.Convert == cvString) Put(cell, text);
    else Put(cell, ZelkorStringToValue(text, c.Domain));
    c.Texts.Add(raw, cell);
    return q + 1;
  }

  // A cell of a kept text's value.
  static const char* Shared(TTextCache::TEntry& e, Variant& cell, const char* after) {
    if (VarIsSharedText(e.Value)) {
      Put(cell, ShareVariant(e.Value));
      ++e.Shared;
    } else {
      Put(cell, e.Value);
    }
    return after;
  }

  // The text of a string with escapes into fScratch, from s to the closing quote (q is left there);
  // false for escapes the JSON reader judges (unknown ones, lone surrogates).
  bool Unescape(const char* s, const char*& q) {
    fScratch.assign(s, q);
    for (;;) {
      char ch = *q;
      if (ch == '"') return true;
      if (ch != '\\') {
        if (uint8_t(ch) < 0x20) return false;
        const char* run = q;
        while (!kStops.At[uint8_t(*q)])
          ++q;
        fScratch.append(run, q);
        continue;
      }
      char e = q[1];
      q += 2;
      switch (e) {
      case '"': fScratch += '"'; break;
      case '\\': fScratch += '\\'; break;
      case '/': fScratch += '/'; break;
      case 'b': fScratch += '\b'; break;
      case 'f': fScratch += '\f'; break;
      case 'n': fScratch += '\n'; break;
      case 'r': fScratch += '\r'; break;
      case 't': fScratch += '\t'; break;
      case 'u': {
        uint32_t u, low;
        if (!Hex4(q, u)) return false;
        q += 4;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (q[0] != '\\' || q[1] != 'u' || !Hex4(q + 2, low) || low < 0xDC00 || low > 0xDFFF) return false;
          q += 6;
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(fScratch, u);
        break;
      }
      default: return false;
      }
    }
  }

  size_t fCount;
  std::unique_ptr<TColumn[]> fColumns;
  TVarType fFixed;
  std::string fScratch;
  TColumn fSurplus;
};

} // namespace

bool ZelkorReadPlainRows(const char* At, const char* End, const std::vector<const TZelkorField*>& Columns,
                         std::vector<TZelkorRecord>& Table) {
  size_t count = 0;
  bool read;
  {
    TPlainRows rows(Columns);
    read = rows.Read(At, End, Table, count);
  } // the columns' kept texts count their cells here, before any cell can go
  if (!read) {
    for (size_t i = 0; i < count; ++i)
      Table[i].clear();
    return false;
  }
  Table.resize(count);
  return true;
}
