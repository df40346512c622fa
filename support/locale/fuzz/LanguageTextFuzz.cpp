// Any bytes as a language text: loading, merging and translating every value must not fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/locale/LanguageResources.h"
#include "support/locale/Translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<TVornaTranslator> translator = [] {
    // The name must be registered before Create, so that the first scan finds a Russian text and
    // SetLanguage accepts the language.
    RegisterLanguageResource("RUSSIAN_FUZZ_LNG", "", "fuzz");
    return TVornaResourceTranslator::Create();
  }();
  RegisterLanguageResource("RUSSIAN_FUZZ_LNG", std::string_view(reinterpret_cast<const char*>(data), size),
                           "fuzz");
  // Leaving Russian first makes the next call a real change, which loads this input's bytes.
  translator->SetLanguage("English");
  translator->SetLanguage("Russian");
  for (const std::string& line :
       LoadStringsFromBytes(std::string_view(reinterpret_cast<const char*>(data), size))) {
    const size_t eq = line.find('=');
    // A line without an equals sign gives an empty identifier. The whole line is the default, so
    // its escapes and variables are processed even when the identifier isn't found.
    translator->Translate("Variables", line.substr(0, eq == std::string::npos ? 0 : eq), line);
  }
  return 0;
}
