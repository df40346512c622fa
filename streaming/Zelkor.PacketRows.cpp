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
  TTextCache Texts;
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

// Builds a cell's value where it lies (cell holds no value): a value returned by a call is written
// there by the call itself, never copied through the stack.
template <class... A> inline void Put(Variant& cell, A&&... a) {
  ::new (static_cast<void*>(&cell)) Variant(std::forward<A>(a)...);
}

inline bool IsDigit(char c) { return unsigned(c - '0') < 10; }

inline void SkipSpace(const char*& p) {
  while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
    ++p;
}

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

class TPlainRows {
public:
  explicit TPlainRows(const std::vector<const TZelkorField*>& fields)
      : fCount(fields.size()), fColumns(new TColumn[fields.size()]), fFixed(varFixed()) {
    for (size_t c = 0; c < fCount; ++c) {
      fColumns[c].Domain = fields[c]->Domain();
      fColumns[c].Convert = ConvertOf(fColumns[c].Domain);
      fColumns[c].Primary = fields[c]->IsPrimary();
    }
    fSurplus.Convert = cvFloat;
  }

  // count: the rows begun, the last perhaps in part.
  bool Read(const char* p, const char* end, std::vector<TZelkorRecord>& table, size_t& count) {
    ++p; // '['
    SkipSpace(p);
    if (*p != ']') {
      for (;;) {
        if (*p != '[') return false;
        ++p;
        SkipSpace(p);
        if (count == table.size()) table.emplace_back();
        TZelkorRecord& row = table[count++];
        if (row.size() != fCount) { // recycled rows of this width are empty cells already
          row.clear();
          row.resize(fCount);
        }
        size_t c = 0;
        if (*p != ']') {
          for (;;) {
            if (c < fCount ? !Cell(p, fColumns[c], row[c]) : !Skip(p)) return false;
            ++c;
            SkipSpace(p);
            if (*p == ',') {
              ++p;
              SkipSpace(p);
              continue;
            }
            if (*p == ']') break;
            return false;
          }
        }
        ++p;
        if (c < fCount) return false; // a short record
        SkipSpace(p);
        if (*p == ',') {
          ++p;
          SkipSpace(p);
          continue;
        }
        if (*p == ']') break;
        return false;
      }
    }
    ++p;
    SkipSpace(p); // the body ends here: members after the records go to the tree path
    if (*p != '}') return false;
    ++p;
    SkipSpace(p);
    return p == end;
  }

private:
  bool Cell(const char*& p, TColumn& c, Variant& cell) {
    switch (*p) {
    case '"': return String(p, c, cell);
    case 't':
      if (std::memcmp(p, "true", 4) != 0) return false;
      p += 4;
      Put(cell, true);
      return true;
    case 'f':
      if (std::memcmp(p, "false", 5) != 0) return false;
      p += 5;
      Put(cell, false);
      return true;
    case 'n':
      if (std::memcmp(p, "null", 4) != 0 || c.Primary) return false;
      p += 4;
      Put(cell, Null());
      return true;
    default: return Number(p, c, cell);
    }
  }

  // A value past the columns: checked, not kept.
  bool Skip(const char*& p) {
    if (*p != '"') {
      Variant value; // numbers and literals: no texts kept
      return Cell(p, fSurplus, value);
    }
    const char* q = p + 1;
    while (!kStops.At[uint8_t(*q)])
      ++q;
    if (*q == '\\' && !Unescape(p + 1, q)) return false;
    if (*q != '"') return false;
    p = q + 1;
    return true;
  }

  void PutFixed(Variant& cell, const TFixed& f) {
    Put(cell);
    TVarData& d = cell.Data();
    FixedPutData(d, f);
    d.VType = fFixed;
  }

