#pragma once
// The table store's vocabulary: the 22 column data types, the shared option sets, lookup references,
// and the cell codecs BufferToVar, VarToBuffer and CompareData (all numbers little-endian).
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"

using TVekDataType = uint8_t; // 0..21

constexpr TVekDataType dtUnknown = 0;
constexpr TVekDataType dtBoolean = 1;
constexpr TVekDataType dtInt8 = 2;
constexpr TVekDataType dtInt16 = 3;
constexpr TVekDataType dtInt32 = 4;
constexpr TVekDataType dtInt64 = 5;
constexpr TVekDataType dtUInt8 = 6;
constexpr TVekDataType dtUInt16 = 7;
constexpr TVekDataType dtUInt32 = 8;
constexpr TVekDataType dtUInt64 = 9;
constexpr TVekDataType dtChar = 10;
constexpr TVekDataType dtDouble = 11;
constexpr TVekDataType dtCurrency = 12;
constexpr TVekDataType dtDateTime = 13;
constexpr TVekDataType dtDate = 14;
constexpr TVekDataType dtTime = 15;
constexpr TVekDataType dtAnsiString = 16;
constexpr TVekDataType dtWideString = 17;
constexpr TVekDataType dtExtended = 18;
constexpr TVekDataType dtMemoString = 19;
constexpr TVekDataType dtFixed = 20;
constexpr TVekDataType dtCustomData = 21;
constexpr TVekDataType dtLast = dtCustomData;

extern const char* const VekTypeNames[dtLast + 1];
extern const int DataSizeMap[dtLast + 1];
constexpr int DefaultVariableLength = 32;

// The type groups later code asks about.
constexpr bool IsStringType(TVekDataType t) {
  return t == dtChar || t == dtAnsiString || t == dtWideString || t == dtMemoString;
}
constexpr bool IsAnsiStringType(TVekDataType t) {
  return t == dtChar || t == dtAnsiString || t == dtMemoString;
}
constexpr bool IsIntegerType(TVekDataType t) {
  return t >= dtInt8 && t <= dtUInt64;
}
constexpr bool IsNumericType(TVekDataType t) {
  return IsIntegerType(t) || t == dtDouble || t == dtCurrency || t == dtFixed;
}

// A set of enumeration members held in Bits (member n is bit n).
template <class E, class Bits> class TVekSet {
public:
  constexpr TVekSet() = default;
  constexpr TVekSet(std::initializer_list<E> items) {
    for (E e : items)
      FBits |= Bit(e);
  }
  static constexpr TVekSet FromBits(Bits bits) {
    TVekSet s;
    s.FBits = bits;
    return s;
  }
  constexpr Bits ToBits() const { return FBits; }
  constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TVekSet& Include(E e) {
    FBits |= Bit(e);
    return *this;
  }
  constexpr TVekSet& Exclude(E e) {
    FBits &= Bits(~Bit(e));
    return *this;
  }
  friend constexpr TVekSet operator+(TVekSet a, TVekSet b) { return FromBits(Bits(a.FBits | b.FBits)); }
  friend constexpr TVekSet operator*(TVekSet a, TVekSet b) { return FromBits(Bits(a.FBits & b.FBits)); }
  friend constexpr TVekSet operator-(TVekSet a, TVekSet b) { return FromBits(Bits(a.FBits & ~b.FBits)); }
  friend constexpr bool operator==(TVekSet a, TVekSet b) = default;

private:
  static constexpr Bits Bit(E e) { return Bits(Bits(1) << unsigned(e)); }
  Bits FBits = 0;
};

enum TVekAttribute : uint8_t {
  caAllowNull,
  caReadOnly,
  caAutoInc,
  caCalculated,
  caAutoTrim,
  caCaseless,
  caRowDecimals,
  caZeroEmpty,
  caDelayedCalc,
  caShowSign,
  caAlwaysRender,
  caVirtualKey,
  caDontStore,
  caCurrency,
  caLazyLookup
};
using TVekAttributes = TVekSet<TVekAttribute, uint16_t>;

