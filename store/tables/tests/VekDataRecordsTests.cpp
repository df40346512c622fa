/*
 * Checks single rows and the row list of a table: how cells of each type are written, read,
 * compared and formatted, and how rows pass between detached, regular and editing. Each test
 * builds its own small table, adds columns, inserts rows and then reads cells back through the
 * row. Columns are set up before the first insert, because a table with rows refuses changes to
 * its structure. Refused operations are checked by their exact message or by EVekError, often
 * followed by a check that row, list or column stayed as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/DateTime.h"
#include "store/values/FixedVariant.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"
#include "store/tables/tests/MessageOf.h"

namespace {

// Every storable type: write on insert, read back, edit, cancel, post, null, compare.
TEST(VekRecordCells, TypesByOperation) {
  // One row of the type table. Both values are used in turn: A is inserted, then B replaces it by
  // an edit, so the two must differ as well as be in order.
  struct Case {
    TVekDataType Type;
    Variant A, B; // A < B
  };
  // Several pairs are picked so that a wrong reading of the bytes breaks the order. 200, 60000 and
  // 4000000000 turn negative if taken as signed numbers of their width, and would then sort below
  // 1. The dtInt64 values do not fit in 32 bits. The dtFixed pair is in order as 1.25 and 3, but
  // not by the bare numbers 125 and 3.
  const Case cases[] = {
      {dtBoolean, Variant(false), Variant(true)},
      {dtInt8, Variant(int8_t(-5)), Variant(int8_t(7))},
      {dtInt16, Variant(int16_t(-300)), Variant(int16_t(300))},
      {dtInt32, Variant(-70000), Variant(70000)},
      {dtInt64, Variant(int64_t(-5000000000)), Variant(int64_t(5000000000))},
      {dtUInt8, Variant(uint8_t(1)), Variant(uint8_t(200))},
      {dtUInt16, Variant(uint16_t(1)), Variant(uint16_t(60000))},
      {dtUInt32, Variant(uint32_t(1)), Variant(uint32_t(4000000000u))},
      {dtUInt64, Variant(uint64_t(1)), Variant(uint64_t(2))},
      {dtChar, Variant("A"), Variant("B")},
      {dtDouble, Variant(-1.5), Variant(2.25)},
      {dtCurrency, Variant(Currency::FromDouble(1.25)), Variant(Currency::FromDouble(3.5))},
      {dtDateTime, Variant::FromDate(EncodeDate(2024, 1, 2)), Variant::FromDate(EncodeDate(2024, 1, 3))},
      {dtDate, Variant::FromDate(EncodeDate(2020, 5, 1)), Variant::FromDate(EncodeDate(2021, 5, 1))},
      {dtTime, Variant::FromDate(EncodeTime(9, 0, 0, 0)), Variant::FromDate(EncodeTime(18, 30, 0, 0))},
      {dtAnsiString, Variant("ALPHA"), Variant("BETA")},
      {dtWideString, Variant("alpha"), Variant("beta")},
      {dtMemoString, Variant("GRNG"), Variant("SRBK")},
      {dtFixed, FixedToVar(TFixed(125, 2)), FixedToVar(TFixed(3, 0))},
  };
  for (const Case& c : cases) {
    // All types run through the same lines, so the trace is what tells which type a failure
    // belongs to.
    SCOPED_TRACE(VekTypeNames[c.Type]);
    TVekTable t("T");
    TVekColumn* col = t.Columns()->Add("V", c.Type);
    TVekRecord* a = t.Insert({c.A});
    TVekRecord* b = t.Insert({c.B});
    TVekRecord* n = t.Insert({Null()});
    EXPECT_TRUE(VarSameValue(a->ValueC(col), c.A)) << VarToStr(a->ValueC(col));
    EXPECT_TRUE(VarSameValue(b->ValueC(col), c.B));
    EXPECT_TRUE(n->IsNullC(col));
    EXPECT_TRUE(n->ValueC(col).IsNull());
    EXPECT_LT(a->Compare(col, b, {}), 0);
    EXPECT_GT(b->Compare(col, a, {}), 0);
    EXPECT_GT(n->Compare(col, a, {}), 0); // nulls last
    EXPECT_TRUE(a->SameValueC(col, a, col));
    EXPECT_FALSE(a->SameValueC(col, b, col));

    // The same edit is made twice. The first is cancelled and must bring A back, with OldC still
    // giving A while the edit is open; the second is posted and must leave B.
    a->Edit();
    a->SetValueC(col, c.B);
    EXPECT_TRUE(VarSameValue(a->OldC(col), c.A));
    a->Cancel();
    EXPECT_TRUE(VarSameValue(a->ValueC(col), c.A));
    a->Edit();
    a->SetValueC(col, c.B);
    a->Post();
    EXPECT_TRUE(VarSameValue(a->ValueC(col), c.B));
    // From here row a holds null, which is why the copy below is taken from b.
    a->Edit();
    a->SetNullC(col);
    a->Post();
    EXPECT_TRUE(a->IsNullC(col));
    // a detached row copies the value bytes of another row
    std::unique_ptr<TVekRecord> copy(t.NewRow(false));
    // The copy never joins the table, so the unique_ptr stays its owner and frees it.
    copy->CopyValueC(col, b, col);
    EXPECT_TRUE(copy->SameValueC(col, b, col));
  }
}

TEST(VekRecordCells, StringAndSizeErrors) {
  TVekTable t("T");
  TVekColumn* s = t.Columns()->Add("S", dtAnsiString);
  s->SetLength(4);
  TVekColumn* i = t.Columns()->Add("I", dtInt64);
  std::unique_ptr<TVekRecord> r(t.NewRow(false));
  EXPECT_EQ(MessageOf([&] { r->SetValueC(s, "ABCDEF"); }), "Value too big to fit in column T.S");
  EXPECT_TRUE(r->IsNullC(s));
  // The column holds 8 bytes, so a buffer said to be 4 bytes long is refused.
  int32_t four = 4;
  EXPECT_EQ(MessageOf([&] { r->SetDataP(i, &four, 4); }), "Datatype buffer length mismatch T.I");
  int64_t v = 42;
  // A size of 0 passes the length check and the column's own width is read, here the 8 bytes of v.
  r->SetDataP(i, &v, 0);
  EXPECT_EQ(r->ValueC(i).AsInt64(), 42);
  EXPECT_EQ(MessageOf([&] { r->SetValueC(i, "not a number"); }), "Cannot convert value to column datatype");
  EXPECT_EQ(r->ValueC(i).AsInt64(), 42);
  // The detached row is dropped before the column changes, and a new one is made under the changed
  // attributes.
  r.reset();
  // With caAutoTrim the same six letters are cut to the length of 4 instead of being refused.
  t.Columns()->Items(0)->SetAttributes(s->Attributes() + TVekAttributes{caAutoTrim});
  r.reset(t.NewRow(false));
  r->SetValueC(t.Columns()->Items(0), "ABCDEF");
  EXPECT_EQ(r->ValueI(0).AsString(), "ABCD");
  EXPECT_THROW(r->ValueN("Nope"), EVekError);
}

TEST(VekRecordStates, EditPostCancelDelete) {
  TVekTable t("Deals");
  TVekColumn* q = t.Columns()->Add("Qty", dtInt32);
  q->SetAllowNull(false);
  std::unique_ptr<TVekRecord> detached(t.NewRow(false));
  // A detached row takes values without Edit, so Edit has nothing to open and there is no old
  // value to ask for.
  EXPECT_EQ(MessageOf([&] { detached->Edit(); }), "Record is already editable");
  EXPECT_EQ(MessageOf([&] { detached->OldC(q); }), "Invalid operation for record state");
  // Add refuses the row because Qty was never set. The unique_ptr still owns it, so the row must
  // remain detached and out of the list.
  EXPECT_EQ(MessageOf([&] { t.Records()->Add(detached.get()); }), "Column \"Deals.Qty\" cannot contain null");
  EXPECT_EQ(detached->State(), rsDetached);
  EXPECT_EQ(t.Records()->Count(), 0);

  TVekRecord* r = t.Insert({5});
  EXPECT_EQ(MessageOf([&] { r->SetValueC(q, 6); }), "Record is not in editable state");
  EXPECT_EQ(MessageOf([&] { r->OldC(q); }), "Invalid operation for record state");
  r->Post(); // nothing in a regular row
  r->Cancel();
  EXPECT_EQ(r->State(), rsRegular);
  r->Edit();
  r->SetNullC(q);
  // A failed post keeps the edit open, so the value can be put right and posted again without a
  // new Edit.
  EXPECT_EQ(MessageOf([&] { r->Post(); }), "Column \"Deals.Qty\" cannot contain null");
  EXPECT_EQ(r->State(), rsEditing);
  r->SetValueC(q, 7);
  r->Post();
  EXPECT_EQ(r->ValueC(q).AsInteger(), 7);
  r->Edit();
  r->SetValueC(q, 8);
  // r is not used after this call; only the list is asked.
  r->Delete(); // cancels the edit, then deletes
  EXPECT_EQ(t.Records()->Count(), 0);

  TVekColumn* ro = nullptr;
  (void)ro;
}

// Rows inserted with no values at all get them from the columns: the counter starts at 0, so the
// three rows have the IDs 0, 1 and 2.
TEST(VekRecordStates, DefaultsAndAutoIncrement) {
  TVekTable t("T");
  TVekColumn* id = t.Columns()->Add("ID", dtInt32);
  id->SetAutoIncrement(true);
  TVekColumn* board = t.Columns()->Add("Board", dtAnsiString);
  board->SetDefaultValue("KBMN");
  TVekColumn* ro = t.Columns()->Add("Fixed", dtInt32);
  ro->SetDefaultValue(9);
  ro->SetReadOnly(true);
  for (int i = 0; i < 3; ++i) {
    TVekRecord* r = t.Insert({});
    EXPECT_EQ(r->ValueC(id).AsInteger(), i);
    EXPECT_EQ(r->ValueC(board).AsString(), "KBMN");
    EXPECT_EQ(r->ValueC(ro).AsInteger(), 9); // read-only columns take their defaults
  }
  // The default reached the read-only column on insert, but a direct write is refused even in a
  // detached row, which takes writes to other columns.
  std::unique_ptr<TVekRecord> r(t.NewRow(false));
  EXPECT_EQ(MessageOf([&] { r->SetValueC(ro, 1); }), "Column \"Fixed\" is read only");
}

TEST(VekRecordStates, CalculatedColumns) {
  TVekTable t("T");
  t.Columns()->Add("Qty", dtInt32);
  t.Columns()->Add("Price", dtDouble);
  TVekColumn* sum = t.Columns()->Add("Sum", dtDouble);
  sum->SetExpression("Qty * Price");
  TVekColumn* bad = t.Columns()->Add("Bad", dtInt32);
  // A failing expression does not fail the insert; the cell reads as null.
  bad->SetExpression("Qty / 0");
  TVekColumn* live = t.Columns()->Add("Live", dtDouble);
  // This value is not kept in the row, yet reads like any other: 1.5 * 2 gives 3, and the null
  // test below sees a value.
  live->SetAttributes(live->Attributes() + TVekAttributes{caDontStore});
  live->SetExpression("Price * 2");
  TVekRecord* r = t.Insert({2, 1.5});
  EXPECT_DOUBLE_EQ(r->ValueC(sum).AsDouble(), 3.0);
  EXPECT_TRUE(r->IsNullC(bad));
  EXPECT_DOUBLE_EQ(r->ValueC(live).AsDouble(), 3.0);
  EXPECT_FALSE(r->IsNullN("Live"));
  r->Edit();
  r->SetValueN("Qty", 4);
  // The post computes the stored sum again: 4 * 1.5 gives 6.
  r->Post();
  EXPECT_DOUBLE_EQ(r->ValueC(sum).AsDouble(), 6.0);
  // the null test of a column that is not stored computes it
  TVekTable u("U");
  TVekColumn* n = u.Columns()->Add("N", dtInt32);
  n->SetAttributes(n->Attributes() + TVekAttributes{caDontStore});
  int computed = 0;
  n->SetOnGetValue([&](TVekColumn*, TVekRecord*, Variant& v) {
    ++computed;
    v = Null();
  });
  TVekRecord* ur = u.Insert({});
  // Set back to 0 so that calls made during the insert do not count and the one below comes from
  // the null test alone.
  computed = 0;
  EXPECT_TRUE(ur->IsNullN("N"));
  EXPECT_EQ(computed, 1);
  EXPECT_THROW(n->SetExpression("1"), EVekError); // the table has rows

  // a trigger column: recomputed at post only when it changed
  TVekTable g("G");
  g.Columns()->Add("A", dtInt32);
  g.Columns()->Add("B", dtInt32);
  TVekColumn* stamp = g.Columns()->Add("Stamp", dtInt32);
  int calls = 0;
  // The value is the running number of calls, so the cell itself shows whether the handler ran
  // again.
  stamp->SetOnGetValue([&](TVekColumn*, TVekRecord*, Variant& v) { v = ++calls; });
  // Column A is the trigger. The edit of B leaves the stamp at 1, the edit of A raises it to 2.
  stamp->ExpressionOrig = g.Columns()->Items(0);
  TVekRecord* x = g.Insert({1, 1});
  EXPECT_EQ(x->ValueN("Stamp").AsInteger(), 1);
  x->Edit();
  x->SetValueN("B", 2);
  x->Post();
  EXPECT_EQ(x->ValueN("Stamp").AsInteger(), 1);
  x->Edit();
  x->SetValueN("A", 2);
  x->Post();
  EXPECT_EQ(x->ValueN("Stamp").AsInteger(), 2);
}

TEST(VekRecordStates, StripNullsKeepsTrailingNullsOut) {
  TVekTable t("T");
  t.SetOptions({vtoStripNulls});
  t.Columns()->Add("K", dtInt32);
  for (int i = 0; i < 3; ++i)
    t.Columns()->Add("N" + std::to_string(i), dtInt64);
  TVekRecord* r = t.Insert({1});
  const uint8_t* b = r->Buffer().Original;
  // Only K has a value, so the compact row ends where the first of the trailing null columns would
  // begin.
  EXPECT_EQ(t.GetCompactRecordSize(b), t.Columns()->Items(1)->DataOffset());
  EXPECT_TRUE(r->IsNullI(3));
  r->Edit();
  r->SetValueI(3, int64_t(9));
  r->Post();
  // A value in the last column leaves no trailing nulls, so the row has its full size although the
  // two columns before it are null. The buffer is asked for anew, as b was taken before the post.
  EXPECT_EQ(t.GetCompactRecordSize(r->Buffer().Original), t.RecordSize());
  EXPECT_EQ(r->ValueI(3).AsInt64(), 9);
  r->Edit();
  EXPECT_EQ(r->ValueI(3).AsInt64(), 9);
  // With the last value gone the nulls trail again; they must still read as null and K must keep
  // its value.
  r->SetNullI(3);
  r->Post();
  EXPECT_TRUE(r->IsNullI(3));
  EXPECT_EQ(r->ValueI(0).AsInteger(), 1);
}

TEST(VekRecordCells, CompareByOrder) {
  TVekTable t("T");
  TVekColumn* d = t.Columns()->Add("D", dtDouble);
  TVekRecord* one = t.Insert({1.0});
  TVekRecord* two = t.Insert({2.0});
  TVekRecord* none = t.Insert({Null()});
  TVekOrderColumnList asc, desc;
  asc.Parse(&t, "D");
  desc.Parse(&t, "D desc");
  EXPECT_LT(one->Compare(&asc, -1, two, {}), 0);
  EXPECT_LT(two->Compare(&asc, -1, none, {}), 0);
  // Descending order puts 2 before 1, while the null row stays behind both.
  EXPECT_LT(two->Compare(&desc, -1, one, {}), 0);
  EXPECT_LT(one->Compare(&desc, -1, none, {}), 0); // nulls last whatever the direction
  EXPECT_EQ(one->Compare(d, one, {}), 0);
  EXPECT_EQ(one->Format(d), "1");
  EXPECT_EQ(none->Format(d), "");
}

TEST(VekRecordList, OrderAndIdentifiers) {
  TVekTable t("T");
  t.Columns()->Add("A", dtInt32);
  TVekRecord* a = t.Insert({1});
  t.Insert({2});
  EXPECT_EQ(t.Records()->FindRowID(TVekRecord::NoRowID), nullptr);
  // Row identifiers count from 0 in order of insertion, so 1 is the second row.
  EXPECT_EQ(t.Records()->FindRowID(1)->ValueI(0).AsInteger(), 2);
  EXPECT_EQ(t.Records()->Find({1}), nullptr); // no primary key
  std::unique_ptr<TVekRecord> row(t.NewRow(false));
  row->SetValueI(0, 3);
  // The list takes the row over, hence release. It goes in front of rows inserted earlier, so the
  // list no longer rises by row identifier.
  t.Records()->Insert(0, row.release());
  EXPECT_EQ(t.Records()->Order(), rloMixed);
  // IndexOf refuses to work while the order is mixed.
  EXPECT_THROW(t.Records()->IndexOf(a), EVekError);
  a->Delete();                  // rows out of order are still found for deletion
  delete t.Records()->Items(0); // a freed row leaves the list
  EXPECT_EQ(t.Records()->Count(), 1);
  // Only the row of 2 is left, so the list is in row identifier order again and IndexOf works.
  EXPECT_EQ(t.Records()->Order(), rloRowID);
  EXPECT_EQ(t.Records()->IndexOf(t.Records()->Items(0)), 0);
}

} // namespace

namespace {

// The insert computes nothing. The first read calls the handler (3 * 10 gives 30) and the second
// takes the kept value. Dirty makes the next read compute again, although no cell changed.
TEST(VekRecordCells, DelayedColumnsComputeOncePerVersion) {
  TVekTable t("T");
  t.Columns()->Add("A", dtInt32);
  TVekColumn* late = t.Columns()->Add("Late", dtInt32);
  int calls = 0;
  late->SetAttributes(late->Attributes() + TVekAttributes{caDelayedCalc});
  late->SetOnGetValue([&](TVekColumn*, TVekRecord* row, Variant& v) {
    ++calls;
    v = row->ValueN("A").AsInteger() * 10;
  });
  EXPECT_TRUE(late->Occurences().Contains(coDelayedCalc));
  TVekRecord* r = t.Insert({3});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(r->ValueC(late).AsInteger(), 30);
  EXPECT_EQ(r->ValueC(late).AsInteger(), 30);
  EXPECT_EQ(calls, 1);
  t.Dirty();
  EXPECT_EQ(r->ValueC(late).AsInteger(), 30);
  EXPECT_EQ(calls, 2);
}

TEST(VekRecordCells, RowDecimalsAndFormatter) {
  TVekTable t("T");
  TVekColumn* p = t.Columns()->Add("P", dtDouble);
  p->Decimals = 2;
  p->SetAttributes(p->Attributes() + TVekAttributes{caRowDecimals});
  TVekRecord* r = t.Insert({1.5});
  EXPECT_EQ(r->Format(p), "1.50");
  // The row's own decimals win over the column's 2; until they are set, the column's are used.
  r->SetDecimals(3);
  EXPECT_EQ(r->Format(p), "1.500");
  struct Stars : TInterfacedObject, IVekFormat {
    std::string Format(TVekColumn*, TVekRecord*, const Variant& v) override {
      return "*" + VarToStr(v) + "*";
    }
  };
  // The formatter gets the value itself, not the text made with decimals, so the result is 1.5
  // between stars and not 1.500.
  p->Formatter = IRef<IVekFormat>(new Stars);
  EXPECT_EQ(r->Format("P"), "*1.5*");
}

TEST(VekLayoutRename, RenamedColumnIsFoundByItsNewName) {
  TVekTable t("T");
  TVekColumn* c = t.Columns()->Add("Old", dtInt32);
  t.Columns()->Add("Other", dtInt32);
  c->SetName("New");
  // Names are compared without regard to case, so NEW finds the column, and below "other" clashes
  // with Other. A refused rename leaves the old name in place.
  EXPECT_EQ(t.Columns()->Find("NEW"), c);
  EXPECT_EQ(t.Columns()->Find("Old"), nullptr);
  EXPECT_THROW(c->SetName("other"), EVekError);
  EXPECT_EQ(c->Name(), "New");
  t.Insert({1, 2});
  EXPECT_THROW(c->SetName("Again"), EVekError); // a table with rows keeps its structure
  EXPECT_EQ(c->Name(), "New");
  EXPECT_THROW(t.Columns()->Delete(0), EVekError);
  EXPECT_EQ(t.Columns()->Count(), 2);
}

TEST(VekLayoutRename, PrimaryKeyFollowsItsColumns) {
  TVekTable t("T");
  TVekColumn* c = t.Columns()->Add("Code", dtInt32);
  t.Columns()->Add("Other", dtInt32);
  t.SetPrimaryKey("Code DESC, Other");
  c->SetName("Key");
  // The key text is written anew from the columns, with the new name, a small desc and no space
  // after the comma.
  EXPECT_EQ(t.PrimaryKey(), "Key desc,Other");
  // Losing one of its columns drops the whole key, although Other is still there. The rows below
  // have that single column and may repeat its value.
  t.Columns()->Delete(0);
  EXPECT_EQ(t.PrimaryKey(), "");
  t.Insert({1});
  t.Insert({1}); // no key any more
  EXPECT_EQ(t.Records()->Count(), 2);
}

} // namespace
