/*
 * Checks the sheets TVekExcelExporter writes, at three depths. The first tests export to memory,
 * split the bytes into BIFF records and index the cell records by row and column. Later tests save
 * a real file and read it back through a script run by node, whose JSON output is parsed here, and
 * through LibreOffice. For those, the expected cell is worked out from the view's own record and
 * then compared with what the reader found. A test inserts its rows first, then makes the view,
 * then the exporter on that view; the view and its store must outlive the exports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "store/export/VekExport.Excel.h"
#include "store/export/tests/ExportFixture.h"
#include "store/export/tests/LibreOffice.h"

namespace {

// ---- BIFF records of a written stream ------------------------------------------------------------

struct TBiff {
  uint16_t Id = 0;
  std::string Data;
  // Reads a little-endian 16-bit value. A position whose two bytes are not both inside the data
  // gives 0 instead of throwing, so a short record shows up as a failed comparison in the test.
  uint16_t Word(size_t At) const {
    return At + 1 < Data.size() ? uint16_t(uint8_t(Data[At]) | uint8_t(Data[At + 1]) << 8) : 0;
  }
  uint16_t Row() const { return Word(0); }
  uint16_t Col() const { return Word(2); }
  // The text starts after row, column, a two-byte field and the byte count, 8 bytes in all. substr
  // clamps to the data present, so a count larger than the record is not noticed here; the tests
  // compare Data.size() for that.
  std::string Label() const { return Data.size() >= 8 ? Data.substr(8, Word(6)) : std::string(); }
  // The text of a BIFF8 label as UTF-8: a count of characters, a flag byte (1: two bytes each).
  std::string WideLabel() const {
    // The count is in UTF-16 units, so a character outside the basic plane counts twice: "café Ξ
    // 😀" is 9 units, and stored wide the record must have 9 + 18 = 27 bytes.
    size_t n = Word(6);
    bool wide = Data.size() > 8 && (Data[8] & 1);
    EXPECT_EQ(Data.size(), 9 + n * (wide ? 2 : 1)) << "label length";
    std::u16string u;
    // Compressed bytes are widened as they stand, each byte being the code of its character. The
    // unsigned cast matters: a signed char of 0x80 or more would sign-extend into a wrong code.
    for (size_t i = 0; i < n; ++i)
      u += wide ? char16_t(Word(9 + 2 * i)) : char16_t(uint8_t(Data.at(9 + i)));
    return Utf16ToUtf8(u);
  }
  bool Compressed() const { return Data.size() > 8 && !(Data[8] & 1); }
  // The double takes bytes 6 to 13, hence the 14-byte minimum. It is copied with memcpy because
  // offset 6 is not aligned for a double; the copy takes the host's byte order to be that of the
  // file.
  double Number() const {
    double v = 0;
    if (Data.size() < 14) return v;
    std::memcpy(&v, Data.data() + 6, 8);
    return v;
  }
  // Returns the raw 32 bits with the two flag bits still in place, so the tests compare against
  // value * 4 + 2 and not against the value itself.
  uint32_t RK() const {
    uint32_t v = 0;
    if (Data.size() < 10) return v;
    std::memcpy(&v, Data.data() + 6, 4);
    return v;
  }
};

// Walks the stream by its 4-byte headers: a little-endian id, then a little-endian data length.
// The walk has to end exactly at the end of the bytes. One to three stray bytes stop the loop
// early and a length that is too large carries p past the end; both fail the last check.
std::vector<TBiff> ParseBiff(const std::string& Bytes) {
  std::vector<TBiff> out;
  size_t p = 0;
  while (p + 4 <= Bytes.size()) {
    TBiff r;
    r.Id = uint16_t(uint8_t(Bytes[p]) | uint8_t(Bytes[p + 1]) << 8);
    size_t n = size_t(uint8_t(Bytes[p + 2]) | uint8_t(Bytes[p + 3]) << 8);
    EXPECT_LE(p + 4 + n, Bytes.size()) << "record runs past the end";
    r.Data = Bytes.substr(p + 4, n);
    out.push_back(std::move(r));
    p += 4 + n;
  }
  EXPECT_EQ(p, Bytes.size());
  return out;
}

// The cell records by (row, column); a second record for one cell is a failure.
std::map<std::pair<int, int>, TBiff> Cells(const std::vector<TBiff>& Records) {
  // Records that are not cells are skipped, so the size of the map is the number of cells written.
  // emplace keeps the first record when a position repeats, and the failure names the position.
  std::map<std::pair<int, int>, TBiff> m;
  for (const auto& r : Records) {
    if (r.Id != TVekExcelExporter::xlLabel && r.Id != TVekExcelExporter::xlNumber &&
        r.Id != TVekExcelExporter::xlRK)
      continue;
    EXPECT_TRUE(m.emplace(std::make_pair(int(r.Row()), int(r.Col())), r).second)
        << "two cells at " << r.Row() << "," << r.Col();
  }
  return m;
}

using TCells = std::map<std::pair<int, int>, TBiff>;

const TBiff& At(const TCells& Cells, int Row, int Col) {
  // Static, so that the reference returned for a missing cell stays valid after the call. The
  // failure is not fatal: the caller goes on with id 0 and empty data, which reads as an empty
  // label and the number 0.
  static const TBiff none;
  auto it = Cells.find({Row, Col});
  if (it == Cells.end()) {
    ADD_FAILURE() << "no cell at " << Row << "," << Col;
    return none;
  }
  return it->second;
}

// From and To are view positions, both inclusive, and the default To of -1 runs to the last row.
// With no encoding given the run is an ANSI one.
std::string Export(TVekExcelExporter& E, int32_t From = 0, int32_t To = -1,
                   const TVekEncoding* Encoding = nullptr) {
  TMemoryStream s;
  E.SaveToStream(s, From, To, Encoding);
  // The size is passed explicitly because the stream is full of zero bytes, which would end a C
  // string.
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// The literals in this source are UTF-8 while an ANSI run stores one byte per character, so
// expected texts are converted before they are compared with Label().
std::string Ansi(const std::string& Utf8) {
  return Utf8ToCodePage(Utf8, 1251);
}

// ---- a small table of edge values ----------------------------------------------------------------

struct SmallTable {
  // The table is created with new and handed to the store, and nothing here deletes it. The view
  // list may belong to the fixture instead, see MakeView.
  std::unique_ptr<TVekStore> Store;
  TVekTable* Table = nullptr;
  TVekView* View = nullptr;
  std::unique_ptr<TVekViewList> OwnViews;

  // The serial number gives every fixture in the process its own store name. The order of the
  // columns is a contract: the tests address cells by index, N = 0, Z = 1, D = 2, DZ = 3, S = 4, U
  // = 5, B = 6, W = 7. A new column belongs at the end, and the cell counts and Add calls must
  // follow.
  SmallTable() {
    static int serial = 0;
    Store = std::make_unique<TVekStore>("ExcelSmall" + std::to_string(++serial));
    Table = new TVekTable("Small");
    Store->AddTable(Table);
    Table->Columns()->Add("N", dtInt64);
    TVekColumn* z = Table->Columns()->Add("Z", dtInt32);
    z->SetAttributes(z->Attributes().Include(caZeroEmpty));
    Table->Columns()->Add("D", dtDouble);
    TVekColumn* dz = Table->Columns()->Add("DZ", dtDouble);
    dz->SetAttributes(dz->Attributes().Include(caZeroEmpty));
    // Longer than the 300-character texts the tests insert, so a text cut at 255 was cut by the
    // exporter and not by the column.
    Table->Columns()->Add("S", dtAnsiString)->SetLength(400);
    Table->Columns()->Add("U", dtUInt64);
    Table->Columns()->Add("B", dtBoolean);
    Table->Columns()->Add("W", dtWideString)->SetLength(40);
  }
  ~SmallTable() {
    // The view list was built on the table, so it has to go while the store still holds that
    // table.
    OwnViews.reset();
    Store.reset();
  }
  // Takes the values in column order, one for each of the eight columns, with Null for an empty
  // one.
  void Add(std::initializer_list<Variant> Values) { Table->Insert(Values); }
  // Chooses at compile time: a table type with Views() keeps the list itself, otherwise the
  // fixture owns one. It is a template because the branch not taken is dropped only when its
  // condition depends on a template parameter; in a plain function both branches would have to
  // compile.
  template <class T> TVekView* MakeView(T* t) {
    if constexpr (requires { t->Views(); }) {
      return t->Views()->Add("All");
    } else {
      OwnViews = std::make_unique<TVekViewList>(t);
      TVekView* v = OwnViews->Add("All");
      OwnViews->StatusChanged();
      return v;
    }
  }
  // Each call adds a new view, so a test calls it once, after its rows are inserted.
  TVekView* Ready() { return View = MakeView(Table); }
};

const Variant Null = Variant::MakeNull();

TEST(VekExportExcel, StreamIsBofCodePageTitlesCellsEof) {
  SmallTable T;
  T.Add({Variant((long long)5), Null, Null, Null, Null, Null, Null, Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  std::string bytes = Export(*e);
  const std::string head("\x09\x08\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00"
                         "\x42\x00\x02\x00\xE3\x04",
                         18);
  // Fatal, because the substr below counts 4 back from the end and would wrap around on a shorter
  // stream.
  ASSERT_GE(bytes.size(), head.size() + 4);
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0A\x00\x00\x00", 4));
  auto recs = ParseBiff(bytes);
  auto cells = Cells(recs);
  const char* names[] = {"N", "Z", "D", "DZ", "S", "U", "B", "W"};
  for (int c = 0; c < 8; ++c) {
    ASSERT_TRUE(cells.count({0, c})) << c;
    EXPECT_EQ(At(cells, 0, c).Id, TVekExcelExporter::xlLabel);
    EXPECT_EQ(At(cells, 0, c).Label(), names[c]);
  }
  ASSERT_TRUE(cells.count({1, 0}));
  EXPECT_EQ(cells.size(), 9u); // titles and the one non-null cell
  // The value 5 is stored as an RK integer, 5 * 4 + 2 = 22 = 0x16, behind row 1, column 0 and two
  // zero bytes.
  EXPECT_EQ(At(cells, 1, 0).Data, std::string("\x01\x00\x00\x00\x00\x00\x16\x00\x00\x00", 10));

  // The exporter can run again after its options change. Without titles just the one value is left
  // of the nine cells.
  e->Options.Exclude(eoColumnNames);
  EXPECT_EQ(Cells(ParseBiff(Export(*e))).size(), 1u);
}

// The RK form is used from -536870911 to 536870911, that is 2^29 - 1 on both sides. The cases take
// the last value inside and the first one outside at each end. The limits are symmetric, so
// -536870912 already becomes a full double.
TEST(VekExportExcel, IntegersAreRKWithinTheirRangeElseNumbers) {
  struct Case {
    Variant N;
    uint16_t Id;
    double Value;
  };
  const std::vector<Case> cases = {
      {Variant((long long)536870911), TVekExcelExporter::xlRK, 536870911},
      {Variant((long long)536870912), TVekExcelExporter::xlNumber, 536870912},
      {Variant((long long)-536870911), TVekExcelExporter::xlRK, -536870911},
      {Variant((long long)-536870912), TVekExcelExporter::xlNumber, -536870912},
      {Variant((long long)0), TVekExcelExporter::xlRK, 0},
      {Variant((long long)-1), TVekExcelExporter::xlRK, -1},
      {Variant((long long)INT64_MIN), TVekExcelExporter::xlNumber, double(INT64_MIN)},
  };
  SmallTable T;
  for (const auto& c : cases)
    T.Add({c.N, Null, Null, Null, Null, Null, Null, Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  auto cells = Cells(ParseBiff(Export(*e)));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Case i is view row i, which lies on sheet row i + 1 because row 0 holds the titles.
    auto it = cells.find({int(i) + 1, 0});
    ASSERT_NE(it, cells.end());
    EXPECT_EQ(it->second.Id, cases[i].Id);
    if (cases[i].Id == TVekExcelExporter::xlRK) {
      EXPECT_EQ(it->second.Data.size(), 10u);
      // The value sits in the upper 30 bits above the flag bits 2, and -1 gives -4 + 2 = -2, or
      // 0xFFFFFFFE. The signed arithmetic cannot overflow within the range: 536870911 * 4 + 2 =
      // 2147483646, just below the int32 maximum.
      EXPECT_EQ(it->second.RK(), uint32_t(int32_t(cases[i].Value) * 4 + 2));
      EXPECT_EQ(it->second.RK() & 3u, 2u);
    } else {
      EXPECT_EQ(it->second.Data.size(), 14u);
      EXPECT_EQ(it->second.Number(), cases[i].Value);
    }
  }
  EXPECT_EQ(At(cells, 5, 0).RK(), 2u); // a zero in an ordinary column
}

// Tells apart the ways a cell can be absent, a null or a zero in a caZeroEmpty column, from zeros
// that must be written.
TEST(VekExportExcel, ZeroEmptyNullsAndNumbers) {
  SmallTable T;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  T.Add({Null, Variant(0), Variant(0.0), Variant(0.0), Null, Variant((unsigned long long)0), Null, Null});
  T.Add({Null, Variant(7), Variant(-2.5), Variant(nan), Null,
         Variant((unsigned long long)18446744073709551615ull), Null, Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  // Leaves out the titles so that the count at the end covers values alone. The data still begins
  // on sheet row 1; row 0 just stays empty.
  e->Options.Exclude(eoColumnNames);
  auto cells = Cells(ParseBiff(Export(*e)));
  // row 1: the caZeroEmpty zeros (Z, DZ) leave no cell; ordinary zeros do
  EXPECT_FALSE(cells.count({1, 0})); // null
  EXPECT_FALSE(cells.count({1, 1}));
  ASSERT_TRUE(cells.count({1, 2}));
  EXPECT_EQ(At(cells, 1, 2).Id, TVekExcelExporter::xlNumber);
  EXPECT_EQ(At(cells, 1, 2).Number(), 0.0);
  EXPECT_FALSE(cells.count({1, 3}));
  ASSERT_TRUE(cells.count({1, 5}));
  EXPECT_EQ(At(cells, 1, 5).RK(), 2u);
  // row 2
  EXPECT_EQ(At(cells, 2, 1).RK(), 30u);
  EXPECT_EQ(At(cells, 2, 2).Number(), -2.5);
  ASSERT_TRUE(cells.count({2, 3})); // a NaN is not a zero
  EXPECT_TRUE(std::isnan(At(cells, 2, 3).Number()));
  ASSERT_EQ(At(cells, 2, 5).Id, TVekExcelExporter::xlNumber); // above the signed range
  // 2^64 - 1 has no exact double, so the literal and the exported value both round to 2^64. Read
  // as a signed integer the same bits would have given -1.
  EXPECT_EQ(At(cells, 2, 5).Number(), 18446744073709551615.0);
  // Two cells from the first row (D and U) and four from the second (Z, D, DZ and U).
  EXPECT_EQ(cells.size(), 6u);
}

// Covers what happens to an 8-bit text on its way into a label: carriage returns are dropped, line
// feeds and quotes stay, the cut comes at 255 bytes, and an empty text leaves no cell. In code
// page 1251 a Cyrillic letter is one byte, so 300 of them are cut to 255 letters.
TEST(VekExportExcel, TextsAreLabelsOfAtMost255Bytes) {
  std::string cyr300;
  for (int i = 0; i < 300; ++i)
    cyr300 += "Ж";
  struct Case {
    std::string Text;
    bool Written;
    std::string Bytes; // in code page 1251
  };
  const std::vector<Case> cases = {
      {"", false, ""},
      {"abc", true, "abc"},
      {std::string(300, 'x'), true, std::string(255, 'x')},
      {std::string(255, 'y'), true, std::string(255, 'y')},
      {cyr300, true, std::string(255, '\xC6')},
      {"line1\r\nline2", true, "line1\nline2"},
      {"only\rcr", true,
       "only"
       "cr"},
      {"a;b\rc", true, "a;bc"},
      {"Say \"hi\"", true, "Say \"hi\""},
      {"Сурабанк", true, Ansi("Сурабанк")},
  };
  SmallTable T;
  for (const auto& c : cases)
    T.Add({Null, Null, Null, Null, Variant(c.Text), Null, Null, Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  // Set to a character that occurs in the data, to show that a text containing the list separator
  // is written without quotes around it: "a;b\rc" becomes "a;bc".
  e->FormatSettings.ListSeparator = ';';
  auto cells = Cells(ParseBiff(Export(*e)));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto it = cells.find({int(i) + 1, 4});
    // Fatal on a mismatch, since the iterator is dereferenced below for every case that should be
    // written.
    ASSERT_EQ(it != cells.end(), cases[i].Written);
    if (!cases[i].Written) continue;
    EXPECT_EQ(it->second.Id, TVekExcelExporter::xlLabel);
    EXPECT_EQ(it->second.Label(), cases[i].Bytes);
    // Label() clamps to the data, so the exact size is what proves there are no extra or missing
    // bytes: "abc" needs 8 + 3 = 11.
    EXPECT_EQ(it->second.Data.size(), 8 + cases[i].Bytes.size());
  }
}

TEST(VekExportExcel, OtherTypesAreTheirVariantText) {
  SmallTable T;
  T.Add({Null, Null, Null, Null, Null, Null, Variant(true), Variant("Ёлка\r\nx")});
  T.Add({Null, Null, Null, Null, Null, Null, Variant(false), Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  auto cells = Cells(ParseBiff(Export(*e)));
  EXPECT_EQ(At(cells, 1, 6).Label(), "True");
  EXPECT_EQ(At(cells, 2, 6).Label(), "False");
  // wide strings are converted to the code page as they stand (no CR dropping)
  EXPECT_EQ(At(cells, 1, 7).Label(), Ansi("Ёлка\r\nx"));
  EXPECT_FALSE(cells.count({2, 7}));
}

TEST(VekExportExcel, DatesAndTimesInTheExportersLocale) {
  TVekStore store("ExcelDates");
  TVekTable* t = new TVekTable("Dates");
  store.AddTable(t);
  t->Columns()->Add("Stamp", dtDateTime);
  t->Columns()->Add("Day", dtDate);
  t->Columns()->Add("At", dtTime);
  const double day = 45366.0; // 15 March 2024
  // The fraction is the part of the day: 0.4375 * 24 = 10.5 hours, or 10:30.
  t->Insert({Variant::FromDate(day + 0.4375), Variant::FromDate(day), Variant::FromDate(0.4375)});
  t->Insert({Variant::FromDate(day), Null, Variant::FromDate(0.0)});
  std::unique_ptr<TVekViewList> own;
  auto e = TVekExporter::Create<TVekExcelExporter>(exportfixture::MakeAllView(t, own));
  e->FormatSettings = TFormatSettings::Russian();
  auto cells = Cells(ParseBiff(Export(*e)));
  EXPECT_EQ(At(cells, 1, 0).Label(), "15.03.2024 10:30:00");
  EXPECT_EQ(At(cells, 1, 1).Label(), "15.03.2024");
  EXPECT_EQ(At(cells, 1, 2).Label(), "10:30:00");   // a time alone, without the day 0 of 1899
  EXPECT_EQ(At(cells, 2, 0).Label(), "15.03.2024"); // midnight leaves the time out
  EXPECT_FALSE(cells.count({2, 1}));
  // A zero in a time column is still a time and is written, whereas a zero time in a date-and-time
  // column is left out as in the first column of this row.
  EXPECT_EQ(At(cells, 2, 2).Label(), "0:00:00");
  // Drops the view list while the store still holds the table.
  own.reset();
}

// A cell lies on the sheet row of its view position plus 1, not of its place within the exported
// range. Positions 2 and 3 land on rows 3 and 4, with rows 1 and 2 left empty and the eight titles
// still on row 0.
TEST(VekExportExcel, SheetRowsKeepViewPositions) {
  SmallTable T;
  for (int i = 0; i < 5; ++i)
    T.Add({Variant((long long)i), Null, Null, Null, Null, Null, Null, Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  auto cells = Cells(ParseBiff(Export(*e, 2, 3)));
  EXPECT_EQ(cells.size(), 8u + 2u);
  EXPECT_EQ(At(cells, 3, 0).RK(), 2u * 4 + 2);
  EXPECT_EQ(At(cells, 4, 0).RK(), 3u * 4 + 2);
}

TEST(VekExportExcel, TitlesWithPrettyNamesAndLookupSuffix) {
  ExportFixture F(3);
  TVekColumn* key = nullptr;
  for (int32_t i = 0; i < F.Table->Columns()->Count(); ++i)
    if (F.Table->Columns()->Items(i)->IsLookupKey()) key = F.Table->Columns()->Items(i);
  ASSERT_NE(key, nullptr) << "the fixture has a lookup key";
  auto e = TVekExporter::Create<TVekExcelExporter>(F.View);
  // The sheet column is the index in the exporter's field list, which need not be the index in the
  // table, so both columns are looked up there.
  int keyAt = -1, nameAt = -1;
  for (int32_t j = 0; j < e->Fields()->Count(); ++j) {
    if (e->Fields()->Items(j) == key) keyAt = j;
    if (e->Fields()->Items(j) == F.Column("Name")) nameAt = j;
  }
  ASSERT_GE(keyAt, 0);
  ASSERT_GE(nameAt, 0);
  // All four combinations of the two switches. The suffix shows just when pretty names are on, and
  // then on the lookup key alone; the ordinary column keeps its title.
  struct Case {
    bool Pretty, Suffix;
    std::string Key, Name;
  };
  const std::vector<Case> cases = {
      {false, false, key->Name(), "Name"},
      {false, true, key->Name(), "Name"},
      {true, false, key->DisplayLabel(), "Наименование"},
      {true, true, key->DisplayLabel() + " (ID)", "Наименование"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    // One exporter serves all the cases, so both switches are set each time, in either direction,
    // and nothing carries over from the case before.
    e->SetPrettyNames(c.Pretty);
    if (c.Suffix)
      e->Options.Include(eoLookupSuffix);
    else
      e->Options.Exclude(eoLookupSuffix);
    auto cells = Cells(ParseBiff(Export(*e)));
    EXPECT_EQ(At(cells, 0, keyAt).Label(), Ansi(c.Key));
    EXPECT_EQ(At(cells, 0, nameAt).Label(), Ansi(c.Name));
  }
}

TEST(VekExportExcel, WarnsOnceWhenRowsPassTheLimit) {
  // Three rows more than fit, so there is something to cut and still rows left beyond the limit
  // for the second run below.
  ExportFixture F(TVekExcelExporter::MaxDataRows + 3);
  auto e = TVekExporter::Create<TVekExcelExporter>(F.View);
  std::vector<std::pair<std::string, std::string>> shown;
  e->OnTooManyRows = [&](HWND, const std::string& Text, const std::string& Caption) {
    shown.emplace_back(Text, Caption);
  };
  e->Options.Exclude(eoColumnNames);
  auto recs = ParseBiff(Export(*e));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(
      shown[0].first,
      "Excel document cannot contain more than 65536 rows.\rThe rest of the document will be truncated.");
  EXPECT_EQ(shown[0].second, "Table Export Error");
  int maxRow = 0;
  for (const auto& [at, r] : Cells(recs))
    maxRow = std::max(maxRow, at.first);
  // Row 0 is reserved for titles even when they are switched off, so view position MaxDataRows - 1
  // is the last to fit and lies on sheet row MaxDataRows.
  EXPECT_EQ(maxRow, TVekExcelExporter::MaxDataRows);
  // A truncated sheet must still be closed by its end record.
  EXPECT_EQ(recs.back().Id, TVekExcelExporter::xlEOF);

  // a run that starts past the limit writes no rows and still warns, once
  shown.clear();
  auto tail = Cells(ParseBiff(Export(*e, TVekExcelExporter::MaxDataRows + 1)));
  EXPECT_TRUE(tail.empty());
  EXPECT_EQ(shown.size(), 1u);
  // no warning while the rows fit
  shown.clear();
  // To is inclusive, so this is exactly MaxDataRows rows, the largest run that raises no warning.
  Export(*e, 0, TVekExcelExporter::MaxDataRows - 1);
  EXPECT_TRUE(shown.empty());
}

TEST(VekExportExcel, Utf8RunWritesUnicodeLabels) {
  SmallTable T;
  std::string cyr300;
  for (int i = 0; i < 300; ++i)
    cyr300 += "Ж";
  T.Add({Null, Null, Null, Null, Variant(cyr300), Null, Null, Variant("Юг")});
  T.Add({Null, Null, Null, Null, Variant("line1\r\nline2"), Null, Variant(true), Null});
  // a title outside every 8-bit code page, long enough that the cut meets a surrogate pair
  TStringList naming;
  // Each entry maps a column name to the title used for it, which takes effect once pretty names
  // are on.
  naming.Add("N=café Ξ 😀");
  // 254 letters and a surrogate pair make 256 units, one more than a label may hold. A cut at 255
  // would keep half of the pair, so the whole character has to go and 254 are left.
  naming.Add("Z=" + std::string(254, 'x') + "😀");
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready(), nullptr, nullptr, &naming);
  e->SetPrettyNames(true);
  auto recs = ParseBiff(Export(*e, 0, -1, TVekEncoding::UTF8()));
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[0].Id, TVekExcelExporter::xlBOF);
  EXPECT_EQ(recs[0].Word(0), 0x0600); // BIFF8
  EXPECT_EQ(recs[0].Data.size(), 16u);
  EXPECT_EQ(recs[1].Id, TVekExcelExporter::xlCodePage);
  EXPECT_EQ(recs[1].Word(0), TVekExcelExporter::CodePageUnicode);
  auto cells = Cells(recs);
  EXPECT_EQ(At(cells, 0, 0).WideLabel(), "café Ξ 😀");
  EXPECT_FALSE(At(cells, 0, 0).Compressed());
  EXPECT_EQ(At(cells, 0, 1).WideLabel(), std::string(254, 'x')); // 255 would split the pair
  EXPECT_EQ(At(cells, 0, 2).WideLabel(), "D");
  EXPECT_TRUE(At(cells, 0, 2).Compressed()); // one byte a character where every one fits
  std::string cut;
  for (int i = 0; i < 255; ++i)
    cut += "Ж";
  // The limit counts characters and not bytes here: 255 wide letters take 510 bytes.
  EXPECT_EQ(At(cells, 1, 4).WideLabel(), cut);
  EXPECT_EQ(At(cells, 1, 7).WideLabel(), "Юг");
  EXPECT_EQ(At(cells, 2, 4).WideLabel(), "line1\nline2");
  EXPECT_EQ(At(cells, 2, 6).WideLabel(), "True");

  // an ANSI run keeps the 8-bit labels under the ANSI code page
  auto ansi = ParseBiff(Export(*e));
  EXPECT_EQ(ansi[0].Word(0), 0x0000);
  EXPECT_EQ(ansi[1].Word(0), 1251);
  auto a = Cells(ansi);
  EXPECT_EQ(At(a, 1, 7).Label(), Ansi("Юг"));
  // Each character missing from code page 1251 becomes one question mark, the surrogate pair
  // included: é, Ξ and the emoji give three.
  EXPECT_EQ(At(a, 0, 0).Label(), "caf? ? ?");
}

// ---- the independent reader ----------------------------------------------------------------------

// The least JSON the reader prints: objects, arrays, strings, numbers, true, false, null.
struct JValue {
  enum Kind { Null, Bool, Number, String, Array, Object } K = Null;
  bool B = false;
  double N = 0;
  std::string S;
  std::vector<JValue> A;
  std::vector<std::pair<std::string, JValue>> O;
  // Returns null when the key is missing, and also when this value is not an object, because O is
  // then empty.
  const JValue* Get(const std::string& Key) const {
    for (const auto& [k, v] : O)
      if (k == Key) return &v;
    return nullptr;
  }
};

class JParser {
public:
  explicit JParser(const std::string& Text) : s(Text) {}
  // Accepts one value with blanks around it. Malformed text is reported by exceptions, some thrown
  // here and some by at(), stoul and stod; all of them derive from std::exception, which is what
  // ReadSheet catches.
  JValue Parse() {
    JValue v = Value();
    Blank();
    if (p != s.size()) throw std::runtime_error("trailing text");
    return v;
  }

private:
  void Blank() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t'))
      ++p;
  }
  void Expect(char c) {
    Blank();
    if (p >= s.size() || s[p] != c) throw std::runtime_error(std::string("expected ") + c);
    ++p;
  }
  unsigned Hex4() {
    if (p + 4 > s.size()) throw std::runtime_error("bad escape");
    unsigned v = unsigned(std::stoul(s.substr(p, 4), nullptr, 16));
    p += 4;
    return v;
  }
  // Bytes outside escapes are copied unchanged, so UTF-8 text passes through. at() throws when the
  // text ends right after a backslash.
  std::string Str() {
    Expect('"');
    std::string out;
    while (p < s.size() && s[p] != '"') {
      char c = s[p++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s.at(p++);
      switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        unsigned cp = Hex4();
        if (cp >= 0xD800 && cp < 0xDC00 && s.compare(p, 2, "\\u") == 0) {
          p += 2;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (Hex4() - 0xDC00);
        }
        Utf8Append(out, char32_t(cp));
        break;
      }
      // The quote, the backslash and the slash stand for themselves.
      default:
        out += e;
      }
    }
    Expect('"');
    return out;
  }
  // Chooses by the first character and calls itself for nested values. On return p is just past
  // the value, which the callers rely on when they look for a comma or a closing bracket.
  JValue Value() {
    Blank();
    JValue v;
    if (p >= s.size()) throw std::runtime_error("unexpected end");
    char c = s[p];
    if (c == '{') {
      v.K = JValue::Object;
      ++p;
      Blank();
      // An empty object needs its own exit, because the loop starts by demanding a key. The comma
      // operator steps over the bracket and then returns v.
      if (s[p] == '}') return ++p, v;
      for (;;) {
        std::string k = Str();
        Expect(':');
        v.O.emplace_back(std::move(k), Value());
        Blank();
        if (s.at(p) == ',') {
          ++p;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.K = JValue::Array;
      ++p;
      Blank();
      if (s[p] == ']') return ++p, v;
      for (;;) {
        v.A.push_back(Value());
        Blank();
        if (s.at(p) == ',') {
          ++p;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.K = JValue::String;
      v.S = Str();
      return v;
    }
    // v already has the kind Null from its default, so stepping over the word is enough.
    if (s.compare(p, 4, "null") == 0) return p += 4, v;
    if (s.compare(p, 4, "true") == 0) {
      v.K = JValue::Bool;
      v.B = true;
      p += 4;
      return v;
    }
    if (s.compare(p, 5, "false") == 0) {
      v.K = JValue::Bool;
      p += 5;
      return v;
    }
    size_t used = 0;
    v.K = JValue::Number;
    // stod stops at the first character that is not part of the number and reports how many it
    // used: "1.5,2" gives 1.5 and 3. Anything that is no value at all also ends up here, and stod
    // throws.
    v.N = std::stod(s.substr(p, 40), &used);
    p += used;
    return v;
  }
  // A reference, so the text must outlive the parser.
  const std::string& s;
  size_t p = 0;
};

// Runs the reader on File; fails the test when node or the reader fails.
bool ReadSheet(const std::string& File, JValue& Out) {
  // The paths stand in single quotes so that the shell takes spaces in them literally.
  std::string cmd = std::string("'") + QUELLBAR_NODE + "' '" + QUELLBAR_SOURCE_DIR +
                    "/store/export/tests/reader/readSheet.js' '" + File + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << cmd;
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  // The output is read to its end before pclose, otherwise the reader could block on a full pipe
  // while this side waits for it to exit.
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
    text.append(buf, n);
  int rc = pclose(pipe);
  if (rc != 0) {
    ADD_FAILURE() << "the reader failed (" << rc << "): " << cmd;
    return false;
  }
  try {
    Out = JParser(text).Parse();
  } catch (const std::exception& x) {
    ADD_FAILURE() << "unreadable reader output: " << x.what();
    return false;
  }
  return true;
}

// What a reader should find for a cell of the view: null, or {t, v}.
struct TExpectedCell {
  // Present false means the sheet has no cell there. T is "n" when N holds the value and "s" when
  // S does, the same letters the reader prints under "t".
  bool Present = false;
  std::string T;
  double N = 0;
  std::string S;
};

// Works from the record, not from the exported bytes, so it can disagree with the exporter. The
// order of the cases matters: nulls first, then numbers, then the several sources of text. An
// early return of x means no cell.
TExpectedCell ExpectedCell(TVekExporter& E, TVekColumn* C, TVekRecord* Row) {
  TExpectedCell x;
  if (Row->IsNullC(C)) return x;
  Variant v = Row->ValueC(C);
  TVekDataType t = C->DataType();
  bool zeroEmpty = C->Attributes().Contains(caZeroEmpty);
  if (IsNumericType(t)) {
    double d = IsIntegerType(t) ? double(v.AsInt64()) : v.AsDouble();
    if (t == dtUInt64) {
      // the cell's variant is a signed integer; the sheet holds the unsigned value
      const void* data;
      int32_t size;
      uint64_t u = 0;
      if (Row->GetDataP(C, data, size)) std::memcpy(&u, data, 8);
      d = double(u);
    }
    // Tested after the unsigned value has been put in place, so that the zero check sees the
    // number the sheet holds.
    if (zeroEmpty && d == 0) return x;
    x.Present = true;
    x.T = "n";
    x.N = d;
    return x;
  }
  std::string text;
  if (t == dtCustomData) {
    IRef<IVekExportable> ex = Supports<IVekExportable>(v.AsInterface());
    // A value that offers no export interface gives an empty text, and so no cell.
    text = ex ? ex->AsString() : "";
  } else if (E.NeedFormatting(Row, C)) {
    text = Row->Format(C);
  } else if (t == dtTime) {
    // the time alone, in the default long time format HH:mm:ss
    int h = 0, mi = 0, s = 0, ms = 0;
    DecodeTime(v.AsDate(), h, mi, s, ms);
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", h, mi, s);
    text = b;
  } else {
    text = VarToStr(v);
  }
  // Limited to the 8-bit text types; a wide string keeps its carriage returns.
  if (t == dtChar || t == dtAnsiString) {
    // a CR only ever stands in a text that the raw-cell formatting treats as multi-line
    std::string kept;
    for (char ch : text)
      if (ch != '\r') kept += ch;
    text = kept;
  }
  if (text.empty()) return x;
  x.Present = true;
  x.T = "s";
  x.S = text;
  return x;
}

TEST(VekExportExcel, FileIsReplacedAndComplete) {
  SmallTable T;
  T.Add({Variant((long long)1), Null, Null, Null, Null, Null, Null, Null});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  std::string path = dir.File("t.xls");
  {
    // The old content is far longer than the new sheet, so if the file were overwritten without
    // being truncated, the comparison of the bytes below would fail.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string junk(100000, 'j');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  e->SaveToFile(path);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.append(buf, n);
  std::fclose(f);
  EXPECT_EQ(bytes, Export(*e));
  // nothing of the old file is left for the reader to find
  JValue sheet;
  ASSERT_TRUE(ReadSheet(path, sheet));
  EXPECT_EQ(sheet.Get("rows")->N, 2);
  EXPECT_EQ(sheet.Get("cells")->A.at(1).A.at(0).Get("v")->N, 1);
}

TEST(VekExportExcel, IndependentReaderSeesTheViewsCells) {
  // More than a sheet can hold, so the file is checked right up to its last row and the warning is
  // raised on the way.
  const int32_t rows = 70000;
  ExportFixture F(rows);
  ASSERT_EQ(F.View->Count(), rows);
  auto e = TVekExporter::Create<TVekExcelExporter>(F.View);
  int warnings = 0;
  HWND owner = 0;
  e->OnTooManyRows = [&](HWND Owner, const std::string&, const std::string&) {
    ++warnings;
    owner = Owner;
  };
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  std::string path = dir.File("quotes.xls");
  e->SaveToFile(path, HWND(77));
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(owner, HWND(77)); // the window given to SaveToFile owns the warning

  JValue sheet;
  ASSERT_TRUE(ReadSheet(path, sheet));
  ASSERT_EQ(sheet.K, JValue::Object);
  const JValue* cells = sheet.Get("cells");
  ASSERT_NE(cells, nullptr);
  const int32_t cols = e->Fields()->Count();
  EXPECT_EQ(sheet.Get("rows")->N, 65536);
  EXPECT_EQ(sheet.Get("cols")->N, cols);
  ASSERT_EQ(cells->A.size(), 65536u);

  for (int32_t j = 0; j < cols; ++j) {
    const JValue& c = cells->A[0].A.at(size_t(j));
    ASSERT_EQ(c.K, JValue::Object) << j;
    EXPECT_EQ(c.Get("v")->S, e->Fields()->Items(j)->Name());
  }
  // Stops after 20 mismatches; a systematic error would otherwise report tens of thousands of
  // cells.
  int failures = 0;
  std::map<TVekDataType, int> seen;
  for (int32_t i = 0; i < TVekExcelExporter::MaxDataRows && failures < 20; ++i) {
    TVekRecord* row = F.View->Records()[i];
    const JValue& line = cells->A[size_t(i) + 1];
    ASSERT_EQ(line.A.size(), size_t(cols));
    for (int32_t j = 0; j < cols && failures < 20; ++j) {
      TVekColumn* col = e->Fields()->Items(j);
      TExpectedCell x = ExpectedCell(*e, col, row);
      const JValue& got = line.A[size_t(j)];
      bool ok;
      if (!x.Present) {
        ok = got.K == JValue::Null;
      } else if (got.K != JValue::Object) {
        ok = false;
      } else if (x.T == "n") {
        // Numbers must match exactly here, unlike in the LibreOffice comparison, which allows a
        // small tolerance.
        ok = got.Get("t")->S == "n" && got.Get("v")->N == x.N;
      } else {
        ok = got.Get("t")->S == "s" && got.Get("v")->S == x.S;
      }
      // Counts the cells that should exist by type. The loop at the end uses this to make sure
      // each column type had a value to compare, since a column of nulls alone would pass without
      // testing anything.
      if (x.Present) ++seen[col->DataType()];
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "row " << i << " column " << col->Name() << ": expected "
                      << (x.Present ? x.T + " " + (x.T == "n" ? std::to_string(x.N) : x.S) : "nothing")
                      << ", read "
                      << (got.K == JValue::Object
                              ? got.Get("t")->S + " " +
                                    (got.Get("v")->K == JValue::Number ? std::to_string(got.Get("v")->N)
                                                                       : got.Get("v")->S)
                              : "nothing");
      }
    }
  }
  // every exported column type reached the sheet
  for (int32_t j = 0; j < cols; ++j)
    EXPECT_GT(seen[e->Fields()->Items(j)->DataType()], 0) << j;
}

TEST(VekExportExcel, IndependentReaderDecodesBothEncodings) {
  SmallTable T;
  T.Add({Variant((long long)-3), Null, Variant(1.5), Null, Variant("Сурабанк; ао\r\nx"), Null, Variant(true),
         Variant("Юг")});
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready());
  e->SetPrettyNames(true);
  // Set after the exporter was created: the title is looked up during the export.
  T.Table->Columns()->Names("S")->SetDisplayLabel("Наименование");
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  // The texts use just characters found in code page 1251, so both files must read back the same.
  for (const TVekEncoding* enc : {TVekEncoding::ANSI(), TVekEncoding::UTF8()}) {
    SCOPED_TRACE(enc->IsUTF8() ? "UTF-8" : "ANSI");
    std::string path = dir.File(enc->IsUTF8() ? "u.xls" : "a.xls");
    e->SaveToFile(path, 0, 0, -1, enc);
    JValue sheet;
    ASSERT_TRUE(ReadSheet(path, sheet));
    const JValue* cells = sheet.Get("cells");
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->A.size(), 2u);
    const auto& title = cells->A[0].A;
    const auto& row = cells->A[1].A;
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(title[4].Get("v")->S, "Наименование");
    EXPECT_EQ(row[0].Get("v")->N, -3);
    EXPECT_EQ(row[2].Get("v")->N, 1.5);
    EXPECT_EQ(row[4].Get("v")->S, "Сурабанк; ао\nx");
    EXPECT_EQ(row[6].Get("v")->S, "True");
    EXPECT_EQ(row[7].Get("v")->S, "Юг");
    EXPECT_EQ(row[1].K, JValue::Null);
  }
}

// ---- LibreOffice --------------------------------------------------------------------------------

bool SameAsLibreOffice(const TExpectedCell& X, const std::string& Got) {
  if (!X.Present) return Got.empty();
  if (X.T == "n") {
    char* end = nullptr;
    double v = std::strtod(Got.c_str(), &end);
    // The whole text has to be a number. The tolerance is relative above 1 and fixed below it:
    // 1e-11 for a value of 1000, 1e-14 for 0.5.
    return !Got.empty() && *end == 0 && std::fabs(v - X.N) <= 1e-14 * std::max(1.0, std::fabs(X.N));
  }
  // a cell's CR LF reads as one line break in LibreOffice
  std::string text = X.S;
  // Removes the CR of each pair and keeps the LF, so "a\r\nb" becomes "a\nb". Each pass removes
  // one pair, so the loop ends; a CR standing alone stays.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
    text.erase(at, 1);
  return Got == text;
}

TEST(VekExportExcel, LibreOfficeSeesTheViewsCellsInBothEncodings) {
  ExportFixture F(300);
  auto e = TVekExporter::Create<TVekExcelExporter>(F.View);
  e->SetPrettyNames(true); // Cyrillic titles among them
  ExportFixture::TempDir dir;
  const int32_t cols = e->Fields()->Count();
  for (const TVekEncoding* enc : {TVekEncoding::ANSI(), TVekEncoding::UTF8()}) {
    SCOPED_TRACE(enc->IsUTF8() ? "UTF-8" : "ANSI");
    std::string path = dir.File(enc->IsUTF8() ? "u.xls" : "a.xls");
    e->SaveToFile(path, 0, 0, -1, enc);
    libreoffice::TSheet sheet = libreoffice::Read(path);
    // One line per view row and one for the titles. Fatal, like the width check below, because the
    // cells are then reached by index.
    ASSERT_EQ(sheet.size(), size_t(F.View->Count()) + 1);
    ASSERT_EQ(sheet[0].size(), size_t(cols));
    for (int32_t j = 0; j < cols; ++j)
      EXPECT_EQ(sheet[0][size_t(j)], e->ColumnCaption(e->Fields()->Items(j)));
    int failures = 0;
    for (size_t r = 1; r < sheet.size() && failures < 10; ++r) {
      ASSERT_EQ(sheet[r].size(), size_t(cols)) << "row " << r;
      TVekRecord* row = F.View->Records()[int32_t(r - 1)];
      for (int32_t j = 0; j < cols && failures < 10; ++j) {
        TVekColumn* col = e->Fields()->Items(j);
        TExpectedCell x = ExpectedCell(*e, col, row);
        if (!SameAsLibreOffice(x, sheet[r][size_t(j)])) {
          ++failures;
          ADD_FAILURE() << "row " << r - 1 << " column " << col->Name() << ": expected "
                        << (x.Present ? x.T + " " + (x.T == "n" ? std::to_string(x.N) : x.S) : "nothing")
                        << ", LibreOffice shows '" << sheet[r][size_t(j)] << "'";
        }
      }
    }
  }
}

TEST(VekExportExcel, LibreOfficeReadsTextsNoCodePageHolds) {
  SmallTable T;
  T.Add({Variant((long long)7), Null, Null, Null, Variant("Сбербанк"), Null, Null, Null});
  TStringList naming;
  // Cyrillic, é and Ξ together fit no single 8-bit code page, so this title survives just in the
  // Unicode form.
  naming.Add("N=Цена café Ξ 😀");
  auto e = TVekExporter::Create<TVekExcelExporter>(T.Ready(), nullptr, nullptr, &naming);
  e->SetPrettyNames(true);
  ExportFixture::TempDir dir;
  std::string path = dir.File("w.xls");
  e->SaveToFile(path, 0, 0, -1, TVekEncoding::UTF8());
  libreoffice::TSheet sheet = libreoffice::Read(path);
  ASSERT_EQ(sheet.size(), 2u);
  ASSERT_EQ(sheet[0].size(), 8u);
  EXPECT_EQ(sheet[0][0], "Цена café Ξ 😀");
  EXPECT_EQ(sheet[1][0], "7");
  EXPECT_EQ(sheet[1][4], "Сбербанк");
  // The same file through the second reader, so the title does not rest on LibreOffice's decoding
  // alone.
  JValue js;
  ASSERT_TRUE(ReadSheet(path, js));
  EXPECT_EQ(js.Get("cells")->A.at(0).A.at(0).Get("v")->S, "Цена café Ξ 😀");
}

} // namespace
