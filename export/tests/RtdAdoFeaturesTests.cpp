/*
 * Checks the naming, table lookup, type matching and value conversion rules used when rows are
 * exported through ADO. Most tests walk a local table of cases and print the case's input when one
 * fails. The rules come from a TAdoFeatures that is either filled by hand, which needs no
 * database, or read by Update from an open SQLite or PostgreSQL connection. CheckCompatible picks
 * a parameter type and a conversion for a pair of columns, and ApplyConversion later carries such
 * a conversion out. The two must agree: the shortest text targets accepted by the first are sized
 * for the longest texts the second produces.
 */
#include <gtest/gtest.h>

#include "RtdTestTable.h"
#include "export/RTADO.h"
#include "platform/ado/tests/DbServers.h"
#include "platform/rtl/DateTime.h"

namespace {

// As the cases below show, case rule 1 folds a name to upper case, 2 folds it to lower case, 4
// keeps and compares it exactly, and 8 ignores case. The simple rule is for names written without
// quotes, the quoted rule for names within them.
TAdoFeatures Rules(int32_t simple, int32_t quoted, std::string invalid = "") {
  TAdoFeatures f;
  f.SimpleIdentifierCase = simple;
  f.QuotedIdentifierCase = quoted;
  f.InvalidChars = std::move(invalid);
  return f;
}

// One row of a columns rowset.
TADODataSet ColumnRow(const std::string& name, int32_t type, Variant length, bool nullable = true) {
  return TADODataSet({"COLUMN_NAME", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "IS_NULLABLE"},
                     {{Variant(name), Variant(type), length, Variant(nullable)}});
}

} // namespace

// A name stays plain when it is made of ASCII letters, digits and underscores and does not begin
// with a digit. Reserved words need quotes in whatever case they are written ("name", "Value",
// "TEXT"), but just as whole names: "DescriptionX" does not. Mixed case alone is no reason to
// quote, and an empty name needs no quotes.
TEST(AdoFeatures, NeedQuotes) {
  TAdoFeatures f = Rules(1, 4, "#");
  struct Case {
    const char* name;
    bool need;
  } cases[] = {{"", false},          {"PRICE", false}, {"_x1", false},          {"1abc", true},
               {"a b", true},        {"a-b", true},    {"Цена", true},          {"name", true},
               {"Value", true},      {"TEXT", true},   {"DescriptionX", false}, {"a#b", true},
               {"LastPrice", false}, {"A1_", false}};
  for (auto& k : cases)
    EXPECT_EQ(f.NeedQuotes(k.name), k.need) << k.name;
}

// Encode folds by the quoted rule, not the simple one: Price under (2, 4) stays "Price", and under
// (2, 2) it becomes "price". A quote inside the name is doubled, so q"x gives "q""x". An empty
// name stays empty instead of becoming a pair of quotes.
TEST(AdoFeatures, EncodeQuotesEveryNameAfterTheProvidersFolding) {
  struct Case {
    int32_t simple, quoted;
    const char* name;
    const char* encoded;
  } cases[] = {
      {1, 4, "PRICE", "\"PRICE\""},
      {1, 4, "Price", "\"Price\""},
      {1, 4, "NAME", "\"NAME\""},
      {1, 4, "a b", "\"a b\""},
      {1, 4, "a-b", "\"a-b\""},
      {1, 4, "q\"x", "\"q\"\"x\""},
      {1, 1, "Price", "\"PRICE\""},
      {2, 4, "Price", "\"Price\""},
      {2, 2, "Price", "\"price\""},
      {2, 4, "price", "\"price\""},
      {8, 4, "Price", "\"Price\""},
      {4, 4, "Sec_Trades", "\"Sec_Trades\""},
      {1, 4, "", ""},
  };
  for (auto& k : cases)
    EXPECT_EQ(Rules(k.simple, k.quoted).Encode(k.name), k.encoded) << k.name;
  // With differing quote characters it is the closing one that must be doubled inside a name, or
  // the name would end early: a]b becomes [a]]b].
  TAdoFeatures brackets = Rules(1, 4);
  brackets.QuotePrefix = u'[';
  brackets.QuoteSuffix = u']';
  EXPECT_EQ(brackets.MakeQuoted("a]b"), "[a]]b]");
  EXPECT_TRUE(brackets.IsQuoted("[ab]"));
  // Quotes with nothing between them do not count as a quoted name.
  EXPECT_FALSE(brackets.IsQuoted("[]"));
}

