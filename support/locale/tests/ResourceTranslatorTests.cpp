/*
 * Checks the translator that takes its texts from registered resources instead of files. Tests
 * register texts for a module under names such as RUSSIAN_CORE_LNG, create a translator, which
 * lists them, and set a language, which loads them. The registry, the added resources, the
 * priority list and the shared translator outlive a test, so the fixture clears them.
 */
#include <gtest/gtest.h>

#include "support/locale/LanguageResources.h"
#include "support/locale/Translate.h"

namespace {

class ResourceTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // Without this, a later call of Translator() could meet an object built from the resources of
    // this test.
    FreeTranslator();
    TranslatorClass = nullptr;
  }
  static void Reset() {
    ClearLanguageResources();
    TVornaResourceTranslator::ClearResources();
    TVornaTranslator::Priority().Clear();
  }
  static std::vector<std::string> Names(const TVornaTranslator& t) {
    std::vector<std::string> out;
    for (const auto& f : t.FileList())
      out.push_back(f.Name);
    return out;
  }
};

TEST_F(ResourceTest, ModulesInRegistrationOrderNamesAlphabetically) {
  // Modules keep their order of registration and names are sorted within a module, so the vek text
  // of zrData comes last. NOT_A_TEXT does not fit the name pattern and is left out.
  RegisterLanguageResource("RUSSIAN_WDINFO_LNG", "[S]\nK=wdinfo\n", "wdInfo");
  RegisterLanguageResource("RUSSIAN_FASTREPORT_LNG", "<?xml version=\"1.0\"?><resources/>", "wdInfo");
  // The text starts with a UTF-8 byte order mark, which must not hide the [S] header, or the key
  // Core would not be found.
  RegisterLanguageResource("RUSSIAN_CORE_LNG", "\xEF\xBB\xBF[S]\nK=core\nCore=1\n", "wdInfo");
  RegisterLanguageResource("NOT_A_TEXT", "[S]\nK=bad\n", "wdInfo");
  RegisterLanguageResource("russian_vek_lng", "[S]\nK=vek\nVek=1\n", "zrData");
  RegisterLanguageResource("ENGLISH_CORE_LNG", "[S]\nK=english\n", "wdInfo");
  auto t = TVornaResourceTranslator::Create();
  const std::vector<std::string> expected = {"ENGLISH_CORE_LNG", "RUSSIAN_CORE_LNG", "RUSSIAN_FASTREPORT_LNG",
                                             "RUSSIAN_WDINFO_LNG", "russian_vek_lng"};
  EXPECT_EQ(Names(*t), expected);

  // TaskDialog, Libs and RTDE have no text here and are passed over.
  for (const char* p : {"VEK", "TaskDialog", "Libs", "Core", "RTDE"})
    TVornaTranslator::Priority().Add(p);
  t->SetLanguage("Russian");
  EXPECT_EQ(t->FileCount(), 4);
  // VEK, CORE, then FASTREPORT (no section: contributes nothing) and WDINFO.
  EXPECT_EQ(t->Translate("S", "K", ""), "wdinfo");
  EXPECT_EQ(t->Translate("S", "Vek", ""), "1");
  EXPECT_EQ(t->Translate("S", "Core", ""), "1");

  std::vector<std::string> languages;
  t->Enumerate(languages);
  EXPECT_EQ(languages, (std::vector<std::string>{"English", "Russian"}));
}

TEST_F(ResourceTest, AddedResourcesReplaceTheScan) {
  const TLanguageModule lib = RegisterLanguageResource("RUSSIAN_LIBS_LNG", "[S]\nK=libs\n", "lib");
  RegisterLanguageResource("RUSSIAN_CORE_LNG", "[S]\nK=core\n", "lib");
  EXPECT_EQ(FindLanguageModule("lib"), lib);
  EXPECT_EQ(FindLanguageModule("none"), 0u);
  // Once a resource is added by hand, only added ones are listed: RUSSIAN_CORE_LNG is registered
  // but does not appear.
  TVornaResourceTranslator::AddResource(lib, "RUSSIAN_LIBS_LNG");
  auto t = TVornaResourceTranslator::Create();
  EXPECT_EQ(Names(*t), std::vector<std::string>{"RUSSIAN_LIBS_LNG"});
  t->SetLanguage("Russian");
  EXPECT_EQ(t->Translate("S", "K", ""), "libs");
}

