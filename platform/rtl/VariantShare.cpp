#include "platform/rtl/VariantShare.h"

#include "platform/rtl/VariantInternal.h"

using namespace VariantInternal;

void VarAddRefs(const Variant& v, int32_t count) noexcept {
  if (count > 0 && VarIsSharedText(v))
    static_cast<VarStr*>(v.Data().VString)->Refs.fetch_add(count, std::memory_order_relaxed);
}

void VarReleaseRefs(const Variant& v, int32_t count) noexcept {
  // v holds one reference more, so these never free the block
  if (count > 0 && VarIsSharedText(v))
    static_cast<VarStr*>(v.Data().VString)->Refs.fetch_sub(count, std::memory_order_acq_rel);
}
