/*
 * Converts table cells between raw bytes and Variants and orders two cells of the same type.
 * BufferToVar and VarToBuffer mirror each other type by type, so a change to one layout must be
 * made in both and in CompareData. Text cells hold code page bytes or UTF-16 units while Variants
 * carry UTF-8. Interface cells hold a counted pointer that IntfToBuffer replaces and BufferToIntf
 * reads. Failures are raised through VekError, by key.
 */
#include "store/values/VekTypes.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"
#include "store/values/VekErrors.h"
#include "store/values/VekFast.h"
#include "store/values/VekWide.h"

const char* const VekTypeNames[dtLast + 1] = {
    "Unknown", "Boolean",      "Short (Int8)",  "Small (Int16)",     "Integer (Int32)",
    "Int64",   "Byte (UInt8)", "Word (UInt16)", "Cardinal (UInt32)", "UInt64",
    "Char",    "Double",       "Currency",      "DateTime",          "Date",
    "Time",    "AnsiString",   "WideString",    "Extended",          "MemoString",
    "Fixed",   "CustomData"};

// Indexed by the dt constants, so the order must follow them. Fixed takes 10 bytes: 8 for the
// value and 2 for the scale.
const int DataSizeMap[dtLast + 1] = {0, 1, 1, 2, 4, 8, 1, 2, 4, 8, 1, 8, 8, 8, 4, 4, 0, 0, 0, 8, 10, 8};

namespace {

// Copying bytes works at any address, whereas a cast pointer would need an aligned cell.
template <class T> T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T> void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <class T> int Cmp(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The fields are copied one by one because the cell packs them into 10 bytes, whatever padding the
// struct has.
TFixed LoadFixed(const void* p) {
  TFixed f;
  std::memcpy(&f.Value, p, 8);
  std::memcpy(&f.Scale, static_cast<const uint8_t*>(p) + 8, 2);
  return f;
}

void StoreFixed(void* p, const TFixed& f) {
  std::memcpy(p, &f.Value, 8);
  std::memcpy(static_cast<uint8_t*>(p) + 8, &f.Scale, 2);
}

std::string AnsiBytes(const Variant& v) {
  return AnsiString::FromUtf8(VarToStr(v)).Bytes();
}

} // namespace

IRef<IInterface> BufferToIntf(const void* data) {
  if (data == nullptr) return nullptr;
  return IRef<IInterface>(Load<IInterface*>(data));
}

void IntfToBuffer(void* data, IInterface* intf) {
  // The cell must already hold a valid pointer or null, since whatever is there gets released. The
  // new reference is taken first: when the same object is stored again, releasing first could
  // destroy it. The release comes last, so code it triggers finds the new pointer in place.
  IInterface* old = Load<IInterface*>(data);
  if (intf) intf->_AddRef();
  Store(data, intf);
  if (old) old->_Release();
}

Variant BufferToVar(TVekDataType dataType, const void* data, int size) {
  const auto* b = static_cast<const uint8_t*>(data);
  switch (dataType) {
  case dtBoolean:
    return Variant(b[0] != 0);
  case dtInt8:
    return Variant(Load<int8_t>(data));
  case dtInt16:
    return Variant(Load<int16_t>(data));
  case dtInt32:
    return Variant(Load<int32_t>(data));
  case dtUInt8:
    return Variant(Load<uint8_t>(data));
  case dtUInt16:
    return Variant(Load<uint16_t>(data));
  case dtUInt32:
    return Variant(Load<uint32_t>(data));
  case dtInt64:
  case dtUInt64:
    return Variant(Load<int64_t>(data));
  case dtChar: {
    if (size <= 0 || b[0] == 0) return Variant(std::string());
    // One-byte cells take the ready-made text from the table and skip the code page conversion.
    if (size == 1) return Variant(FastChrToStr(b[0]));
    // the zero padding of a partly used cell is no text
    const void* end = std::memchr(b, 0, size_t(size));
    size_t n = end ? size_t(static_cast<const uint8_t*>(end) - b) : size_t(size);
    return Variant(CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(b), n), GetAnsiCodePage()));
  }
  case dtAnsiString:
  case dtMemoString:
    return Variant(CodePageToUtf8(
        std::string_view(reinterpret_cast<const char*>(b), size_t(std::max(size, 0))), GetAnsiCodePage()));
  case dtWideString: {
    // size counts UTF-16 units, hence twice as many bytes are copied.
    std::u16string w(size_t(std::max(size, 0)), u'\0');
    if (size > 0) std::memcpy(w.data(), data, size_t(size) * 2);
    return Variant(Utf16ToUtf8(w), varOleStr);
  }
  case dtDouble:
    return Variant(Load<double>(data));
  case dtCurrency:
    return Variant(Currency::FromRaw(Load<int64_t>(data)));
  case dtDateTime:
    return Variant::FromDate(Load<double>(data));
  case dtDate:
    // The cell counts days as a timestamp does; subtracting DateDelta moves them to the date-time
    // day count, undoing the dtDate case of VarToBuffer.
    return Variant::FromDate(double(Load<int32_t>(data)) - DateDelta);
  case dtTime:
    // Milliseconds of the day become a fraction of a day: 43,200,000 gives 0.5, noon.
    return Variant::FromDate(double(Load<int32_t>(data)) / MSecsPerDay);
  case dtFixed:
    return FixedToVar(LoadFixed(data));
  case dtCustomData:
    return Variant(BufferToIntf(data));
  default:
    VekError("DataTypeUnsupported");
  }
}

