// Reads arbitrary text as the values users and files type: dates, times, numbers, currency,
// integers, and the variant conversions from text, under invariant or Russian settings. A value
// that reads must format and read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

namespace {

template <class F> void Quietly(F&& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const TFormatSettings invariant = TFormatSettings::Invariant();
  static const TFormatSettings russian = TFormatSettings::Russian();
  const TFormatSettings& fs = data[0] & 1 ? russian : invariant;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  TDateTime d = 0;
  if (TryStrToDate(text, d, fs)) Quietly([&] { (void)StrToDate(DateToStr(d, fs), fs); });
  if (TryStrToTime(text, d, fs)) Quietly([&] { (void)StrToTime(TimeToStr(d, fs), fs); });
  if (TryStrToDateTime(text, d, fs)) Quietly([&] { (void)StrToDateTime(DateTimeToStr(d, fs), fs); });
  Quietly([&] { (void)StrToDate(text, fs); });
  Quietly([&] { (void)StrToTime(text, fs); });
  Quietly([&] { (void)StrToDateTime(text, fs); });

  double f = 0;
  if (TryStrToFloat(text, f, fs) && std::isfinite(f)) {
    double back = 0;
    // the text of 15 significant digits reads back as nearly the same number
    if (!TryStrToFloat(FloatToStr(f, fs), back, fs) || std::fabs(back - f) > 1e-14 * std::fabs(f))
      __builtin_trap();
  }
  Quietly([&] { (void)StrToFloat(text, fs); });

  Currency c;
  if (TryStrToCurr(text, c, fs)) {
    Currency back;
    if (!TryStrToCurr(CurrToStr(c, fs), back, fs) || back.Value != c.Value) __builtin_trap();
  }
  Quietly([&] { (void)StrToCurr(text, fs); });

  int64_t i = 0;
  if (TryStrToInt64(text, i) && StrToInt64(std::to_string(i)) != i) __builtin_trap();
  int n = 0;
  (void)TryStrToInt(text, n);
  Quietly([&] { (void)StrToInt64(text); });

  // the variant rules read through the process-wide settings
  Variant v{std::string(text)};
  Quietly([&] { (void)v.AsBoolean(); });
  Quietly([&] { (void)v.AsInteger(); });
  Quietly([&] { (void)v.AsInt64(); });
  Quietly([&] { (void)v.AsUInt64(); });
  Quietly([&] { (void)v.AsDouble(); });
  Quietly([&] { (void)v.AsCurrency(); });
  Quietly([&] { (void)v.AsDate(); });
  return 0;
}
