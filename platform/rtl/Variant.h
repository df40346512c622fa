#pragma once
// Variant: the tagged value type. A 24-byte value (type tag + 16-byte payload); numbers live inline,
// strings are a shared immutable UTF-8 block, interfaces a counted reference, arrays an owned block.
// Custom types (CustomVariant.h) keep their data in the payload and get hooks for every operation.
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"

struct Currency;
using TDateTime = double;

using TVarType = uint16_t;

// Type codes, with the platform's numbers.
constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002; // int16
constexpr TVarType varInteger = 0x0003;  // int32
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008; // wide string: UTF-8 text here, like varString
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;  // only as an array element type
constexpr TVarType varUnknown = 0x000D;  // interface reference
constexpr TVarType varShortInt = 0x0010; // int8
constexpr TVarType varByte = 0x0011;     // uint8
constexpr TVarType varWord = 0x0012;     // uint16
constexpr TVarType varLongWord = 0x0013; // uint32
constexpr TVarType varUInt32 = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100; // 8-bit string kind: UTF-8 text here
constexpr TVarType varAny = 0x0101;
constexpr TVarType varUString = 0x0102; // platform string: UTF-8 text here
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;
// First code handed to a custom variant type.
constexpr TVarType CFirstUserType = 0x010F;
constexpr TVarType CMaxVarType = 0x0FFF;

// Operators, in the platform's order (custom types receive these).
enum TVarOp : int {
  opAdd,
  opSubtract,
  opMultiply,
  opDivide,
  opIntDivide,
  opModulus,
  opShiftLeft,
  opShiftRight,
  opAnd,
  opOr,
  opXor,
  opCompare,
  opNegate,
  opNot,
  opCmpEQ,
  opCmpNE,
  opCmpLT,
  opCmpLE,
  opCmpGT,
  opCmpGE
};

enum TVarCompareResult { crLessThan, crEqual, crGreaterThan };
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// The raw value. VType is the type code; the payload fields are valid as VType says. Custom types own
// VBytes/VLongs/VPointer as they choose.
struct TVarData {
  TVarType VType;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint16_t Reserved3;
  union {
    int8_t VShortInt;
    int16_t VSmallInt;
    int32_t VInteger;
    int64_t VInt64;
    uint8_t VByte;
    uint16_t VWord;
    uint32_t VLongWord;
    uint64_t VUInt64;
    float VSingle;
    double VDouble;
    int64_t VCurrency; // 1/10000 units
    double VDate;
    bool VBoolean;
    void* VString; // internal shared string block
    IInterface* VUnknown;
    void* VArray; // internal array block
    void* VPointer;
    uint8_t VBytes[16];
    int64_t VLongs[2];
  };
};
static_assert(sizeof(TVarData) == 24);

// A variant array's bounds in one dimension.
struct TVarArrayBound {
  int32_t LowBound;
  int32_t HighBound;
};