enum TVekOccurence : uint8_t {
  coAutoInc,
  coCalculated,
  coCaseless,
  coHasDefault,
  coExpression,
  coReference,
  coLookupKey,
  coForeignKey,
  coDelayedCalc,
  coShortLookup,
  coVirtualKey,
  coMemoString,
  coDontStore,
  coLazyLookup,
  coCustomData
};
using TVekOccurences = TVekSet<TVekOccurence, uint16_t>;

enum TVekCompareOption : uint8_t { coNoCase, coPartial, coUseRowID };
using TVekCompareOptions = TVekSet<TVekCompareOption, uint8_t>;
using TVekCompareMode = TVekCompareOption; // coNoCase..coPartial

enum TVekSortOption : uint8_t { soNoCase, soDescending, soNoLookup };
using TVekSortOptions = TVekSet<TVekSortOption, uint8_t>;

enum TVekLocateOption : uint8_t { loNoCase, loPartial, loLastRow, loNearest, loNoKeyRow, loUseRowID };
using TVekLocateOptions = TVekSet<TVekLocateOption, uint8_t>;

enum TVekRecordState : uint8_t {
  rsDetached,
  rsRegular,
  rsEditing,
  rsDestroy,
  rsDefaults,
  rsCalculate,
  rsForced,
  rsOriginal
};
using TVekRecordStates = TVekSet<TVekRecordState, uint8_t>;

enum TVekRecordFlag : uint8_t { rfHighlight, rfSwapped };
using TVekRecordFlags = TVekSet<TVekRecordFlag, uint8_t>;

enum TVekVisibility : uint8_t { viNothing, viRegular, viSpecial };

// A reference to a row of another table: its position in row-identifier order and its identifier.
#pragma pack(push, 1)
struct TVekNormalLookup {
  int32_t Index = -1;
  uint32_t RowID = 4294967295u;
  bool Unresolved() const { return Index == -1 && RowID == 4294967295u; }
};
// A short lookup: 65535 is unresolved, so at most 65535 rows can be referenced.
struct TVekStaticLookup {
  uint16_t Index = 65535;
  bool Unresolved() const { return Index == 65535; }
};
#pragma pack(pop)
static_assert(sizeof(TVekNormalLookup) == 8 && sizeof(TVekStaticLookup) == 2);
using PVekNormalLookup = TVekNormalLookup*;
using PVekStaticLookup = TVekStaticLookup*;

// Interfaces that the values of CustomData columns may implement.
class IVekComparable : public virtual IInterface {
public:
  virtual int CompareTo(IInterface* other) = 0;
  virtual bool MatchTo(IInterface* other, bool partial) = 0;
};

class IVekExportable : public virtual IInterface {
public:
  virtual std::string AsString() = 0;
  virtual Variant AsVariant() = 0;
};

// The Variant of the value bytes (size: bytes, or code units for WideString).
Variant BufferToVar(TVekDataType dataType, const void* data, int size);
// Writes the value bytes of value (strings with a terminator) and sets size; Null and Empty write nothing.
void VarToBuffer(TVekDataType dataType, const Variant& value, void* data, int& size);
// A date-time's day and milliseconds of the day, as CompareData orders date-times. Days past int64's
// range (and infinities) take its ends, with no milliseconds; a NaN comes first.
inline void SplitDateTime(double v, int64_t& Day, int64_t& MSecs) noexcept {
  double whole = std::trunc(v);
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
    Day = whole > 0 ? INT64_MAX : INT64_MIN;
    MSecs = 0;
    return;
  }
  Day = int64_t(whole);
  MSecs = std::llround(std::fabs(v - whole) * 86400000.0);
}
// Three-way comparison of two value-byte strings of one type; coNoCase and coPartial are read.
int CompareData(TVekDataType dataType, const void* data1, const void* data2, int size1, int size2,
                TVekCompareOptions options);
// The counted interface reference stored at data (a new reference); nullptr data gives nil.
IRef<IInterface> BufferToIntf(const void* data);
// Stores intf at data as a counted reference, releasing the one there before.
void IntfToBuffer(void* data, IInterface* intf);
