/*
 * Turns an error key into a message and throws it as EVekError. The English texts sit in a
 * constant table searched by key; the translator receives the found text as its default, so a key
 * without a translation still has a readable message. The overload with arguments also formats the
 * text, and falls back step by step so that a bad translation cannot replace the store error with
 * a conversion error.
 */
#include "store/values/VekErrors.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/locale/Translate.h"

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Built at compile time and sorted by key, so no thread ever builds it lazily.
constexpr auto kMessages = [] {
  // The size must match the number of entries: more entries do not compile, and fewer leave empty
  // pairs that sort to the front and answer to an empty key.
  std::array<Pair, 33> a{{
      {"NameNotFound", "Item named \"%s\" not found"},
      {"DuplicateName", "Duplicate item name \"%s\""},
      {"TablePartOfStore", "Table %s should be a part of a Store"},
      {"FieldPrimaryKey", "\"%s\" should be unique (primary key) of table \"%s\""},
      {"CannotRestructure", "Cannot change structure for non-empty table \"%s\""},
      {"ColumnReadonly", "Column \"%s\" is read only"},
      {"ColumnNotNull", "Column \"%s.%s\" cannot contain null"},
      {"CannotModifyRecord", "Record is not in editable state"},
      {"CannotInsertRecord", "Record cannot be inserted"},
      {"CannotDeleteRecord", "Record cannot be deleted"},
      {"RecordAlreadyEdits", "Record is already editable"},
      {"RecordStateInvalid", "Invalid operation for record state"},
      {"DataBufferMismatch", "Datatype buffer length mismatch %s.%s"},
      {"DataTypeUnsupported", "Unsupported datatype!!!"},
      {"DataBufferOverflow", "Value too big to fit in column %s.%s"},
      {"CannotConvertValue", "Cannot convert value to column datatype"},
      {"CannotCompareValue", "Data type not supported in comparison"},
      {"CantCompareRecords", "Cannot compare records"},
      {"DuplicateRecords", "Duplicate rows for \"%s\""},
      {"InvalidUniqueKey", "Unique key invalid (no columns)"},
      {"UniqueViolated", "Unique constraint \"%s\" violated"},
      {"CannotLookupVariant", "Cannot represent references as variant"},
      {"LookupReference", "Only reference columns can be looked up"},
      {"ColumnTypeInternal", "Cannot explicitly create columns of internal type"},
      {"SinglePrimaryKey", "Table already has a primary key"},
      {"DefaultViewChange", "Cannot change options for default table view"},
      {"PrimaryViewChange", "Cannot change options for primary table view"},
      {"StreamReadError", "Cannot load data from stream"},
      {"ColumnForeignKey", "Column %s already defined as foreign key to %s"},
      {"UnresolvedLookup", "#wrong lookup"},
      {"DataTypeMismatch", "%s.%s datatype doesn`t match %s.%s"},
      {"StaticLookupLong", "Table \"%s\" too large to be referenced by short lookup \"%s.%s\""},
      {"MaximumCapacity", "List size limit exceeded"},
  }};
  // DefaultText searches by halving, so it depends on this order; new entries may therefore be
  // added anywhere in the list.
  std::sort(a.begin(), a.end(), [](const Pair& x, const Pair& y) { return x.first < y.first; });
  return a;
}();

// For an unknown key such as "Cannot" the search stops at "CannotCompareValue", the first key not
// below it; the equality test rejects that and the key itself comes back. That result views the
// caller's characters and lives no longer than they do.
std::string_view DefaultText(std::string_view key) {
  auto it = std::lower_bound(kMessages.begin(), kMessages.end(), key,
                             [](const Pair& p, std::string_view k) { return p.first < k; });
  return it != kMessages.end() && it->first == key ? it->second : key;
}

} // namespace

std::string GetMessageText(std::string_view key) {
  return Translator().Translate("Vek.Errors", key, DefaultText(key));
}

// The text is not passed through Format, so a percent sign or placeholder in it appears unchanged.
void VekError(std::string_view key) {
  throw EVekError(GetMessageText(key));
}

void VekError(std::string_view key, std::initializer_list<TVarRec> args) {
  std::string text = GetMessageText(key);
  std::string message;
  try {
    message = Format(text, args);
  } catch (const EConvertError&) {
    // a translation whose placeholders do not fit the arguments: the English text, else as it stands
    try {
      message = Format(DefaultText(key), args);
    } catch (const EConvertError&) {
      message = text;
    }
  }
  // Reached from all three outcomes, so the caller gets an EVekError whether or not the formatting
  // worked.
  throw EVekError(message);
}
