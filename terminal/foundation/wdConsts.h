#pragma once
// The terminal's message texts: English texts built in, shown texts from the translator's section
// "Consts". Pluralize and Genderize resolve "%[one;few;many]" and "%(male;female;neutral;plural)" groups.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum TWordGender { wgMale, wgFemale, wgNeutral, wgplural };

class TConsts {
public:
  explicit TConsts(std::string aSection);
  // The shared table with the 109 keys, made on first use.
  static TConsts& Instance();
  // Sets the English text of a key (adds the key when it is new); names compare without case.
  void SetValue(const std::string& Name, const std::string& Value);
  // The translator's text for the key, with the English text (empty for an unknown key) as default.
  std::string GetValue(const std::string& Name) const;
  // The English text, or empty.
  std::string Values(const std::string& Name) const;
  const std::string& Section() const { return fSection; }
  int Count() const { return int(fItems.size()); }
  const std::string& Names(int Index) const { return fItems[size_t(Index)].first; }

private:
  int IndexOf(const std::string& Name) const;
  std::string fSection;
  std::vector<std::pair<std::string, std::string>> fItems;
};

std::string TranslateConst(const std::string& Name);
// Resolves the first plural group for Number. Raises Exception for a group inside a group.
std::string Pluralize(const std::string& Text, int Number);
// Resolves one group per number, in order.
std::string Pluralize(const std::string& Text, std::initializer_list<int> Numbers);
std::string Pluralize(const std::string& Text, const std::vector<int>& Numbers);
// Resolves the first gender group: the form at the gender's position, else the first.
std::string Genderize(const std::string& Text, TWordGender Gender);
