/*
 * Checks how cell values move between Variants and raw column buffers, and how two cells are
 * compared in that stored form. VarToBuffer writes a value in the layout of its column type and
 * reports the size, BufferToVar reads it back, and CompareData works on the bytes directly with
 * options for letter case and partial match. Custom data cells hold a counted interface pointer
 * instead of a plain value, so they must be filled and emptied through IntfToBuffer to keep the
 * counts right.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "store/values/FixedVariant.h"
#include "store/values/VekErrors.h"
#include "store/values/VekTypes.h"

namespace {

// Fills the buffer with 0xCC so that a write past the value becomes visible, and starts size at -1
// so that a size left unset does too.
std::vector<uint8_t> Encode(TVekDataType t, const Variant& v, int& size) {
  std::vector<uint8_t> buf(64, 0xCC);
  size = -1;
  VarToBuffer(t, v, buf.data(), size);
  return buf;
}

// Takes ints so that the tables can list values like 0xFE without a cast for each.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  return std::vector<uint8_t>(b.begin(), b.end());
}

} // namespace

TEST(VekTypes, NamesAndSizes) {
  EXPECT_STREQ(VekTypeNames[dtInt8], "Short (Int8)");
  EXPECT_STREQ(VekTypeNames[dtUInt32], "Cardinal (UInt32)");
  EXPECT_STREQ(VekTypeNames[dtCustomData], "CustomData");
  // Eight bytes of value and two of scale. Text has no fixed size and is listed as 0.
  EXPECT_EQ(DataSizeMap[dtFixed], 10);
  EXPECT_EQ(DataSizeMap[dtAnsiString], 0);
  EXPECT_EQ(DataSizeMap[dtMemoString], 8);
  EXPECT_TRUE(IsNumericType(dtFixed));
  EXPECT_FALSE(IsNumericType(dtDateTime));
  EXPECT_TRUE(IsAnsiStringType(dtMemoString));
  EXPECT_FALSE(IsAnsiStringType(dtWideString));
  TVekCompareOptions o{coNoCase};
  EXPECT_TRUE(o.Contains(coNoCase));
  EXPECT_FALSE(o.Contains(coPartial));
  // Options combine as bits, 1 and 2 giving 3.
  EXPECT_EQ((o + TVekCompareOptions{coPartial}).ToBits(), 3);
}

TEST(VekTypes, EncodesCellsByteForByte) {
  // Numbers are stored low byte first: 0x01020304 becomes 4, 3, 2, 1. A time is a count of
  // milliseconds, so 1.5 seconds is 1500 or DC 05, and currency is its raw count, 10000 being 10
  // 27. Both kinds of text get a terminating zero of their own character width.
  struct Case {
    TVekDataType type;
    Variant value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {dtBoolean, Variant(true), Bytes({1})},
      {dtInt8, Variant(-2), Bytes({0xFE})},
      {dtInt16, Variant(-2), Bytes({0xFE, 0xFF})},
      {dtInt32, Variant(0x01020304), Bytes({4, 3, 2, 1})},
      {dtInt64, Variant(int64_t(-1)), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {dtUInt8, Variant(200), Bytes({200})},
      {dtUInt16, Variant(65535), Bytes({0xFF, 0xFF})},
      {dtUInt32, Variant(int64_t(4000000000)), Bytes({0x00, 0x28, 0x6B, 0xEE})},
      {dtDouble, Variant(1.0), Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {dtCurrency, Variant(Currency::FromRaw(10000)), Bytes({0x10, 0x27, 0, 0, 0, 0, 0, 0})},
      {dtDate, Variant::FromDate(0), Bytes({0x5A, 0x95, 0x0A, 0x00})}, // 693594
      {dtTime, Variant::FromDate(EncodeTime(0, 0, 1, 500)), Bytes({0xDC, 0x05, 0, 0})},
      {dtFixed, FixedToVar(TFixed(-5, 2)), Bytes({0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0})},
      {dtAnsiString, Variant("AB"), Bytes({'A', 'B', 0})},
      {dtWideString, Variant("AB"), Bytes({'A', 0, 'B', 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VekTypeNames[c.type]);
    int size;
    std::vector<uint8_t> buf = Encode(c.type, c.value, size);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + long(c.bytes.size())), c.bytes);
    // The first byte after the expected ones must still hold the filler.
    EXPECT_EQ(buf[c.bytes.size()], 0xCC) << "wrote past the value";
    Variant back = BufferToVar(c.type, buf.data(), size);
    // Dates are compared as doubles with a small tolerance. Other values are first cast to the
    // kind that was read back, since it can differ from the kind put in.
    if (c.type == dtDate || c.type == dtTime)
      EXPECT_DOUBLE_EQ(back.AsDate(), c.value.AsDate());
    else
      EXPECT_TRUE(VarSameValue(back, VarAsType(c.value, VarType(back)))) << VarToStr(back);
  }
}

TEST(VekTypes, ReadsCells) {
  // The day count of 30 December 1899, which is day 0 of the Variant date.
  int32_t day = 693594;
  EXPECT_DOUBLE_EQ(BufferToVar(dtDate, &day, 4).AsDate(), EncodeDate(1899, 12, 30));
  EXPECT_EQ(VarType(BufferToVar(dtDate, &day, 4)), varDate);
  // The same bytes read as -2 in a signed cell, while an unsigned one gives a varWord.
  uint8_t neg[2] = {0xFE, 0xFF};
  EXPECT_EQ(BufferToVar(dtInt16, neg, 2).AsInteger(), -2);
  EXPECT_EQ(BufferToVar(dtInt8, neg, 1).AsInteger(), -2);
  EXPECT_EQ(VarType(BufferToVar(dtUInt16, neg, 2)), varWord);
  uint8_t wide[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // An unsigned 64-bit cell comes back as signed varInt64, which matches the order that
  // CompareData uses for it.
  EXPECT_EQ(VarType(BufferToVar(dtUInt64, wide, 8)), varInt64);
  // a Char cell whose first byte is zero is empty whatever its size; padding is no text
  uint8_t chars[4] = {0, 'x', 'y', 0};
  EXPECT_EQ(VarToStr(BufferToVar(dtChar, chars, 4)), "");
  uint8_t padded[4] = {'a', 'b', 0, 0};
  EXPECT_EQ(VarToStr(BufferToVar(dtChar, padded, 4)), "ab");
  // A one-byte cell has no terminator, so its size alone must limit the read.
  uint8_t one = 'q';
  EXPECT_EQ(VarToStr(BufferToVar(dtChar, &one, 1)), "q");
  // 8-bit text is in the code page
  SetAnsiCodePage(CP_1251);
  uint8_t cyr[2] = {0xC0, 0xE1}; // А б
  // The two code page bytes become four bytes of UTF-8.
  EXPECT_EQ(VarToStr(BufferToVar(dtAnsiString, cyr, 2)), "\xD0\x90\xD0\xB1");
  int size;
  std::vector<uint8_t> buf = Encode(dtAnsiString, Variant("\xD0\x90\xD0\xB1"), size);
  // The size counts the two letters; the terminator in buf[2] is written but not counted.
  EXPECT_EQ(size, 2);
  EXPECT_EQ(buf[0], 0xC0);
  EXPECT_EQ(buf[1], 0xE1);
  EXPECT_EQ(buf[2], 0);
}

TEST(VekTypes, NullAndFailures) {
  uint8_t buf[16] = {7};
  int size = 42;
  // Neither Null nor an empty Variant touches the buffer or the size, so the caller must record
  // the missing value itself.
  VarToBuffer(dtInt32, Null(), buf, size);
  VarToBuffer(dtInt32, Variant(), buf, size);
  EXPECT_EQ(size, 42);
  EXPECT_EQ(buf[0], 7);
  // A failed conversion arrives as EVekError, so callers need not know the exception types of the
  // Variant layer.
  EXPECT_THROW(VarToBuffer(dtInt32, Variant("abc"), buf, size), EVekError);
  try {
    VarToBuffer(dtFixed, Variant(true), buf, size);
    FAIL();
  } catch (const EVekError& e) {
    EXPECT_EQ(e.Message, "Cannot convert value to column datatype");
  }
  // Types without a cell layout are refused in both directions and in comparison, even when both
  // cells are the same buffer.
  for (TVekDataType t : {dtUnknown, dtExtended, TVekDataType(22)}) {
    EXPECT_THROW(VarToBuffer(t, Variant(1), buf, size), EVekError);
    EXPECT_THROW(BufferToVar(t, buf, 1), EVekError);
    try {
      CompareData(t, buf, buf, 1, 1, {});
      // Reached when nothing was thrown.
      FAIL();
    } catch (const EVekError& e) {
      EXPECT_EQ(e.Message, "Data type not supported in comparison");
    }
  }
}

TEST(VekTypes, ComparesCells) {
  // Encodes both sides before comparing, so each case covers the stored form and the order
  // together.
  auto cmp = [](TVekDataType t, const Variant& a, const Variant& b, TVekCompareOptions o = {}) {
    uint8_t x[64] = {}, y[64] = {};
    int sx = 0, sy = 0;
    VarToBuffer(t, a, x, sx);
    VarToBuffer(t, b, y, sy);
    int c = CompareData(t, x, y, sx, sy, o);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  };
  // A whole day, to which the cases add times.
  TDateTime day = EncodeDate(2024, 3, 5);
  // Times are compared in whole seconds: 10:00:00.100 equals 10:00:00.500 but is below 10:00:01.
  // With coPartial a date and time compares by day alone, and a text matches when the second one
  // is its prefix, so "ABCD" equals "AB" but "AB" stays below "ABCD". A NaN in a plain double
  // column compares equal to 2.5. Fixed values compare as numbers, so 1.5 equals 1.50.
  struct Case {
    TVekDataType type;
    Variant a, b;
    TVekCompareOptions options;
    int expect;
  } cases[] = {
      {dtBoolean, Variant(true), Variant(false), {}, 1},
      {dtInt8, Variant(-1), Variant(1), {}, -1},
      {dtUInt8, Variant(255), Variant(1), {}, 1},
      {dtInt16, Variant(-300), Variant(300), {}, -1},
      {dtUInt16, Variant(65535), Variant(1), {}, 1},
      {dtInt32, Variant(7), Variant(7), {}, 0},
      {dtUInt32, Variant(int64_t(4000000000)), Variant(1), {}, 1},
      {dtInt64, Variant(int64_t(-5)), Variant(int64_t(3)), {}, -1},
      // 2^63 and above sort before smaller values
      {dtUInt64, Variant(uint64_t(1) << 63), Variant(int64_t(1)), {}, -1},
      {dtUInt64, Variant(~uint64_t(0)), Variant(int64_t(0)), {}, -1},
      {dtCurrency, Variant(Currency::FromRaw(-1)), Variant(Currency::FromRaw(0)), {}, -1},
      {dtDouble, Variant(1.5), Variant(2.5), {}, -1},
      {dtDouble, Variant(std::nan("")), Variant(2.5), {}, 0},
      {dtDate, Variant::FromDate(day), Variant::FromDate(day + 1), {}, -1},
      {dtDateTime,
       Variant::FromDate(day + EncodeTime(10, 0, 0, 100)),
       Variant::FromDate(day + EncodeTime(10, 0, 0, 500)),
       {},
       0},
      {dtDateTime,
       Variant::FromDate(day + EncodeTime(10, 0, 0, 100)),
       Variant::FromDate(day + EncodeTime(10, 0, 1, 0)),
       {},
       -1},
      {dtDateTime, Variant::FromDate(day + 0.1), Variant::FromDate(day + 0.9), {coPartial}, 0},
      {dtDateTime, Variant::FromDate(day + 0.9), Variant::FromDate(day + 1.1), {coPartial}, -1},
      {dtTime,
       Variant::FromDate(EncodeTime(10, 0, 0, 999)),
       Variant::FromDate(EncodeTime(10, 0, 0, 0)),
       {},
       0},
      {dtTime, Variant::FromDate(EncodeTime(10, 0, 1, 0)), Variant::FromDate(EncodeTime(10, 0, 0, 0)), {}, 1},
      {dtAnsiString, Variant("ABCD"), Variant("AB"), {}, 1},
      {dtAnsiString, Variant("ABCD"), Variant("AB"), {coPartial}, 0},
      {dtAnsiString, Variant("AB"), Variant("ABCD"), {}, -1},
      {dtAnsiString, Variant("AB"), Variant("ABCD"), {coPartial}, -1},
      {dtAnsiString, Variant("abc"), Variant("ABC"), {coNoCase}, 0},
      {dtChar, Variant("a"), Variant("B"), {}, -1}, // locale order, not byte order
      {dtMemoString, Variant("b"), Variant("a"), {}, 1},
      {dtWideString, Variant("ABCD"), Variant("AB"), {}, 1},
      {dtWideString, Variant("ABCD"), Variant("AB"), {coPartial}, 0},
      {dtWideString, Variant("abcd"), Variant("AB"), {coPartial, coNoCase}, 0},
      {dtWideString, Variant("AB"), Variant("ABCD"), {coPartial}, -1},
      {dtFixed, FixedToVar(TFixed(15, 1)), FixedToVar(TFixed(150, 2)), {}, 0},
      {dtFixed, FixedToVar(TFixed(-1, 0)), FixedToVar(TFixed(1, 5)), {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VekTypeNames[c.type]) + " " + VarToStr(c.a) + " vs " + VarToStr(c.b));
    EXPECT_EQ(cmp(c.type, c.a, c.b, c.options), c.expect);
  }
  // cells that hold no date: a NaN first, days past int64's range at its ends
  const double nan = std::nan("");
  // These doubles are handed over as cells directly, without VarToBuffer. A NaN and -1e300 both
  // land at the lowest end and so compare equal. 9.3e18 is past the int64 maximum of about 9.22e18
  // and goes to the top end, still above 9.2e18, which fits.
  struct Far {
    double a, b;
    int expect;
  } far[] = {
      {nan, -1e300, 0}, {nan, day, -1},   {HUGE_VAL, day, 1},   {-HUGE_VAL, day, -1},
      {1e300, -1e300, 1}, {9.3e18, 9.2e18, 1}, {-9.3e18, -9.2e18, -1}, {nan, nan, 0},
  };
  for (const Far& f : far) {
    SCOPED_TRACE(std::to_string(f.a) + " vs " + std::to_string(f.b));
    int c = CompareData(dtDateTime, &f.a, &f.b, 8, 8, {});
    EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, f.expect);
  }
}

namespace {

class TValue : public TInterfacedObject, public IVekComparable {
public:
  explicit TValue(int v) : V(v) {}
  // The other object must be a TValue too, since the cast result is used at once.
  int CompareTo(IInterface* other) override { return V - dynamic_cast<TValue*>(other)->V; }
  bool MatchTo(IInterface* other, bool) override { return CompareTo(other) == 0; }
  int V;
};

// Counted like TValue but without IVekComparable, so it can be stored and not compared.
class TPlain : public TInterfacedObject {};

} // namespace

TEST(VekTypes, CustomDataCells) {
  // The cast picks the base through which the object is seen as IInterface, since TValue also
  // derives from TInterfacedObject.
  IRef<IInterface> one(static_cast<IVekComparable*>(new TValue(1)));
  IRef<IInterface> two(static_cast<IVekComparable*>(new TValue(2)));
  // Cells must start as null, because storing into a cell releases the reference it held.
  void* a = nullptr;
  void* b = nullptr;
  IntfToBuffer(&a, one.get());
  IntfToBuffer(&b, two.get());
  // One reference belongs to the variable and one to the cell.
  EXPECT_EQ(dynamic_cast<TValue*>(one.get())->RefCount(), 2);
  EXPECT_LT(CompareData(dtCustomData, &a, &b, 8, 8, {}), 0);
  Variant v = BufferToVar(dtCustomData, &a, 8);
  EXPECT_EQ(v.AsInterface().get(), one.get());
  // The Variant holds a reference of its own, which must go before the final count is checked.
  v.Clear();
  IRef<IInterface> plain(new TPlain);
  void* c = nullptr;
  IntfToBuffer(&c, plain.get());
  EXPECT_THROW(CompareData(dtCustomData, &c, &a, 8, 8, {}), EVekError);
  // Storing null empties the cell and gives up its reference, which brings the count back to 1
  // below.
  IntfToBuffer(&a, nullptr);
  IntfToBuffer(&b, nullptr);
  IntfToBuffer(&c, nullptr);
  EXPECT_EQ(dynamic_cast<TValue*>(one.get())->RefCount(), 1);
  // A missing buffer gives an empty reference instead of a failure.
  EXPECT_FALSE(BufferToIntf(nullptr));
}