// The arguments are not interchangeable: the first is a name as somebody wrote it, the second the
// name as the database reports it. An identical name matches first, whatever the rules. Otherwise
// a plain first name is folded and then compared exactly, so under rule 2 "PRICE" becomes price
// and matches "price", while "Price" does not match "PRICE". The Cyrillic case shows that ignoring
// case must reach beyond ASCII.
TEST(AdoFeatures, EqualsByTheCaseRules) {
  struct Case {
    int32_t simple, quoted;
    const char* any;
    const char* ado;
    bool equal;
  } cases[] = {
      {8, 4, "price", "PRICE", true},
      // a plain name is taken as the provider folds it
      {1, 4, "price", "PRICE", true},
      {1, 4, "PRICE", "price", false},
      {2, 4, "PRICE", "price", true},
      {2, 4, "Price", "PRICE", false},
      {2, 4, "PRICE", "PRICE", true}, // the very name
      {4, 4, "Sec", "Sec", true},
      {4, 4, "sec", "Sec", false},
      // a quoted one without its quotes, by the quoted rule
      {2, 8, "\"Abc\"", "ABC", true},
      {2, 4, "\"Abc\"", "Abc", true},
      {2, 4, "\"Abc\"", "abc", false},
      {8, 4, "\"Abc\"", "ABC", false},
      {4, 4, "\"a\"\"b\"", "a\"b", true},
      {8, 4, "цена", "ЦЕНА", true},
  };
  for (auto& k : cases)
    EXPECT_EQ(Rules(k.simple, k.quoted).Equals(k.any, k.ado), k.equal) << k.any;
}

// A character that is not allowed is replaced, not dropped or prefixed, so "1st" becomes "_st".
// The replacement works on UTF-8 bytes: four Cyrillic letters of two bytes each give eight
// underscores.
TEST(AdoFeatures, ParamNamesAndFullNames) {
  struct Case {
    const char* in;
    const char* out;
  } names[] = {{"1st", "_st"}, {"A B", "A_B"}, {"a.b", "a_b"},
               {"", ""},       {"_x9", "_x9"}, {"Цена", "________"}};
  for (auto& k : names)
    EXPECT_EQ(TAdoFeatures::EncodeParamName(k.in), k.out) << k.in;
  // The cut is at the first dot, so "a.b.c" is schema a and table b.c. Without a dot the schema is
  // empty, and UniteFullName then leaves the dot out, which turns "T" back into "T".
  struct Split {
    const char* full;
    const char* schema;
    const char* table;
  } splits[] = {{"T", "", "T"}, {"s.T", "s", "T"}, {"a.b.c", "a", "b.c"}, {".T", "", "T"}};
  for (auto& k : splits) {
    std::string s, t;
    SplitFullName(k.full, s, t);
    EXPECT_EQ(s, k.schema) << k.full;
    EXPECT_EQ(t, k.table) << k.full;
  }
  EXPECT_EQ(UniteFullName("", "T"), "T");
  EXPECT_EQ(UniteFullName("s", "T"), "s.T");
}

