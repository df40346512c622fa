/*
 * Checks columns of one table that refer to rows of another: lookups resolved on reading or on
 * insert, virtual keys, plain foreign keys, lookup filters and short references. The fixture
 * builds both tables inside one store, because a reference finds its master by name through the
 * store. Tests mostly add the reference column first, then fill Boards, and insert into Trades
 * last, so that the key has a master row to match.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/tables/tests/MessageOf.h"

namespace {

// A store with Boards (Code key, Title) and Trades (Board, Qty) and rows of boards.
struct LookupFixture : ::testing::Test {
  // Both tables are created with a bare new and handed to the store in SetUp; the fixture itself
  // never deletes them.
  std::unique_ptr<TVekStore> Store = std::make_unique<TVekStore>("LookupStore");
  TVekTable* Boards = new TVekTable("Boards");
  TVekTable* Trades = new TVekTable("Trades");

  void SetUp() override {
    Store->AddTable(Boards);
    Store->AddTable(Trades);
    Boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
    Boards->Columns()->Add("Title", dtAnsiString);
    Boards->SetPrimaryKey("Code");
    Trades->Columns()->Add("Board", dtAnsiString)->SetLength(8);
    Trades->Columns()->Add("Qty", dtInt32);
  }
  // KBMN becomes row 0 and KGOV row 1, positions that tests rely on; the extra rows are B0, B1 and
  // so on.
  void FillBoards(int extra) {
    Boards->Insert({"KBMN", "Shares"});
    Boards->Insert({"KGOV", "Bonds"});
    for (int i = 0; i < extra; ++i)
      Boards->Insert({"B" + std::to_string(i), "Board " + std::to_string(i)});
  }
};

TEST_F(LookupFixture, LazyLookupResolvesOnRead) {
  // The arguments after the name are the master table, the key column here, the matching key
  // there, and the master column to show.
  TVekColumn* title = Trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  title->SetLazyLookup(true);
  TVekColumn* board = Trades->Columns()->Names("Board");
  EXPECT_TRUE(board->IsLookupKey());
  EXPECT_TRUE(title->IsReference());
  EXPECT_TRUE(board->Occurences().Contains(coLazyLookup));
  FillBoards(0);
  TVekRecord* r = Trades->Insert({"KGOV", 5});
  TVekRecord* missing = Trades->Insert({"NONE", 1});
  EXPECT_EQ(r->ValueC(title).AsString(), "Bonds");
  EXPECT_EQ(r->AsRowC(title), Boards->Records()->Items(1));
  EXPECT_EQ(r->AsRowC(board), Boards->Records()->Items(1));
  EXPECT_TRUE(missing->ValueC(title).IsNull());
  EXPECT_EQ(MessageOf([&] { r->AsRowN("Qty"); }), "Only reference columns can be looked up");
  // Looks up a bare key value, with no Trades record involved.
  EXPECT_EQ(board->LookupValue(Variant("KBMN")).AsString(), "Shares");
}

TEST_F(LookupFixture, EagerLookupThroughTheIndexAndStaleReferences) {
  TVekColumn* title = Trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  FillBoards(20); // more than ten rows: searched through the primary index
  // With 2 + 20 boards the search goes through the index; the reference found is stored in the new
  // row.
  TVekRecord* r = Trades->Insert({"B17", 1});
  EXPECT_EQ(r->ValueC(title).AsString(), "Board 17");
  EXPECT_EQ(r->Format(title), "Board 17");
  // the master row goes away: the stored reference no longer points at it
  Boards->Records()->Find({"B17"})->Delete();
  EXPECT_EQ(r->Format(title), "#wrong lookup");
}

TEST_F(LookupFixture, VirtualKeyStoresOnlyTheReference) {
  TVekColumn* title = Trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  title->SetVirtualKey(true);
  TVekColumn* board = Trades->Columns()->Names("Board");
  EXPECT_TRUE(board->Occurences().Contains(coVirtualKey));
  // Key and lookup share one cell, which holds the reference; the key's text is read back from the
  // master row.
  EXPECT_EQ(title->DataOffset(), board->DataOffset());
  FillBoards(0);
  TVekRecord* r = Trades->Insert({"KBMN", 1});
  EXPECT_EQ(r->ValueC(board).AsString(), "KBMN");
  EXPECT_EQ(r->ValueC(title).AsString(), "Shares");
  TVekRecord* miss = Trades->Insert({"NONE", 1});
  // Without a master row there is no reference to store, so the unmatched text "NONE" is lost and
  // the key reads as null.
  EXPECT_TRUE(miss->IsNullC(board));
}

TEST_F(LookupFixture, ForeignKeysAndTheirErrors) {
  // Given only a master table and its key, the new column takes its type and length from that key,
  // here text of 8.
  TVekColumn* fk = Trades->Columns()->Add("BoardRef", "Boards", "Code");
  EXPECT_TRUE(fk->IsForeignKey());
  EXPECT_EQ(fk->DataType(), dtAnsiString);
  EXPECT_EQ(fk->Length(), 8);
  EXPECT_EQ(MessageOf([&] { Trades->Columns()->Add("X", "Boards", "Title"); }),
            "\"Title\" should be unique (primary key) of table \"Boards\"");
  EXPECT_EQ(MessageOf([&] { Trades->Columns()->Add("Y", "Nowhere", "Code"); }),
            "Item named \"Nowhere\" not found");
  // Board, Qty and BoardRef: the two refused additions left no column behind.
  EXPECT_EQ(Trades->Columns()->Count(), 3);
  Trades->Columns()->Add("T1", "Boards", "Board", "Code", "Title");
  EXPECT_EQ(MessageOf([&] { Trades->Columns()->Add("T2", "Boards", "Board", "Code", "Title"); }),
            "Column Board already defined as foreign key to Boards");
  // a qualified name finds the table through its store
  EXPECT_EQ(Trades->Columns()->GetTable("LookupStore:Boards"), Boards);

  TVekTable alone("Alone");
  alone.Columns()->Add("Code", dtInt32);
  EXPECT_EQ(MessageOf([&] { alone.Columns()->Add("F", "Boards", "Code"); }),
            "Table Alone should be a part of a Store");
  TVekColumn* q = Trades->Columns()->Names("Qty");
  EXPECT_THROW(q->ForeignKey("Boards", "Code"), EVekError); // types differ
}

TEST_F(LookupFixture, LookupFilterIsParsedOverTheMasterColumns) {
  TVekColumn* title = Trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  title->SetLookupFilter("Code <> 'KGOV'");
  EXPECT_EQ(title->LookupFilter(), "Code <> 'KGOV'");
  EXPECT_THROW(title->SetLookupFilter("Qty > 1"),
               EExpressionError); // a column of this table, not the master's
  EXPECT_THROW(title->SetLookupFilter("Code = ("), EExpressionError);
  // Neither the unknown column nor the syntax error replaced the filter set before.
  EXPECT_EQ(title->LookupFilter(), "Code <> 'KGOV'");
}

TEST_F(LookupFixture, StaticMasterTakesShortLookups) {
  // Set before the lookup column is added, since the choice of a short reference depends on the
  // master being static.
  Boards->SetOptions({vtoStaticData});
  TVekColumn* title = Trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  TVekColumn* board = Trades->Columns()->Names("Board");
  EXPECT_TRUE(title->Occurences().Contains(coShortLookup));
  // the reference follows its key at the next even offset and takes two bytes
  EXPECT_EQ(board->DataOffset(), 2);
  EXPECT_EQ(title->DataOffset(), 14);
  // The reference, though added last, is laid out before Qty: 14 + 2 = 16, and the four bytes of
  // Qty end the record at 20.
  EXPECT_EQ(Trades->Columns()->Names("Qty")->DataOffset(), 16);
  EXPECT_EQ(Trades->RecordSize(), 20);
  FillBoards(3);
  TVekRecord* r = Trades->Insert({"B2", 1});
  EXPECT_EQ(r->ValueC(title).AsString(), "Board 2");
  r->Edit();
  // Changing the key must also renew the stored reference, which moves from the B2 row to the KBMN
  // row.
  r->SetValueC(board, "KBMN");
  r->Post();
  EXPECT_EQ(r->ValueC(title).AsString(), "Shares");
  EXPECT_EQ(r->AsRowC(title)->ValueN("Code").AsString(), "KBMN");
}

} // namespace
