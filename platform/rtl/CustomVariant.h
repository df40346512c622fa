#pragma once
// Custom variant types registered at run time. A type object registers itself on construction (next
// free code from CFirstUserType, or the one requested) and unregisters on destruction; its hooks then
// serve every variant with its code: clear, copy, casts, operators and comparison.
//
// Operators with a custom operand: when the left operand is custom, its type's RightPromotion names the
// kind the right operand is cast to, then its BinaryOp runs on (Left, Right) with Left a copy of the
// left operand that it overwrites with the result. When only the right operand is custom, its type's
// LeftPromotion names the kind for the left operand (by default the custom type itself); the left
// operand is cast to it and the operation continues as above. Comparisons go the same way, ending in
// CompareOp (default: Compare).
#include <string>

#include "platform/rtl/Variant.h"

class TCustomVariantType {
public:
  // Registers with the next free code (EVariantError when every code is taken).
  TCustomVariantType();
  // Registers with the requested code (EVariantError when it is taken or out of range).
  explicit TCustomVariantType(TVarType requestedVarType);
  virtual ~TCustomVariantType();
  TCustomVariantType(const TCustomVariantType&) = delete;
  TCustomVariantType& operator=(const TCustomVariantType&) = delete;

  TVarType VarType() const noexcept { return FVarType; }
  // Name in messages ("Could not convert variant of type (Fixed) ..."); by default "$010F".
  virtual std::string TypeName() const;
  // Whether VarIsNumeric counts this type's values as numbers (default false).
  virtual bool IsNumeric() const { return false; }

  // Hooks, with the base's behaviour noted.
  // A value VarIsClear calls clear (default: false).
  virtual bool IsClear(const TVarData& v) const;
  // Source (any kind, not this type) into Dest of this type (default: cast error).
  virtual void Cast(TVarData& dest, const TVarData& source);
  // Source of this type into Dest of kind varType (default: cast error).
  virtual void CastTo(TVarData& dest, const TVarData& source, TVarType varType);
  // Frees what the value holds and sets VType to varEmpty.
  virtual void Clear(TVarData& v) = 0;
  // Copies source (of this type) into dest, which holds nothing yet.
  virtual void Copy(TVarData& dest, const TVarData& source, bool indirect) = 0;
  // left := left op right; right already promoted (default: invalid operation).
  virtual void BinaryOp(TVarData& left, const TVarData& right, TVarOp op);
  // v := op v for opNegate, opNot (default: invalid operation).
  virtual void UnaryOp(TVarData& v, TVarOp op);
  // Relational test (default: Compare, then the relation of the result).
  virtual bool CompareOp(const TVarData& left, const TVarData& right, TVarOp op);
  // Three-way comparison (default: invalid operation).
  virtual void Compare(const TVarData& left, const TVarData& right, TVarCompareResult& relationship);
  // Kind the other operand is cast to; false leaves the operation to the other operand's rules.
  // Default: this type, true.
  virtual bool LeftPromotion(const TVarData& v, TVarOp op, TVarType& requiredVarType);
  virtual bool RightPromotion(const TVarData& v, TVarOp op, TVarType& requiredVarType);
  // Kind handed to automation peers (default: varDouble... unused here beyond the answer).
  virtual bool OlePromotion(const TVarData& v, TVarType& requiredVarType);

protected:
  [[noreturn]] void RaiseInvalidOp() const;
  [[noreturn]] void RaiseCastError() const;
  // Clear and Copy for types whose payload is plain bytes.
  void SimplisticClear(TVarData& v) const;
  void SimplisticCopy(TVarData& dest, const TVarData& source, bool indirect = false) const;
  // The base machinery on raw data.
  static void VarDataInit(TVarData& v) noexcept;
  static void VarDataClear(TVarData& v) noexcept;
  static void VarDataCopy(TVarData& dest, const TVarData& source);
  // dest := source converted to varType (dest is cleared first; source may be of any kind).
  static void VarDataCastTo(TVarData& dest, const TVarData& source, TVarType varType);
  static std::string VarDataToStr(const TVarData& v);
  static void VarDataFromStr(TVarData& v, std::string_view s);

private:
  TVarType FVarType = 0;
};

// The registered type of a code, or nullptr.
TCustomVariantType* FindCustomVariantType(TVarType t) noexcept;
bool FindCustomVariantType(TVarType t, TCustomVariantType*& handler) noexcept;
