#pragma once
// TVornaNumberEditHelper: a number edit's value as a fixed-point number and back, and a variant put in
// as a double or clearing the edit.
#include "store/values/Fixed.h"

class TVornaNumberEdit;
class Variant;

struct TVornaNumberEditHelper {
  static TFixed GetAsFixed(const TVornaNumberEdit* Edit);
  // A negative scale is raised to 0 by multiplying the mantissa while that cannot overflow.
  static void SetAsFixed(TVornaNumberEdit* Edit, TFixed Value);
  static void PutValueOrClear(TVornaNumberEdit* Edit, const Variant& Value);
};
