/*
 * Checks the translator on real files: which names a folder scan accepts and in what order, when
 * texts are read again, how bytes become lines, and which translator the first Translator() call
 * makes. Most tests write language files into a temporary folder, create a translator there and
 * compare its file list or a translated value. The first-call tests go through the singleton
 * instead, so their fixture sets the class and environment before the call and frees the singleton
 * afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "LocaleTestUtil.h"
#include "platform/rtl/RtlString.h"
#include "support/locale/Translate.h"

namespace {

// Cuts the root and the slash after it from each path, so root must come without a trailing slash.
std::vector<std::string> Names(const std::vector<TLanguageText>& list, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& t : list)
    out.push_back(t.Name.substr(root.size() + 1));
  return out;
}

TEST(FileTranslator, ScansMatchingFilesThenSubfoldersRecursively) {
  TTempFolder dir;
  dir.Write("Russian.Core.lng", "[S]\nK=core\n");
  dir.Write("b/Russian.Extra.lng", "[S]\nK=extra\n");
  dir.Write("a/deeper/German.Core.Extra.lng", "[S]\nK=german\n");
  dir.Write("English.Core.LNG", "[S]\nK=english\n");
  dir.Write("Readme.lng", "[S]\nK=readme\n");
  dir.Write("Russian.Core.txt", "[S]\nK=txt\n");
  std::filesystem::create_directories(dir.Path() + "/Folder.Core.lng"); // a folder, not a text
  auto t = TVornaFileTranslator::CreateAt(dir.Path());
  EXPECT_EQ(t->FilePath(), dir.Path() + "/");
  // Files of a folder come before those of its subfolders, and the extension matches in either
  // case. Readme.lng is left out because it has no separate language and name parts.
  const std::vector<std::string> expected = {"English.Core.LNG", "Russian.Core.lng",
                                             "a/deeper/German.Core.Extra.lng", "b/Russian.Extra.lng"};
  EXPECT_EQ(Names(t->FileList(), dir.Path()), expected);

  std::vector<std::string> languages;
  t->Enumerate(languages);
  // English comes first and only once, although it has a file too; the others follow in scan
  // order, not by alphabet.
  EXPECT_EQ(languages, (std::vector<std::string>{"English", "Russian", "German"}));

  t->SetLanguage("German");
  EXPECT_EQ(t->Translate("S", "K", ""), "german");
  t->SetLanguage("Russian");
  EXPECT_EQ(t->FileCount(), 2);
  EXPECT_EQ(t->Translate("S", "K", ""), "extra"); // found later in the scan, loaded later
}

TEST(FileTranslator, SetFilePathNeedsAnotherExistingFolder) {
  TTempFolder one, two;
  one.Write("Russian.Core.lng", "[S]\nK=one\n");
  two.Write("Russian.Core.lng", "[S]\nK=two\n");
  auto t = TVornaFileTranslator::CreateAt(one.Path());
  t->SetLanguage("Russian");
  // The path is kept with a trailing slash, so both spellings name the current folder and nothing
  // is appended.
  t->SetFilePath(one.Path() + "/"); // the same folder
  t->SetFilePath(one.Path() + "/missing");
  t->SetFilePath("");
  EXPECT_EQ(t->FileList().size(), 1u);
  EXPECT_EQ(t->FilePath(), one.Path() + "/");

  t->SetFilePath(two.Path()); // appends the new folder's texts and reloads
  // Both folders' files are now listed; the newer one is loaded later, so its value of K wins.
  EXPECT_EQ(t->FileList().size(), 2u);
  EXPECT_EQ(t->Translate("S", "K", ""), "two");
  t->Update(); // rebuilds the list from the current folder alone
  EXPECT_EQ(t->FileList().size(), 1u);
  EXPECT_EQ(t->Translate("S", "K", ""), "two");
}

TEST(FileTranslator, SetLanguageDoesNotReloadTheSameLanguage) {
  TTempFolder dir;
  const std::string file = dir.Write("Russian.Core.lng", "[S]\nK=first\n");
  auto t = TVornaFileTranslator::CreateAt(dir.Path());
  t->SetLanguage("Russian");
  dir.Write("Russian.Core.lng", "[S]\nK=second\n");
  // Ignored as the current language, so the rewritten file is not read until Update.
  t->SetLanguage("Russian");
  EXPECT_EQ(t->Translate("S", "K", ""), "first");
  t->Update();
  EXPECT_EQ(t->Translate("S", "K", ""), "second");
}

TEST(FileTranslator, VanishedFileRaisesOutOfSetLanguage) {
  TTempFolder dir;
  dir.Write("Russian.A.lng", "[S]\nA=a\n");
  const std::string b = dir.Write("Russian.B.lng", "[S]\nB=b\n");
  auto t = TVornaFileTranslator::CreateAt(dir.Path());
  // Removed after the scan, so the file is still listed and fails only when SetLanguage opens it.
  // A was loaded before B and keeps its text.
  std::filesystem::remove(b);
  EXPECT_THROW(t->SetLanguage("Russian"), EFOpenError);
  EXPECT_EQ(t->Translate("S", "A", ""), "a");
}

TEST(FileTranslator, SymlinkLoopIsScannedOnce) {
  TTempFolder dir;
  dir.Write("sub/Russian.Core.lng", "[S]\nK=v\n");
  // The link leads back to the root, so following it would reach sub/Russian.Core.lng again under
  // a longer path.
  ASSERT_EQ(symlink(dir.Path().c_str(), (dir.Path() + "/sub/loop").c_str()), 0);
  auto t = TVornaFileTranslator::CreateAt(dir.Path());
  EXPECT_EQ(t->FileList().size(), 1u);
}

TEST(LoadStrings, EncodingsAndLineEnds) {
  const std::u16string wide = u"[S]\r\nK=Печать\r\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  // Splits each 16-bit unit into two bytes, low byte first after the FF FE mark and high byte
  // first after FE FF.
  for (char16_t c : wide) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  const std::vector<std::string> expected = {"[S]", "K=Печать"};
  const struct {
    const char* Title;
    std::string Bytes;
  } cases[] = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF[S]\r\nK=Печать\r\n"},
      {"UTF-8 without a mark, LF", "[S]\nK=Печать"},
      {"CR only", "[S]\rK=Печать\r"},
      {"UTF-16 LE", le},
      {"UTF-16 BE", be},
      {"8-bit code page 1251", "[S]\r\nK=\xCF\xE5\xF7\xE0\xF2\xFC"},
  };
  // Needed for the last case only: 0xCF opens a two-byte UTF-8 sequence that 0xE5 can't continue,
  // so the text is not valid UTF-8 and is read in this code page.
  SetAnsiCodePage(CP_1251);
  for (const auto& c : cases)
    EXPECT_EQ(LoadStringsFromBytes(c.Bytes), expected) << c.Title;
  // An empty line between two line ends is kept, while the cases above show that a final line end
  // adds no line.
  EXPECT_EQ(LoadStringsFromBytes("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(LoadStringsFromBytes("").empty());
}

// Gives each test a fresh singleton over its own folder. LANG is not reset, so every test sets it
// before its first Translator() call.
class FirstCallTest : public ::testing::Test {
protected:
  // Static because TranslatorClass is a plain function pointer, which can't carry the fixture
  // object.
  static inline std::string folder;
  static std::unique_ptr<TVornaTranslator> MakeAtFolder() { return TVornaFileTranslator::CreateAt(folder); }
  void SetUp() override {
    // Both variables take precedence over LANG, so a value from the caller's environment would
    // hide the one a test sets.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    folder = dir.Path();
    TranslatorClass = &MakeAtFolder;
  }
  void TearDown() override {
    // Without this the next test would get the old translator, since the class is only consulted
    // when the singleton is created.
    FreeTranslator();
    TranslatorClass = nullptr;
  }
  TTempFolder dir;
};

TEST_F(FirstCallTest, SystemLanguageWhenItHasTexts) {
  dir.Write("Russian.Core.lng", "\xEF\xBB\xBF[S]\nK=Печать\n");
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(Translator().Language(), "Russian");
  EXPECT_EQ(Translator().Translate("S", "K", "Print"), "Печать");
  EXPECT_EQ(&Translator(), &Translator());
}

TEST_F(FirstCallTest, EnglishWhenTheSystemLanguageHasNoTexts) {
  dir.Write("Russian.Core.lng", "[S]\nK=ru\n");
  setenv("LANG", "de_DE.UTF-8", 1);
  // German has no file here, so the language falls back to English and Translate returns the
  // default.
  EXPECT_EQ(Translator().Language(), "English");
  EXPECT_EQ(Translator().LocaleName(), "en-US");
  EXPECT_EQ(Translator().Translate("S", "K", "Print"), "Print");
}

TEST_F(FirstCallTest, FileTranslatorOfTheExecutableFolderByDefault) {
  TranslatorClass = nullptr;
  setenv("LANG", "C", 1);
  auto* t = dynamic_cast<TVornaFileTranslator*>(&Translator());
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->FilePath().empty());
  EXPECT_EQ(t->FilePath().back(), '/');
  EXPECT_EQ(t->Language(), "English");
}

TEST_F(FirstCallTest, NeverReturnsNothing) {
  // A class that returns null must not leave Translator() without an object; the file translator
  // is expected in its place.
  TranslatorClass = [] { return std::unique_ptr<TVornaTranslator>(); };
  setenv("LANG", "C", 1);
  EXPECT_NE(dynamic_cast<TVornaFileTranslator*>(&Translator()), nullptr);
}

} // namespace