  // The JSON number grammar; the value as the JSON tree reads it.
  bool Number(const char*& p, TColumn& c, Variant& cell) {
    const char* start = p;
    bool negative = *p == '-';
    p += negative;
    uint64_t m = 0; // the first 19 significant digits
    int significant = 0, fraction = 0;
    if (*p == '0') {
      ++p;
    } else if (unsigned(*p - '1') < 9) {
      do {
        if (significant < 19) m = m * 10 + unsigned(*p - '0');
        ++significant;
        ++p;
      } while (IsDigit(*p));
    } else {
      return false;
    }
    bool point = *p == '.', exponent = false;
    if (point) {
      ++p;
      if (!IsDigit(*p)) return false;
      do {
        if (significant || *p != '0') {
          if (significant < 19) m = m * 10 + unsigned(*p - '0');
          ++significant;
        }
        ++fraction;
        ++p;
      } while (IsDigit(*p));
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!IsDigit(*p)) return false;
      do
        ++p;
      while (IsDigit(*p));
      exponent = true;
    }
    std::string_view text(start, size_t(p - start));
    if (text.size() > 300) return false; // far from the usual: the tree's reading judges it

    if (!point && !exponent && significant <= 19 && m <= (negative ? uint64_t(1) << 63 : uint64_t(INT64_MAX))) {
      int64_t n = negative ? int64_t(0 - m) : int64_t(m);
      switch (c.Convert) {
      case cvInteger:
      case cvFloat: Put(cell, n); return true;
      case cvFixed: PutFixed(cell, TFixed(n, 0)); return true;
      default: // the tree gives such a value the integer's own text ("-0" is "0")
        Put(cell, ZelkorNumberToValue(n == 0 ? std::string_view("0") : text, true, n, double(n), c.Domain));
        return true;
      }
    }
    double d;
    if (c.Convert == cvFixed) {
      if (point && !exponent && significant <= 15) {
        // exactly the decimal written, trailing zeros dropped
        int scale = fraction;
        if (m == 0) {
          scale = 0;
        } else {
          while (m % 10 == 0)
            m /= 10, --scale;
        }
        PutFixed(cell, TFixed(negative ? -int64_t(m) : int64_t(m), int16_t(scale)));
        return true;
      }
      if (!NumberDouble(text, d)) return false;
      PutFixed(cell, ZelkorFixedOfDouble(text, d));
      return true;
    }
    if (point && !exponent && significant <= 15 && fraction <= 22) {
      // both exact in a double, so one division rounds as the full reading does
      d = double(m) / kPowersOf10[fraction];
      if (negative) d = -d;
    } else if (!NumberDouble(text, d)) {
      return false;
    }
    if (c.Convert == cvFloat) Put(cell, d);
    else Put(cell, ZelkorNumberToValue(text, false, 0, d, c.Domain));
    return true;
  }

  bool String(const char*& p, TColumn& c, Variant& cell) {
    const char* s = p + 1;
    const char* q = s;
    while (!kStops.At[uint8_t(*q)])
      ++q;
    std::string_view text;
    if (*q == '"') {
      text = std::string_view(s, size_t(q - s));
    } else {
      if (*q != '\\' || !Unescape(s, q)) return false;
      text = fScratch;
    }
    std::string_view raw(p, size_t(q + 1 - p)); // with its quotes and escapes: equal tokens are equal texts
    p = q + 1;
    TDateTime t;
    if (c.Convert == cvDateTime && PlainDateTime(text, c.Texts, t)) {
      Put(cell, Variant::FromDate(t));
      return true;
    }
    if (TTextCache::TEntry* e = c.Texts.Find(raw)) {
      if (VarIsSharedText(e->Value)) {
        Put(cell, ShareVariant(e->Value));
        ++e->Shared;
      } else {
        Put(cell, e->Value);
      }
      return true;
    }
    if (c.Convert == cvString) Put(cell, text);
    else Put(cell, ZelkorStringToValue(text, c.Domain));
    c.Texts.Add(raw, cell);
    return true;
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
