#pragma once
// Counted references of a shared string value in bulk, for loops that hand one text to many cells: a
// cell made with ShareVariant holds the same text block without counting it, and the loop settles the
// count once. Only the string kinds share a block; other values are copied or released one by one.
#include "platform/rtl/Variant.h"

#include <cstdint>

// Whether v's value is a shared block these calls handle (a non-empty string kind).
inline bool VarIsSharedText(const Variant& v) noexcept {
  TVarType t = v.VType();
  return (t == varString || t == varUString || t == varOleStr) && v.Data().VString;
}
// A copy of v that holds its text block without a reference of its own: valid while v's references
// last, and counted only after VarAddRefs (then it is an ordinary copy).
inline Variant ShareVariant(const Variant& v) noexcept {
  Variant r;
  r.Data() = v.Data();
  return r;
}
// count more references to v's text block at once.
void VarAddRefs(const Variant& v, int32_t count) noexcept;
// Empties cell (a value that shares v's text block) without releasing its reference, so that the
// references of many cells go at once with VarReleaseRefs.
inline void VarForget(Variant& cell) noexcept {
  TVarData& d = cell.Data();
  d.VType = varEmpty;
  d.VLongs[0] = d.VLongs[1] = 0;
}
// Releases count references to v's text block at once; v keeps its own, so the block stays.
void VarReleaseRefs(const Variant& v, int32_t count) noexcept;
