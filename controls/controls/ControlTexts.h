#pragma once
// The controls' user-visible texts by section, identifier and English default. The library does not link
// the translator: the program hands it in (Translator().Translate); without one the defaults show.
#include <functional>
#include <string>
#include <string_view>

using TControlTextSource =
    std::function<std::string(std::string_view section, std::string_view ident, std::string_view aDefault)>;
void SetControlTextSource(TControlTextSource source);
std::string ControlText(std::string_view section, std::string_view ident, std::string_view aDefault);
