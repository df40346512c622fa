/*
 * Builds one table on the first call and hands out the same one afterwards, so a view that a
 * target adds stays for later inputs. The code page and conversion maps are set before the rows,
 * which hold Cyrillic text.
 */
#pragma once
// A table of every comparable cell kind with a few rows of edge values, made once for the fuzz
// targets that parse text against columns (filters, ORDER BY).
#include <memory>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Variant.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/FixedVariant.h"
#include "store/values/VekFast.h"

// The static pointer owns the table; callers borrow it and must not delete it.
inline TVekTable* FuzzTable() {
  static std::unique_ptr<TVekTable> table = [] {
    SetAnsiCodePage(CP_1251);
    InitConvertionMaps();
    auto t = std::make_unique<TVekTable>("Quotes");
    // The one column set to refuse nulls, so every row below gives it a value.
    t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
    t->Columns()->Add("Flag", dtBoolean);
    t->Columns()->Add("Qty", dtInt64);
    t->Columns()->Add("Price", dtDouble);
    t->Columns()->Add("Money", dtCurrency);
    t->Columns()->Add("Fix", dtFixed);
    t->Columns()->Add("Stamp", dtDateTime);
    t->Columns()->Add("Day", dtDate);
    t->Columns()->Add("At", dtTime);
    t->Columns()->Add("Code", dtAnsiString)->SetLength(12);
    t->Columns()->Add("Title", dtWideString)->SetLength(20);
    t->Columns()->Add("Note", dtMemoString)->SetLength(100);
    t->Columns()->Add("Side", dtChar)->SetLength(1);
    t->Columns()
        ->Add("Tags", dtCustomData)
        ->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtInt32)));
    // Each row lists 14 values in column order, so a new column needs a value in all four rows.
    const Variant null = Variant::MakeNull();
    t->Insert({0, true, 0, 0.0, 0.0, FixedToVar(StrToFixed("0")), Variant::FromDate(0), Variant::FromDate(0),
               Variant::FromDate(0), "", "", "", "B", null});
    // The Money value lies just inside the range of Currency, a 64-bit integer scaled by 10000.
    t->Insert({1, false, (long long)INT64_MAX, 1e308, -922337203685477.0, FixedToVar(StrToFixed("-12.345")),
               Variant::FromDate(45000.5), Variant::FromDate(45000), Variant::FromDate(0.75), "SRBK",
               "Сбербанк", "Примечание", "S", null});
    t->Insert({2, null, (long long)INT64_MIN, -0.5, 1.25, null, null, null, null, "сбер", null, null, null, null});
    t->Insert({3, true, 7, 2.5, 3.0, FixedToVar(StrToFixed("99999999999.99")), Variant::FromDate(-600000),
               Variant::FromDate(2958465), Variant::FromDate(0.999), "Ёлка №1", "ёлка", "a'b\"c", "Z", null});
    return t;
  }();
  return table.get();
}
