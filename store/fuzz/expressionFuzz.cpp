// Parses arbitrary text as an expression: with no columns, evaluated once; as the filter of a
// view over a table of every cell kind, evaluated for every row. Errors are the system's exceptions,
// never anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/expressions/Evaluator.h"
#include "store/expressions/Parser.h"
#include "store/fuzz/FuzzTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TVekTable* table = FuzzTable();
  try {
    IRef<IExpressionEvaluator> e = ParseExpression(text);
    if (e) {
      e->Position(0);
      (void)e->Get_Value();
    }
  } catch (const Exception&) {
  }
  static TVekView* view = table->Views()->Add("Filtered");
  try {
    view->SetFilter(text);
    for (int32_t i = 0; i < view->Count(); ++i)
      (void)view->Records()[i]->RowID();
  } catch (const Exception&) {
  }
  try {
    view->SetFilter("");
  } catch (const Exception&) {
    __builtin_trap(); // an empty filter always applies
  }
  return 0;
}
