#pragma once
// IInterface for objects with an owner of their own (QObjects, components): no counting, the owner frees
// them. One definition for every library that mixes it in.
#include <cstdint>

#include "platform/rtl/Interfaces.h"

class TComponentInterface : public virtual IInterface {
public:
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
};