TEST(AdoFeatures, UpdateReadsBothProviders) {
  dbtest::SqliteFile lite;
  struct Case {
    std::string cs;
    int32_t simple, quoted;
    const char* dbms;
  } cases[] = {{lite.ConnectionString(), 8, 8, "SQLite"},
               {dbtest::Pg().ConnectionString(), 2, 4, "PostgreSQL"}};
  // The same checks run for both providers, so the differences between them are confined to the
  // case rules and the product name in the table above.
  for (auto& k : cases) {
    TADOConnection c;
    c.ConnectionString = k.cs;
    c.Open();
    TAdoFeatures f;
    f.Update(&c);
    EXPECT_TRUE(f.SupportsTransactions);
    EXPECT_EQ(f.SimpleIdentifierCase, k.simple);
    EXPECT_EQ(f.QuotedIdentifierCase, k.quoted);
    EXPECT_EQ(f.DatabaseProductName, k.dbms);
    EXPECT_EQ(f.QuotePrefix, u'"');
    EXPECT_EQ(f.QuoteSuffix, u'"');
    EXPECT_EQ(f.InvalidChars, "");
    // In an SQL LIKE pattern an underscore matches any one character, so a lookup that took
    // Sec_Trades as a pattern could also return SECXTRADES. With both tables present, the search
    // must still settle on the exact name.
    c.Execute("DROP TABLE IF EXISTS \"Sec_Trades\"");
    c.Execute("DROP TABLE IF EXISTS \"SECXTRADES\"");
    c.Execute("CREATE TABLE \"SECXTRADES\" (a INTEGER)");
    c.Execute("CREATE TABLE \"Sec_Trades\" (a INTEGER)");
    std::string schema, table = "Sec_Trades";
    f.FindTargetTable(schema, table);
    EXPECT_EQ(table, "Sec_Trades");
    // FindTargetTable takes schema and table by reference and fills in the schema it found,
    // "public" on PostgreSQL. It is emptied here so that the next search is again for an
    // unqualified name, which is also how the message shows it.
    schema.clear();
    table = "NoSuch";
    try {
      f.FindTargetTable(schema, table);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Target table NoSuch not found");
    }
  }
  // Update on a connection that was not opened does not throw. It leaves no transaction support,
  // upper case folding for plain names and exact comparison for quoted ones.
  TAdoFeatures closed;
  TADOConnection none;
  closed.Update(&none);
  EXPECT_FALSE(closed.SupportsTransactions);
  EXPECT_EQ(closed.SimpleIdentifierCase, 1);
  EXPECT_EQ(closed.QuotedIdentifierCase, 4);
}

// PostgreSQL folds plain names to lower case and may hold tables whose names differ only in case: the
// very name is found first, a plain name otherwise as the provider folds it.
TEST(AdoFeatures, TargetTablesByThePostgresRules) {
  TADOConnection c;
  c.ConnectionString = dbtest::Pg().ConnectionString();
  c.Open();
  c.Execute("DROP TABLE IF EXISTS \"TWIN\"");
  c.Execute("DROP TABLE IF EXISTS twin");
  c.Execute("DROP TABLE IF EXISTS lonely");
  // Written without quotes, this name is stored as twin, so it can stand beside the quoted "TWIN".
  c.Execute("CREATE TABLE twin (a integer)");
  c.Execute("CREATE TABLE \"TWIN\" (a integer)");
  c.Execute("CREATE TABLE lonely (a integer)");
  TAdoFeatures f;
  f.Update(&c);
  struct Case {
    const char* asked;
    const char* found;
  } cases[] = {{"TWIN", "TWIN"}, {"twin", "twin"}, {"Twin", "twin"}, {"LONELY", "lonely"}, {"public.Lonely", "lonely"}};
  // "Twin" exists in neither spelling, so it is folded to twin and TWIN is left alone. The found
  // names replace the asked ones: an empty schema becomes public, and the table takes the spelling
  // of the database.
  for (auto& k : cases) {
    std::string schema, table;
    SplitFullName(k.asked, schema, table);
    f.FindTargetTable(schema, table);
    EXPECT_EQ(table, k.found) << k.asked;
    EXPECT_EQ(schema, "public") << k.asked;
  }
}

