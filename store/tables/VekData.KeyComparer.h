#pragma once
// A comparison of two row buffers by a list of columns, compiled once per search or sort: each
// column becomes a step with its cell's offset, null bit and a typed compare, so comparing needs no
// column lookups, option sets or calls through the general cell reader. It gives the same result as
// comparing the rows cell by cell (TVekRecord::Compare, or StoredData and CompareData for the key
// index): nulls after values whatever the direction, descending and caseless columns as ordered.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "store/tables/VekData.Columns.h"
#include "store/values/VekTypes.h"

class TVekTable;
class TVekOrderColumnList;
class TVekColumnList;

class TVekKeyComparer {
public:
  static constexpr int32_t MaxSteps = 8;

  // Compiles the first Count columns of Columns (all when Count < 0); Order gives the columns'
  // directions and caselessness (nil: ascending, as Options say). Options: coNoCase, coPartial.
  // Stored: cells are read as stored (the key index's way, a computed column reads as null);
  // otherwise the compile fails (false) when a column is read other than from its stored cell
  // (computed, delayed, lookup or reference columns), and the caller compares the general way.
  bool Compile(const TVekColumnList* Columns, const TVekOrderColumnList* Order, int32_t Count,
               TVekCompareOptions Options, bool Stored);
  bool Compiled() const noexcept { return fCompiled; }
  // Whether equal keys always have equal bytes (numbers, text), so that Hash serves equality.
  bool Hashable() const noexcept;
  // A hash of the key in buffer B that agrees with Compare: equal keys hash equally.
  uint64_t Hash(const uint8_t* B) const noexcept;
  int32_t Steps() const noexcept { return fCount; }
  // Search keys of the first column (TUnrolledSkipList::FindByKey): buffers whose keys are both
  // non-zero and differ compare as their keys do. Nulls key highest (after every value in either
  // direction); 0 means unknown (a NaN). Numbers and 8-bit text (the first eight characters).
  bool Prefixed() const noexcept {
    return fCompiled && fCount > 0 && fSteps[0].Kind != kGeneral && fSteps[0].Kind != kDateTime;
  }
  uint64_t Prefix(const uint8_t* B) const noexcept {
    bool exact;
    return Prefixed() ? StepKey(0, B, exact) : 0;
  }
  // Whether O's first column keys as this one's does.
  bool SamePrefix(const TVekKeyComparer& O) const noexcept { return Prefixed() && O.Prefixed() && SameStep(0, O); }
  // The search key of step I as Prefix gives it, for numbers, date-times and 8-bit text. Exact:
  // the key stands for the whole cell, so two buffers whose exact keys are equal hold equal cells
  // (false for longer text, and for values that share a key with their neighbour).
  bool StepKeyed(int32_t I) const noexcept {
    return fCompiled && I < fCount && fSteps[I].Kind != kGeneral;
  }
  uint64_t StepKey(int32_t I, const uint8_t* B, bool& Exact) const noexcept;
  // Whether an exact key of step I is the key of no other cell (numbers and date-times; a text's
  // key is also the key of its longer texts), so that a cell keyed as it compares equal to it.
  bool StepKeyOwn(int32_t I) const noexcept {
    return StepKeyed(I) && fSteps[I].Kind != kAnsi;
  }
  // Whether step I compares and keys as O's step I does.
  bool SameStep(int32_t I, const TVekKeyComparer& O) const noexcept;
  // Whether a column's value is read from its own stored cell (not computed, delayed or looked up).
  static bool ReadsStoredCell(const TVekColumn* Column);

  // Compares two row buffers (nil: every cell null).
  int Compare(const uint8_t* A, const uint8_t* B) const {
    for (int32_t i = 0; i < fCount; ++i) {
      const TStep& s = fSteps[i];
      bool pa = A && (A[s.NullByte] & s.NullMask) != 0;
      bool pb = B && (B[s.NullByte] & s.NullMask) != 0;
      if (!pa || !pb) {
        if (pa != pb) return pa ? -1 : 1;
        continue;
      }
      int r = s.Kind == kGeneral ? CompareGeneral(s, A, B) : CompareCells(s, A + s.Offset, B + s.Offset);
      if (r != 0) return s.Descending ? -r : r;
    }
    return 0;
  }

private:
  enum TKind : uint8_t { kBoolean, kInt8, kInt16, kInt32, kUInt8, kUInt16, kUInt32, kInt64, kDouble, kDateTime,
                         kAnsi, kGeneral };
  struct TStep {
    TVekColumn* Column;
    int32_t Offset;
    int32_t NullByte;
    uint8_t NullMask;
    TKind Kind;
    bool Descending;
    bool NoCase;
    TVekCompareOptions Options;
  };
  template <class T> static T Load(const uint8_t* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  template <class T> static int Cmp(T a, T b) noexcept { return a < b ? -1 : a > b ? 1 : 0; }
  static int CompareAnsi(const uint8_t* a, const uint8_t* b, bool NoCase);
  // CompareData's order of date-times: by day, then by whole seconds of the day
  static void SplitSeconds(double v, int64_t& Day, int64_t& Second) noexcept {
    SplitDateTime(v, Day, Second);
    Second /= 1000;
  }
  static int CompareDateTime(double x, double y) noexcept {
    if (x == y) return 0;
    int64_t dx, sx, dy, sy;
    SplitSeconds(x, dx, sx);
    SplitSeconds(y, dy, sy);
    return dx != dy ? Cmp(dx, dy) : Cmp(sx, sy);
  }
  // reads both cells from their buffers as stored and compares them by type
  static int CompareGeneral(const TStep& s, const uint8_t* A, const uint8_t* B);

  static int CompareCells(const TStep& s, const uint8_t* a, const uint8_t* b) {
    switch (s.Kind) {
    case kBoolean:
      return int(a[0]) - int(b[0]);
    case kInt8:
      return Cmp(Load<int8_t>(a), Load<int8_t>(b));
    case kInt16:
      return Cmp(Load<int16_t>(a), Load<int16_t>(b));
    case kInt32:
      return Cmp(Load<int32_t>(a), Load<int32_t>(b));
    case kUInt8:
      return Cmp(a[0], b[0]);
    case kUInt16:
      return Cmp(Load<uint16_t>(a), Load<uint16_t>(b));
    case kUInt32:
      return Cmp(Load<uint32_t>(a), Load<uint32_t>(b));
    case kInt64:
      return Cmp(Load<int64_t>(a), Load<int64_t>(b));
    case kDouble: {
      double x = Load<double>(a), y = Load<double>(b);
      return int(x > y) - int(y > x);
    }
    case kDateTime:
      return CompareDateTime(Load<double>(a), Load<double>(b));
    default:
      return CompareAnsi(a, b, s.NoCase);
    }
  }

  TStep fSteps[MaxSteps];
  int32_t fCount = 0;
  bool fCompiled = false;
};