void VarToBuffer(TVekDataType dataType, const Variant& value, void* data, int& size) {
  // size stays as it was too, so the caller has to treat null itself and not rely on size
  // afterwards.
  if (value.IsNull() || value.IsEmpty()) return;
  auto* b = static_cast<uint8_t*>(data);
  try {
    switch (dataType) {
    case dtBoolean:
      b[0] = value.AsBoolean() ? 1 : 0;
      size = 1;
      return;
    case dtInt8:
    case dtUInt8:
      // Both signs share the same bits: -1 is stored as 255, which BufferToVar reads back as -1
      // for Int8 and as 255 for UInt8.
      b[0] = uint8_t(value.AsInteger());
      size = 1;
      return;
    case dtInt16:
    case dtUInt16:
      Store(data, uint16_t(value.AsInteger()));
      size = 2;
      return;
    case dtInt32:
      Store(data, int32_t(value.AsInteger()));
      size = 4;
      return;
    case dtUInt32:
      Store(data, uint32_t(value.AsInt64()));
      size = 4;
      return;
    case dtInt64:
    case dtUInt64:
      // the bits of an unsigned 64-bit value, so that 2^63 and above can be stored at all
      Store(data, dataType == dtUInt64 && value.VType() == varUInt64 ? int64_t(value.Data().VUInt64)
                                                                     : value.AsInt64());
      size = 8;
      return;
    case dtChar:
    case dtAnsiString:
    case dtMemoString: {
      // size is only an output, not a limit: the buffer must have room for the converted text and
      // its terminator. "abc" writes 4 bytes and sets size to 3.
      std::string bytes = AnsiBytes(value);
      std::memcpy(b, bytes.data(), bytes.size());
      b[bytes.size()] = 0;
      size = int(bytes.size());
      return;
    }
    case dtWideString: {
      std::u16string w = Utf8ToUtf16(VarToStr(value));
      std::memcpy(b, w.data(), w.size() * 2);
      Store(b + w.size() * 2, char16_t(0));
      // Counted in units without the terminator: "abc" writes 8 bytes and gives 3.
      size = int(w.size());
      return;
    }
    case dtDouble:
    case dtDateTime:
      Store(data, value.AsDouble());
      size = 8;
      return;
    case dtCurrency:
      Store(data, value.AsCurrency().Value);
      size = 8;
      return;
    case dtDate:
      Store(data, int32_t(DateTimeToTimeStamp(value.AsDate()).Date));
      size = 4;
      return;
    case dtTime:
      Store(data, int32_t(DateTimeToTimeStamp(value.AsDate()).Time));
      size = 4;
      return;
    case dtFixed:
      StoreFixed(data, VarToFixed(value));
      size = 10;
      return;
    case dtCustomData: {
      IRef<IInterface> intf = value.AsInterface();
      IntfToBuffer(data, intf.get());
      size = 8;
      return;
    }
    default:
      break;
    }
  } catch (const EVariantTypeCastError&) {
    // Only failed casts are renamed to the store's own error; other exceptions pass through
    // unchanged.
    VekError("CannotConvertValue");
  }
  VekError("DataTypeUnsupported");
}

