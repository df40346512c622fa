/*
 * Checks the typed cell getters, the Lookup function and the helper that binds column pointers by
 * name, all against small in-memory tables. MakeCells supplies a table with ten column types; the
 * getter test reads a full row and a nearly null one from it, and the helper test renames it and
 * hands it to a store. The lookup test builds its own pair of tables, because it needs a key in
 * one that selects a row in the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/tables/VekHelpers.h"

namespace {

// The row literals in the tests give their values in this column order, so adding or moving a
// column here shifts what they mean.
std::unique_ptr<TVekTable> MakeCells() {
  auto t = std::make_unique<TVekTable>("Cells");
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Text", dtAnsiString)->SetLength(10);
  t->Columns()->Add("Wide", dtWideString)->SetLength(10);
  t->Columns()->Add("Flag", dtBoolean);
  t->Columns()->Add("Money", dtCurrency);
  t->Columns()->Add("Fix", dtFixed);
  t->Columns()->Add("Big", dtInt64);
  t->Columns()->Add("Small", dtUInt16);
  t->Columns()->Add("Stamp", dtDateTime);
  t->Columns()->Add("Price", dtDouble);
  t->SetPrimaryKey("Id");
  return t;
}

TEST(VekHelpers, TypedGetters) {
  auto t = MakeCells();
  TVekRecord* r =
      t->Insert({1, "y", "Жук", true, "12.3456", "1.50", 5000000000LL, uint16_t(65000), 45000.75, 2.5});
  // Only Id is given, so the other cells are null and the getters have to return the fallback
  // passed to them.
  TVekRecord* e = t->Insert({2});
  TVekRecord* yes = t->Insert({3, "Yes", "Yes"});
  // Expected readings of row r, one entry per column. -7 is the fallback handed to the numeric
  // getters, so it marks cells that yield no number: the text "y" and the Boolean.
  struct Case {
    const char* Name;
    bool Boolean;
    int32_t Integer;
    int64_t Int64;
    double Double;
  } cases[] = {
      {"Text", false, -7, -7, -7},           {"Flag", true, -7, -7, -7},
      {"Money", false, 12, 12, 12.3456},     {"Big", false, 705032704, 5000000000LL, 5e9},
      {"Small", false, 65000, 65000, 65000}, {"Price", false, 2, 2, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AsBoolean(r, c.Name), c.Boolean);
    // 5000000000 does not fit in 32 bits, so AsInteger is not checked for Big.
    if (std::string(c.Name) != "Big") {
      EXPECT_EQ(AsInteger(r, c.Name, -7), c.Integer);
    }
    EXPECT_EQ(AsInt64(r, c.Name, -7), c.Int64);
    EXPECT_DOUBLE_EQ(AsDouble(r, c.Name, -7), c.Double);
    // null cells give the fallback
    EXPECT_EQ(AsInt64(e, c.Name, -9), -9);
  }
  // The text "Yes" reads as true, whereas the "y" in row r is expected to read as false.
  EXPECT_TRUE(AsBoolean(yes, "Text"));
  EXPECT_TRUE(AsBoolean(yes, "Wide"));
  EXPECT_EQ(AsChar(r, "Wide"), U'Ж');
  EXPECT_EQ(AsChar(r, "Text"), U'y');
  EXPECT_EQ(AsChar(e, "Text"), U'\0');
  EXPECT_EQ(AsChar(r, "Money"), U'\0');
  // An unknown column is an error only when the caller passes no fallback.
  EXPECT_EQ(AsChar(r, "Nope", U'?'), U'?');
  EXPECT_THROW(AsChar(r, "Nope"), EVekError);
  EXPECT_THROW(AsInteger(r, "Nope"), EVekError);
  EXPECT_EQ(AsString(r, "Wide"), "Жук");
  EXPECT_EQ(AsString(e, "Wide"), "");
  EXPECT_EQ(AsString(r, "Big"), "5000000000");
  // 45000.75 splits into 45000 whole days and the day fraction 0.75, that is 18:00.
  EXPECT_DOUBLE_EQ(AsDate(r, "Stamp"), 45000.0);
  EXPECT_DOUBLE_EQ(AsTime(r, "Stamp"), 0.75);
  // A Double cell is not taken for a date, so 2.5 gives 0 and not 2.
  EXPECT_DOUBLE_EQ(AsDate(r, "Price"), 0.0);
  TFixed m = AsFixed(r, "Money");
  // 12.3456 is held as the integer 123456 with four decimal places.
  EXPECT_EQ(m.Value, 123456);
  EXPECT_EQ(m.Scale, 4);
  EXPECT_DOUBLE_EQ(AsDouble(r, "Fix"), 1.5);
  EXPECT_EQ(AsFixed(r, "Big").Value, 5000000000LL);
}

// Trades.Board is a lookup key into Boards (Code key, Title); BoardTitle shows the board's title.
TEST(VekHelpers, LookupsGoThroughTheMasterRow) {
  TVekStore store("L");
  auto* boards = new TVekTable("Boards");
  auto* trades = new TVekTable("Trades");
  store.AddTable(boards);
  store.AddTable(trades);
  boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
  boards->Columns()->Add("Title", dtWideString)->SetLength(20);
  boards->Columns()->Add("Lot", dtInt32);
  boards->SetPrimaryKey("Code");
  trades->Columns()->Add("Board", dtAnsiString)->SetLength(8);
  trades->Columns()->Add("Qty", dtInt32);
  trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
  boards->Insert({"KBMN", "Акции", 10});
  boards->Insert({"KGOV", "Облигации", 1});
  TVekRecord* r = trades->Insert({"KGOV", 5});
  // No board has this code, so there is no master row and Lookup returns the key itself.
  TVekRecord* lost = trades->Insert({"NONE", 6});
  // An unknown target column also gives the key, and a column that is no lookup key, such as Qty,
  // gives its own cell whatever the target.
  struct Case {
    TVekRecord* Row;
    const char* Column;
    const char* Target; // empty: the key's own result column
    Variant Expected;
  } cases[] = {
      {r, "Board", "", "Облигации"},     {r, "Board", "Lot", 1},        {r, "Board", "Code", "KGOV"},
      {r, "Board", "Missing", "KGOV"},   {r, "Qty", "", 5},             {r, "Qty", "Lot", 5},
      {lost, "Board", "", "NONE"},       {lost, "Board", "Lot", "NONE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + "/" + c.Target);
    Variant v = *c.Target ? Lookup(c.Row, c.Column, c.Target) : Lookup(c.Row, c.Column);
    // Compared as text, so the integer types of the two variants need not match.
    EXPECT_EQ(VarToStr(v), VarToStr(c.Expected));
  }
  EXPECT_THROW(Lookup(r, "Nope"), EVekError);
}

class TDealsHelper : public TNamedTableHelper {
public:
  TDealsHelper(TVekStore* Store, bool Optional = false)
      : TNamedTableHelper(Store, nullptr, Optional, "TDealsHelper") {
    // Static, so the address given to Initialize stays valid after the constructor returns.
    static const VekTableAttribute table{"Trades,Deals"};
    // Names are tried as alternatives: the table matches by "Deals" and Text by the second name.
    // The true flag lets Code stay unbound.
    Initialize(&table, {{&Price, "Price"}, {&Code, "SecCode;Code", true}, {&Text, "Missing;Text"}});
  }
  // These initialisers run before the constructor body, so they cannot overwrite what Initialize
  // binds.
  TVekColumn* Price = nullptr;
  TVekColumn* Code = nullptr;
  TVekColumn* Text = nullptr;
};

TEST(VekHelpers, NamedHelperBindsByAlternatives) {
  TVekStore store("S");
  TVekTable* deals = MakeCells().release();
  deals->SetName("Deals");
  store.AddTable(deals); // the store frees it
  TDealsHelper h(&store);
  EXPECT_EQ(h.Table(), deals);
  ASSERT_NE(h.Price, nullptr);
  EXPECT_EQ(h.Price->Name(), "Price");
  EXPECT_EQ(h.Code, nullptr);
  EXPECT_EQ(h.Text->Name(), "Text");
  EXPECT_NO_THROW(h.Need({&h.Price}));
  try {
    // Need turns an unbound optional column into an error that names the table and the
    // alternatives tried.
    h.Need({&h.Code});
    ADD_FAILURE() << "no error";
  } catch (const EVekError& e) {
    EXPECT_NE(e.Message.find("Deals.SecCode;Code"), std::string::npos) << e.Message;
  }
  EXPECT_TRUE(h.IsEmpty());
  h.BeginUpdate(false);
  deals->Insert({1});
  h.EndUpdate();
  EXPECT_FALSE(h.IsEmpty());
  // Passing true empties the table, while the earlier false kept its rows.
  h.BeginUpdate(true);
  EXPECT_TRUE(h.IsEmpty());
  h.EndUpdate();
  // Each BeginUpdate was matched by an EndUpdate, so no load lock may remain.
  EXPECT_EQ(deals->LoadLocks(), 0);

  TVekStore empty("E");
  EXPECT_THROW(TDealsHelper{&empty}, EVekError);
  // With Optional set, a missing table is tolerated at construction and reported only by Need.
  TDealsHelper optional(&empty, true);
  EXPECT_FALSE(optional.Exists());
  EXPECT_THROW(optional.Need(), EVekError);
}

} // namespace
