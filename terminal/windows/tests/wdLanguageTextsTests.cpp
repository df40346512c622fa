// The terminal's compiled-in English texts against the captions config.xml asks for.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <set>
#include <string>

#include "support/locale/Translate.h"

void RegisterWdInfoTexts();

namespace {

// Every "$" key of the built-in config.xml whose type or table word is one of Words.
std::set<std::string> ConfigKeys(const QString& Words) {
  QFile f(QUELLBAR_SOURCE_DIR "/terminal/sources/config/AVKConfiguration10.xml");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  std::set<std::string> keys;
  QRegularExpression re("\"\\$((?:Enum|Table)\\.(?:" + Words + ")\\.[^\"]*)\"");
  for (auto it = re.globalMatch(text); it.hasNext();) keys.insert(it.next().captured(1).toStdString());
  return keys;
}

} // namespace

// The enumerations and fixed tables the windows show read in each language the terminal carries: a key
// config.xml names without a text would show the bare code ("1" for a common share) or the column's name.
TEST(TerminalTexts, EveryCaptionTheWindowsShowHasATextInEachLanguage) {
  RegisterWdInfoTexts();
  const struct {
    const char* Words;
    size_t AtLeast; // keys config.xml names for them
  } groups[] = {{"SecType", 25},   {"Status", 7},      {"CheckMark", 11}, {"YesNo", 5},
                {"Relation", 17},  {"PutCall", 5},     {"UnderlyingType", 5},
                {"Wtf|Hr", 10},    {"AlertFireMode", 3}, {"News|Boards|Sys_AvkErr|SecUniq", 30}};
  const struct {
    const char* Language;
    const char* Preferred; // Enum.SecType.2.Short
    const char* Mark;      // Enum.CheckMark.Caption
  } languages[] = {{"English", "Preferred share", "Mark"},
                   {"Russian", "Акция привилегированная",
                    "Отметка"}};
  for (const auto& l : languages) {
    SCOPED_TRACE(l.Language);
    std::unique_ptr<TVornaTranslator> t = TVornaResourceTranslator::Create();
    t->SetLanguage(l.Language);
    for (const auto& g : groups) {
      SCOPED_TRACE(g.Words);
      const std::set<std::string> keys = ConfigKeys(g.Words);
      EXPECT_GE(keys.size(), g.AtLeast);
      std::set<std::string> missing;
      for (const std::string& k : keys)
        if (t->Translate("config.xml", k, "").empty()) missing.insert(k);
      EXPECT_EQ(missing, std::set<std::string>{});
    }
    EXPECT_EQ(t->Translate("config.xml", "Enum.SecType.2.Short", ""), l.Preferred);
    EXPECT_EQ(t->Translate("config.xml", "Enum.CheckMark.Caption", ""), l.Mark);
  }
}
