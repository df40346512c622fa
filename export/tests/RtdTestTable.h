/*
 * Builds a store with one table and one view over it for a test to fill and publish; the store is
 * owned here, while table and view are plain pointers that must not be used once the struct is
 * gone.
 */
#pragma once
// A store table for the export tests, with a live view "All" in key order.
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

struct TRtdTestTable {
  std::unique_ptr<TVekStore> Store;
  TVekTable* Table = nullptr;
  TVekView* View = nullptr;

  // Columns as (name, type); the first is the Int32 key "No" unless Key is false.
  explicit TRtdTestTable(const std::vector<std::pair<std::string, TVekDataType>>& Columns, bool Key = true,
                         const std::string& Caption = "Quotes") {
    // Numbers the stores RtdTest1, RtdTest2 and so on, so that two tables in one process do not
    // share a store name.
    static int serial = 0;
    SetAnsiCodePage(1251);
    Store = std::make_unique<TVekStore>("RtdTest" + std::to_string(++serial));
    Table = new TVekTable("Quotes");
    Store->AddTable(Table);
    Table->SetCaption(Caption);
    if (Key) Table->Columns()->Add("No", dtInt32)->SetAllowNull(false);
    for (auto& [name, type] : Columns) {
      TVekColumn* c = Table->Columns()->Add(name, type);
      if (type == dtAnsiString || type == dtWideString || type == dtMemoString) c->SetLength(400);
      if (type == dtChar) c->SetLength(1);
    }
    // Refers to the key column by name, so it has to come after that column was added above.
    if (Key) Table->SetPrimaryKey("No");
    View = Table->Views()->Add("All");
  }
  ~TRtdTestTable() { Store.reset(); }

  TVekColumn* Column(const std::string& Name) const { return Table->Columns()->Names(Name); }
  TVekRecord* Add(std::initializer_list<Variant> Values) { return Table->Insert(Values); }
};

inline std::string StreamBytes(TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}
