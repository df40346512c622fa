#pragma once
// The environment questions asked at start, a text splitter and a faster sorted string list.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/StringList.h"

// Whether the command line held "-debug" or "/debug" (any letter case) when the library was loaded.
bool IsDebugMode();
// Always false: there is no compatibility layer to detect on this platform.
bool IsWineMode();
// The rule IsDebugMode applies to the process's arguments (the program name first).
bool HasDebugSwitch(const std::vector<std::string>& args);

// Sets handle to 0, then closes the old descriptor; true when the close succeeded.
bool CloseHandleAndNil(int& handle);

// The text before the first "|", or after it with secondHalf; the whole text without a "|".
std::string ExtractStrHalf(std::string_view text, bool secondHalf);

// Sorted, ordinal case-sensitive comparison (CompareStr).
class TFastStringList : public TStringList {
public:
  TFastStringList();
  int CompareStrings(std::string_view a, std::string_view b) const override;
  // Bisection: true and the index of the first equal line when found,
  // else false and the index where text belongs.
  bool Find(std::string_view text, int& index) const override;
};