class Variant {
public:
  Variant() noexcept { Init(); }
  Variant(const Variant& o) {
    if (NeedsClear(o.FData.VType))
      CopySlow(o);
    else
      FData = o.FData;
  }
  Variant(Variant&& o) noexcept : FData(o.FData) { o.FData.VType = varEmpty; }
  ~Variant() {
    if (NeedsClear(FData.VType)) Clear();
  }
  Variant& operator=(const Variant& o) {
    if (!NeedsClear(FData.VType) && !NeedsClear(o.FData.VType)) {
      FData = o.FData;
      return *this;
    }
    return AssignSlow(o);
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      Clear();
      FData = o.FData;
      o.FData.VType = varEmpty;
    }
    return *this;
  }

  // From C++ values.
  Variant(bool v) noexcept : Variant(TypeTag{}, varBoolean) { FData.VBoolean = v; }
  Variant(int8_t v) noexcept : Variant(TypeTag{}, varShortInt) { FData.VInt64 = v; }
  Variant(int16_t v) noexcept : Variant(TypeTag{}, varSmallint) { FData.VInt64 = v; }
  Variant(int32_t v) noexcept : Variant(TypeTag{}, varInteger) { FData.VInt64 = v; }
  Variant(long v) noexcept : Variant(TypeTag{}, varInt64) { FData.VInt64 = v; }
  Variant(long long v) noexcept : Variant(TypeTag{}, varInt64) { FData.VInt64 = v; }
  Variant(uint8_t v) noexcept : Variant(TypeTag{}, varByte) { FData.VUInt64 = v; }
  Variant(uint16_t v) noexcept : Variant(TypeTag{}, varWord) { FData.VUInt64 = v; }
  Variant(uint32_t v) noexcept : Variant(TypeTag{}, varLongWord) { FData.VUInt64 = v; }
  Variant(unsigned long v) noexcept : Variant(TypeTag{}, varUInt64) { FData.VUInt64 = v; }
  Variant(unsigned long long v) noexcept : Variant(TypeTag{}, varUInt64) { FData.VUInt64 = v; }
  Variant(float v) noexcept : Variant(TypeTag{}, varSingle) { FData.VSingle = v; }
  Variant(double v) noexcept : Variant(TypeTag{}, varDouble) { FData.VDouble = v; }
  Variant(Currency v) noexcept;
  // One character: a one-character string.
  Variant(char c) : Variant(std::string_view(&c, 1)) {}
  Variant(const char* s) : Variant(std::string_view(s ? s : "")) {}
  Variant(std::string_view s) : Variant(s, varString) {}
  Variant(const std::string& s) : Variant(std::string_view(s), varString) {}
  Variant(std::string&& s);
  // Text of kind varString, varUString or varOleStr (all UTF-8 here).
  Variant(std::string_view s, TVarType stringKind);
  // An interface reference (varUnknown); a null reference is kept as a nil interface.
  Variant(const IRef<IInterface>& intf) noexcept;
  template <class T> Variant(const IRef<T>& intf) noexcept : Variant(IRef<IInterface>(intf)) {}
  // Takes the value of raw data (a custom type builds its value in a TVarData, then wraps it).
  static Variant FromVarData(const TVarData& data);
  static Variant FromDate(TDateTime v) noexcept {
    Variant r(TypeTag{}, varDate);
    r.FData.VDate = v;
    return r;
  }
  static Variant FromString(std::string_view s, TVarType stringKind = varString) {
    return Variant(s, stringKind);
  }
  static Variant MakeNull() noexcept { return Variant(TypeTag{}, varNull); }

  // Type.
  TVarType VType() const noexcept { return FData.VType; }
  bool IsEmpty() const noexcept { return FData.VType == varEmpty; }
  bool IsNull() const noexcept { return FData.VType == varNull; }
  // Back to Empty (frees strings, arrays, custom data; releases interfaces).
  void Clear() noexcept;

  // Typed getters: the value converted as VarAsType does (errors as there).
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  float AsSingle() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  std::string AsString() const;
  IRef<IInterface> AsInterface() const;

  // Fast access without conversion; only valid when VType matches (strings: any text kind).
  const std::string& StringRef() const;

  // Raw data, for custom variant types and the cell codecs.
  TVarData& Data() noexcept { return FData; }
  const TVarData& Data() const noexcept { return FData; }

  // Array elements (one dimension; VarArrayGet/VarArrayPut for more).
  Variant operator[](int32_t index) const;

  Variant& operator+=(const Variant& r);
  Variant& operator-=(const Variant& r);
  Variant& operator*=(const Variant& r);
  Variant& operator/=(const Variant& r);

private:
  struct TypeTag {};
  Variant(TypeTag, TVarType t) noexcept {
    Init();
    FData.VType = t;
  }
  void Init() noexcept {
    FData.VType = varEmpty;
    FData.Reserved1 = FData.Reserved2 = FData.Reserved3 = 0;
    FData.VLongs[0] = FData.VLongs[1] = 0;
  }
  void CopyFrom(const TVarData& src);
  void CopySlow(const Variant& o);
  Variant& AssignSlow(const Variant& o);
  static constexpr bool NeedsClear(TVarType t) noexcept {
    return t >= varString || t == varOleStr || t == varUnknown || t == varDispatch;
  }

  TVarData FData;
};

// Test output (GoogleTest finds it): the kind and the text, "Integer 5", "Null".
void PrintTo(const Variant& v, std::ostream* os);

// The values Null and Empty.
inline Variant Null() noexcept {
  return Variant::MakeNull();
}
inline Variant Unassigned() noexcept {
  return Variant();
}

