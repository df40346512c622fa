#pragma once
// Cells of the packet reader's text paths (internal to the library): the short texts a column repeats,
// plain times, and numbers read from their text as the JSON tree reads them.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/VariantShare.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// The last few short texts of one column and their values: order books and trades repeat their codes
// and sides row after row, so a repeated text shares the value read before. The cells share its text
// block uncounted, and the cache counts them all at once when it lets the entry go: it must go before
// the cells on every path (declared after the table that holds them).
struct TTextCache {
  static constexpr size_t kEntries = 4, kMaxText = 30;
  struct TEntry {
    uint8_t Length = 0;
    char Text[kMaxText];
    uint64_t Head[2] = {}, Mask[2] = {}; // the first 16 bytes of Text, for tokens of up to 16 bytes
    Variant Value;
    int32_t Shared = 0; // cells that hold Value's text uncounted
    void Settle() {
      VarAddRefs(Value, Shared);
      Shared = 0;
    }
  };
  TEntry Entries[kEntries];
  size_t Count = 0, Next = 0;
  // The day of the last "yyyy-mm-dd" a time of this column began with (trades share their day).
  char Date[10] = {};
  int64_t Day = 0;
  bool HasDay = false;

  TTextCache() = default;
  TTextCache(const TTextCache&) = delete;
  TTextCache& operator=(const TTextCache&) = delete;
  ~TTextCache() {
    for (size_t i = 0; i < Count; ++i)
      Entries[i].Settle();
  }

  // A cell of the value known for this raw text, or false.
  bool Take(std::string_view raw, Variant& cell) {
    if (TEntry* e = Find(raw)) {
      if (VarIsSharedText(e->Value)) {
        cell = ShareVariant(e->Value);
        ++e->Shared;
      } else {
        cell = e->Value;
      }
      return true;
    }
    return false;
  }

  // 2 <= n <= kMaxText: compared in words that may overlap, without a call
  template <class W> static bool SameWords(const char* a, const char* b, size_t n) {
    W x, y;
    for (size_t at = 0;; at += sizeof(W)) {
      if (at + sizeof(W) > n) at = n - sizeof(W);
      std::memcpy(&x, a + at, sizeof(W));
      std::memcpy(&y, b + at, sizeof(W));
      if (x != y) return false;
      if (at + sizeof(W) == n) return true;
    }
  }
  static bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) return SameWords<uint64_t>(a, b, n);
    if (n >= 4) return SameWords<uint32_t>(a, b, n);
    return SameWords<uint16_t>(a, b, n);
  }

  TEntry* Find(std::string_view raw) {
    if (raw.size() < 2 || Count == 0) return nullptr;
    char last = raw[raw.size() - 2]; // before the closing quote: where times and counters differ
    for (size_t i = 0; i < Count; ++i) {
      TEntry& e = Entries[i];
      if (e.Length == raw.size() && e.Text[raw.size() - 2] == last && SameBytes(e.Text, raw.data(), raw.size()))
        return &e;
    }
    return nullptr;
  }
  // The entry whose raw token (up to 16 bytes) the text at p begins with: a complete token that is
  // equal byte for byte ends where the kept one does. 16 bytes from p must be readable.
  TEntry* FindAt(const char* p) {
    uint64_t x[2];
    std::memcpy(x, p, 16);
    for (size_t i = 0; i < Count; ++i) {
      TEntry& e = Entries[i];
      if ((x[0] & e.Mask[0]) == e.Head[0] && (x[1] & e.Mask[1]) == e.Head[1] && e.Length <= 16) return &e;
    }
    return nullptr;
  }

  void Add(std::string_view raw, const Variant& value) {
    if (raw.size() < 2 || raw.size() > kMaxText) return;
    TEntry& e = Entries[Next];
    Next = (Next + 1) % kEntries;
    if (Count < kEntries) ++Count;
    e.Settle();
    e.Length = uint8_t(raw.size());
    std::memcpy(e.Text, raw.data(), raw.size());
    unsigned char head[16] = {}, mask[16] = {};
    if (raw.size() <= 16) {
      std::memcpy(head, raw.data(), raw.size());
      std::memset(mask, 0xFF, raw.size());
    } else {
      mask[0] = 0xFF; // never matches: a token begins with a quote, not a NUL
    }
    std::memcpy(e.Head, head, 16);
    std::memcpy(e.Mask, mask, 16);
    e.Value = value;
  }
};

// "yyyy-mm-dd hh:nn:ss" (or with T), alone or with a zone of "Z" or "+hh:mm": read as the ISO 8601
// reader does (a zone's time moved to UTC), its day kept for the next time of the column; false for any
// other text (the general conversion takes it).
inline bool PlainDateTime(std::string_view s, TTextCache& cache, TDateTime& value) {
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T' && s[10] != 't') ||
      s[13] != ':' || s[16] != ':')
    return false;
  auto two = [&](size_t at, int& out) {
    if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
  };
  int h, mi, se, offset = 0;
  bool zone = s.size() != 19;
  if (zone) {
    if (s.size() == 20) {
      if (s[19] != 'Z' && s[19] != 'z') return false;
    } else {
      int oh, om;
      if (s.size() != 25 || (s[19] != '+' && s[19] != '-') || s[22] != ':' || !two(20, oh) || !two(23, om) ||
          oh > 23 || om > 59)
        return false;
      offset = (s[19] == '-' ? -1 : 1) * (oh * 60 + om);
    }
  }
  if (!two(11, h) || !two(14, mi) || !two(17, se) || h > 23 || mi > 59 || se > 59) return false;
  if (!cache.HasDay || !TTextCache::SameBytes(cache.Date, s.data(), 10)) {
    int y1, y2, m, d;
    TDateTime date;
    if (!two(0, y1) || !two(2, y2) || !two(5, m) || !two(8, d) || !TryEncodeDate(y1 * 100 + y2, m, d, date))
      return false;
    int64_t linear = DateTimeToMilliseconds(date);
    cache.Day = linear / MSecsPerDay - (linear % MSecsPerDay < 0 ? 1 : 0);
    std::memcpy(cache.Date, s.data(), 10);
    cache.HasDay = true;
  }
  int64_t ms = ((h * 60 + mi) * 60 + se) * 1000LL;
  if (!zone) {
    value = DayMillisecondsToDateTime(cache.Day, ms);
    return true;
  }
  // the time moved by the zone's minutes, in whole milliseconds as the reader moves it
  int64_t linear = cache.Day * MSecsPerDay + ms - offset * 60000LL;
  int64_t day = linear / MSecsPerDay - (linear % MSecsPerDay < 0 ? 1 : 0);
  value = DayMillisecondsToDateTime(day, linear - day * MSecsPerDay);
  return true;
}

// A JSON number's double as the JSON tree reads it, from its text, correctly rounded: simdjson's own
// reading misplaces the point of decimals with some hundreds of digits. Past the double's range it
// stays 0, as in the tree; NumberDouble gives false there instead.
inline double TreeDouble(std::string_view text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}
inline bool NumberDouble(std::string_view text, double& d) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(d);
}

} // namespace