// A pair is accepted when the target type can take the source's range of values, or when it is a
// text long enough for the longest form of the source. On success CheckCompatible returns the
// parameter type to bind and the conversion to apply. Otherwise it returns false when silent and,
// for the mismatches tested below, throws when not.
TEST(AdoFeatures, CheckCompatibleByStoreAndTargetType) {
  TRtdTestTable t({{"B", dtBoolean},
                   {"I8", dtInt8},
                   {"I16", dtInt16},
                   {"I32", dtInt32},
                   {"I64", dtInt64},
                   {"U8", dtUInt8},
                   {"U32", dtUInt32},
                   {"U64", dtUInt64},
                   {"D", dtDouble},
                   {"C", dtCurrency},
                   {"S", dtAnsiString},
                   {"DT", dtDateTime},
                   {"DA", dtDate},
                   {"TM", dtTime},
                   {"X", dtExtended}});
  // The declared length of a text column is compared with the length of the target: 20 into 20
  // fits, 20 into 10 is refused.
  t.Column("S")->SetLength(20);
  constexpr int32_t none = -1;
  // The least text lengths follow from the longest values: -128 takes 4, 4294967295 takes 10,
  // -9223372036854775808 takes 20. A double needs 22 for sign, 15 digits, separator and an
  // exponent such as E-308. A currency needs 17 for sign, 15 digits and separator. A date with
  // time takes 19, a date 10, a time 8.
  struct Case {
    const char* column;
    // Integers must not be narrowed: an unsigned 32-bit source is refused by a signed 32-bit
    // target but goes into a 64-bit one as adBigInt. An unsigned 64-bit source needs a numeric,
    // floating or text target, because a signed 64-bit one cannot hold its upper half.
    int32_t target;
    int64_t length;
    bool ok;
    int32_t param;
    // Among dates the conversion fills or drops the part that one side lacks. A date and time
    // loses its time in a date target, a time gets today's date in a timestamp, and a date into a
    // time target has nothing to give, hence ctEmptyDateTime.
    TConversionType conversion;
  } cases[] = {
      {"B", DBTYPE_BOOL, 0, true, adBoolean, ctNone},
      {"B", DBTYPE_STR, 1, true, adVarChar, ctBoolToStr},
      {"B", DBTYPE_I4, 0, false, none, ctNone},
      {"I8", DBTYPE_I1, 0, true, adSmallInt, ctNone},
      {"I16", DBTYPE_I1, 0, false, none, ctNone},
      {"I32", DBTYPE_I2, 0, false, none, ctNone},
      {"I32", DBTYPE_I8, 0, true, adInteger, ctNone},
      {"I32", DBTYPE_WSTR, 11, true, adVarChar, ctInt32ToStr},
      {"I32", DBTYPE_WSTR, 10, false, none, ctNone}, // -2147483648 does not fit
      {"I8", DBTYPE_STR, 4, true, adVarChar, ctInt32ToStr},
      {"I8", DBTYPE_STR, 3, false, none, ctNone},
      {"U8", DBTYPE_STR, 3, true, adVarChar, ctInt32ToStr},
      {"U32", DBTYPE_STR, 10, true, adVarChar, ctInt64ToStr},
      {"U32", DBTYPE_STR, 9, false, none, ctNone},
      {"B", DBTYPE_STR, 0, false, none, ctNone},
      {"I64", DBTYPE_R8, 0, true, adDouble, ctNone},
      {"I64", DBTYPE_I4, 0, false, none, ctNone},
      {"I64", DBTYPE_NUMERIC, 0, true, adBigInt, ctNone},
      {"I64", DBTYPE_STR, 20, true, adVarChar, ctInt64ToStr},
      {"I64", DBTYPE_STR, 1, false, none, ctNone},
      {"U64", DBTYPE_STR, 20, true, adVarChar, ctInt64ToStr},
      {"U8", DBTYPE_UI1, 0, true, adUnsignedSmallInt, ctNone},
      {"U32", DBTYPE_I8, 0, true, adBigInt, ctNone},
      {"U32", DBTYPE_I4, 0, false, none, ctNone},
      {"U64", DBTYPE_NUMERIC, 0, true, adUnsignedBigInt, ctNone},
      {"U64", DBTYPE_I8, 0, false, none, ctNone},
      {"U64", DBTYPE_R8, 0, true, adDouble, ctNone},
      {"D", DBTYPE_R8, 0, true, adDouble, ctNone},
      {"D", DBTYPE_STR, 22, true, adVarChar, ctFloatToStr},
      {"D", DBTYPE_STR, 21, false, none, ctNone},
      {"D", DBTYPE_STR, 1, false, none, ctNone},
      {"C", DBTYPE_STR, 17, true, adVarChar, ctFloatToStr},
      {"C", DBTYPE_STR, 16, false, none, ctNone},
      {"D", DBTYPE_I4, 0, false, none, ctNone},
      {"S", DBTYPE_STR, 20, true, adVarChar, ctNone},
      {"S", DBTYPE_WSTR, 10, false, none, ctNone},
      {"S", DBTYPE_I4, 0, false, none, ctNone},
      {"DT", DBTYPE_DBTIMESTAMP, 0, true, adDate, ctNone},
      {"DT", DBTYPE_DBDATE, 0, true, adDate, ctTruncTime},
      {"DT", DBTYPE_DBTIME, 0, true, adDate, ctTruncDate},
      {"DT", DBTYPE_STR, 19, true, adVarChar, ctDateTimeToStr},
      {"DT", DBTYPE_STR, 18, false, none, ctNone},
      {"DA", DBTYPE_DBTIME, 0, true, adDBTime, ctEmptyDateTime},
      {"DA", DBTYPE_DBTIMESTAMP, 0, true, adDBTimeStamp, ctTruncTime},
      {"DA", DBTYPE_STR, 10, true, adVarChar, ctDateToStr},
      {"TM", DBTYPE_DBTIMESTAMP, 0, true, adDBTimeStamp, ctAddToday},
      {"TM", DBTYPE_DBDATE, 0, true, adDate, ctEmptyDateTime},
      {"TM", DBTYPE_DBTIME, 0, true, adDBTime, ctNone},
      {"TM", DBTYPE_STR, 8, true, adVarChar, ctTimeToStr},
      {"TM", DBTYPE_I4, 0, false, none, ctNone},
      {"I32", 300, 0, false, none, ctNone},
  };
  TAdoFeatures f;
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.column) + " -> " + std::to_string(k.target));
    // A length of 0 in a case stands for a null length. A text target without a length is refused,
    // as the boolean case with length 0 shows.
    TADODataSet row = ColumnRow("TGT", k.target, k.length ? Variant(k.length) : Variant::MakeNull());
    int32_t param = none;
    TConversionRule rule;
    bool ok = f.CheckCompatible(t.Column(k.column), row, true, param, rule);
    EXPECT_EQ(ok, k.ok);
    // The parameter type and the conversion have a meaning just for an accepted pair, so they are
    // not compared after a refusal.
    if (!k.ok) continue;
    EXPECT_EQ(param, k.param);
    EXPECT_EQ(rule.ConversionType, k.conversion);
  }
  // the messages without Silent; Extended is refused without one
  int32_t p;
  TConversionRule r;
  TADODataSet shortText = ColumnRow("TGT", DBTYPE_STR, Variant(int64_t(10)));
  try {
    f.CheckCompatible(t.Column("S"), shortText, false, p, r);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Target field TGT length is less than required for source field S");
  }
  TADODataSet i4 = ColumnRow("TGT", DBTYPE_I4, Variant::MakeNull());
  try {
    f.CheckCompatible(t.Column("I64"), i4, false, p, r);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Target field TGT type does not match source field I64");
  }
  EXPECT_FALSE(f.CheckCompatible(t.Column("X"), i4, false, p, r));
  // a blank for nulls only in nullable texts of DBASE
  f.DatabaseProductName = "DBASE";
  // Length 40 is enough for the 20 characters of S, so these calls get past the length check and
  // reach the null rule. The same r is reused, so NullAsValue must be set anew by each call, back
  // to false as well.
  f.CheckCompatible(t.Column("S"), ColumnRow("TGT", DBTYPE_STR, Variant(int64_t(40)), true), true, p, r);
  EXPECT_TRUE(r.NullAsValue);
  f.CheckCompatible(t.Column("S"), ColumnRow("TGT", DBTYPE_STR, Variant(int64_t(40)), false), true, p, r);
  EXPECT_FALSE(r.NullAsValue);
  // The product name is compared with its case: dBase does not get the rule of DBASE.
  f.DatabaseProductName = "dBase";
  f.CheckCompatible(t.Column("S"), ColumnRow("TGT", DBTYPE_STR, Variant(int64_t(40)), true), true, p, r);
  EXPECT_FALSE(r.NullAsValue);
}

