/*
 * Maps between English language names, locale identifiers and POSIX language codes by scanning one
 * constant table. SystemLanguage turns the environment's locale into an English name, and
 * FindLanguageLocale turns such a name into the entry with its identifier and locale name. Both
 * take the first entry that fits, so the order of the table is part of the behaviour.
 */
#include "support/locale/Locales.h"

#include <cstdlib>

#include "platform/rtl/RtlString.h"
#include "support/locale/MemIniStorage.h"

// The list is built on the first call and never changed afterwards, so the entry pointers that
// FindLanguageLocale returns stay valid. Entries that share a language code also share the English
// name.
const std::vector<TLocaleEntry>& SystemLocales() {
  static const std::vector<TLocaleEntry> list = {
      {"Arabic", 0x0401, "ar-SA", "ar"},
      {"Bulgarian", 0x0402, "bg-BG", "bg"},
      {"Catalan", 0x0403, "ca-ES", "ca"},
      {"Chinese", 0x0404, "zh-TW", "zh"},
      {"Czech", 0x0405, "cs-CZ", "cs"},
      {"Danish", 0x0406, "da-DK", "da"},
      {"German", 0x0407, "de-DE", "de"},
      {"Greek", 0x0408, "el-GR", "el"},
      {"English", 0x0409, "en-US", "en"},
      {"Spanish", 0x040A, "es-ES_tradnl", "es"},
      {"Finnish", 0x040B, "fi-FI", "fi"},
      {"French", 0x040C, "fr-FR", "fr"},
      {"Hebrew", 0x040D, "he-IL", "he"},
      {"Hungarian", 0x040E, "hu-HU", "hu"},
      {"Icelandic", 0x040F, "is-IS", "is"},
      {"Italian", 0x0410, "it-IT", "it"},
      {"Japanese", 0x0411, "ja-JP", "ja"},
      {"Korean", 0x0412, "ko-KR", "ko"},
      {"Dutch", 0x0413, "nl-NL", "nl"},
      {"Norwegian", 0x0414, "nb-NO", "nb"},
      {"Polish", 0x0415, "pl-PL", "pl"},
      {"Portuguese", 0x0416, "pt-BR", "pt"},
      {"Romanian", 0x0418, "ro-RO", "ro"},
      {"Russian", 0x0419, "ru-RU", "ru"},
      {"Croatian", 0x041A, "hr-HR", "hr"},
      {"Slovak", 0x041B, "sk-SK", "sk"},
      {"Albanian", 0x041C, "sq-AL", "sq"},
      {"Swedish", 0x041D, "sv-SE", "sv"},
      {"Thai", 0x041E, "th-TH", "th"},
      {"Turkish", 0x041F, "tr-TR", "tr"},
      {"Urdu", 0x0420, "ur-PK", "ur"},
      {"Indonesian", 0x0421, "id-ID", "id"},
      {"Ukrainian", 0x0422, "uk-UA", "uk"},
      {"Belarusian", 0x0423, "be-BY", "be"},
      {"Slovenian", 0x0424, "sl-SI", "sl"},
      {"Estonian", 0x0425, "et-EE", "et"},
      {"Latvian", 0x0426, "lv-LV", "lv"},
      {"Lithuanian", 0x0427, "lt-LT", "lt"},
      {"Tajik", 0x0428, "tg-Cyrl-TJ", "tg"},
      {"Persian", 0x0429, "fa-IR", "fa"},
      {"Vietnamese", 0x042A, "vi-VN", "vi"},
      {"Armenian", 0x042B, "hy-AM", "hy"},
      {"Azerbaijani", 0x042C, "az-Latn-AZ", "az"},
      {"Macedonian", 0x042F, "mk-MK", "mk"},
      {"Georgian", 0x0437, "ka-GE", "ka"},
      {"Hindi", 0x0439, "hi-IN", "hi"},
      {"Kazakh", 0x043F, "kk-KZ", "kk"},
      {"Kyrgyz", 0x0440, "ky-KG", "ky"},
      {"Uzbek", 0x0443, "uz-Latn-UZ", "uz"},
      {"Tatar", 0x0444, "tt-RU", "tt"},
      {"Turkmen", 0x0442, "tk-TM", "tk"},
      {"Mongolian", 0x0450, "mn-MN", "mn"},
      {"Chinese", 0x0804, "zh-CN", "zh"},
      {"English", 0x0809, "en-GB", "en"},
      {"Spanish", 0x0C0A, "es-ES", "es"},
      {"French", 0x080C, "fr-BE", "fr"},
      {"German", 0x0807, "de-CH", "de"},
      {"Portuguese", 0x0816, "pt-PT", "pt"},
      {"Serbian", 0x081A, "sr-Latn-CS", "sr"},
      {"Serbian", 0x0C1A, "sr-Cyrl-CS", "sr"},
  };
  return list;
}

const TLocaleEntry* FindLanguageLocale(std::string_view name) {
  for (const TLocaleEntry& e : SystemLocales()) {
    // The sub-language picks one entry among several of a language: for "Chinese", 0x0404 >> 10 is
    // 1 and is taken, while 0x0804 >> 10 is 2 and is passed over.
    const uint32_t subLanguage = (e.LocaleId >> 10) & 0x3F;
    if ((subLanguage == 0 || subLanguage == 1) && AnsiSameText(e.EnglishName, name)) return &e;
  }
  return nullptr;
}

std::string SystemLanguage() {
  std::string_view locale;
  // The first variable that is set and not empty decides alone. If it names an unknown language,
  // the later variables are not tried.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  // "ru_RU.UTF-8@euro": the language code is the part before "_", "." or "@".
  const std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
  // The cut above also turns "C.UTF-8" into "C", so the plain C locale ends here whatever its
  // encoding suffix.
  if (code.empty() || code == "C" || code == "POSIX") return "English";
  // The territory is already gone, so "zh_CN" and "zh_TW" both look up "zh" and give "Chinese".
  for (const TLocaleEntry& e : SystemLocales())
    if (SameTextAscii(e.Code, code)) return e.EnglishName;
  return "English";
}

bool IsLatinLanguage(std::string_view s) {
  return SameTextAscii(s, "English");
}
