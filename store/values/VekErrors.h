#pragma once
// The table store's exception and its errors raised by key, with texts from the translator.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

QB_DECLARE_EXCEPTION(EVekError, Exception)

// The text for a key: the translation in section "Vek.Errors" with the built-in English default
// (the key itself for a key without one), unformatted.
std::string GetMessageText(std::string_view key);
[[noreturn]] void VekError(std::string_view key);
// The message formatted from the key's text and args (Format rules).
[[noreturn]] void VekError(std::string_view key, std::initializer_list<TVarRec> args);
