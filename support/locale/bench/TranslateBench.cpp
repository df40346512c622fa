// Translate is called for every shown text: a look-up in a language of a few thousand values.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/locale/LanguageResources.h"
#include "support/locale/Translate.h"

namespace {

// One language of 100 * 40 = 4000 generated values, so a look-up runs against a realistically
// large set.
constexpr int kSections = 100, kValues = 40;

// The doubled backslash in the last section puts a backslash and an n into the text, not a line
// break. The value therefore stays on one line, and the escape is left for Translate to undo.
std::string LanguageText() {
  std::string text = "[Variables]\nfirm=broker\n";
  for (int s = 0; s < kSections; ++s) {
    text += "[Section" + std::to_string(s) + "]\n";
    for (int v = 0; v < kValues; ++v)
      text += "Ident" + std::to_string(v) + "=Translated text number " + std::to_string(v) + "\n";
  }
  text += "[Vars]\nK=Text of ${Firm}\\nsecond line\n";
  return text;
}

// Built once and shared by all the benchmarks, so the timed loops contain no set-up. The resource
// has to be registered before Create, whose first scan makes Russian a known language; SetLanguage
// ignores an unknown name.
TVornaTranslator& Loaded() {
  static std::unique_ptr<TVornaTranslator> t = [] {
    RegisterLanguageResource("RUSSIAN_BENCH_LNG", LanguageText(), "bench");
    auto r = TVornaResourceTranslator::Create();
    r->SetLanguage("Russian");
    return r;
  }();
  return *t;
}

void BM_TranslatePlain(benchmark::State& state) {
  TVornaTranslator& t = Loaded();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.Translate("Section57", i % 2 ? "Ident13" : "Ident29", "Default"));
    ++i;
  }
}
BENCHMARK(BM_TranslatePlain);

void BM_TranslateMissingDefault(benchmark::State& state) {
  TVornaTranslator& t = Loaded();
  for (auto _ : state)
    benchmark::DoNotOptimize(t.Translate("Section57", "NoSuchIdent", "English default"));
}
BENCHMARK(BM_TranslateMissingDefault);

// The stored value holds both an escape and a variable, so this adds the cost of undoing and
// expanding to that of the look-up.
void BM_TranslateEscapesAndVariable(benchmark::State& state) {
  TVornaTranslator& t = Loaded();
  for (auto _ : state)
    benchmark::DoNotOptimize(t.Translate("Vars", "K", ""));
}
BENCHMARK(BM_TranslateEscapesAndVariable);

// Alternates languages because SetLanguage does nothing for the current one. The time is thus an
// average over switches to Russian and to English. It may end in English, so it is registered
// after the benchmarks that read Russian texts.
void BM_LoadLanguage(benchmark::State& state) {
  TVornaTranslator& t = Loaded();
  int i = 0;
  for (auto _ : state)
    t.SetLanguage(i++ % 2 ? "Russian" : "English");
  state.counters["values"] = kSections * kValues;
}
BENCHMARK(BM_LoadLanguage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
