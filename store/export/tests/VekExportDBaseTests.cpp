/*
 * Runs a dBase exporter over small hand-made tables and a larger fixture and checks the bytes it
 * writes. A TSmallTable builds rows and their view, an exporter made on that view writes to memory
 * or to a file, and TDbf cuts the result into header, descriptors and cells to compare with
 * literals. The later tests hand the file to two outside readers, SheetJS through a Node process
 * that prints JSON and LibreOffice through CSV. For those, ExpectedCell works out from the view
 * what a reader should report, so the file is never its own witness. The rows have to be in the
 * table before the view is made, and the view before the exporter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "store/export/VekExport.DBase.h"
#include "store/export/tests/ExportFixture.h"
#include "store/export/tests/LibreOffice.h"

namespace {

// A JSON value as readSheet.js prints it (objects, arrays, strings, numbers, booleans, null).
struct TJson {
  // Starts as null, and the parser relies on it: for the literal null it only steps over the word
  // and leaves the kind alone.
  enum TKind { jNull, jBool, jNumber, jString, jArray, jObject } Kind = jNull;
  bool Bool = false;
  double Number = 0;
  std::string String;
  std::vector<TJson> Items;
  std::vector<std::pair<std::string, TJson>> Members;
  // Looks through the members in file order, so the first of two equal names wins. A missing name,
  // or a value that is no object, gives a null pointer, which callers test for.
  const TJson* Member(std::string_view Name) const {
    for (const auto& m : Members)
      if (m.first == Name) return &m.second;
    return nullptr;
  }
};

// A recursive descent parser over one shared position, p. Its small steps are public because
// ForEachSheetRow calls them directly to go through a large text without building it all as one
// tree.
class TJsonParser {
public:
  // Keeps a view of the text, not a copy, so the caller's text must outlive the parser.
  explicit TJsonParser(std::string_view Text) : s(Text) {}
  // Takes the text as exactly one value: blanks may follow it, anything else throws.
  TJson Parse() {
    TJson v = Value();
    Blanks();
    if (p != s.size()) Fail("trailing text");
    return v;
  }

  // The noreturn mark lets Value and String call this in the middle of a branch without a return
  // after it. The number in the message is the byte offset where parsing stopped.
  [[noreturn]] void Fail(const char* What) {
    throw std::runtime_error(std::string("reader JSON: ") + What + " at " + std::to_string(p));
  }
  void Blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t'))
      ++p;
  }
  // Steps over the character only when it is the next one after blanks. The blanks are consumed
  // even when the answer is false, which does no harm because every other step skips them too.
  bool Take(char c) {
    Blanks();
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail("unexpected character");
  }
  // Chooses by the first character after the blanks and calls itself for nested values, so the
  // depth of the text is the depth of the recursion. On return p stands just behind the value.
  TJson Value() {
    Blanks();
    if (p >= s.size()) Fail("unexpected end");
    TJson v;
    char c = s[p];
    if (c == '{') {
      ++p;
      v.Kind = TJson::jObject;
      // The empty object has to be caught here, since the loop below demands a name right after
      // the brace and after each comma.
      if (Take('}')) return v;
      do {
        Blanks();
        std::string name = String();
        Expect(':');
        // The move is only a cast at this point: the name is taken over inside emplace_back, after
        // the nested Value() has returned.
        v.Members.emplace_back(std::move(name), Value());
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++p;
      v.Kind = TJson::jArray;
      // As with objects, an empty array must leave before the loop, which would otherwise ask for
      // a value and meet the bracket.
      if (Take(']')) return v;
      do
        v.Items.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.Kind = TJson::jString;
      v.String = String();
    } else if (s.compare(p, 4, "true") == 0) {
      p += 4;
      v.Kind = TJson::jBool;
      v.Bool = true;
    } else if (s.compare(p, 5, "false") == 0) {
      p += 5;
      v.Kind = TJson::jBool;
    } else if (s.compare(p, 4, "null") == 0) {
      p += 4;
    } else {
      // Collects the longest run of characters a number can contain, such as "-1.5e3". An empty
      // run means the text starts no known value, and stopping there keeps the caller from looping
      // without progress.
      size_t end = p;
      while (end < s.size() && std::strchr("+-0123456789.eE", s[end]))
        ++end;
      if (end == p) Fail("bad value");
      v.Kind = TJson::jNumber;
      // strtod needs a terminated string and the view has no terminator, hence the copy of just
      // this run.
      v.Number = std::strtod(std::string(s.substr(p, end - p)).c_str(), nullptr);
      p = end;
    }
    return v;
  }
  // Reads exactly four hexadecimal digits, "0416" giving 0x416. The length is checked first so
  // that a text cut off inside an escape is reported as such.
  unsigned Hex4() {
    if (p + 4 > s.size()) Fail("short escape");
    unsigned u = unsigned(std::stoul(std::string(s.substr(p, 4)), nullptr, 16));
    p += 4;
    return u;
  }
  // Returns the text between the quotes with escapes resolved. Bytes that are not part of an
  // escape are copied as they are, so UTF-8 in the input stays UTF-8.
  std::string String() {
    Blanks();
    if (p >= s.size() || s[p] != '"') Fail("string expected");
    ++p;
    std::string out;
    while (true) {
      if (p >= s.size()) Fail("open string");
      char c = s[p++];
      if (c == '"') break;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p >= s.size()) Fail("open escape");
      char e = s[p++];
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
        char32_t cp = Hex4();
        if (cp >= 0xD800 && cp < 0xDC00 && s.compare(p, 2, "\\u") == 0) {
          p += 2;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (Hex4() - 0xDC00);
        }
        Utf8Append(out, cp);
        break;
      }
      // The quote, the backslash and the slash stand for themselves after a backslash, and so does
      // any letter not listed above.
      default:
        out += e;
        break;
      }
    }
    return out;
  }

private:
  std::string_view s;
  size_t p = 0;
};

using exportfixture::Columns;

// A table of chosen columns and its live view.
struct TSmallTable {
  std::unique_ptr<TVekTable> Table;
  // Filled only when the table type has no view list of its own; View then points into this list,
  // otherwise into the table's.
  std::unique_ptr<TVekViewList> OwnViews;
  TVekView* View = nullptr;

  explicit TSmallTable(const std::vector<std::pair<std::string, TVekDataType>>& Cols) {
    Table = std::make_unique<TVekTable>("Small");
    for (const auto& c : Cols)
      Table->Columns()->Add(c.first, c.second);
  }
  // The views go first because they were made on the table and must not outlive it.
  ~TSmallTable() {
    OwnViews.reset();
    Table.reset();
  }
  TVekColumn* Column(const char* Name) const { return Table->Columns()->Names(Name); }
  // Values go to the columns in order, and a list shorter than the columns leaves the rest null,
  // so Add({}) makes a row of nulls. Decimals is the row's own number of places, from which the
  // exporter takes the places of columns that have none set.
  TVekRecord* Add(std::initializer_list<Variant> Values, int8_t Decimals = -1) {
    TVekRecord* r = Table->NewRow(false);
    // Owns the row until the table has it: if SetValues or the adding throws, the row is freed
    // here. The release must follow the Add, or the row would be deleted twice.
    std::unique_ptr<TVekRecord> hold(r);
    r->SetValues(Values);
    r->SetDecimals(Decimals);
    Table->Records()->Add(r);
    hold.release();
    return r;
  }
  // Picks at compile time between a table that offers Views() and one that needs a separate list.
  // It has to be a template: only there is the branch not taken left uncompiled.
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
  // The view, made once the rows are in.
  TVekView* Ready() {
    // The view is made at the first call and kept, so a test can go on with t.View after an
    // earlier t.Ready().
    if (!View) View = MakeView(Table.get());
    return View;
  }
};

// Checks of the columns and of the record width happen in this construction, so the tests for
// unsupported tables expect the throw here and not from a save.
std::unique_ptr<TVekDBaseExporter> Exporter(TVekView* View, const TStrings* Fields = nullptr) {
  return TVekExporter::Create<TVekDBaseExporter>(View, Fields);
}

// Runs a whole export in memory and returns the raw bytes. Both bounds are included, and To = -1
// means up to the last row.
std::string Export(TVekExporter& E, int32_t From = 0, int32_t To = -1,
                   const TVekEncoding* Encoding = nullptr) {
  TStringStream s;
  E.SaveToStream(s, From, To, Encoding);
  return s.DataString();
}

// dBase numbers are stored low byte first: 2C 01 is 0x2C + 0x01 * 256 = 300. The casts to uint8_t
// matter because a plain char may be signed, and 0xFF would then spread ones over the upper bits.
uint32_t U16(const std::string& B, size_t At) {
  return uint8_t(B[At]) | uint32_t(uint8_t(B[At + 1])) << 8;
}
uint32_t U32(const std::string& B, size_t At) {
  return U16(B, At) | U16(B, At + 2) << 16;
}

// A dBase file taken apart: header fields, descriptors and records.
struct TDbf {
  // Offset counts from the start of the record. The deletion flag takes byte 0, so the first field
  // is at 1.
  struct TField {
    std::string Name;
    char Type;
    int Len, Places, Offset;
  };
  std::string Bytes;
  uint32_t NumRecs = 0, HeadLen = 0, RecLen = 0;
  std::vector<TField> Fields;

  explicit TDbf(std::string B) : Bytes(std::move(B)) {
    // The least a file can have is the 32-byte header and the byte that ends the descriptor list,
    // so the reads below stay inside the text.
    if (Bytes.size() < 33) throw std::runtime_error("short file");
    NumRecs = U32(Bytes, 4);
    HeadLen = U16(Bytes, 8);
    RecLen = U16(Bytes, 10);
    int offset = 1;
    // Descriptors are 32 bytes each, and the header length includes one closing byte that belongs
    // to none of them. Two fields give a length of 97: the loop reads at 32 and 64 and stops at
    // 96.
    for (size_t at = 32; at + 32 <= HeadLen - 1; at += 32) {
      TField f;
      // The name area is 11 bytes, filled up with zeros. strnlen ends at the first zero but does
      // not run on into the type byte when there is none.
      f.Name = std::string(Bytes.data() + at, strnlen(Bytes.data() + at, 11));
      f.Type = Bytes[at + 11];
      f.Len = uint8_t(Bytes[at + 16]);
      f.Places = uint8_t(Bytes[at + 17]);
      f.Offset = offset;
      offset += f.Len;
      Fields.push_back(f);
    }
  }
  // Counted from the size of the file, less header and end-of-file byte, and not from NumRecs. The
  // tests can therefore hold the two counts against each other.
  size_t Records() const { return (Bytes.size() - HeadLen - 1) / RecLen; }
  const TField& Field(std::string_view Name) const {
    for (const auto& f : Fields)
      if (f.Name == Name) return f;
    throw std::runtime_error("no field " + std::string(Name));
  }
  // The raw bytes of a field in record R.
  std::string Cell(size_t R, std::string_view Name) const {
    const TField& f = Field(Name);
    return Bytes.substr(HeadLen + R * RecLen + size_t(f.Offset), size_t(f.Len));
  }
};

// Turns a UTF-8 literal of a test into the bytes the file should hold, one byte for each character
// of code page 866.
std::string Oem(std::string_view Utf8) {
  return Utf8ToCodePage(Utf8, CP_866);
}

TEST(VekDBaseExporter, FieldNamesAreCutToTenAndNumberedWhenTaken) {
  // The first eleven names all cut to PRICE_OPEN, and the twelfth is that very name. The first in
  // order keeps it, the next ones give up as many final letters as their number has digits:
  // PRICE_OPE2, then PRICE_OP10.
  std::vector<std::pair<std::string, TVekDataType>> cols;
  for (int i = 1; i <= 11; ++i)
    cols.push_back({"PRICE_OPEN_" + std::to_string(i), dtInt32});
  cols.push_back({"PRICE_OPEN", dtInt32});
  cols.push_back({"SHORT", dtInt32});
  cols.push_back({"Цена_открытия", dtInt32});
  cols.push_back({"Цена_открытия2", dtInt32});
  TSmallTable t(cols);
  auto e = Exporter(t.Ready());
  const char* expected[] = {"PRICE_OPEN", "PRICE_OPE2", "PRICE_OPE3", "PRICE_OPE4", "PRICE_OPE5",
                            "PRICE_OPE6", "PRICE_OPE7", "PRICE_OPE8", "PRICE_OPE9", "PRICE_OP10",
                            "PRICE_OP11", "PRICE_OP12", "SHORT"};
  // An ASSERT, because the lines below index the fields by position and would read past a shorter
  // list.
  ASSERT_EQ(e->DbfFields().size(), cols.size());
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(e->DbfFields()[i].Name(), expected[i]) << "column " << cols[i].first;
  // Cyrillic names are cut by characters and stored in the code page of the language driver
  EXPECT_EQ(e->DbfFields()[13].Name(), Oem("Цена_откры"));
  EXPECT_EQ(e->DbfFields()[14].Name(), Oem("Цена_откр2"));
  // a name shorter than ten characters is never changed, even when one like it is taken
  EXPECT_EQ(e->UniqueDbfFieldName("SHORT"), "SHORT");
  // Numbers 2 to 12 are in use by now, so the next free name ends in 13.
  EXPECT_EQ(e->UniqueDbfFieldName("PRICE_OPEN"), "PRICE_OP13");

  TDbf f(Export(*e));
  ASSERT_EQ(f.Fields.size(), cols.size());
  EXPECT_EQ(f.Fields[9].Name, "PRICE_OP10");
}

TEST(VekDBaseExporter, HeaderDescriptorsAndLayout) {
  TSmallTable t({{"B", dtBoolean},
                 {"I8", dtInt8},
                 {"I64", dtInt64},
                 {"U16", dtUInt16},
                 {"D", dtDouble},
                 {"C", dtCurrency},
                 {"F", dtFixed},
                 {"DT", dtDateTime},
                 {"DA", dtDate},
                 {"TI", dtTime},
                 {"CH", dtChar},
                 {"S", dtAnsiString},
                 {"W", dtWideString},
                 {"M", dtMemoString},
                 {"X", dtCustomData}});
  // Longer than a dBase text field can be, so that the descriptor has to show the limit of 255.
  t.Column("S")->SetLength(300);
  t.Column("M")->SetLength(40);
  // Set apart from the places of the rows (2 and 5), to show that a column's own setting wins over
  // them.
  t.Column("C")->Decimals = 3;
  t.Add({true, 1, 2, 3, 1.5, 2.5, 3.5}, 2);
  // The larger of the two rows' places counts for the whole file, so columns without a setting get
  // 5, whichever row is written.
  t.Add({false}, 5);
  auto e = Exporter(t.Ready());
  EXPECT_EQ(e->Decimals(), 5);
  std::string bytes = Export(*e);
  TDbf f(bytes);

  EXPECT_EQ(uint8_t(bytes[0]), 3);
  int y, m, d;
  // The header carries the day of the export, with the year counted from 1900: 2024 is stored as
  // 124.
  DecodeDate(Date(), y, m, d);
  EXPECT_EQ(uint8_t(bytes[1]), y - 1900);
  EXPECT_EQ(uint8_t(bytes[2]), m);
  EXPECT_EQ(uint8_t(bytes[3]), d);
  EXPECT_EQ(f.NumRecs, 2u);
  EXPECT_EQ(uint8_t(bytes[29]), 0x26);
  // The header bytes that carry nothing in this format variant must be zero and not leftovers of
  // memory.
  for (size_t i : {12u, 13u, 14u, 15u, 16u, 27u, 28u, 30u, 31u})
    EXPECT_EQ(bytes[i], 0) << "header byte " << i;

  // Widths of integers and dates are those of their longest text: "-128" needs 4, "65535" needs 5,
  // "2024.03.15 23:59:58" needs 19.
  struct {
    const char* Name;
    char Type;
    int Len, Places;
  } expected[] = {
      {"B", 'L', 1, 0},   {"I8", 'N', 4, 0},  {"I64", 'N', 21, 0},
      {"U16", 'N', 5, 0}, {"D", 'N', 17, 5}, // precision 15 + 2; places from the rows, the column has none
      {"C", 'N', 20, 3},                     // the column's own decimals
      {"F", 'N', 20, 5},  {"DT", 'C', 19, 0}, {"DA", 'D', 8, 0},
      {"TI", 'C', 8, 0},  {"CH", 'C', 1, 0},  {"S", 'C', 255, 0},
      {"W", 'C', 32, 0},  {"M", 'C', 40, 0},  {"X", 'C', 255, 0}, // no length: the widest text field
  };
  ASSERT_EQ(f.Fields.size(), std::size(expected));
  // Starts at 1 for the deletion flag. The fifteen fields add up to 706, so a record has 707
  // bytes.
  int recLen = 1;
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(f.Fields[i].Name, expected[i].Name);
    EXPECT_EQ(f.Fields[i].Type, expected[i].Type);
    EXPECT_EQ(f.Fields[i].Len, expected[i].Len);
    EXPECT_EQ(f.Fields[i].Places, expected[i].Places);
    // Descriptor i begins after the 32-byte header and i earlier descriptors. Width and places sit
    // in bytes 16 and 17, and what lies around them from 12 to 31 must be zero.
    size_t at = 32 + 32 * i;
    EXPECT_EQ(U32(bytes, at + 12), 0u);
    for (size_t k = 18; k < 32; ++k)
      EXPECT_EQ(bytes[at + k], 0);
    recLen += expected[i].Len;
  }
  EXPECT_EQ(f.HeadLen, 33 + 32 * std::size(expected));
  EXPECT_EQ(f.RecLen, uint32_t(recLen));
  EXPECT_EQ(bytes[f.HeadLen - 1], 0x0D);
  // With these columns that is 513 + 2 * 707 + 1 = 1928 bytes: header, two records and the
  // end-of-file byte. The lines after it look at both ends of that layout.
  ASSERT_EQ(bytes.size(), f.HeadLen + 2 * f.RecLen + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(bytes[f.HeadLen], ' ');
  EXPECT_EQ(bytes[f.HeadLen + f.RecLen], ' ');
}

TEST(VekDBaseExporter, DescriptorsAreWrittenWithoutTitleOption) {
  TSmallTable t({{"A", dtInt32}, {"B", dtAnsiString}});
  t.Add({7, "x"});
  auto e = Exporter(t.Ready());
  std::string with = Export(*e);
  // A dBase file cannot be read without its descriptors, so leaving out the column names must
  // change no byte of it.
  e->Options.Exclude(eoColumnNames);
  EXPECT_EQ(Export(*e), with);
  TDbf f(with);
  ASSERT_EQ(f.Fields.size(), 2u);
  EXPECT_EQ(f.Cell(0, "A"), std::string(10, ' ') + "7");
}

TEST(VekDBaseExporter, ValuesFillTheirFields) {
  TSmallTable t({{"Flag", dtBoolean},
                 {"Qty", dtInt32},
                 {"Zero", dtInt32},
                 {"Price", dtDouble},
                 {"Day", dtDate},
                 {"Stamp", dtDateTime},
                 {"At", dtTime},
                 {"Name", dtAnsiString},
                 {"Note", dtMemoString},
                 {"Code", dtChar},
                 {"Money", dtCurrency},
                 {"Fix", dtFixed},
                 {"Long", dtAnsiString}});
  // Marks the column so that a zero is written as blanks. Qty and the other number columns stay
  // without the mark.
  t.Column("Zero")->SetAttributes(t.Column("Zero")->Attributes().Include(caZeroEmpty));
  t.Column("Name")->SetLength(12);
  t.Column("Code")->SetLength(4);
  t.Column("Money")->Decimals = 2;
  t.Column("Long")->SetLength(300);
  TDateTime day = EncodeDate(2024, 3, 15);
  // The rows' places are 2 here and 4 in the next row, so Price and Fix have 4 in both: 1.5
  // becomes "1.5000". Money keeps the 2 set on its column.
  t.Add({true, -1, 0, 1.5, Variant::FromDate(day), Variant::FromDate(day),
         Variant::FromDate(EncodeTime(10, 30, 5, 0)), "Сурабанк", "a\r\nb", "БОНД", 12.5, "-3.25",
         std::string(300, 'x')},
        2);
  // The time value 0.0 is midnight and no null, so it must come out as "00:00:00" and not as
  // blanks.
  t.Add({false, 255, 5, -1000.125, Variant::FromDate(day + 1),
         Variant::FromDate(day + EncodeTime(23, 59, 58, 0)), Variant::FromDate(0.0), "123456789012",
         "line\rno feed", "EQ", Variant(), Variant()},
        4);
  t.Add({});
  auto e = Exporter(t.Ready());
  TDbf f(Export(*e));
  ASSERT_EQ(f.Records(), 3u);
  EXPECT_EQ(f.Field("Price").Places, 4);

  // Numbers stand at the right of their field and texts at the left, both filled up with blanks.
  // Note has the default width of 32: "a\r\nb" loses its carriage return and takes 3 bytes, which
  // leaves 29 blanks.
  struct {
    size_t Row;
    const char* Field;
    std::string Bytes;
  } cases[] = {
      {0, "Flag", "Y"},
      {1, "Flag", "N"},
      {0, "Qty", "         -1"},
      {1, "Qty", "        255"},
      {0, "Zero", "           "}, // a suppressed zero
      {1, "Zero", "          5"},
      {0, "Price", "           1.5000"},
      {1, "Price", "       -1000.1250"},
      {0, "Day", "20240315"},
      {1, "Day", "20240316"},
      {0, "Stamp", "2024.03.15         "}, // midnight: no time
      {1, "Stamp", "2024.03.15 23:59:58"},
      {0, "At", "10:30:05"},
      {1, "At", "00:00:00"},
      {0, "Name", Oem("Сурабанк") + "    "},
      {1, "Name", "123456789012"},
      {0, "Note", "a\nb" + std::string(29, ' ')},
      {1, "Note", "lineno feed" + std::string(21, ' ')},
      {0, "Code", Oem("БОНД")},
      {1, "Code", "EQ  "},
      {0, "Money", "               12.50"},
      {1, "Money", std::string(20, ' ')},
      {0, "Fix", "             -3.2500"},
      {0, "Long", std::string(255, 'x')}, // a text field holds at most 255 bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.Cell(c.Row, c.Field), c.Bytes) << "row " << c.Row << " field " << c.Field;
  // a row of nulls is blank from the deletion flag on
  EXPECT_EQ(f.Bytes.substr(f.HeadLen + 2 * f.RecLen, f.RecLen), std::string(f.RecLen, ' '));
}

TEST(VekDBaseExporter, ShownZeroesAreWritten) {
  TSmallTable t({{"Zero", dtInt32}, {"Price", dtDouble}});
  for (const char* c : {"Zero", "Price"})
    t.Column(c)->SetAttributes(t.Column(c)->Attributes().Include(caZeroEmpty));
  t.Column("Price")->Decimals = 1;
  t.Add({0, 0.0});
  auto e = Exporter(t.Ready());
  TDbf hidden(Export(*e));
  EXPECT_EQ(hidden.Cell(0, "Zero"), std::string(11, ' '));
  EXPECT_EQ(hidden.Cell(0, "Price"), std::string(17, ' '));
  // Overrides the columns' zero suppression on the same exporter, which shows that the setting is
  // looked at in each run and not fixed at construction.
  e->SetShowZeroes(true);
  TDbf shown(Export(*e));
  EXPECT_EQ(shown.Cell(0, "Zero"), std::string(10, ' ') + "0");
  EXPECT_EQ(shown.Cell(0, "Price"), std::string(14, ' ') + "0.0");
}

// A number that does not fit is written as asterisks over the whole field, since cutting digits
// would leave a wrong but believable value.
TEST(VekDBaseExporter, NumbersWiderThanTheirFieldAreAsterisks) {
  TSmallTable t({{"Small", dtInt32}, {"Price", dtDouble}, {"U", dtUInt64}});
  t.Column("Small")->SetLength(3);
  t.Column("Price")->Decimals = 2;
  // The width is precision plus places, 6 + 2. The text "99999.99" just fills it, while
  // "100000.00" and "-99999.99" need 9 characters.
  t.Column("Price")->SetPrecision(6); // width 8
  t.Add({999, 99999.99, Variant((unsigned long long)18446744073709551615ull)});
  t.Add({-99, 100000.0});
  t.Add({1000, -99999.99});
  t.Add({-100, 1e300});
  // NaN and infinity have no digits to write, so they get the same asterisks as a number that is
  // too wide.
  t.Add({0, std::numeric_limits<double>::quiet_NaN()});
  t.Add({0, -std::numeric_limits<double>::infinity()});
  auto e = Exporter(t.Ready());
  TDbf f(Export(*e));
  ASSERT_EQ(f.Field("Small").Len, 3);
  ASSERT_EQ(f.Field("Price").Len, 8);
  struct {
    size_t Row;
    const char* Field;
    const char* Bytes;
  } cases[] = {
      {0, "Small", "999"},
      {1, "Small", "-99"},
      {2, "Small", "***"},
      {3, "Small", "***"},
      {0, "Price", "99999.99"},
      {1, "Price", "********"},
      {2, "Price", "********"},
      {3, "Price", "********"},
      {4, "Price", "********"},
      {5, "Price", "********"},
      {0, "U", "18446744073709551615"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.Cell(c.Row, c.Field), c.Bytes) << "row " << c.Row << " field " << c.Field;
}

TEST(VekDBaseExporter, UnsupportedColumnFailsConstruction) {
  TSmallTable t({{"A", dtInt32}, {"E", dtExtended}});
  t.Add({1});
  // Ready() is evaluated before the exporter throws, so the view exists afterwards and the second
  // attempt can use t.View.
  EXPECT_THROW(Exporter(t.Ready()), EVekError);
  t.Column("E")->SetVisibility(viNothing); // not an export column
  EXPECT_NO_THROW(Exporter(t.View));
}

// The header stores the record length in 16 bits, so 65,535 is the limit. 258 fields of 255 bytes
// and the deletion flag make 65,791, which has to be refused at construction.
TEST(VekDBaseExporter, RecordsWiderThanTheHeaderCanTellFailConstruction) {
  std::vector<std::pair<std::string, TVekDataType>> cols;
  for (int i = 0; i < 258; ++i)
    cols.push_back({"T" + std::to_string(i), dtAnsiString});
  TSmallTable t(cols);
  for (int i = 0; i < 258; ++i)
    t.Table->Columns()->Items(i)->SetLength(255);
  EXPECT_THROW(Exporter(t.Ready()), EVekError); // 258 * 255 + 1 bytes a record
  for (int i = 0; i < 258; ++i)
    t.Table->Columns()->Items(i)->SetLength(250);
  auto e = Exporter(t.View); // 64,501 bytes
  EXPECT_EQ(int(e->DbfHeader().recLen), 258 * 250 + 1); // a copy: the packed field takes no reference
}

// A wide string column alone is accepted; only a cell with a value stops the export. The first run
// ends before row 1, the one that has such a value.
TEST(VekDBaseExporter, WideStringCellFailsTheRun) {
  TSmallTable t({{"A", dtInt32}, {"W", dtWideString}});
  t.Add({1});
  t.Add({2, "текст"});
  auto e = Exporter(t.Ready());
  EXPECT_NO_THROW(Export(*e, 0, 0)); // a null wide cell is blank
  EXPECT_THROW(Export(*e), EVekError);
}

// Rejects the rows whose key is odd.
class TEvenRows : public TVekDBaseExporter {
public:
  using TVekDBaseExporter::TVekDBaseExporter;
  bool RecordAccepted(TVekRecord* Row) override { return Row->ValueN("No").AsInteger() % 2 == 0; }
};

// A stream that only appends, like a pipe.
class TAppendOnlyStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    Bytes.append(static_cast<const char*>(Buffer), size_t(Count));
    return Count;
  }
  // Takes away the way back to the header, so the exporter cannot correct the record count after
  // the rows are written.
  int64_t Seek(int64_t, TSeekOrigin) override { throw EStreamError("Invalid stream position"); }
  std::string Bytes;
};

TEST(VekDBaseExporter, RecordCountIsTheRecordsWritten) {
  ExportFixture fx(50);
  auto e = Exporter(fx.View);
  EXPECT_EQ(int(e->DbfHeader().numRecs), 50);
  // A start behind the last row is pulled back to it, so 70 gives the one row 49. A negative start
  // becomes 0, so -5..2 gives three rows.
  struct {
    int32_t From, To;
    uint32_t Count;
    int32_t First;
  } ranges[] = {{0, -1, 50, 0}, {10, 19, 10, 10}, {49, -1, 1, 49}, {70, -1, 1, 49}, {-5, 2, 3, 0}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(std::to_string(r.From) + ".." + std::to_string(r.To));
    TDbf f(Export(*e, r.From, r.To));
    EXPECT_EQ(f.NumRecs, r.Count);
    EXPECT_EQ(f.Records(), r.Count);
    EXPECT_EQ(f.Cell(0, "No"),
              std::string(11 - std::to_string(r.First).size(), ' ') + std::to_string(r.First));
  }

  // Rows 5 to 14 are ten, of which 6, 8, 10, 12 and 14 pass the filter. How many pass is known
  // only at the end, so the header must be corrected after the records.
  auto even = TVekExporter::Create<TEvenRows>(fx.View);
  std::string bytes = Export(*even, 5, 14);
  TDbf f(bytes);
  EXPECT_EQ(f.NumRecs, 5u);
  EXPECT_EQ(f.Records(), 5u);
  EXPECT_EQ(even->RecordsWritten(), 5);
  EXPECT_EQ(bytes.back(), 0x1A);
  EXPECT_EQ(f.Cell(0, "No"), std::string(10, ' ') + "6");

  // a stream that already holds bytes: the count is patched in this export's header
  TStringStream s;
  s.WriteString("prefix");
  even->SaveToStream(s, 0, 9);
  std::string all = s.DataString();
  ASSERT_EQ(all.substr(0, 6), "prefix");
  // The count is at byte 4 of the header, and the header begins behind the 6 bytes of "prefix". A
  // patch at position 4 of the stream itself would overwrite the prefix.
  EXPECT_EQ(U32(all, 6 + 4), 5u);
  EXPECT_EQ(all.back(), 0x1A);

  // a stream that cannot seek keeps the count of the range; the file is complete all the same
  TAppendOnlyStream pipe;
  even->SaveToStream(pipe, 0, 9);
  TDbf piped(pipe.Bytes);
  EXPECT_EQ(piped.NumRecs, 10u);
  EXPECT_EQ(piped.Records(), 5u);
  EXPECT_EQ(pipe.Bytes.back(), 0x1A);

  ExportFixture empty(0);
  TDbf none(Export(*Exporter(empty.View)));
  EXPECT_EQ(none.NumRecs, 0u);
  // With no rows only the header and the end-of-file byte remain.
  EXPECT_EQ(none.Bytes.size(), none.HeadLen + 1);
}

// The encoding handed to the run must not reach the file: the language byte names code page 866,
// and names and texts have to agree with it in both runs.
TEST(VekDBaseExporter, TextIsInTheDeclaredCodePageInEveryRun) {
  TSmallTable t({{"S", dtAnsiString}, {"C", dtChar}, {"Имя", dtAnsiString}});
  // Five bytes, just enough for the five letters in code page 866. In UTF-8 they would need ten,
  // and the cell would lose some of them.
  t.Column("S")->SetLength(5);
  t.Column("C")->SetLength(4);
  t.Column("Имя")->SetLength(12);
  t.Add({"ЯЯЯЯЯ", "БОНД", "Ёлка №5"});
  t.Add({"ab", "x", Variant::MakeNull()});
  auto e = Exporter(t.Ready());
  int warnings = 0;
  e->OnCharactersReplaced = [&](HWND, const std::string&, const std::string&) { ++warnings; };
  for (const TVekEncoding* enc : {TVekEncoding::ANSI(), TVekEncoding::UTF8()}) {
    SCOPED_TRACE(enc->IsUTF8() ? "UTF-8" : "ANSI");
    TDbf f(Export(*e, 0, -1, enc));
    EXPECT_EQ(uint8_t(f.Bytes[29]), DbfLanguageDriver866);
    EXPECT_EQ(f.Fields[2].Name, Oem("Имя"));
    EXPECT_EQ(f.Cell(0, "S"), Oem("ЯЯЯЯЯ")); // one byte a character in either run
    EXPECT_EQ(f.Cell(0, "C"), Oem("БОНД"));
    EXPECT_EQ(f.Cell(0, Oem("Имя")), Oem("Ёлка №5     "));
    EXPECT_EQ(f.Cell(1, "S"), "ab   ");
  }
  EXPECT_EQ(warnings, 0); // everything fitted
}

TEST(VekDBaseExporter, CharactersTheCodePageLacksAreQuestionMarksWithOneWarning) {
  // « » and Ґ are in the ANSI code page 1251, not in 866
  TSmallTable t({{"Цена «А»", dtAnsiString}, {"T", dtAnsiString}});
  t.Column("T")->SetLength(8);
  t.Add({"«x»", "Ґ?"});
  t.Add({"y", "«z»"});
  auto e = Exporter(t.Ready());
  std::vector<std::string> texts;
  // Both variables are filled by the handler through references. The second exporter is given a
  // copy of the same handler and reports into them as well.
  HWND owner = 0;
  e->OnCharactersReplaced = [&](HWND Owner, const std::string& Text, const std::string& Caption) {
    texts.push_back(Text);
    owner = Owner;
    EXPECT_EQ(Caption, "Table Export Error");
  };
  // The replacement is made when the fields are set up, so it can be seen before the first export.
  // Each missing character gives one question mark, and the name keeps its length.
  EXPECT_EQ(e->DbfFields()[0].Name(), Oem("Цена ?А?"));
  for (const TVekEncoding* enc : {TVekEncoding::ANSI(), TVekEncoding::UTF8()}) {
    SCOPED_TRACE(enc->IsUTF8() ? "UTF-8" : "ANSI");
    // The handler keeps adding over all runs, so the list is emptied to count the warnings of this
    // run alone.
    texts.clear();
    TDbf f(Export(*e, 0, -1, enc));
    EXPECT_EQ(f.Cell(0, "T"), "??      "); // the text's own '?' stays
    EXPECT_EQ(f.Cell(1, "T"), "?z?     ");
    ASSERT_EQ(texts.size(), 1u); // one warning a run, for the name and both values
    EXPECT_NE(texts[0].find("866"), std::string::npos) << texts[0];
  }
  // values alone warn too, and the owner given to SaveToFile owns the warning
  TSmallTable plain({{"T", dtAnsiString}});
  plain.Column("T")->SetLength(4);
  plain.Add({"a—b"});
  auto p = Exporter(plain.Ready());
  p->OnCharactersReplaced = e->OnCharactersReplaced;
  ExportFixture::TempDir dir;
  texts.clear();
  p->SaveToFile(dir.File("p.dbf"), HWND(5));
  // This table's name is plain ASCII, so the warning can only come from the value with the dash.
  EXPECT_EQ(texts.size(), 1u);
  EXPECT_EQ(owner, HWND(5));
}

// Declared ahead of their definitions, as the next test needs them before the section on the
// outside reader.
std::string ReadSheet(const std::string& File, const std::string& Dir);
void ForEachSheetRow(std::string_view Text, int64_t& Rows, int64_t& Cols,
                     const std::function<void(size_t, const TJson&)>& Row);

TEST(VekDBaseExporter, FileIsReplacedAndComplete) {
  ExportFixture fx(12);
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  std::string file = dir.File("quotes.dbf");
  {
    // An existing file full of other bytes: if the export did not cut it to the new length, its
    // remainder would follow the last record.
    std::ofstream old(file, std::ios::binary);
    old << std::string(100000, 'x');
  }
  auto e = Exporter(fx.View);
  e->SaveToFile(file);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, Export(*e));
  TDbf f(bytes);
  EXPECT_EQ(f.NumRecs, 12u);
  // nothing of the old file follows the end-of-file byte, as the reader checks
  int64_t rows = -1, cols = -1;
  ForEachSheetRow(ReadSheet(file, dir.Path), rows, cols, [](size_t, const TJson&) {});
  // Twelve records and the row of titles. The counters began at -1, so a reader that reports no
  // size fails here as well.
  EXPECT_EQ(rows, 13);
  EXPECT_EQ(cols, int64_t(e->Fields()->Count()));
}

// ---- the independent reader ----------------------------------------------------------------------

// Runs SheetJS on File (no code-page option) and returns what it prints; a reader that fails fails
// the test.
std::string ReadSheet(const std::string& File, const std::string& Dir) {
  // The reader's messages go to a file of their own, so they cannot mix with the JSON on standard
  // output and can still be quoted when it fails. TZ=UTC makes its dates come out at midnight UTC,
  // the form ExpectedCell builds.
  std::string err = Dir + "/reader.err";
  std::string cmd = std::string("TZ=UTC '") + QUELLBAR_NODE + "' '" + QUELLBAR_SOURCE_DIR +
                    "/store/export/tests/reader/readSheet.js' '" + File + "' 2>'" + err + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot start " + cmd);
  std::string out;
  char buf[1 << 16];
  size_t n;
  // Reads up to the end of the output before pclose. A child with more to write than the pipe
  // holds would otherwise never finish.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int status = pclose(p);
  // Any status but 0 counts as failure, even if some JSON was printed, so a half-written result is
  // not compared. The exception makes the calling test fail.
  if (status != 0) {
    std::ifstream e(err);
    std::stringstream text;
    text << e.rdbuf();
    throw std::runtime_error("reader failed (" + std::to_string(status) + "): " + text.str());
  }
  return out;
}

// Walks the reader's {"rows","cols","cells"} one row at a time.
void ForEachSheetRow(std::string_view Text, int64_t& Rows, int64_t& Cols,
                     const std::function<void(size_t, const TJson&)>& Row) {
  // Only one row is held as a parsed value at a time; the whole cell array of 70,000 rows would be
  // a much larger tree. Rows and Cols are set when their members turn up and keep the caller's
  // value if they do not.
  TJsonParser p(Text);
  p.Expect('{');
  do {
    std::string name = p.String();
    p.Expect(':');
    if (name == "cells") {
      p.Expect('[');
      size_t r = 0;
      if (!p.Take(']')) {
        do
          Row(r++, p.Value());
        while (p.Take(','));
        p.Expect(']');
      }
    } else {
      // Every other member must be parsed as well, even if its value is dropped, to bring the
      // position to the next comma.
      TJson v = p.Value();
      if (name == "rows") Rows = int64_t(v.Number);
      if (name == "cols") Cols = int64_t(v.Number);
    }
  } while (p.Take(','));
  p.Expect('}');
}

// Trailing blanks in a text field cannot be told from its padding, so the expected text loses them
// before it is compared.
std::string TrimRightJs(std::string S) {
  while (!S.empty() && std::strchr(" \t\r\n\f\v", S.back()))
    S.pop_back();
  return S;
}

std::string Two(int V) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", V);
  return b;
}

// The cell a reader must report for a view cell: none (0), 'b', 'n', 's' or 'd' (ISO text).
struct TExpectedCell {
  char T = 0;
  bool B = false;
  double N = 0;
  std::string S;
};

// Follows the type of the column to the text, number or date that the file should give back.
// FieldLen is the field's width in the file and cuts only the text types.
TExpectedCell ExpectedCell(TVekRecord* Row, TVekColumn* C, int FieldLen) {
  TExpectedCell x;
  if (Row->IsNullC(C)) {
    // the file holds the blanks of an empty date; SheetJS reads every 8-character 'D' field as a
    // date, blanks as year 0, month 0, day 0 (its own writer's "00000000" reads the same)
    if (C->DataType() == dtDate) {
      x.T = 'd';
      x.S = "1899-11-30T00:00:00.000Z";
    }
    return x;
  }
  Variant v = Row->ValueC(C);
  // A zero in such a column is written as blanks, so a reader finds no cell there. This is why the
  // number cases below set the kind to 0 for it.
  bool zeroEmpty = C->Attributes().Contains(caZeroEmpty);
  TVekDataType t = C->DataType();
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  switch (t) {
  case dtBoolean:
    x.T = 'b';
    x.B = v.AsBoolean();
    break;
  case dtUInt64: { // the variant of a UInt64 cell is signed: take the cell's bytes
    const void* data = nullptr;
    int32_t size = 0;
    uint64_t u = 0;
    if (Row->GetDataP(C, data, size) && size == 8) std::memcpy(&u, data, 8);
    x.N = double(u);
    x.T = zeroEmpty && x.N == 0 ? 0 : 'n';
    break;
  }
  case dtInt8:
  case dtInt16:
  case dtInt32:
  case dtInt64:
  case dtUInt8:
  case dtUInt16:
  case dtUInt32:
    // The reader's JSON numbers are parsed as doubles, so the comparison is made in doubles.
    // Integers beyond 2^53 are compared only as exactly as a double can hold them.
    x.N = double(v.AsInt64());
    x.T = zeroEmpty && x.N == 0 ? 0 : 'n';
    break;
  case dtDouble:
  case dtCurrency:
  case dtFixed:
    x.N = v.AsDouble();
    x.T = zeroEmpty && x.N == 0 ? 0 : 'n';
    break;
  case dtDateTime:
    DecodeDateTime(v.AsDate(), y, mo, d, h, mi, s, ms);
    x.T = 's';
    x.S = std::to_string(y) + "." + Two(mo) + "." + Two(d);
    // Only an exact midnight goes without its time. Milliseconds count in this test though they
    // are not shown, so half a second past midnight expects " 00:00:00".
    if (h || mi || s || ms) x.S += " " + Two(h) + ":" + Two(mi) + ":" + Two(s);
    break;
  case dtDate:
    DecodeDate(v.AsDate(), y, mo, d);
    x.T = 'd';
    x.S = std::to_string(y) + "-" + Two(mo) + "-" + Two(d) + "T00:00:00.000Z";
    break;
  case dtTime:
    DecodeTime(v.AsDate(), h, mi, s, ms);
    x.T = 's';
    x.S = Two(h) + ":" + Two(mi) + ":" + Two(s);
    break;
  case dtCustomData: {
    // Holds the interface for as long as the pointer cast from it is used. A value that does not
    // offer the export interface gives an empty text, which ends up as no cell.
    IRef<IInterface> i = v.AsInterface();
    auto* e = dynamic_cast<IVekExportable*>(i.get());
    x.S = e ? e->AsString() : std::string();
    x.T = 's';
    break;
  }
  default: {
    std::string text = v.AsString();
    // Carriage returns are dropped and line feeds stay, so "a\r\nb" is expected as "a\nb".
    if (text.find_first_of("\r\n") != std::string::npos) std::erase(text, '\r');
    x.S = Utf8Copy(text, 0, size_t(FieldLen)); // one byte a character in the 8-bit code pages
    x.T = 's';
    break;
  }
  }
  // Comes after the cut, because cutting can bring a blank to the end: "ab cd" in a field of 3 is
  // "ab " and then "ab". A text with nothing left is no cell to the reader.
  if (x.T == 's') {
    x.S = TrimRightJs(x.S);
    if (x.S.empty()) x.T = 0;
  }
  return x;
}

// Words a reader's cell for failure messages only. It copes with missing members, since a
// malformed cell is just what it may have to show.
std::string Describe(const TJson* Cell) {
  if (!Cell || Cell->Kind == TJson::jNull) return "nothing";
  const TJson* t = Cell->Member("t");
  const TJson* v = Cell->Member("v");
  std::string out = t ? t->String : "?";
  if (v) {
    if (v->Kind == TJson::jString) out += " '" + v->String + "'";
    if (v->Kind == TJson::jNumber) out += " " + std::to_string(v->Number);
    if (v->Kind == TJson::jBool) out += v->Bool ? " true" : " false";
  }
  return out;
}

// The kind must agree before the value is looked at, so the text "5" does not pass for the number
// 5. Numbers are compared exactly, with no tolerance.
bool SameCell(const TExpectedCell& X, const TJson& Cell) {
  if (X.T == 0) return Cell.Kind == TJson::jNull;
  if (Cell.Kind != TJson::jObject) return false;
  const TJson* t = Cell.Member("t");
  const TJson* v = Cell.Member("v");
  if (!t || !v || t->String != std::string(1, X.T)) return false;
  switch (X.T) {
  case 'b':
    return v->Kind == TJson::jBool && v->Bool == X.B;
  case 'n':
    return v->Kind == TJson::jNumber && v->Number == X.N;
  default:
    return v->Kind == TJson::jString && v->String == X.S;
  }
}

TEST(VekDBaseExporter, IndependentReaderSeesTheViewsValues) {
  // More rows than 16 bits can count, so a record count cut to its low half would show up as a
  // wrong number of rows.
  ExportFixture fx(70000);
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  std::string file = dir.File("quotes.dbf");
  auto e = Exporter(fx.View);
  e->SaveToFile(file);

  std::string json = ReadSheet(file, dir.Path);
  const TVekViewRecords& rows = fx.View->Records();
  size_t cols = size_t(e->Fields()->Count());
  int64_t sheetRows = -1, sheetCols = -1;
  size_t seen = 0, failures = 0;
  // One bad column could fail in all 70,000 rows; each column reports three of them, and the total
  // in failures still counts the rest.
  std::vector<size_t> shown(cols); // failures reported per column, a few each
  // An ASSERT in here leaves only the function for this row, and the walk goes on with the next
  // one. The checks after the walk catch rows that never came.
  ForEachSheetRow(json, sheetRows, sheetCols, [&](size_t R, const TJson& Row) {
    ++seen;
    ASSERT_EQ(Row.Items.size(), cols) << "sheet row " << R;
    if (R == 0) {
      for (size_t c = 0; c < cols; ++c) {
        TExpectedCell name{'s', false, 0, std::string(e->DbfFields()[c].Name())};
        EXPECT_TRUE(SameCell(name, Row.Items[c])) << "title " << c << ": " << Describe(&Row.Items[c]);
      }
      return;
    }
    // Guards the index below: sheet row 0 holds the titles, so sheet row R is view row R - 1.
    ASSERT_LE(R, size_t(rows.Count()));
    TVekRecord* row = rows[int32_t(R - 1)];
    for (size_t c = 0; c < cols; ++c) {
      TVekColumn* col = e->Fields()->Items(int32_t(c));
      TExpectedCell x = ExpectedCell(row, col, e->DbfFields()[c].len);
      if (!SameCell(x, Row.Items[c])) {
        ++failures;
        if (++shown[c] <= 3)
          ADD_FAILURE() << "row " << R - 1 << " column " << col->Name() << ": expected " << x.T << " '" << x.S
                        << "' " << x.N << (x.B ? " true" : "") << ", reader reports "
                        << Describe(&Row.Items[c]);
      }
    }
  });
  EXPECT_EQ(sheetRows, 70001);
  EXPECT_EQ(sheetCols, int64_t(cols));
  EXPECT_EQ(seen, size_t(70001));
  EXPECT_EQ(failures, 0u);
  // the fixture's kinds all reached the reader: every column, the Cyrillic texts among them
  EXPECT_EQ(cols, Columns().size() + 1);
}

// ---- LibreOffice --------------------------------------------------------------------------------

// What LibreOffice's CSV shows of a descriptor: name, type, width and places as it lists them.
std::string LibreOfficeTitle(const TDbfField& F) {
  // A text field is shown with its width, a number with width and places, and the other types with
  // the letter alone: "Имя,C,20", "Цена,N,17,2". The name is stored in code page 866 and the CSV
  // is UTF-8, hence the conversion.
  std::string out = CodePageToUtf8(F.Name(), CP_866) + "," + F.what;
  if (F.what == 'C') out += "," + std::to_string(F.len);
  if (F.what == 'N') out += "," + std::to_string(F.len) + "," + std::to_string(F.places);
  return out;
}

// Whether LibreOffice's text of a cell is what the view holds (its dates are month/day/year).
bool SameAsLibreOffice(const TExpectedCell& X, const std::string& Got) {
  switch (X.T) {
  case 0:
    return Got.empty();
  case 'b':
    return Got == (X.B ? "TRUE" : "FALSE");
  case 'n': {
    char* end = nullptr;
    double v = std::strtod(Got.c_str(), &end);
    // The whole text must be a number, not just its beginning. The tolerance is relative for
    // values above 1 and a fixed 1e-14 below, since the value has gone through decimal text.
    return !Got.empty() && *end == 0 && std::fabs(v - X.N) <= 1e-14 * std::max(1.0, std::fabs(X.N));
  }
  case 'd':
    // Reorders the ISO text by position: "2024-03-15T00:00:00.000Z" becomes "03/15/2024".
    return Got == X.S.substr(5, 2) + "/" + X.S.substr(8, 2) + "/" + X.S.substr(0, 4);
  default:
    return Got == X.S;
  }
}

// The file read through the filter of the code page its language byte names.
libreoffice::TSheet ReadDbfWithLibreOffice(const std::string& File, const TVekDBaseExporter& E) {
  // The filter is told the code page, 866 being its number 30, so the call reads with "dBase:30".
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  int encoding = libreoffice::TextEncodingOf(E.TextCodePage());
  EXPECT_NE(encoding, 0);
  return libreoffice::Read(File, "dBase:" + std::to_string(encoding));
}

TEST(VekDBaseExporter, LibreOfficeReadsCyrillicNamesAndTexts) {
  TSmallTable t({{"Имя", dtAnsiString}, {"Цена", dtDouble}, {"Код", dtChar}, {"Примечание", dtMemoString}});
  t.Column("Имя")->SetLength(20);
  t.Column("Цена")->Decimals = 2;
  t.Column("Код")->SetLength(4);
  t.Column("Примечание")->SetLength(40);
  // The comma in the last text makes the CSV field a quoted one, so the CSV parser is put to work
  // as well.
  t.Add({"Сбербанк ао", 301.5, "БОНД", "Ёлка №5, ёж"});
  t.Add({"Газпром", -7.25, "EQ", Variant::MakeNull()});
  auto e = Exporter(t.Ready());
  ExportFixture::TempDir dir;
  for (const TVekEncoding* enc : {TVekEncoding::ANSI(), TVekEncoding::UTF8()}) {
    SCOPED_TRACE(enc->IsUTF8() ? "UTF-8" : "ANSI");
    std::string file = dir.File(enc->IsUTF8() ? "u.dbf" : "a.dbf");
    e->SaveToFile(file, 0, 0, -1, enc);
    libreoffice::TSheet sheet = ReadDbfWithLibreOffice(file, *e);
    // "Примечание" has exactly ten characters and keeps its full name. Цена is 17 wide, from the
    // default precision of 15 and its 2 places.
    libreoffice::TSheet expected = {{"Имя,C,20", "Цена,N,17,2", "Код,C,4", "Примечание,C,40"},
                                    {"Сбербанк ао", "301.5", "БОНД", "Ёлка №5, ёж"},
                                    {"Газпром", "-7.25", "EQ", ""}};
    EXPECT_EQ(sheet, expected);
  }
}

TEST(VekDBaseExporter, LibreOfficeSeesTheViewsValues) {
  ExportFixture fx(300);
  auto e = Exporter(fx.View);
  ExportFixture::TempDir dir;
  const TVekViewRecords& rows = fx.View->Records();
  const size_t cols = size_t(e->Fields()->Count());
  for (const TVekEncoding* enc : {TVekEncoding::ANSI(), TVekEncoding::UTF8()}) {
    SCOPED_TRACE(enc->IsUTF8() ? "UTF-8" : "ANSI");
    std::string file = dir.File(enc->IsUTF8() ? "u.dbf" : "a.dbf");
    e->SaveToFile(file, 0, 0, -1, enc);
    libreoffice::TSheet sheet = ReadDbfWithLibreOffice(file, *e);
    // Guards the row index used below; the extra row is the one with the titles.
    ASSERT_EQ(sheet.size(), size_t(rows.Count()) + 1);
    ASSERT_EQ(sheet[0].size(), cols);
    for (size_t c = 0; c < cols; ++c)
      EXPECT_EQ(sheet[0][c], LibreOfficeTitle(e->DbfFields()[c]));
    int failures = 0;
    // Both loops end at ten failures, so one systematic difference does not flood the log. The
    // count starts anew for each encoding.
    for (size_t r = 1; r < sheet.size() && failures < 10; ++r) {
      ASSERT_EQ(sheet[r].size(), cols) << "row " << r;
      TVekRecord* row = rows[int32_t(r - 1)];
      for (size_t c = 0; c < cols && failures < 10; ++c) {
        TVekColumn* col = e->Fields()->Items(int32_t(c));
        TExpectedCell x = ExpectedCell(row, col, e->DbfFields()[c].len);
        if (row->IsNullC(col)) x.T = 0; // a blank date is an empty cell here
        if (!SameAsLibreOffice(x, sheet[r][c])) {
          ++failures;
          ADD_FAILURE() << "row " << r - 1 << " column " << col->Name() << ": expected " << x.T << " '" << x.S
                        << "' " << x.N << ", LibreOffice shows '" << sheet[r][c] << "'";
        }
      }
    }
  }
}

} // namespace
