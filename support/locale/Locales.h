#pragma once
// The system's locale list as the translator sees it: English language name, locale identifier and
// locale name, in a fixed order. The language of the process comes from the POSIX locale environment.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TLocaleEntry {
  std::string EnglishName; // "Russian"
  uint32_t LocaleId;       // 0x0419
  std::string LocaleName;  // "ru-RU"
  std::string Code;        // ISO 639 code of the POSIX locale names: "ru"
};

// Every known locale, in list order; a language may appear with several sub-languages.
const std::vector<TLocaleEntry>& SystemLocales();
// The first locale whose English name equals Name (case-insensitively) and whose sub-language
// (bits 10 to 15 of the identifier) is 0 or 1; null when the language is not recognised.
const TLocaleEntry* FindLanguageLocale(std::string_view name);
// The English language name of the process's locale (LC_ALL, LC_MESSAGES, LANG in that order);
// "English" when the locale is unset, "C", "POSIX" or unknown.
std::string SystemLanguage();
// True when S is "English" (ASCII case-insensitive).
bool IsLatinLanguage(std::string_view s);
