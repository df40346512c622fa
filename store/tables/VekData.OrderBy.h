#pragma once
// ORDER BY texts: column names with the suffixes " desc", " nocase" and " nolook", their canonical
// form, the parsed column list with per-position flags, and whether one order serves another.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/tables/VekData.Columns.h"

enum TVekIndexMatch : uint8_t { imNothing, imDirect, imReverse };

std::string AppendSuffixes(std::string_view Name, TVekSortOptions Options);
// The bare column name; Options gets the suffixes found.
std::string AnalyzeOptions(std::string_view Item, TVekSortOptions& Options);
std::string NormalizeOrderBy(std::string_view Text);

class TVekOrderColumnList : public TVekColumnList {
public:
  TVekOrderColumnList() : TVekColumnList(nullptr, false, false) {}
  void Parse(TVekTable* Table, std::string_view Text);
  // Count -1: every column of Other.
  TVekIndexMatch Match(const TVekOrderColumnList* Other, int32_t Count = -1) const;
  bool Caseless(int32_t i) const { return fCaseless[size_t(i)]; }
  bool Descends(int32_t i) const { return fDescends[size_t(i)]; }

private:
  std::vector<bool> fCaseless;
  std::vector<bool> fDescends;
};
