#pragma once
// Splitting a text into a string list and joining a list into a text.
#include <string>
#include <string_view>

#include "platform/rtl/StringList.h"

// Clears list and adds the pieces between separators; a trailing separator adds no empty piece.
void Split(std::string_view text, TStrings& list, std::string_view separator);
// The non-empty items joined by separator.
std::string Unite(const TStrings& list, std::string_view separator);
