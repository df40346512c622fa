#pragma once
// The fixed-point variant type: a TFixed carried inline in a Variant.
#include "platform/rtl/CustomVariant.h"
#include "platform/rtl/Variant.h"
#include "store/values/Fixed.h"

#include <cstring>

class TFixedVariantType : public TCustomVariantType {
public:
  std::string TypeName() const override { return "Fixed"; }
  bool IsNumeric() const override { return true; }
  void Cast(TVarData& dest, const TVarData& source) override;
  void CastTo(TVarData& dest, const TVarData& source, TVarType varType) override;
  void Clear(TVarData& v) override;
  void Copy(TVarData& dest, const TVarData& source, bool indirect) override;
  void BinaryOp(TVarData& left, const TVarData& right, TVarOp op) override;
  void UnaryOp(TVarData& v, TVarOp op) override;
  void Compare(const TVarData& left, const TVarData& right, TVarCompareResult& relationship) override;
  bool OlePromotion(const TVarData& v, TVarType& requiredVarType) override;
};

// The type code of the fixed-point variant type (registered on first use, kept for the process).
TVarType varFixed();
Variant FixedToVar(const TFixed& f);
// The payload FixedToVar writes (value in the first eight bytes, scale in the next two), for loops
// that fill many cells in place: d must hold no value; the caller sets d.VType to varFixed().
inline void FixedPutData(TVarData& d, const TFixed& f) noexcept {
  std::memcpy(&d.VBytes[0], &f.Value, 8);
  std::memcpy(&d.VBytes[8], &f.Scale, 2);
}
// The TFixed of any variant: integers at scale 0, floats at 15 significant digits, currency at
// scale 4, text parsed with the process-wide settings; Date, Boolean and (strict) Null raise the cast error.
TFixed VarToFixed(const Variant& v);
bool VarIsFixed(const Variant& v);
