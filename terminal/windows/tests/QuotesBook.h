/*
 * Both functions reduce a book to a multiset of text lines, so a test can compare the two
 * directly: row order doesn't matter, but equal lines still count separately.
 */
#pragma once
// An order book as "B 9.28 46" lines: of the simulator's book answer, and of the window's derived table.
#include <map>
#include <set>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Views.h"
#include "platform/json/SuperObject.h"
#include "terminal/windows/wdBrowseQuotesFrame.h"

inline std::multiset<std::string> AnswerBook(const std::string& body) {
  std::multiset<std::string> r;
  ISuperObject doc = SO(body);
  TSuperArray* rows = doc ? doc->A("orderbook.data") : nullptr;
  TSuperArray* cols = doc ? doc->A("orderbook.columns") : nullptr;
  // Cells are looked up by column name through this map, so the order of columns in the answer may
  // change freely.
  std::map<std::string, int> at;
  for (int i = 0; cols && i < cols->Length(); ++i)
    at[cols->GetS(i)] = i;
  for (int k = 0; rows && k < rows->Length(); ++k) {
    TSuperArray* row = rows->GetO(k)->AsArray();
    r.insert(row->GetS(at["BUYSELL"]) + " " + FormatFloat("0.######", row->GetO(at["PRICE"])->AsDouble()) + " " +
             std::to_string(row->GetI(at["QUANTITY"])));
  }
  return r;
}

inline std::multiset<std::string> WindowBook(TfrBrowseQuotes& w) {
  std::multiset<std::string> r;
  TVekView* v = w.Grid->GetView();
  for (int i = 0; v && i < v->Count(); ++i) {
    TVekRecord* row = v->Records()[i];
    // One price row gives two lines, one or none, as a side counts only when its recNo column
    // isn't null: price 9.28 with 46 on the buy side alone gives just "B 9.28 46".
    auto side = [&](const char* dir, TVekColumn* qty, TVekColumn* recNo) {
      if (!row->IsNullC(recNo))
        r.insert(std::string(dir) + " " + FormatFloat("0.######", row->ValueC(w.QuotesPrice).AsDouble()) + " " +
                 std::to_string(row->ValueC(qty).AsInteger()));
    };
    side("B", w.QuotesQty, w.RecNoB);
    side("S", w.QuotesQty2, w.RecNoS);
  }
  return r;
}
