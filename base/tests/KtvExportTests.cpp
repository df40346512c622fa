/*
 * Exports a small table through layouts read from an XML file, as delimited text and as a dBASE
 * file. A layout is looked up by table name and version; it lists fields with a type, a length and
 * an expression to be worked out for each row, and an exporter is then created from a view and
 * that layout. The layout file name, KTVMap and the format settings are global, so the fixture
 * sets them up and puts them back. The dBASE bytes are checked by offset and once more by a
 * separate reader.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "base/KtvExport.h"
#include "base/tests/RunCommand.h"
#include "tests/support/TestFiles.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "store/tables/VekData.Columns.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"

namespace {

// PRICE has no length of its own, so it comes from the type list of the table's version: 12 with 2
// decimals for 2.0, 14 with 4 for 10. The blanks around " 2.0 " and " N " must be trimmed for that
// match. TradeFields has eight fields: Trades 2.0 takes the first seven, and Short asks for nine.
const std::string kLayouts = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<Compatibility>
  <Types>
    <Type Version=" 2.0 " Name=" N " Length="12" Decimals="2"/>
    <Type Version="10" Name="N" Length="14" Decimals="4"/>
    <Type Version="2.0" Name="C" Length="0"/>
  </Types>
  <Tables>
    <Table Name="Trades" Version="2.0" Count="7" Fields="TradeFields"/>
    <Table Name="Trades" Version="10" Count="2" Fields="TradeFields"/>
    <Table Name="NoLength" Version="2.0" Count="1" Fields="NoLengthFields"/>
    <Table Name="Short" Version="2.0" Count="9" Fields="TradeFields"/>
    <Table Name="Missing" Version="2.0" Count="1" Fields="NoSuchFields"/>
  </Tables>
  <Fields Name="TradeFields">
    <Field Name="SECID" Type="C" Length="8" Expression="SECID"/>
    <Field Name="PRICE" Type="N" Expression="PRICE"/>
    <Field Name="QTY5" Type="N" Length="5" Expression="QTY + 0"/>
    <Field Name="QTY10" Type="N" Length="10" Expression="QTY + 0"/>
    <Field Name="DDAY" Type="D" Length="8" Expression="YMD(2024, 12, 31)"/>
    <Field Name="CDAY" Type="C" Length="10" Expression="YMD(2024, 12, 31)"/>
    <Field Name="BAD" Type="C" Length="4" Expression="(("/>
    <Field Name="EXTRA" Type="C" Length="4" Expression="SECID"/>
  </Fields>
  <Fields Name="NoLengthFields">
    <Field Name="ODD" Type="Z" Expression="PRICE"/>
  </Fields>
</Compatibility>
)XML";

using testfiles::ReadFile;
using testfiles::WriteFile;

struct Ktv : ::testing::Test {
  QTemporaryDir dir;
  // Copied when the fixture is constructed, before SetUp changes the date separator, so TearDown
  // can restore the original settings.
  TFormatSettings saved = FormatSettings();
  std::unique_ptr<TVekTable> table;
  // Created by the table's view list and not deleted here; it must not be used once table is
  // reset.
  TVekView* view = nullptr;
  void SetUp() override {
    WriteFile(Path("compatibility.xml"), kLayouts);
    SetKTVLayoutFileName(Path("compatibility.xml"));
    FormatSettings().DateSeparator = '.';
    table = std::make_unique<TVekTable>("Trades");
    table->Columns()->Add("SECID", dtAnsiString)->SetLength(12);
    table->Columns()->Add("PRICE", dtDouble);
    table->Columns()->Add("QTY", dtInt64);
    table->Insert({"СБЕР", 301.25, int64_t(1234567)});
    table->Insert({"GAZP", 160.5, int64_t(42)});
    // The view orders rows by SECID: GAZP comes before the Cyrillic СБЕР, although it was inserted
    // second.
    view = table->Views()->Add("BySec", "SECID", "");
  }
  void TearDown() override {
    SetKTVLayoutFileName("");
    // A test may point KTVMap at a local vector, so it must not keep that address after the test.
    KTVMap = nullptr;
    table.reset();
    FormatSettings() = saved;
  }
  std::string Path(const char* Name) const { return dir.filePath(Name).toStdString(); }
};

TEST_F(Ktv, VersionsAreListedAndChecked) {
  TStringList versions;
  versions.Add("stale");
  EnumKTVVersions(versions);
  ASSERT_EQ(versions.Count(), 2);
  // Each version is listed once and in text order, which puts "10" before "2.0" although the file
  // names 2.0 first. The stale entry is gone.
  EXPECT_EQ(versions.Get(0), "10");
  EXPECT_EQ(versions.Get(1), "2.0");
  EXPECT_EQ(CheckKTVVersion("10"), "10");
  // An unknown version is replaced by one from the list, here "2.0". With an empty list there is
  // nothing to choose from, and the version comes back unchanged, as below.
  EXPECT_EQ(CheckKTVVersion("3.5"), "2.0");
  SetKTVLayoutFileName(Path("none.xml"));
  EnumKTVVersions(versions);
  EXPECT_EQ(versions.Count(), 0);
  EXPECT_EQ(CheckKTVVersion("3.5"), "3.5");
  WriteFile(Path("broken.xml"), "<Compatibility><Tables>");
  SetKTVLayoutFileName(Path("broken.xml"));
  // Broken XML counts as a file without versions; the error does not reach the caller.
  EXPECT_NO_THROW(EnumKTVVersions(versions));
  EXPECT_EQ(versions.Count(), 0);
}

TEST_F(Ktv, LayoutLookup) {
  auto m = FindKTVTableMapping("trades", "2.0"); // names and versions ignore case
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ActionName, "Trades");
  ASSERT_EQ(m->FieldCount, 7);
  ASSERT_EQ(m->FieldMap.size(), 7u); // the first Count of eight fields
  EXPECT_EQ(m->FieldMap[1].FieldLen, 12); // from the type list of its version
  EXPECT_EQ(m->FieldMap[1].Decimals, 2);
  auto ten = FindKTVTableMapping("Trades", "10");
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->FieldMap[1].FieldLen, 14);
  EXPECT_EQ(m->FieldMap[1].FieldLen, 12); // a later lookup leaves the earlier result alone
  EXPECT_FALSE(FindKTVTableMapping("NoLength", "2.0")); // no length anywhere: rejected
  EXPECT_FALSE(FindKTVTableMapping("Short", "2.0"));    // Count above the fields
  EXPECT_FALSE(FindKTVTableMapping("Missing", "2.0"));
  EXPECT_FALSE(FindKTVTableMapping("Trades", ""));
  EXPECT_FALSE(FindKTVTableMapping("", "2.0"));
  EXPECT_EQ(KTVTypeList().size(), 3u);
  EXPECT_EQ(KTVTypeList()[0].Version, "2.0");
  EXPECT_EQ(KTVTypeList()[0].FieldType, 'N');

  // fixed sizes: an expression of 200 characters keeps 113, a version of 40 keeps 31, a name 11 bytes
  const std::string longVersion(40, 'v'), longExpr(200, '1');
  WriteFile(Path("long.xml"), "<C><Tables><Table Name=\"Действие\" Version=\"" + longVersion +
                                  "\" Count=\"1\" Fields=\"F\"/></Tables><Fields Name=\"F\"><Field "
                                  "Name=\"ОЧЕНЬДЛИННОЕИМЯ\" Type=\"C\" Length=\"3\" Expression=\"" +
                                  longExpr + "\"/></Fields></C>");
  SetKTVLayoutFileName(Path("long.xml"));
  // The lookup uses the full 40-character version and the name in lower case, so the match is made
  // before the version is cut and ignores case for Cyrillic too.
  auto cut = FindKTVTableMapping("действие", longVersion);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Version, std::string(31, 'v'));
  EXPECT_EQ(cut->FieldMap[0].Expression.size(), 113u);
  // The 11 bytes are counted in code page 1251, where a Cyrillic letter takes one byte, so 11
  // letters remain. In UTF-8 the same limit would leave five.
  EXPECT_EQ(cut->FieldMap[0].FieldName, Utf8ToCodePage("ОЧЕНЬДЛИННО", CP_1251));

  // the caller's table when the file has nothing
  std::vector<TKTVTableMapping> table(2);
  table[0].ActionName = "Own";
  table[0].Version = "1";
  table[0].FieldCount = 1;
  table[0].FieldMap.push_back({"A", 'C', 4, 0, "SECID"});
  // KTVMap keeps the address of the vector, not a copy, so the vector must live as long as lookups
  // may use it.
  KTVMap = &table;
  ASSERT_TRUE(FindKTVTableMapping("OWN", "1"));
  EXPECT_EQ(FindKTVTableMapping("OWN", "1")->FieldMap[0].FieldName, "A");
  EXPECT_FALSE(FindKTVTableMapping("Own", "2"));
}

TEST_F(Ktv, TextLayout) {
  auto m = FindKTVTableMapping("Trades", "2.0");
  ASSERT_TRUE(m);
  auto e = TKTVTextExporter::Create(view, *m);
  e->SetDelimiter(u';');
  // a lookup during the export changes nothing of what it writes
  FindKTVTableMapping("Trades", "10");
  e->SaveToFile(Path("out.txt"), 0, 0, -1, TVekEncoding::UTF8());
  // Text ignores field lengths, so 1234567 appears in full even for the 5-wide QTY5. The seventh
  // field is BAD, whose expression does not parse: it stays empty, and the last semicolon is the
  // one before it.
  EXPECT_EQ(ReadFile(Path("out.txt")), "GAZP;160.5;42;42;31.12.2024;31.12.2024;\r\n"
                                       "СБЕР;301.25;1234567;1234567;31.12.2024;31.12.2024;\r\n");
}

TEST_F(Ktv, DBaseLayout) {
  auto m = FindKTVTableMapping("Trades", "2.0");
  ASSERT_TRUE(m);
  auto e = TKTVDBaseExporter::Create(view, *m);
  EXPECT_EQ(e->ExpandRatio(), 4);
  ASSERT_EQ(e->DbfFields().size(), 7u);
  EXPECT_EQ(e->DbfFields()[1].len, 12);
  EXPECT_EQ(e->DbfFields()[1].places, 2);
  // The exporter must not depend on the caller's layout after Create, so it is released, and
  // another version is looked up before saving.
  m.reset();
  FindKTVTableMapping("Trades", "10");
  e->SaveToFile(Path("out.dbf"));
  const std::string bytes = ReadFile(Path("out.dbf"));
  ASSERT_GT(bytes.size(), 32u + 7 * 32 + 1);
  // Byte 29 of a dBASE header names the language driver; the row text below is in code page 866.
  EXPECT_EQ(uint8_t(bytes[29]), 0x26);
  // A dBASE header has 32 bytes, 32 more per field and a terminator: 32 + 224 + 1 = 257. A record
  // is one deletion mark plus the field lengths, 58 in all. With two records and the end mark the
  // file has 257 + 116 + 1 = 374 bytes.
  const size_t head = 32 + 7 * 32 + 1, rec = 1 + 8 + 12 + 5 + 10 + 8 + 10 + 4;
  ASSERT_EQ(bytes.size(), head + 2 * rec + 1);
  const std::string second = bytes.substr(head + rec, rec);
  // Offset 0 is the deletion mark, so SECID starts at 1. Each later offset adds the length before
  // it: 1 + 8 = 9, 9 + 12 = 21, 21 + 5 = 26 and so on up to 54.
  EXPECT_EQ(second.substr(1, 8), Utf8ToCodePage("СБЕР    ", CP_866));
  EXPECT_EQ(second.substr(9, 12), "      301.25");
  // 1234567 has seven digits for five places; the field is filled with stars instead of a
  // shortened, wrong number.
  EXPECT_EQ(second.substr(21, 5), "*****");      // wider than its field
  EXPECT_EQ(second.substr(26, 10), "   1234567"); // right-aligned
  EXPECT_EQ(second.substr(36, 8), "20241231");
  EXPECT_EQ(second.substr(44, 10), "31.12.2024"); // the system's date separator
  EXPECT_EQ(second.substr(54, 4), "    ");       // an expression that does not parse

  // an independent reader sees the same rows, Cyrillic through the language driver
  int status = 0;
  // Needs node on the machine. TZ=UTC keeps the reader's dates from depending on the local time
  // zone.
  const std::string out = RunCommand(std::string("TZ=UTC node '") + QUELLBAR_SOURCE_DIR +
                                         "/store/export/tests/reader/readSheet.js' '" + Path("out.dbf") + "'",
                                     status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"СБЕР\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"SECID\""), std::string::npos) << out;
  EXPECT_NE(out.find("301.25"), std::string::npos) << out;
}

} // namespace