int CompareData(TVekDataType dataType, const void* data1, const void* data2, int size1, int size2,
                TVekCompareOptions options) {
  const auto *a = static_cast<const uint8_t*>(data1), *b = static_cast<const uint8_t*>(data2);
  switch (dataType) {
  case dtBoolean:
    return int(a[0]) - int(b[0]);
  case dtInt8:
    return Cmp(Load<int8_t>(a), Load<int8_t>(b));
  case dtInt16:
    return Cmp(Load<int16_t>(a), Load<int16_t>(b));
  case dtInt32:
  case dtDate:
    return Cmp(Load<int32_t>(a), Load<int32_t>(b));
  case dtUInt8:
    return Cmp(a[0], b[0]);
  case dtUInt16:
    return Cmp(Load<uint16_t>(a), Load<uint16_t>(b));
  case dtUInt32:
    return Cmp(Load<uint32_t>(a), Load<uint32_t>(b));
  case dtInt64:
  case dtUInt64:
  case dtCurrency:
    // Raw currency values share one scale, so comparing the integers orders the amounts.
    return Cmp(Load<int64_t>(a), Load<int64_t>(b));
  case dtDouble: {
    double x = Load<double>(a), y = Load<double>(b);
    return int(x > y) - int(y > x);
  }
  case dtDateTime: {
    double x = Load<double>(a), y = Load<double>(b);
    // A partial comparison looks at the day alone, so any two times on one day are equal.
    if (options.Contains(coPartial)) return Cmp(std::trunc(x), std::trunc(y));
    int64_t dx, mx, dy, my;
    SplitDateTime(x, dx, mx);
    SplitDateTime(y, dy, my);
    if (dx != dy) return Cmp(dx, dy);
    // Fractions of a second are ignored: 10:00:00.200 equals 10:00:00.900. SplitDateTime has
    // rounded to whole milliseconds before this division, so a time stored a hair below a full
    // second does not drop to the previous one.
    return Cmp(mx / 1000, my / 1000);
  }
  case dtTime:
    return Cmp(Load<int32_t>(a) / 1000, Load<int32_t>(b) / 1000);
  case dtChar:
  case dtAnsiString:
  case dtMemoString: {
    // The second value acts as the prefix sought: "Hamburg" is cut to "Ham" and equals it, but
    // "Ha" stays shorter and sorts before "Ham".
    if (options.Contains(coPartial) && size1 > size2) size1 = size2;
    bool noCase = options.Contains(coNoCase);
    if (size1 == 1 && size2 == 1) return noCase ? FastChrIComp(a[0], b[0]) : FastChrComp(a[0], b[0]);
    return noCase ? FastStrIComp(a, b, size1, size2) : FastStrComp(a, b, size1, size2);
  }
  case dtWideString: {
    auto *x = reinterpret_cast<const char16_t*>(a), *y = reinterpret_cast<const char16_t*>(b);
    bool noCase = options.Contains(coNoCase);
    if (options.Contains(coPartial) && size1 != size2) {
      size_t n = size_t(std::max(size2, 0));
      return noCase ? WStrLIComp(x, y, n) : WStrLComp(x, y, n);
    }
    // No lengths are passed, so both cells need the zero terminator that VarToBuffer writes.
    return noCase ? WStrIComp(x, y) : WStrComp(x, y);
  }
  case dtFixed:
    return FixedCompareValue(LoadFixed(a), LoadFixed(b));
  case dtCustomData: {
    IInterface* first = Load<IInterface*>(a);
    // The first value decides how to compare. A null or an object without IVekComparable raises
    // the error, while the second pointer is handed to CompareTo as it is, null included.
    auto* comparable = dynamic_cast<IVekComparable*>(first);
    if (!comparable) VekError("CannotCompareValue");
    // Holds a reference so that the object stays alive for the whole call.
    IRef<IVekComparable> hold(comparable);
    return hold->CompareTo(Load<IInterface*>(b));
  }
  default:
    VekError("CannotCompareValue");
  }
}
