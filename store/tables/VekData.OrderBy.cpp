/*
 * Translates order-by texts such as "Name nocase desc, Age" to columns with options and back.
 * AnalyzeOptions strips the suffixes of one item and AppendSuffixes writes them in a fixed order,
 * which together give NormalizeOrderBy its canonical form. Parse fills a column list with
 * direction and caselessness flags, and Match compares two such lists to tell whether one order
 * can serve for the other.
 */
#include "store/tables/VekData.OrderBy.h"

#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "store/tables/VekData.Layout.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekUtils.h"

namespace {

struct Suffix {
  // The leading space is part of the suffix, so a column called "Itemdesc" or just "desc" keeps
  // its name.
  std::string_view Text;
  TVekSortOption Option;
};
// tried in this order when reading
constexpr Suffix kSuffixes[] = {{" desc", soDescending}, {" nocase", soNoCase}, {" nolook", soNoLookup}};

std::string SuffixOf(TVekSortOption o) {
  for (const Suffix& s : kSuffixes)
    if (s.Option == o) return std::string(s.Text);
  return {};
}

std::vector<std::string> Pieces(std::string_view Text) {
  TStringList list;
  Split(Text, list, ",");
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(list[i]);
  return out;
}

} // namespace

std::string AppendSuffixes(std::string_view Name, TVekSortOptions Options) {
  std::string s = Trim(Name);
  // This order is the canonical one: "A desc nocase" comes back as "A nocase desc".
  for (TVekSortOption o : {soNoCase, soDescending, soNoLookup})
    if (Options.Contains(o)) s += SuffixOf(o);
  return s;
}

std::string AnalyzeOptions(std::string_view Item, TVekSortOptions& Options) {
  Options = {};
  std::string s = Trim(Item);
  // Each pass takes one suffix off the end and starts over, so they may stand in any order; the
  // text shrinks each time, which ends the loop.
  for (bool found = true; found;) {
    found = false;
    for (const Suffix& suffix : kSuffixes) {
      if (s.size() >= suffix.Text.size() && EndsText(suffix.Text, s)) {
        s = Trim(std::string_view(s).substr(0, s.size() - suffix.Text.size()));
        Options.Include(suffix.Option);
        found = true;
        break;
      }
    }
  }
  return s;
}

std::string NormalizeOrderBy(std::string_view Text) {
  std::string out;
  bool first = true;
  for (const std::string& piece : Pieces(Text)) {
    TVekSortOptions options;
    std::string name = AnalyzeOptions(piece, options);
    // an empty item ("A, ,B" or a trailing comma) names no column: the canonical form leaves it out
    if (name.empty() && options.Empty()) continue;
    if (!first) out += ',';
    first = false;
    out += AppendSuffixes(name, options);
  }
  return out;
}

void TVekOrderColumnList::Parse(TVekTable* Table, std::string_view Text) {
  Clear();
  std::vector<std::string> pieces = Pieces(Text);
  // Both flag lists run parallel to the columns, one entry per piece.
  fCaseless.assign(pieces.size(), false);
  fDescends.assign(pieces.size(), false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    TVekSortOptions options;
    std::string name = AnalyzeOptions(pieces[i], options);
    TVekColumn* column = Table->Columns()->Names(name);
    Append(column);
    // A caseless column sorts caselessly even without the suffix; the type test then drops the
    // flag for columns without text.
    if (column->Occurences().Contains(coCaseless)) options.Include(soNoCase);
    fCaseless[i] = options.Contains(soNoCase) && IsStringType(column->DataType());
    fDescends[i] = options.Contains(soDescending);
  }
}

TVekIndexMatch TVekOrderColumnList::Match(const TVekOrderColumnList* Other, int32_t Count) const {
  if (!Other) return imNothing;
  if (Count < 0) Count = Other->Count();
  // This list may be longer than the part compared: "A,B,C" matches "A,B" directly.
  if (Count <= 0 || this->Count() < Count) return imNothing;
  TVekIndexMatch result = imDirect;
  for (int32_t i = 0; i < Count; ++i) {
    if (Items(i) != Other->Items(i) || Caseless(i) != Other->Caseless(i)) return imNothing;
    bool same = Descends(i) == Other->Descends(i);
    if (result == imDirect && !same) {
      // The first column decides between direct and reverse, and the rest must agree: "A desc,B"
      // is the reverse of "A,B desc", but "A,B" and "A,B desc" do not match.
      if (i > 0) return imNothing;
      result = imReverse;
    } else if (result == imReverse && same) {
      return imNothing;
    }
  }
  return result;
}
