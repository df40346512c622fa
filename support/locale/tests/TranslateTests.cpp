/*
 * Checks the translator on texts held in memory, from single strings up to switching languages
 * under load. Constructing a translator lists the texts; SetLanguage loads those of one language
 * into one store, where later texts overwrite earlier ones; Translate looks up a value or takes
 * the default, then resolves escapes and variables. ExpandVars raises on a bad variable where
 * Translate returns the text unexpanded. Prefixes and Priority are static lists, so tests that
 * fill them clear them afterwards.
 */
#include "support/locale/Translate.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "MemoryTranslator.h"

namespace {

// The value of rec is itself a reference, which shows that an expanded value is not expanded
// again.
const char* const kEnglishCore = "[Variables]\n"
                                 "bankacc=settlement\n"
                                 "e=\n"
                                 "cyr=счёт\n"
                                 "rec=${bankacc}\n"
                                 "[S]\n"
                                 "Stored=Tab\\there\n"
                                 "Empty=\n"
                                 "WithVar=${Bankacc} account\n";

std::unique_ptr<TMemoryTranslator> EnglishTranslator() {
  auto t = std::make_unique<TMemoryTranslator>(
      std::vector<std::pair<std::string, std::string>>{{"English.Core", kEnglishCore}});
  t->SetLanguage("English");
  return t;
}

struct TTextCase {
  const char* Ident; // looked up in section "S"
  const char* Default;
  const char* Expected;
};

class TranslateTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(TranslateTextTest, EscapesAndVariables) {
  // Built once and shared by the cases, which works because they only read.
  static auto translator = EnglishTranslator();
  const TTextCase& c = GetParam();
  EXPECT_EQ(translator->Translate("S", c.Ident, c.Default), c.Expected) << "default: " << c.Default;
}

// K is not in [S], so its rows test the default. Escapes are consumed from left to right: in a
// text of two backslashes and n, the pair gives one backslash and the n stays a letter. An unknown
// escape and a lone backslash at the end are kept.
INSTANTIATE_TEST_SUITE_P(
    Escapes, TranslateTextTest,
    ::testing::Values(TTextCase{"K", "Line1\\nLine2", "Line1\nLine2"}, TTextCase{"K", "a\\\\b", "a\\b"},
                      TTextCase{"K", "\\x", "\\x"}, TTextCase{"K", "end\\", "end\\"},
                      TTextCase{"K", "\\N\\R\\T", "\n\r\t"}, TTextCase{"K", "a\\_b", "a b"},
                      TTextCase{"K", "\\\\n", "\\n"}, TTextCase{"K", "\\\\\\n", "\\\n"},
                      TTextCase{"K", "\\", "\\"}, TTextCase{"K", "", ""},
                      TTextCase{"Stored", "ignored", "Tab\there"}, TTextCase{"Empty", "ignored", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The spelling of the name sets the case of the value: Bankacc gives Settlement, BANKACC gives
// SETTLEMENT, and bankAcc leaves it as stored. An empty value takes one neighbouring blank with
// it, so "A ${e} B" becomes "A B". One bad variable keeps the whole text unexpanded, while its
// escapes are still resolved.
INSTANTIATE_TEST_SUITE_P(
    Variables, TranslateTextTest,
    ::testing::Values(
        TTextCase{"K", "${Bankacc} code", "Settlement code"}, TTextCase{"K", "${BANKACC}", "SETTLEMENT"},
        TTextCase{"K", "${bankacc}", "settlement"}, TTextCase{"K", "${ bankacc }", "settlement"},
        TTextCase{"K", "${bankAcc}", "settlement"}, TTextCase{"K", "${Cyr}", "Счёт"},
        TTextCase{"K", "${CYR}", "СЧЁТ"}, TTextCase{"K", "${missing}", "${missing}"},
        TTextCase{"K", "${MISSING}", "${MISSING}"}, TTextCase{"K", "\\n${missing}", "\n${missing}"},
        TTextCase{"K", "${}", "${}"}, TTextCase{"K", "${open", "${open"}, TTextCase{"K", "$5 {x}", "$5 {x}"},
        TTextCase{"K", "{x}", "{x}"}, TTextCase{"K", "$${bankacc}", "$settlement"},
        TTextCase{"K", "A ${e} B", "A B"}, TTextCase{"K", "${e} B", "B"}, TTextCase{"K", "A ${e}", "A"},
        TTextCase{"K", "A${e}B", "AB"}, TTextCase{"K", "${e} ${e} x", "x"},
        TTextCase{"K", "${bankacc}${bankacc}", "settlementsettlement"},
        TTextCase{"K", "${rec}", "${bankacc}"}, TTextCase{"K", "}{$", "}{$"},
        TTextCase{"K", "${bankacc} and ${missing}", "${bankacc} and ${missing}"},
        TTextCase{"WithVar", "ignored", "Settlement account"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ExpandVars, ErrorsNameTheTextAndTheContext) {
  auto t = EnglishTranslator();
  // An empty name is quoted as written, with braces and blanks, and an unknown one is trimmed
  // first. An unclosed one is quoted from ${ to the end of the text, so in the last row the good
  // variable ahead of it is not part of the message.
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"x ${} y", "Empty variable name in translation: \"${}\"\r\n(Sec\\Id)"},
      {"x ${  } y", "Empty variable name in translation: \"${  }\"\r\n(Sec\\Id)"},
      {"x ${ nope } y", "Unknown variable in translation: \"nope\"\r\n(Sec\\Id)"},
      {"a ${open", "Wrong variable name syntax in translation: \"${open\"\r\n(Sec\\Id)"},
      {"${bankacc} ${x", "Wrong variable name syntax in translation: \"${x\"\r\n(Sec\\Id)"},
  };
  for (const auto& c : cases) {
    bool changed = true;
    try {
      t->ExpandVars(c.Text, "Sec", "Id", changed);
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Message) << c.Text;
    }
  }
}

TEST(ExpandVars, ReportsWhetherAnythingChanged) {
  auto t = EnglishTranslator();
  // Starts as true, so the false below proves that ExpandVars writes it even when nothing changes.
  bool changed = true;
  EXPECT_EQ(t->ExpandVars("plain $ { } text", "S", "K", changed), "plain $ { } text");
  EXPECT_FALSE(changed);
  EXPECT_EQ(t->ExpandVars("a ${bankacc} b", "S", "K", changed), "a settlement b");
  EXPECT_TRUE(changed);
  // Escapes are not undone here.
  EXPECT_EQ(t->ExpandVars("\\n${e}", "S", "K", changed), "\\n");
}

TEST(StripPrefix, FirstMatchingPrefixBeforeAnUpperCaseLetter) {
  TVornaTranslator::Prefixes().Clear();
  for (const char* p : {"Tfm", "Tdlg", "Tfrm", "Tfr", "Tmdl"})
    TVornaTranslator::Prefixes().Add(p);
  // A prefix goes only when its case matches and an ASCII capital follows. TfrmSetup fits Tfrm but
  // not Tfr, where a small m follows; Tfrx fails on the small x, Tfm has nothing after it, and Ж
  // is not ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"TfrmSetup", "Setup"}, {"TfmMain", "Main"},    {"TfrSetup", "Setup"}, {"TdlgPrint", "Print"},
      {"TmdlData", "Data"},   {"Tfrx", "Tfrx"},       {"Tfm", "Tfm"},        {"Tfmx", "Tfmx"},
      {"TPrint", "TPrint"},   {"tfmMain", "tfmMain"}, {"TfmЖ", "TfmЖ"},      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(TVornaTranslator::StripPrefix(in), out) << in;
  TVornaTranslator::Prefixes().Clear();
  EXPECT_EQ(TVornaTranslator::StripPrefix("TfmMain"), "TfmMain");
}

TEST(Translator, UsableBeforeAnyLanguageIsSet) {
  // The constructor loads nothing, so the stored value is not seen, yet the default still gets its
  // escapes resolved.
  TMemoryTranslator t({{"English.Core", "[S]\nK=stored\n"}});
  EXPECT_EQ(t.Language(), "");
  EXPECT_TRUE(t.Loaded.empty());
  EXPECT_EQ(t.Translate("S", "K", "Default\\tText"), "Default\tText");
  EXPECT_FALSE(t.Contains("S", "K"));
}

TEST(Translator, ReplaceContainsDelete) {
  auto t = EnglishTranslator();
  EXPECT_TRUE(t->Contains("s", "stored"));
  EXPECT_FALSE(t->Contains("S", "nope"));
  EXPECT_FALSE(t->Contains("nope", "Stored"));
  // Variables are resolved when a text is read, so replacing bankacc changes WithVar without a
  // reload.
  EXPECT_EQ(t->Replace("Variables", "bankacc", "clearing"), "settlement");
  EXPECT_EQ(t->Translate("S", "WithVar", ""), "Clearing account");
  EXPECT_EQ(t->Replace("New", "Key", "v"), "");
  EXPECT_TRUE(t->Contains("New", "Key"));
  t->Delete("New", "Key");
  t->Delete("New", "Key");
  t->Delete("Absent", "Key");
  EXPECT_FALSE(t->Contains("New", "Key"));
}

// Extra stands ahead of Core and VEK, so the expected loading order cannot come from this order
// alone. Klingon has a text but no locale entry.
const std::vector<std::pair<std::string, std::string>> kLanguages = {
    {"Russian.Extra", "[S]\nK=extra\n"},
    {"Russian.Core", "[S]\nK=core\nCore=core\nVek=core\n"},
    {"Russian.VEK", "[S]\nVek=vek\nOnlyVek=vek\n"},
    {"English.Core", "[S]\nK=english\n"},
    {"Russian.Libs", "[S]\nLibs=libs\n"},
    {"Ukrainian.Core", "[S]\nK=ukrainian\n"},
    {"Klingon.Core", "[S]\nK=klingon\n"},
    {"russian.TaskDialog", "[S]\nTd=td\n"},
    {"Russian.Zed", "[S]\nZed=zed\n"},
    {"german.Core", "[S]\nK=german\n"},
};

class PriorityTest : public ::testing::Test {
protected:
  void SetUp() override {
    TVornaTranslator::Priority().Clear();
    for (const char* p : {"VEK", "TaskDialog", "Libs", "Core", "RTDE", "Repo", "AVK"})
      TVornaTranslator::Priority().Add(p);
  }
  void TearDown() override { TVornaTranslator::Priority().Clear(); }
};

TEST_F(PriorityTest, ListedTextsLoadFirstAndTheLastLoadedWins) {
  TMemoryTranslator t(kLanguages);
  t.SetLanguage("Russian");
  // The listed names come first, in the order of the priority list; RTDE, Repo and AVK have no
  // text and are passed over. Extra and Zed follow in scan order.
  const std::vector<std::string> order = {"Russian.VEK",  "russian.TaskDialog", "Russian.Libs",
                                          "Russian.Core", "Russian.Extra",      "Russian.Zed"};
  EXPECT_EQ(t.Loaded, order);
  EXPECT_EQ(t.FileCount(), 6);
  EXPECT_EQ(t.Translate("S", "K", ""), "extra");  // unlisted text loads after Core
  EXPECT_EQ(t.Translate("S", "Vek", ""), "core"); // Core loads after VEK
  EXPECT_EQ(t.Translate("S", "OnlyVek", ""), "vek");
  EXPECT_EQ(t.LocaleId(), 0x0419u);
  EXPECT_EQ(t.LocaleName(), "ru-RU");
}

TEST_F(PriorityTest, OnlyTheFirstMatchOfAPriorityNameMoves) {
  TMemoryTranslator t({{"Russian.Zed", "[S]\nK=zed\n"},
                       {"Russian.Core", "[S]\nK=core1\n"},
                       {"Russian.core", "[S]\nK=core2\n"}});
  t.SetLanguage("Russian");
  // Russian.Core takes the priority place. Russian.core stays behind Zed in scan order, loads last
  // and so provides K.
  const std::vector<std::string> order = {"Russian.Core", "Russian.Zed", "Russian.core"};
  EXPECT_EQ(t.Loaded, order);
  EXPECT_EQ(t.Translate("S", "K", ""), "core2");
}

TEST(SetLanguage, ChangesOnlyToAnotherKnownLanguage) {
  TMemoryTranslator t(kLanguages);
  t.SetLanguage("Russian");
  const size_t loads = t.Loaded.size();
  t.SetLanguage("Russian"); // same language: no reload
  EXPECT_EQ(t.Loaded.size(), loads);
  t.SetLanguage("Klingon"); // unknown to the locale list
  EXPECT_EQ(t.Language(), "Russian");
  EXPECT_EQ(t.Loaded.size(), loads);
  t.SetLanguage("Serbian"); // known only with sub-languages above 1
  EXPECT_EQ(t.Language(), "Russian");

  // This value lives only in the store, so the next change of language drops it.
  t.Replace("S", "K", "in memory");
  t.SetLanguage("ukrainian"); // kept as given, texts matched case-blind
  EXPECT_EQ(t.Language(), "ukrainian");
  EXPECT_EQ(t.LocaleId(), 0x0422u);
  EXPECT_EQ(t.Translate("S", "K", ""), "ukrainian");
  t.SetLanguage("English");
  EXPECT_EQ(t.Translate("S", "K", ""), "english");
  EXPECT_EQ(t.Translate("S", "Zed", "none"), "none"); // the store was cleared
}

TEST(SetLanguage, UnreadableTextRaisesAndKeepsTheTextsBefore) {
  TMemoryTranslator t(
      {{"Russian.A", "[S]\nA=a\n"}, {"Russian.B", "[S]\nB=b\n"}, {"Russian.C", "[S]\nC=c\n"}});
  // The translator still lists B. Loading takes A, then throws at B, so C is not reached while A
  // stays in the store.
  t.fTexts.erase(t.fTexts.begin() + 1); // B vanishes after the scan
  EXPECT_THROW(t.SetLanguage("Russian"), EFOpenError);
  EXPECT_EQ(t.Translate("S", "A", ""), "a");
  EXPECT_EQ(t.Translate("S", "C", "absent"), "absent");
}

TEST(Enumerate, EnglishFirstThenKnownLanguagesOnce) {
  TMemoryTranslator t(kLanguages);
  std::vector<std::string> languages{"stale"};
  t.Enumerate(languages);
  // English leads although its text comes fourth in the table; the others follow by first
  // appearance. Klingon drops out, and german is spelled as in the locale list.
  const std::vector<std::string> expected = {"English", "Russian", "Ukrainian", "German"};
  EXPECT_EQ(languages, expected);
}

TEST(Update, RescansTheTexts) {
  TMemoryTranslator t({{"Russian.Core", "[S]\nK=old\n"}});
  t.SetLanguage("Russian");
  t.fTexts = {{"Russian.Core", "[S]\nK=new\n"}, {"Russian.More", "[S]\nM=more\n"}};
  // Update has to list the texts anew and also reload the current language, or K would stay old.
  t.Update();
  EXPECT_EQ(t.Translate("S", "K", ""), "new");
  EXPECT_EQ(t.Translate("S", "M", ""), "more");
  EXPECT_EQ(t.FileList().size(), 2u);
  EXPECT_EQ(t.FileCount(), 2);
}

TEST(Translator, ReadsFromManyThreadsWhileTheLanguageChanges) {
  TMemoryTranslator t({{"Russian.Core", "[S]\nK=ru ${v}\n[Variables]\nv=x\n"},
                       {"English.Core", "[S]\nK=en ${v}\n[Variables]\nv=y\n"}});
  t.SetLanguage("English");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      while (!done) {
        // A reader must see one language whole. A mix such as "ru y", or "none" from a store that
        // is being refilled, counts as bad.
        const std::string s = t.Translate("S", "K", "none");
        if (s != "ru x" && s != "en y") ++bad;
      }
    });
  // The language starts as English and i = 0 picks Russian, so the choice alternates and no call
  // is skipped for naming the current language.
  for (int i = 0; i < 400; ++i)
    t.SetLanguage(i % 2 ? "English" : "Russian");
  // The readers loop until this is set, so it must come before the joins.
  done = true;
  for (auto& th : readers)
    th.join();
  EXPECT_EQ(bad, 0);
}

TEST(Locales, SystemLanguageFromTheEnvironment) {
  const struct {
    const char* LcAll;
    const char* Lang;
    const char* Expected;
  } cases[] = {
      {"", "ru_RU.UTF-8", "Russian"}, {"", "uk_UA", "Ukrainian"},
      {"", "de", "German"},           {"", "en_GB.UTF-8", "English"},
      {"", "pt_BR@x", "Portuguese"},  {"", "C", "English"},
      {"", "POSIX", "English"},       {"", "", "English"},
      {"", "xx_YY", "English"},       {"uk_UA.UTF-8", "ru_RU", "Ukrainian"},
  };
  // LC_MESSAGES ranks above LANG in POSIX, so an inherited value could decide the rows meant for
  // LANG.
  unsetenv("LC_MESSAGES");
  // An empty LC_ALL counts as unset and lets LANG decide; the last row shows LC_ALL winning.
  // Region, encoding and modifier do not matter, so pt_BR@x gives Portuguese. C, POSIX, an unknown
  // code and an empty value give English.
  for (const auto& c : cases) {
    setenv("LC_ALL", c.LcAll, 1);
    setenv("LANG", c.Lang, 1);
    EXPECT_EQ(SystemLanguage(), c.Expected) << c.LcAll << " / " << c.Lang;
  }
}

TEST(Locales, LookupTakesThePrimarySubLanguage) {
  // The lookup ignores case and returns the entry with its own spelling; an unknown or empty name
  // gives null.
  const TLocaleEntry* e = FindLanguageLocale("english");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->LocaleId, 0x0409u);
  EXPECT_EQ(e->EnglishName, "English");
  EXPECT_EQ(FindLanguageLocale("Klingon"), nullptr);
  EXPECT_EQ(FindLanguageLocale(""), nullptr);
  EXPECT_TRUE(IsLatinLanguage("ENGLISH"));
  EXPECT_FALSE(IsLatinLanguage("Russian"));
}

} // namespace
