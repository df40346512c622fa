#pragma once
// Value conversions shared by the packet parser's tree and text paths (internal to the library).
#include "platform/rtl/Variant.h"
#include "store/values/Fixed.h"
#include "streaming/Zelkor.Meta.h"

#include <string_view>

// A number's text as a fixed-point value without its double: done, too many digits (the exact text
// is tried next), or a scale out of range (the double decides).
enum TZelkorFixedText { zlkf_Done, zlkf_Long, zlkf_Range };
TZelkorFixedText ZelkorFixedOfText(std::string_view text, TFixed& result);
TFixed ZelkorFixedOfDouble(std::string_view text, double value);
// An integer pair [unscaled, scale] as the tree reads it: a negative scale is 0, a larger one 32767.
TFixed ZelkorFixedPair(int64_t unscaled, int64_t scale);
Variant ZelkorNumberToValue(std::string_view text, bool isInteger, int64_t i, double d, TZelkorDomain D);
Variant ZelkorStringToValue(std::string_view text, TZelkorDomain D);
[[noreturn]] void ZelkorNullPrimary(const TZelkorField& F);