TEST_F(ResourceTest, RegisteringAgainReplacesAndUpdateSeesNewModules) {
  RegisterLanguageResource("RUSSIAN_CORE_LNG", "[S]\nK=old\n", "a");
  auto t = TVornaResourceTranslator::Create();
  t->SetLanguage("Russian");
  // The name differs only in case, so this replaces the first text. Together with the RTDE text
  // that makes two files and not three.
  RegisterLanguageResource("russian_core_lng", "[S]\nK=new\n", "a");
  RegisterLanguageResource("RUSSIAN_RTDE_LNG", "[S]\nR=rtde\n", "b");
  EXPECT_EQ(t->Translate("S", "R", "none"), "none"); // scanned at creation only
  t->Update();
  EXPECT_EQ(t->Translate("S", "K", ""), "new");
  EXPECT_EQ(t->Translate("S", "R", ""), "rtde");
  EXPECT_EQ(t->FileCount(), 2);
}

TEST_F(ResourceTest, MissingResourceRaises) {
  const TLanguageModule m = RegisterLanguageResource("RUSSIAN_CORE_LNG", "[S]\nK=v\n", "m");
  EXPECT_EQ(LoadLanguageResource(m, "russian_core_lng"), "[S]\nK=v\n");
  EXPECT_THROW(LoadLanguageResource(m, "RUSSIAN_NONE_LNG"), EResNotFound);
  EXPECT_THROW(LoadLanguageResource(m + 100, "RUSSIAN_CORE_LNG"), EResNotFound);
  // Adding a name does not check that it exists; the error comes when SetLanguage loads it.
  TVornaResourceTranslator::AddResource(m, "RUSSIAN_GONE_LNG");
  auto t = TVornaResourceTranslator::Create();
  EXPECT_THROW(t->SetLanguage("Russian"), EResNotFound);
}

TEST_F(ResourceTest, SplitNeedsTwoUnderscores) {
  // One underscore leaves no text name between language and suffix, so this text is not counted.
  // Three are fine, since the text name may itself contain an underscore.
  RegisterLanguageResource("UKRAINIAN_LNG", "[S]\nK=one underscore\n", "m");
  RegisterLanguageResource("UKRAINIAN_TASKDIALOG_LNG", "[S]\nK=td\n", "m");
  RegisterLanguageResource("UKRAINIAN_TASK_DIALOG_LNG", "[S]\nK2=three\n", "m");
  auto t = TVornaResourceTranslator::Create();
  t->SetLanguage("Ukrainian");
  EXPECT_EQ(t->FileCount(), 2);
  EXPECT_EQ(t->Translate("S", "K", ""), "td");
  EXPECT_EQ(t->Translate("S", "K2", ""), "three");
}

TEST_F(ResourceTest, TranslatorClassPicksTheResourceTranslator) {
  RegisterLanguageResource("RUSSIAN_CORE_LNG", "[S]\nK=ru\n", "m");
  // No SetLanguage call follows, because the shared translator takes its language from the
  // environment. LC_ALL and TranslatorClass must therefore be set before the first call of
  // Translator().
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  TranslatorClass = &TVornaResourceTranslator::Create;
  EXPECT_NE(dynamic_cast<TVornaResourceTranslator*>(&Translator()), nullptr);
  EXPECT_EQ(Translator().Translate("S", "K", ""), "ru");
  unsetenv("LC_ALL");
}

} // namespace

void RegisterSampleTexts(); // generated from tests/texts

namespace {

TEST(LanguageTexts, GeneratedRegistrationCarriesTheFileBytes) {
  // This test runs outside the fixture, so it clears the registry itself, before and after.
  ClearLanguageResources();
  TVornaResourceTranslator::ClearResources();
  RegisterSampleTexts();
  const TLanguageModule m = FindLanguageModule("zrLocaleTests");
  ASSERT_NE(m, 0u);
  // The five bytes are the three of the byte order mark plus a semicolon and a blank: registration
  // keeps the mark.
  EXPECT_EQ(LoadLanguageResource(m, "UKRAINIAN_SAMPLE_LNG").substr(0, 5), "\xEF\xBB\xBF; ");
  auto t = TVornaResourceTranslator::Create();
  t->SetLanguage("Ukrainian");
  EXPECT_EQ(t->Translate("Sample", "Caption", "Print"), "Друк");
  EXPECT_EQ(t->Translate("Sample", "Embedded", ""), "a=b\nc");
  ClearLanguageResources();
}

} // namespace
