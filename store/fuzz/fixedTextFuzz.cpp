// Reads arbitrary text as a fixed-point number under invariant or Russian settings, as a buffer
// slice, and as the text of a variant converted to the fixed-point kind; a number that reads
// writes back to text that reads to the same number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const TFormatSettings invariant = TFormatSettings::Invariant();
  static const TFormatSettings russian = TFormatSettings::Russian();
  const TFormatSettings& fs = data[0] & 1 ? russian : invariant;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  TFixed f;
  if (TryStrToFixed(text, f, fs)) {
    TFixed back;
    if (!TryStrToFixed(FixedToStr(f, fs), back, fs) || FixedToStr(back, fs) != FixedToStr(f, fs))
      __builtin_trap();
    (void)FixedToStr(f, fs, true, data[0] % 20);
    (void)FixedToDouble(f);
  }
  try {
    (void)StrToFixed(text.data(), int(data[0] % 4), int(text.size()) - int(data[0] % 4), fs);
  } catch (const Exception&) {
  }
  try {
    Variant v = VarToFixed(Variant(text));
    (void)v.AsString();
    (void)v.AsDouble();
  } catch (const Exception&) {
  }
  return 0;
}
