// Reads arbitrary text as an ORDER BY list: its canonical form is stable, the column list parses
// against a table of every cell kind or fails with the store's error, and a view sorts by it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/fuzz/FuzzTable.h"
#include "store/tables/VekData.OrderBy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string normal = NormalizeOrderBy(text);
  if (NormalizeOrderBy(normal) != normal) __builtin_trap();
  TVekTable* table = FuzzTable();
  TVekOrderColumnList list;
  try {
    list.Parse(table, text);
    if (list.Match(&list) != imDirect && list.Count() > 0) __builtin_trap();
  } catch (const Exception&) {
  }
  static TVekView* view = table->Views()->Add("Sorted");
  try {
    view->SetOrderBy(text);
    if (view->Count() != table->Records()->Count()) __builtin_trap(); // sorting keeps every row
  } catch (const Exception&) {
  }
  return 0;
}
