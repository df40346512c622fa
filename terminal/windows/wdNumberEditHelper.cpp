/*
 * Converts between a number edit's mantissa-and-decimals value and TFixed, and loads variants into
 * the edit.
 */
#include "terminal/windows/wdNumberEditHelper.h"

#include <cstdint>

#include "controls/controls/VornaNumberEdit.h"
#include "platform/rtl/Variant.h"

TFixed TVornaNumberEditHelper::GetAsFixed(const TVornaNumberEdit* Edit) {
  TNumberEditValue v = Edit->AsValue();
  return TFixed(v.Value, int16_t(v.Decimals));
}

void TVornaNumberEditHelper::SetAsFixed(TVornaNumberEdit* Edit, TFixed Value) {
  int64_t m = Value.Value;
  int scale = Value.Scale;
  // the magnitude is compared, so a negative mantissa cannot overflow either
  auto magnitude = [](int64_t x) { return x < 0 ? uint64_t(0) - uint64_t(x) : uint64_t(x); };
  // A mantissa of 5 with scale -2 becomes 50 with -1, then 500 with 0. If the guard is reached
  // first, the loop ends and the scale stays negative.
  while (scale < 0 && magnitude(m) < uint64_t(NumberEditOverflowGuard)) {
    m *= 10;
    ++scale;
  }
  Edit->SetAsValue(TNumberEditValue::Create(m, scale));
}

void TVornaNumberEditHelper::PutValueOrClear(TVornaNumberEdit* Edit, const Variant& Value) {
  if (VarIsNumeric(Value))
    Edit->SetAsDouble(Value.AsDouble());
  else
    Edit->Clear();
}
