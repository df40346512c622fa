/*
 * Checks what columns and their tables derive from definitions: sizes and widths by type,
 * attributes that displace one another, display texts, sort orders, shared strings and the layout
 * of a row. A column stands alone where its type is enough and belongs to a table where names,
 * dictionaries or offsets matter. Many tests keep changing one object, so the order of their steps
 * counts. The formatting test changes shared settings and restores them at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {

TEST(VekColumn, NewColumnsByType) {
  // DataSize is the room taken in the row, not the text length: 32 characters take 35 bytes as
  // AnsiString and 2 * 32 + 4 = 68 as WideString, while a memo of that length takes 8.
  struct Case {
    TVekDataType Type;
    int32_t Length, DataSize, Width, Precision;
  };
  const Case cases[] = {
      {dtInt32, 0, 4, 11, 0},       {dtAnsiString, 32, 35, 32, 0}, {dtWideString, 32, 68, 32, 0},
      {dtChar, 1, 1, 1, 0},         {dtBoolean, 0, 1, 5, 0},       {dtDouble, 0, 8, 17, 15},
      {dtFixed, 0, 10, 20, 18},     {dtCurrency, 0, 8, 20, 18},    {dtDateTime, 0, 8, 27, 0},
      {dtMemoString, 32, 8, 32, 0}, {dtUInt8, 0, 1, 3, 0},         {dtCustomData, 0, 8, 20, 0},
  };
  for (const Case& c : cases) {
    TVekColumn col("C", c.Type);
    SCOPED_TRACE(VekTypeNames[c.Type]);
    EXPECT_EQ(col.Length(), c.Length);
    EXPECT_EQ(col.DataSize(), c.DataSize);
    EXPECT_EQ(col.DisplayWidth(), c.Width);
    EXPECT_EQ(col.Precision(), c.Precision);
    EXPECT_TRUE(col.AllowNull());
  }
  TVekColumn w("W", dtWideString);
  w.SetLength(10);
  // The size follows the new length: 2 * 10 + 4.
  EXPECT_EQ(w.DataSize(), 24);
}

TEST(VekColumn, AttributeRules) {
  TVekColumn c("C", dtDouble);
  // Asking for auto-increment turns the Double column into Int32; changing the type to text
  // afterwards drops the flag again.
  c.SetAutoIncrement(true);
  EXPECT_EQ(c.DataType(), dtInt32);
  EXPECT_TRUE(c.AutoIncrement());
  c.SetDataType(dtAnsiString);
  EXPECT_FALSE(c.AutoIncrement());
  // The counter starts at 0 and each call moves it on, even though the flag is off by now.
  EXPECT_EQ(c.GetAutoIncValue(), 0);
  EXPECT_EQ(c.GetAutoIncValue(), 1);

  c.SetReadOnly(true);
  // An expression makes the column calculated and removes read-only; an empty one makes it an
  // ordinary column again.
  c.SetExpression("1 + 1");
  EXPECT_TRUE(c.Calculated());
  EXPECT_FALSE(c.ReadOnly());
  c.SetExpression("");
  EXPECT_FALSE(c.Calculated());
  EXPECT_THROW(c.SetCustomData(nullptr), EVekError);
}

TEST(VekColumn, FormatValue) {
  TFormatSettings saved = FormatSettings();
  // The separators are fixed so that the expected texts do not depend on the regional settings of
  // the machine.
  FormatSettings().ThousandSeparator = ",";
  FormatSettings().DecimalSeparator = '.';
  TVekColumn i("I", dtInt64);
  EXPECT_EQ(i.FormatValue(Variant(int64_t(1234567)), nullptr), "1,234,567");
  // The attribute is added to the present set, so the digit grouping seen above remains.
  i.SetAttributes(i.Attributes() + TVekAttributes{caShowSign});
  EXPECT_EQ(i.FormatValue(Variant(int64_t(1234567)), nullptr), "+1,234,567");
  i.SetAttributes(i.Attributes() + TVekAttributes{caZeroEmpty});
  EXPECT_EQ(i.FormatValue(Variant(int64_t(0)), nullptr), "");
  EXPECT_EQ(i.FormatValue(Null(), nullptr), "");

  TVekColumn b("B", dtBoolean);
  EXPECT_EQ(b.FormatValue(Variant(true), nullptr), "+");
  EXPECT_EQ(b.FormatValue(Variant(false), nullptr), "-");
  b.SetDisplayMask("Yes;No");
  EXPECT_EQ(b.FormatValue(Variant(true), nullptr), "Yes");
  EXPECT_EQ(b.FormatValue(Variant(false), nullptr), "No");
  // A mask with one part has no text for false, which is then shown as empty.
  b.SetDisplayMask("Y");
  EXPECT_EQ(b.FormatValue(Variant(false), nullptr), "");

  TVekColumn f("F", dtFixed);
  f.SetPrecision(18);
  EXPECT_EQ(f.DisplayWidth(), 20);
  TVekColumn plain("P", dtInt32);
  EXPECT_EQ(plain.LookupValue(Variant(5)).AsInteger(), 5);
  // A failed EXPECT does not leave the test, so this restore is still reached.
  FormatSettings() = saved;
}

TEST(VekOrderBy, Texts) {
  // Options become lower case in a fixed order, nocase before desc, while names keep their case.
  // Equal orders thus get equal texts.
  EXPECT_EQ(NormalizeOrderBy("Price DESC NOCASE, Time"), "Price nocase desc,Time");
  EXPECT_EQ(NormalizeOrderBy(""), "");
  // empty items name no column; the canonical form is its own canonical form
  for (const char* text : {"Tags, ", "Tags,", ", Tags", "A, ,B", " , "}) {
    SCOPED_TRACE(text);
    std::string normal = NormalizeOrderBy(text);
    EXPECT_EQ(NormalizeOrderBy(normal), normal);
    EXPECT_EQ(normal.find(",,"), std::string::npos);
  }
  EXPECT_EQ(NormalizeOrderBy("Tags, "), "Tags");
  EXPECT_EQ(NormalizeOrderBy("A, ,b desc"), "A,b desc");
  TVekSortOptions o;
  // Options are taken off the end and a repeated one counts once. A name must remain, so "desc"
  // alone below is a column name.
  EXPECT_EQ(AnalyzeOptions("Name  desc desc", o), "Name");
  EXPECT_EQ(o, TVekSortOptions{soDescending});
  EXPECT_EQ(AnalyzeOptions("desc", o), "desc");
  EXPECT_TRUE(o.Empty());
  // The suffixes follow their own fixed order, not the order in which the set is written.
  EXPECT_EQ(AppendSuffixes(" A ", {soNoLookup, soDescending, soNoCase}), "A nocase desc nolook");
}

TEST(VekOrderBy, ParseAndMatch) {
  TVekTable t("T");
  t.Columns()->Add("Code", dtInt32);
  TVekColumn* s = t.Columns()->Add("S", dtAnsiString);
  t.Columns()->Add("A", dtInt32);
  t.Columns()->Add("B", dtInt32);
  TVekOrderColumnList l;
  l.Parse(&t, "Code nocase");
  // Case means nothing for an integer column, so its nocase is dropped.
  EXPECT_FALSE(l.Caseless(0));
  l.Parse(&t, "S nocase");
  EXPECT_TRUE(l.Caseless(0));
  s->SetCaseSensitive(false); // caseless columns compare without case anyway
  l.Parse(&t, "S");
  EXPECT_TRUE(l.Caseless(0));
  // One unknown name fails the whole list, even after a valid one.
  EXPECT_THROW(l.Parse(&t, "A, Missing"), EVekError);
  try {
    l.Parse(&t, "Missing");
  } catch (const EVekError& e) {
    EXPECT_EQ(e.Message, "Item named \"T.Missing\" not found");
  }

  TVekOrderColumnList index, a, aDesc, ab;
  index.Parse(&t, "A, B desc");
  a.Parse(&t, "A");
  aDesc.Parse(&t, "A desc");
  ab.Parse(&t, "A, B");
  // A alone is the start of the index and can be read forward, A desc backward. For A, B the first
  // column needs the forward direction and the second the backward one, so neither serves.
  EXPECT_EQ(index.Match(&a, 1), imDirect);
  EXPECT_EQ(index.Match(&aDesc, 1), imReverse);
  EXPECT_EQ(index.Match(&ab, 2), imNothing);
  EXPECT_EQ(index.Match(nullptr), imNothing);
}

TEST(VekDictionary, SharesAndReleasesStrings) {
  TVekTable t("T");
  TVekColumn* m = t.Columns()->Add("M", dtMemoString);
  // The text after the colon is the size. The second column names the same dictionary in other
  // letter case and without a size, and shares it.
  m->SetDictionary("Codes:100");
  TVekColumn* m2 = t.Columns()->Add("M2", dtMemoString);
  m2->SetDictionary("CODES");
  TVekRecord* a = t.Insert({"SRBK"});
  TVekRecord* b = t.Insert({"SRBK"});
  TVekDictionary* d = t.GetStrings()->GetDictionary(m);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Size(), 100);
  EXPECT_EQ(t.GetStrings()->GetDictionary(m2), d);
  EXPECT_EQ(d->Count(), 1);
  // The part 8 * 100 depends on the size alone and is what remains after Clear; the one string
  // adds 37.
  EXPECT_EQ(d->Memory(), 8 * 100 + 16 + (4 + 17));
  const void *pa, *pb;
  int32_t na, nb;
  ASSERT_TRUE(a->GetDataP(m, pa, na));
  ASSERT_TRUE(b->GetDataP(m, pb, nb));
  // Equal texts in two rows point to one stored copy.
  EXPECT_EQ(pa, pb);
  a->Edit();
  a->SetNullC(m);
  a->Post();
  // The other row still uses the string, so it must stay; only deleting that row brings the count
  // to 0.
  EXPECT_EQ(d->Count(), 1);
  b->Delete();
  EXPECT_EQ(d->Count(), 0);
  d->Clear();
  EXPECT_EQ(d->Memory(), 800);

  TVekColumn bad("X", dtMemoString);
  // A size that is no number does not raise: the dictionary gets 11027.
  bad.SetDictionary("Codes2:abc");
  TVekStringManager mgr;
  EXPECT_EQ(mgr.GetDictionary(&bad)->Size(), 11027);
  TVekColumn cyr("Y", dtMemoString);
  // A dictionary name outside ASCII is refused.
  cyr.SetDictionary("\xD0\x9A");
  EXPECT_THROW(mgr.GetDictionary(&cyr), EVekError);
}

TEST(VekLayout, OffsetsAndTraits) {
  TVekTable t("T");
  t.Columns()->Add("B", dtBoolean);
  EXPECT_EQ(t.Columns()->NullBytes(), 1);
  EXPECT_EQ(t.Columns()->Items(0)->DataOffset(), 2);
  EXPECT_EQ(t.RecordSize(), 3);

  TVekTable w("W");
  // 33 columns need one bit more than four bytes hold. The last has index 32, so its bit lies in
  // byte 32 / 8 = 4 with mask 1.
  for (int i = 0; i < 33; ++i)
    w.Columns()->Add("C" + std::to_string(i), dtInt8);
  EXPECT_EQ(w.Columns()->NullBytes(), 5);
  TVekColumn* last = w.Columns()->Items(32);
  EXPECT_EQ(last->NullOffset(), 4);
  EXPECT_EQ(last->NullMask(), 1u);
  TVekRecord* r = w.NewRow(false);
  r->SetValueC(last, 7);
  // A set bit marks a cell that has a value, not a null one.
  EXPECT_EQ(r->Buffer().Proposed[4], 1); // bit 0 of byte 4
  EXPECT_EQ(r->ValueC(last).AsInteger(), 7);
  // The row was never inserted into the table, so the test frees it.
  delete r;

  TVekTable s("S");
  TVekColumn* cs = s.Columns()->Add("Text", dtAnsiString);
  TVekColumn* ci = s.Columns()->Add("Num", dtInt32);
  EXPECT_FALSE(cs->Occurences().Contains(coCaseless));
  EXPECT_TRUE(ci->Occurences().Contains(coCaseless));

  TVekTable c("C");
  TVekColumn* calc = c.Columns()->Add("X", dtAnsiString);
  calc->SetLength(1021); // 1024 bytes
  calc->SetAttributes(calc->Attributes() + TVekAttributes{caDontStore});
  try {
    calc->SetExpression("'a'");
    // Reached only if the expression is accepted; FAIL then ends the test at once.
    FAIL();
  } catch (const EVekError& e) {
    EXPECT_EQ(e.Message, "Column X size exceeds limit");
  }
  calc->SetExpression("");
  // One character less takes 1023 bytes, just below the refused size.
  calc->SetLength(1020);
  calc->SetExpression("'a'");
  EXPECT_TRUE(calc->CalculationNotStored());
}

} // namespace
