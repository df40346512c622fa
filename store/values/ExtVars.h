#pragma once
// Variant helpers: equality across kinds, and a text form that reads back to the same variant.
#include <string>
#include <string_view>

#include "platform/rtl/Variant.h"

// Same kind, Empty or Null: VarSameValue; otherwise B converted to A's kind first. Never raises.
bool VarEqual(const Variant& a, const Variant& b);
// A equal to any of items[0..high], in order; high below 0 gives false.
bool VarEqual(const Variant& a, const Variant* items, int high);
bool VarAssigned(const Variant& v);
// Numbers with '.' and no grouping; dates as yyyy-mm-dd, yyyy-mm-ddThh:nn:ss or hh:nn:ss. Never raises.
std::string VarToText(const Variant& v);
// The variant a text stands for: Null, a date, a time, a 32-bit integer, a Double or the text itself.
Variant TextToVar(std::string_view text);