TEST(AdoFeatures, Conversions) {
  TFormatSettings fs = TFormatSettings::Invariant();
  // These separators differ from one another and from the usual ones, so an expected text shows
  // which setting was used. The order of year, month and day is fixed, and only the separators
  // follow the settings.
  fs.DecimalSeparator = ',';
  fs.DateSeparator = '.';
  fs.TimeSeparator = '-';
  // The current day is passed in as an argument, which keeps the ctAddToday result the same on
  // whatever day the test runs.
  TDateTime today = EncodeDate(2026, 12, 17);
  TDateTime stamp = EncodeDateTime(2025, 3, 4, 5, 6, 7, 0);
  auto rule = [](TConversionType t, bool nullAsValue = false) { return TConversionRule{t, nullAsValue}; };
  // The unsigned inputs guard against a signed reading: 4000000000 must not turn negative, and
  // 18446744073709551615 must not become -1. The currency amount has more than 15 digits and is
  // rounded to 15, giving -922337203685478.
  struct Case {
    TConversionRule rule;
    Variant in;
    std::string out;
  } cases[] = {
      {rule(ctBoolToStr), Variant(true), "Y"},
      {rule(ctBoolToStr), Variant(false), "N"},
      {rule(ctInt32ToStr), Variant(int32_t(-5)), "-5"},
      {rule(ctInt32ToStr), Variant(uint32_t(4000000000u)), "4000000000"},
      {rule(ctInt64ToStr), Variant(uint64_t(18446744073709551615ull)), "18446744073709551615"},
      {rule(ctInt64ToStr), Variant(int64_t(-9000000000LL)), "-9000000000"},
      {rule(ctFloatToStr), Variant(1.5), "1,5"},
      {rule(ctDateTimeToStr), Variant::FromDate(stamp), "2025.03.04 05-06-07"},
      {rule(ctDateToStr), Variant::FromDate(stamp), "2025.03.04"},
      {rule(ctTimeToStr), Variant::FromDate(stamp), "05-06-07"},
      {rule(ctNone, true), Variant::MakeNull(), " "},
      // the longest texts, which a character target must hold
      {rule(ctInt32ToStr), Variant(int32_t(-2147483647 - 1)), "-2147483648"},
      {rule(ctInt64ToStr), Variant(int64_t(-9223372036854775807LL - 1)), "-9223372036854775808"},
      {rule(ctFloatToStr), Variant(-1.23456789012345e-308), "-1,23456789012345E-308"},
      {rule(ctFloatToStr), Variant(-922337203685477.5807), "-922337203685478"},
  };
  for (auto& k : cases)
    EXPECT_EQ(ApplyConversion(k.rule, k.in, today, fs).AsString(), k.out) << k.out;
  // Without NullAsValue a null passes through as null even when the rule names a text conversion,
  // so the target receives a null and not a text.
  EXPECT_TRUE(ApplyConversion(rule(ctBoolToStr), Variant::MakeNull(), today, fs).IsNull());
  EXPECT_EQ(ApplyConversion(rule(ctEmptyDateTime), Variant::FromDate(stamp), today, fs).AsInteger(), 0);
  // A TDateTime counts days, with the time as the fraction. Cutting the time leaves a whole number
  // that compares exactly, while the checks on times below allow 1e-9 of a day, under a tenth of a
  // millisecond, for rounding.
  EXPECT_DOUBLE_EQ(ApplyConversion(rule(ctTruncTime), Variant::FromDate(stamp), today, fs).AsDate(),
                   EncodeDate(2025, 3, 4));
  EXPECT_NEAR(ApplyConversion(rule(ctTruncDate), Variant::FromDate(stamp), today, fs).AsDate(),
              EncodeTime(5, 6, 7, 0), 1e-9);
  EXPECT_NEAR(
      ApplyConversion(rule(ctAddToday), Variant::FromDate(EncodeTime(5, 6, 7, 0)), today, fs).AsDate(),
      today + EncodeTime(5, 6, 7, 0), 1e-9);
}

// One asterisk replaces each character of the value, and the key is matched in any case, with or
// without spaces before the equals sign. A braced value may hold semicolons, and }} inside it is
// one brace, so " {a;b}}}" is masked as eight characters. The word pwd as the value of another key
// is left alone.
TEST(AdoFeatures, MaskPasswords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"DRIVER=SQLite3;Password=secret;Database=x", "DRIVER=SQLite3;Password=******;Database=x"},
      {"pwd=ab", "pwd=**"},
      {"PASSWORD = {a;b}}};UID=u", "PASSWORD =********;UID=u"},
      {"UID=pwd;Database=PWD", "UID=pwd;Database=PWD"},
      {"Pwd=;X=1", "Pwd=;X=1"},
  };
  for (auto& k : cases)
    EXPECT_EQ(MaskPasswords(k.in), k.out) << k.in;
}
