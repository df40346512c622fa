#pragma once
// Internals shared by the Variant sources; not for other units.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Variant.h"

namespace VariantInternal {

// Shared immutable text of the string kinds.
struct VarStr {
  std::atomic<int32_t> Refs;
  std::string Text;
};

struct VarArr {
  TVarType ElemType;
  std::vector<TVarArrayBound> Bounds;
  std::vector<Variant> Items; // row-major, last dimension fastest
};

inline bool IsStrKind(TVarType t) {
  return t == varString || t == varUString || t == varOleStr;
}

// The texts "True" and "False" (any case), which count as Booleans beside numbers.
bool IsBoolText(std::string_view s, bool& value);

VarStr* NewStr(std::string_view s);
VarStr* NewStr(std::string&& s);
void ReleaseStr(void* p) noexcept;
const std::string& Str(const TVarData& v);
VarArr* Arr(const TVarData& v);

void DataClear(TVarData& v) noexcept;
// dest must hold nothing.
void DataCopy(TVarData& dest, const TVarData& src);
// dest := src as kind t (dest holds nothing).
void DataCastTo(TVarData& dest, const TVarData& src, TVarType t);

// Conversions of raw data; target names the kind in error messages.
int64_t ToInt64(const TVarData& v, TVarType target);
uint64_t ToUInt64(const TVarData& v, TVarType target);
double ToDouble(const TVarData& v, TVarType target);
int64_t ToCurrencyRaw(const TVarData& v);
bool ToBoolean(const TVarData& v);
TDateTime ToDate(const TVarData& v);
std::string ToStr(const TVarData& v, TVarType target);

} // namespace VariantInternal
