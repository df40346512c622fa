/*
 * Checks arrays stored as custom data: their text form, ordering and matching, display through a
 * lookup table, and binary form, both alone and inside table files. A TVekArrayHandler made for
 * one element type turns text, Variants or a stream into an array held as IInterface, and the
 * tests cast it back with ArrayOf to see the elements. The text tests write and parse again to
 * show that nothing is lost. The damage tests cut a good stream at each shorter length and expect
 * EVekError every time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.TableFile.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

namespace {

TVekArray* ArrayOf(const IRef<IInterface>& I) {
  return dynamic_cast<TVekArray*>(I.get());
}

IRef<IInterface> Parse(TVekArrayHandler& H, const std::string& Text) {
  return H.ParseString(Text);
}

TEST(VekArray, ParsesAndFormats) {
  IRef<TVekArrayHandler> ints(new TVekArrayHandler(dtInt32));
  IRef<IInterface> a = Parse(*ints, "[1,2,3]");
  ASSERT_TRUE(a);
  ASSERT_EQ(ArrayOf(a)->Data().size(), 3u);
  // Elements of an Int32 array are held as 64-bit integers.
  EXPECT_EQ(ArrayOf(a)->Data()[1].VType(), varInt64);
  EXPECT_EQ(ArrayOf(a)->AsString(), "[1,2,3]");
  // The display form leaves out the brackets that AsString writes.
  EXPECT_EQ(ints->Format(nullptr, nullptr, a.get()), "1,2,3");
  // Text without elements gives an empty reference, not an array of size zero.
  EXPECT_FALSE(Parse(*ints, ""));
  EXPECT_FALSE(Parse(*ints, "[]"));
  EXPECT_FALSE(ints->Parse(Variant("")));
  EXPECT_THROW(Parse(*ints, "[1,x]"), EVekError);

  IRef<TVekArrayHandler> texts(new TVekArrayHandler(dtAnsiString));
  // Built directly, so that the writer is tested without help from the parser.
  IRef<IInterface> q(static_cast<IVekExportable*>(
      new TVekArray({Variant("A,B"), Variant("C"), Variant("say \"hi\"")}, dtAnsiString, nullptr, false)));
  // Only elements with a comma or a quote are quoted here, and inner quotes are doubled; C stays
  // bare.
  EXPECT_EQ(ArrayOf(q)->AsString(), "[\"A,B\",C,\"say \"\"hi\"\"\"]");
  IRef<IInterface> v = texts->Parse(VarArrayOf({Variant("x"), Variant("y")}));
  EXPECT_EQ(ArrayOf(v)->AsString(), "[x,y]");
  // The element type is checked in the constructor, so an unsupported one fails before any
  // parsing.
  EXPECT_THROW(IRef<TVekArrayHandler>(new TVekArrayHandler(dtDouble)), EVekError);
}

// The text form reads back: quoted elements are their texts, anything else stands as written.
TEST(VekArray, TextFormReadsBack) {
  IRef<TVekArrayHandler> texts(new TVekArrayHandler(dtAnsiString));
  // Each text is paired with the elements it must give. A place between commas counts even when
  // empty, so [a,,b] has three elements, and brackets inside the outer pair are plain characters.
  struct Case {
    const char* Text;
    std::vector<std::string> Elements;
  } cases[] = {
      {"[\"A,B\",C,\"say \"\"hi\"\"\"]", {"A,B", "C", "say \"hi\""}},
      {"[1,[2],3]", {"1", "[2]", "3"}},
      {"[\"x\",]", {"x", ""}},
      {"[a,,b]", {"a", "", "b"}},
      {"[\"a\"b,c]", {"\"a\"b", "c"}}, // not the quoted form: as it stands
      {"[\"open,c]", {"\"open", "c"}},
      {"\"\"", {""}}, // one empty text, written [""]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    IRef<IInterface> a = Parse(*texts, c.Text);
    ASSERT_TRUE(a);
    std::vector<std::string> got;
    for (const Variant& e : ArrayOf(a)->Data())
      got.push_back(e.AsString());
    EXPECT_EQ(got, c.Elements);
    // what AsString writes reads back to an equal array
    std::string written = ArrayOf(a)->AsString();
    IRef<IInterface> back = Parse(*texts, written);
    EXPECT_EQ(ArrayOf(back)->CompareTo(a.get()), 0);
    // Writing must also settle after one pass, even where the input had another form, such as a
    // bare pair of quotes.
    EXPECT_EQ(ArrayOf(back)->AsString(), written);
  }
}

TEST(VekArray, ComparesAndMatches) {
  IRef<TVekArrayHandler> h(new TVekArrayHandler(dtInt32));
  // Order is decided by the first elements that differ and then by length: [1,2] comes after
  // [1,1,9] because 2 > 1, but before [1,2,3]. Match needs just one common element, so [1,2]
  // matches [2,5] through the 2.
  struct Case {
    const char *A, *B;
    int Compare;
    bool Match;
  } cases[] = {
      {"[1,2]", "[1,2,3]", -1, true}, {"[1,2]", "[1,1,9]", 1, true}, {"[1,2]", "[1,2]", 0, true},
      {"[1,2]", "[2,5]", -1, true},   {"[1,2]", "[3]", -1, false},   {"[-5]", "[4]", -1, false},
  };
  for (const auto& c : cases) {
    IRef<IInterface> a = Parse(*h, c.A), b = Parse(*h, c.B);
    EXPECT_EQ(ArrayOf(a)->CompareTo(b.get()), c.Compare) << c.A << " " << c.B;
    EXPECT_EQ(ArrayOf(a)->MatchTo(b.get(), false), c.Match) << c.A << " " << c.B;
  }
  IRef<IInterface> a = Parse(*h, "[1]");
  // A handler is an interface object but no array, so comparing must raise instead of giving some
  // order.
  EXPECT_THROW(ArrayOf(a)->CompareTo(h.get()), EInvalidCast);
}

TEST(VekArray, LookupShowsNamesAndMatchesPartially) {
  // Declared before the handler, which gets a plain pointer to this table, so that the table is
  // destroyed after it.
  auto codes = std::make_unique<TVekTable>("Countries");
  TVekColumn* code = codes->Columns()->Add("Code", dtAnsiString);
  code->SetLength(2);
  code->SetAllowNull(false);
  TVekColumn* name = codes->Columns()->Add("Name", dtAnsiString);
  name->SetLength(40);
  codes->SetPrimaryKey("Code");
  codes->Insert({"SU", "Soviet Union"});
  codes->Insert({"RU", "Россия"});
  // A lookup table without a column to show is refused.
  EXPECT_THROW(IRef<TVekArrayHandler>(new TVekArrayHandler(dtAnsiString, codes.get(), code, nullptr)),
               EVekError);
  IRef<TVekArrayHandler> h(new TVekArrayHandler(dtAnsiString, codes.get(), code, name));
  TVekTable* t;
  std::string lf, rf;
  EXPECT_TRUE(h->IsForeignKey(t, lf, rf));
  EXPECT_EQ(lf, "Code");
  IRef<IInterface> a = Parse(*h, "[SU,RU,XX]");
  // XX has no row in the table and is shown as its code.
  EXPECT_EQ(h->Format(nullptr, nullptr, a.get()), "Soviet Union,Россия,XX");
  EXPECT_EQ(ArrayOf(a)->AsString(), "[SU,RU,XX]");
  // This fragment occurs in the name shown for RU but in none of the codes, so a match proves that
  // names are searched.
  IRef<IInterface> probe(
      static_cast<IVekExportable*>(new TVekArray({Variant("осс")}, dtAnsiString, nullptr, true)));
  EXPECT_TRUE(ArrayOf(a)->MatchTo(probe.get(), true));
  IRef<IInterface> miss(
      static_cast<IVekExportable*>(new TVekArray({Variant("ZZ")}, dtAnsiString, nullptr, true)));
  EXPECT_FALSE(ArrayOf(a)->MatchTo(miss.get(), true));
  // sorted by the shown names: Россия after Soviet Union
  IRef<IInterface> b = Parse(*h, "[RU]"), c = Parse(*h, "[SU]");
  EXPECT_GT(ArrayOf(b)->CompareTo(c.get()), 0);
}

TEST(VekArray, StoredFormRoundTripsAndRejectsDamage) {
  IRef<TVekArrayHandler> texts(new TVekArrayHandler(dtWideString));
  IRef<IInterface> a = Parse(*texts, "[Сура,,Grng]");
  TStringStream s;
  texts->Write(&s, nullptr, nullptr, a.get());
  std::string bytes = s.DataString();
  // The stream opens with a four-byte 1, low byte first, and then the element type. The length 4
  // is given because a plain literal would end at its first zero byte.
  ASSERT_EQ(bytes.substr(0, 5), std::string("\x01\0\0\0", 4) + char(dtWideString));
  s.SetPosition(0);
  IRef<IInterface> back = texts->Read(&s, nullptr, nullptr);
  EXPECT_EQ(ArrayOf(back)->AsString(), "[Сура,,Grng]");

  std::string v2 = bytes;
  v2[0] = 2;
  TStringStream bad(v2);
  try {
    texts->Read(&bad, nullptr, nullptr);
    // Reached only if Read accepts the changed leading number; the exception is caught by hand to
    // compare its message.
    ADD_FAILURE() << "no error";
  } catch (const EVekError& e) {
    EXPECT_EQ(e.Message, "Cannot load data from stream");
  }
  IRef<TVekArrayHandler> ints(new TVekArrayHandler(dtInt64));
  TStringStream other(bytes);
  // The stream names wide strings as its element type, so a handler for integers must refuse it.
  EXPECT_THROW(ints->Read(&other, nullptr, nullptr), EVekError);
  // Starts with an empty stream and stops one byte short of the full one, which is valid.
  for (size_t n = 0; n < bytes.size(); ++n) {
    TStringStream cut(bytes.substr(0, n));
    EXPECT_THROW(texts->Read(&cut, nullptr, nullptr), EVekError) << n;
  }
}

TEST(VekArray, ArrayColumnsRoundTripThroughTableFiles) {
  // Source and target need equal columns but separate handlers, so each call builds its own.
  auto make = [] {
    auto t = std::make_unique<TVekTable>("Boards");
    t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
    t->Columns()
        ->Add("Codes", dtCustomData)
        ->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtAnsiString)));
    t->Columns()
        ->Add("Lots", dtCustomData)
        ->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtInt32)));
    t->Columns()->Add("Note", dtMemoString)->SetLength(50);
    return t;
  };
  auto src = make();
  IVekCustomData* codes = src->Columns()->Names("Codes")->CustomData();
  IVekCustomData* lots = src->Columns()->Names("Lots")->CustomData();
  for (int32_t i = 0; i < 6; ++i) {
    TVekRecord* r = src->Insert({i});
    r->Edit();
    // Codes is set in even rows and Lots unless i % 3 is 2. Rows 0 and 4 thus have both, row 2
    // only Codes, rows 1 and 3 only Lots, and row 5 neither.
    if (i % 2 == 0)
      r->SetValueN("Codes", Variant(codes->Parse(Variant("[KBMN,Сура" + std::to_string(i) + "]"))));
    if (i % 3 != 2) r->SetValueN("Lots", Variant(lots->Parse(Variant("[1," + std::to_string(i * 10) + "]"))));
    r->SetValueN("Note", "n" + std::to_string(i));
    r->Post();
  }
  TStringStream s;
  SaveToStream(src.get(), &s, true);
  auto dst = make();
  s.SetPosition(0);
  LoadFromStream(dst.get(), &s);
  ASSERT_EQ(dst->Records()->Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    TVekRecord *a = src->Records()->Items(i), *b = dst->Records()->Items(i);
    for (const char* n : {"Codes", "Lots", "Note"}) {
      // Null is compared by itself, since equal display texts would not prove that both cells are
      // null.
      EXPECT_EQ(a->IsNullN(n), b->IsNullN(n)) << i << n;
      EXPECT_EQ(a->Format(n), b->Format(n)) << i << n;
    }
  }
  // A literal is needed here: the loop would also pass if both tables held the same wrong text.
  EXPECT_EQ(dst->Records()->Items(4)->Format("Codes"), "KBMN,Сура4");
  // every prefix fails cleanly
  std::string bytes = s.DataString();
  for (size_t n = 0; n < bytes.size(); ++n) {
    TStringStream cut(bytes.substr(0, n));
    // The same target serves each prefix, so a failed load must leave it fit for the next attempt.
    EXPECT_THROW(LoadFromStream(dst.get(), &cut), EVekError) << n;
  }
}

} // namespace
