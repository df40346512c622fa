// Loads arbitrary bytes as a table file into a table with every kind of stored cell, then reads,
// formats and sorts what was loaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Streams.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.TableFile.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// Keyed: a primary key on Id and at most two rows in memory, the rest in the swapper's file.
std::unique_ptr<TVekTable> MakeTable(bool StripNulls, bool Keyed) {
  auto t = std::make_unique<TVekTable>("Quotes");
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Flag", dtBoolean);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Code", dtAnsiString)->SetLength(12);
  t->Columns()->Add("Title", dtWideString)->SetLength(20);
  t->Columns()->Add("Note", dtMemoString)->SetLength(200);
  t->Columns()->Add("Fix", dtFixed);
  t->Columns()
      ->Add("Codes", dtCustomData)
      ->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtAnsiString)));
  t->Columns()->Add("Tail", dtInt64);
  if (StripNulls) t->SetOptions(TVekTableOptions{vtoStripNulls});
  if (Keyed) {
    t->SetPrimaryKey("Id");
    t->Records()->Swapper()->SetCachedRecordsBatch(2);
    t->Records()->Swapper()->SetMaxRecordsInMemory(2);
  }
  return t;
}

// Boards (Code key, Title) and Trades whose board title is looked up through a virtual key, and
// Deals with a plain lookup; made once and kept.
struct TLookups {
  TVekStore Store{"FuzzStore"};
  TVekTable* Trades = new TVekTable("Trades");
  TVekTable* Deals = new TVekTable("Deals");
  TLookups() {
    auto* boards = new TVekTable("Boards");
    Store.AddTable(boards);
    Store.AddTable(Trades);
    Store.AddTable(Deals);
    boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
    boards->Columns()->Add("Title", dtAnsiString)->SetLength(20);
    boards->SetPrimaryKey("Code");
    boards->Insert({"KBMN", "Shares"});
    boards->Insert({"KGOV", "Bonds"});
    for (TVekTable* t : {Trades, Deals}) {
      t->Columns()->Add("Board", dtAnsiString)->SetLength(8);
      t->Columns()->Add("Qty", dtInt32);
      TVekColumn* title = t->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
      if (t == Trades) title->SetVirtualKey(true);
      t->Columns()->Add("Note", dtMemoString)->SetLength(20);
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  static TLookups lookups;
  // the first byte picks the table: bits 0 and 1 (0 and 1 strip nulls or not, 2 virtual key, 3
  // plain lookup); for the first two, bit 2 makes it keyed and swapped
  std::unique_ptr<TVekTable> own;
  TVekTable* table;
  switch (Data[0] & 3) {
  case 2:
    table = lookups.Trades;
    break;
  case 3:
    table = lookups.Deals;
    break;
  default:
    own = MakeTable(Data[0] & 1, Data[0] & 4);
    table = own.get();
  }
  TStringStream stream(std::string_view(reinterpret_cast<const char*>(Data + 1), Size - 1));
  try {
    LoadFromStream(table, &stream);
  } catch (const Exception&) {
  }
  for (int32_t i = 0; i < table->Records()->Count(); ++i)
    for (int32_t c = 0; c < table->Columns()->Count(); ++c) {
      try {
        (void)table->Records()->Items(i)->Format(c);
      } catch (const Exception&) {
      }
    }
  if (own && own->Records()->Count() > 1) {
    // loaded cells compared as a sorted view does
    try {
      own->Views()->Add("Sorted", "Code,Fix DESC,Title,Note,Price,Flag,Tail", "");
    } catch (const Exception&) {
    }
  }
  return 0;
}