// ---- Type tests ---------------------------------------------------------------------------------
inline TVarType VarType(const Variant& v) noexcept {
  return v.VType();
}
inline bool VarIsType(const Variant& v, TVarType t) noexcept {
  return v.VType() == t;
}
inline bool VarIsEmpty(const Variant& v) noexcept {
  return v.VType() == varEmpty;
}
inline bool VarIsNull(const Variant& v) noexcept {
  return v.VType() == varNull;
}
// Empty, a nil interface, or a custom value its type calls clear.
bool VarIsClear(const Variant& v);
bool VarIsEmptyOrNull(const Variant& v) noexcept;
// Integers of every width and Boolean.
bool VarIsOrdinal(const Variant& v) noexcept;
// Single, Double, Currency.
bool VarIsFloat(const Variant& v) noexcept;
// Ordinal, float, or a custom type that calls itself numeric.
bool VarIsNumeric(const Variant& v);
// varString, varUString, varOleStr.
bool VarIsStr(const Variant& v) noexcept;
bool VarIsArray(const Variant& v) noexcept;
bool VarIsCustom(const Variant& v) noexcept;
bool VarTypeIsStr(TVarType t) noexcept;
bool VarTypeIsOrdinal(TVarType t) noexcept;
bool VarTypeIsFloat(TVarType t) noexcept;
// "Integer", "Double", "UnicodeString", "Null", a custom type's name, "Array Variant" ...
std::string VarTypeAsText(TVarType t);

// ---- Conversion ---------------------------------------------------------------------------------
// Strict Null conversion (the default): converting Null to a value kind raises EVariantTypeCastError.
// Off: Null converts as Empty does (0, "", false).
void SetNullStrictConvert(bool strict) noexcept;
bool NullStrictConvert() noexcept;

// V converted to kind t (errors: EVariantTypeCastError, EVariantOverflowError).
Variant VarAsType(const Variant& v, TVarType t);
// Text of v; Null gives "" (never raises for Null).
std::string VarToStr(const Variant& v);
// Text of v; Null gives def.
std::string VarToStrDef(const Variant& v, std::string_view def);
// Raises the conversion error for (from -> to), with the platform's message.
[[noreturn]] void VarCastError(TVarType from, TVarType to);
[[noreturn]] void VarCastError();
[[noreturn]] void VarOverflowError(TVarType from, TVarType to);
[[noreturn]] void VarInvalidOp();
[[noreturn]] void VarBadTypeError();

// ---- Comparison ---------------------------------------------------------------------------------
// Empty equals only Empty, Null only Null; other values by the variant comparison.
bool VarSameValue(const Variant& a, const Variant& b);
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// The variant comparison (opCmpEQ .. opCmpGE), with the Null rules of the operators below.
bool VarCompare(const Variant& a, const Variant& b, TVarOp op);

// Null equals only Null; Null sorts below every other value; Empty compares as the zero of the
// other operand's kind.
bool operator==(const Variant& a, const Variant& b);
bool operator!=(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

// ---- Arithmetic ---------------------------------------------------------------------------------
// Null in, Null out; see the README for the result kinds.
Variant VarOp(const Variant& a, const Variant& b, TVarOp op);
Variant VarUnaryOp(const Variant& v, TVarOp op); // opNegate, opNot
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b); // fractional division
Variant operator%(const Variant& a, const Variant& b); // mod
Variant operator&(const Variant& a, const Variant& b); // and
Variant operator|(const Variant& a, const Variant& b); // or
Variant operator^(const Variant& a, const Variant& b); // xor
Variant operator-(const Variant& v);                   // neg
Variant operator~(const Variant& v);                   // not
Variant VarIntDiv(const Variant& a, const Variant& b); // div
Variant VarMod(const Variant& a, const Variant& b);
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);
Variant VarNot(const Variant& v);
Variant VarNeg(const Variant& v);

// ---- Arrays -------------------------------------------------------------------------------------
// A variant array of elemType (varVariant for mixed elements) with the given bounds per dimension,
// every element Empty (or the zero of elemType).
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elemType);
Variant VarArrayCreate(const std::vector<TVarArrayBound>& bounds, TVarType elemType);
// A one-dimensional array of varVariant, bounds 0..n-1.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
int VarArrayDimCount(const Variant& v);
int32_t VarArrayLowBound(const Variant& v, int dim);  // dim from 1
int32_t VarArrayHighBound(const Variant& v, int dim); // dim from 1
// Elements by index per dimension (EVariantBadIndexError out of bounds).
Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices);
// New high bound of the last dimension; kept elements stay.
void VarArrayRedim(Variant& a, int32_t highBound);
TVarType VarArrayElementType(const Variant& v);
