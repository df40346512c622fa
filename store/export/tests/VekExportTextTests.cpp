/*
 * Checks the text and XML exporters in two ways: small hand-filled tables are compared with
 * literal output, and large fixtures are written to a file and read back. Export turns a run over
 * a TSmall table into one string. The read-back tests parse the file with separate readers and
 * compare it row by row with values worked out without the exporter. The XML one also starts
 * xmllint, so it needs that program at the path in QUELLBAR_XMLLINT. One test switches the
 * process-wide ANSI code page and must put it back before it ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/values/VekErrors.h"
#include "store/export/VekExport.Text.h"
#include "store/export/VekExport.Xml.h"
#include "store/export/tests/Delimited.h"
#include "store/export/tests/ExportFixture.h"
#include "store/export/tests/ExportTestLists.h"

namespace {

// A small table of our own for the format's edge cases.
struct TSmall {
  std::unique_ptr<TVekTable> Table = std::make_unique<TVekTable>("Small");
  // Owns the view that View points to, so View is valid only as long as this list is.
  std::unique_ptr<TVekViewList> Own;
  TVekView* View = nullptr;
  // The order of the Add calls fixes the order of the values given to Row: Code, Price, Qty, Day,
  // Stamp, At.
  TSmall() {
    Table->Columns()->Add("Code", dtAnsiString)->SetLength(40);
    TVekColumn* price = Table->Columns()->Add("Price", dtDouble);
    price->Decimals = 1;
    TVekColumn* qty = Table->Columns()->Add("Qty", dtInt32);
    // A zero in Qty counts as empty in the output. Price lacks this attribute, so its zeros are
    // written.
    qty->SetAttributes(qty->Attributes().Include(caZeroEmpty));
    Table->Columns()->Add("Day", dtDate);
    Table->Columns()->Add("Stamp", dtDateTime);
    Table->Columns()->Add("At", dtTime);
  }
  ~TSmall() {
    // The view list refers to the table, so it has to go first.
    Own.reset();
    Table.reset();
  }
  void Row(std::initializer_list<Variant> Values) { Table->Insert(Values); }
  // Call this after the rows are inserted and before an exporter is created; View is null until
  // then.
  void Ready() { View = exportfixture::MakeAllView(Table.get(), Own); }
  TVekColumn* Column(const char* Name) { return Table->Columns()->Names(Name); }
};

// Exports all rows. Without an encoding the exporter picks its own default, which is windows-1251
// for text and UTF-8 for XML.
template <class T> std::string Export(T& E, const TVekEncoding* Encoding = nullptr) {
  TStringStream s;
  E.SaveToStream(s, 0, -1, Encoding);
  // Writing leaves the position at the end, so without this ReadAll would find nothing.
  s.SetPosition(0);
  return s.ReadAll();
}

TStringsPtr Fields(std::initializer_list<const char*> Names) {
  return MakeStrings(std::vector<std::string>(Names.begin(), Names.end()));
}

std::string ReadFile(const std::string& Name) {
  // Binary mode keeps CR and LF bytes as they were written. A file that cannot be opened reads as
  // an empty string.
  std::ifstream in(Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command and returns its exit code and standard output.
// Trailing line breaks are dropped from the output.
int Shell(const std::string& Command, std::string& Out) {
  Out.clear();
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  // Reads until the command closes its output, so a long output cannot block it before pclose
  // waits for it.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    Out.append(buf, n);
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r'))
    Out.pop_back();
  int rc = pclose(p);
  // pclose returns a wait status, not the exit code. A command ended by a signal has no exit code
  // and gives -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Turns CRLF and a lone CR into a single LF, so "a\r\nb" and "a\rb" both become "a\nb". Texts with
// different line ends can then be compared.
std::string Lf(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// ---- delimited text ----------------------------------------------------------------------------

TEST(VekExportText, DelimiterQuotingAndLineBreaks) {
  TSmall S;
  S.Row({"plain", 1.25, 0, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Row({"a;b", -2.0, 7, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Row(
      {"say \"hi\"", Variant::MakeNull(), 3, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Row({"line1\r\nline2", 0.0, 2, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Row({"a,b", 3.0, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Ready();
  auto e = TVekExporter::Create<TVekTextExporter>(S.View, Fields({"Code", "Price", "Qty"}).get());
  // Pins the separator so that the expected text does not depend on the locale.
  e->FormatSettings.DecimalSeparator = '.';
  e->SetDelimiter(u';');
  EXPECT_EQ(e->Delimiter(), u';');
  EXPECT_EQ(e->QuoteCharacter, u'"');
  // A null gives an empty field, as in ";;3". A line break inside a value is written as a bare LF,
  // while records end in CRLF. "a,b" stays bare because only the current delimiter causes quoting.
  EXPECT_EQ(Export(*e), "Code;Price;Qty\r\n"
                        "plain;1.3;\r\n" // a suppressed zero is an empty field; 1.25 rounds to one decimal
                        "\"a;b\";-2.0;7\r\n"
                        "\"say \"\"hi\"\"\";;3\r\n"
                        "\"line1\nline2\";0.0;2\r\n"
                        "a,b;3.0;\r\n");

  // With no delimiter "a;b" needs no quotes, but quote characters and line feeds inside a value
  // still cause them.
  e->SetDelimiter(0); // values run together; titles are never quoted
  EXPECT_EQ(Export(*e), "CodePriceQty\r\n"
                        "plain1.3\r\n"
                        "a;b-2.07\r\n"
                        "\"say \"\"hi\"\"\"3\r\n"
                        "\"line1\nline2\"0.02\r\n"
                        "a,b3.0\r\n");
}

TEST(VekExportText, NumbersAreQuotedWhenTheDelimiterIsTheDecimalSeparator) {
  TSmall S;
  S.Row({"x", 1.5, 12, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Ready();
  auto e = TVekExporter::Create<TVekTextExporter>(S.View, Fields({"Code", "Price", "Qty"}).get());
  e->FormatSettings.DecimalSeparator = ',';
  e->SetDelimiter(u',');
  e->Options = {};
  // 1.5 is written as 1,5 and would read as two fields, so it is quoted. The integer 12 has no
  // separator and stays bare.
  EXPECT_EQ(Export(*e), "x,\"1,5\",12\r\n");
  e->SetDelimiter(u'\t');
  EXPECT_EQ(Export(*e), "x\t1,5\t12\r\n");
}

TEST(VekExportText, TitlesQuotedOnlyForTheDelimiter) {
  TSmall S;
  S.Column("Code")->SetDisplayLabel("Код;бумаги");
  S.Column("Price")->SetDisplayLabel("Цена \"послед.\"");
  S.Ready();
  auto e = TVekExporter::Create<TVekTextExporter>(S.View, Fields({"Code", "Price"}).get());
  e->SetDelimiter(u';');
  e->SetPrettyNames(true);
  // A title that merely contains quote characters is written unchanged, whereas a value would be
  // wrapped and its quotes doubled. The table has no rows, so the title line is the whole output.
  EXPECT_EQ(Export(*e, TVekEncoding::UTF8()), "\"Код;бумаги\";Цена \"послед.\"\r\n");
  EXPECT_EQ(Export(*e, TVekEncoding::ANSI()), Utf8ToCodePage("\"Код;бумаги\";Цена \"послед.\"\r\n", CP_1251));
  e->SetDelimiter(0);
  EXPECT_EQ(Export(*e), Utf8ToCodePage("Код;бумагиЦена \"послед.\"\r\n", CP_1251));
}

TEST(VekExportText, LocaleDatesAndNumbers) {
  TSmall S;
  // Day 45365 is 2024-03-14. The fraction .4375 is 10.5 hours, giving 10:30, and .75 is 18:00.
  S.Row({"d", 1234567.25, 5, Variant::FromDate(45365.0), Variant::FromDate(45365.4375),
         Variant::FromDate(0.75)});
  S.Row({"m", -0.5, 5, Variant::FromDate(45365.0), Variant::FromDate(45365.0), Variant::FromDate(0.0)});
  S.Ready();
  auto e = TVekExporter::Create<TVekTextExporter>(S.View, Fields({"Price", "Day", "Stamp", "At"}).get());
  e->FormatSettings = TFormatSettings::Russian();
  // Replacing FormatSettings brings in the locale's thousand separator, and Initialize clears it
  // again. It takes the field list too, so the same list is passed once more.
  e->Initialize(Fields({"Price", "Day", "Stamp", "At"}).get(), nullptr);
  e->SetDelimiter(u';');
  e->Options = {};
  // At midnight the time is left out of a date and time, but a pure time column still writes
  // 0:00:00.
  EXPECT_EQ(Export(*e), "1234567,3;14.03.2024;14.03.2024 10:30:00;18:00:00\r\n"
                        "-0,5;14.03.2024;14.03.2024;0:00:00\r\n");
}

TEST(VekExportText, RowDecimalsAndFailedWrites) {
  TSmall S;
  TVekColumn* price = S.Column("Price");
  // Lets each record's own decimals replace the column's single one: 1.25 becomes 1.250 with three
  // decimals, where the column's setting would give 1.3.
  price->SetAttributes(price->Attributes().Include(caRowDecimals));
  S.Row({"a", 1.25, 1, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Row({"b", 1.25, 2, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Ready();
  S.View->Records()[0]->SetDecimals(3);
  S.View->Records()[1]->SetDecimals(-1); // general format
  auto e = TVekExporter::Create<TVekTextExporter>(S.View, Fields({"Code", "Price"}).get());
  e->FormatSettings.DecimalSeparator = '.';
  e->SetDelimiter(u';');
  e->Options = {};
  EXPECT_EQ(Export(*e), "a;1.250\r\nb;1.25\r\n");

  // a stream that takes nothing: the run fails with the stream write error and ends
  struct TFull : TMemoryStream {
    // Returns 0 instead of -1: nothing was taken. The writer has to treat this as a failure, or it
    // would offer the same bytes forever.
    int64_t Write(const void*, int64_t) override {
      errno = ENOSPC;
      return 0;
    }
  } full;
  EXPECT_THROW(e->SaveToStream(full), EWriteError);
  EXPECT_EQ(e->Stream(), nullptr);
}

using exporttests::ParseDelimited;

TEST(VekExportText, FixtureRoundTripsThroughADelimitedReader) {
  const int32_t rows = 3000;
  ExportFixture F(rows);
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  for (char d : {';', ',', '\t'}) {
    const std::string file = dir.File("fixture.csv");
    F.SaveCsv(file, char16_t(d));
    auto records = ParseDelimited(ReadFile(file), d);
    // The extra record is the title line. This must hold before rows are indexed below, hence
    // ASSERT.
    ASSERT_EQ(records.size(), size_t(rows) + 1) << "delimiter " << int(d);
    const auto& titles = records[0];
    ASSERT_EQ(titles.size(), exportfixture::Columns().size() + 1);
    // Maps each title to its field position, so the checks do not depend on the order of the
    // exported columns.
    std::map<std::string, size_t> at;
    for (size_t j = 0; j < titles.size(); ++j)
      at[titles[j]] = j;
    for (int32_t i = 0; i < rows; ++i) {
      const auto& r = records[size_t(i) + 1];
      ASSERT_EQ(r.size(), titles.size()) << "row " << i;
      EXPECT_EQ(r[at["No"]], std::to_string(i));
      for (const char* name : {"Name", "Note", "I8", "U64", "Board", "Cls"}) {
        size_t k = 0;
        // Finds the data column's index by name. The loop has no end check, so each name listed
        // above must exist in the fixture.
        while (std::string(exportfixture::Columns()[k].Name) != name)
          ++k;
        Variant v = exportfixture::Expected(i, k);
        std::string expected = v.IsNull() ? "" : v.AsString();
        std::erase(expected, '\r'); // CR is dropped inside quotes
        EXPECT_EQ(r[at[name]], expected) << name << " row " << i;
      }
      const size_t side = at["Side"];
      // 15 here and 3 below are positions in exportfixture::Columns(), so reordering that list
      // means changing them. Each third row, starting at 0, has the first of the two Side texts.
      EXPECT_EQ(r[side], exportfixture::IsNull(i, 15) ? "" : i % 3 == 0 ? "Покупка" : "Продажа");
      const size_t i32 = at["I32"];
      Variant v = exportfixture::Expected(i, 3);
      // A zero in I32 is suppressed, so it reads back the same as a null.
      EXPECT_EQ(r[i32], v.IsNull() || v.AsInteger() == 0 ? "" : std::to_string(v.AsInteger())) << i;
    }
  }
}

// ---- XML --------------------------------------------------------------------------------------

TEST(VekExportXml, RecordLayoutAndEmptyElements) {
  TSmall S;
  S.Row(
      {"ABC", 101.5, 0, Variant::FromDate(45366.0), Variant::FromDate(45366.4375), Variant::FromDate(0.75)});
  S.Row({"a<b & c \"q\" >", Variant::MakeNull(), 4, Variant::MakeNull(), Variant::FromDate(45366.0),
         Variant::MakeNull()});
  S.Row({"", 0.0, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Ready();
  auto e = TVekExporter::Create<TVekXmlExporter>(S.View);
  // Nulls, the suppressed zero Qty and the empty Code all produce no element at all, rather than
  // an empty one. Dates use the year-month-day form, and a date and time at midnight drops its
  // time.
  EXPECT_EQ(Export(*e),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<records>\r\n"
            "  <record>\r\n    "
            "<Code>ABC</Code><Price>101.5</Price><Day>2024-03-15</Day>"
            "<Stamp>2024-03-15 10:30:00</Stamp><At>18:00:00</At>\r\n  </record>\r\n"
            "  <record>\r\n    "
            "<Code>a&lt;b &amp; c &quot;q&quot; &gt;</Code><Qty>4</Qty><Stamp>2024-03-15</Stamp>"
            "\r\n  </record>\r\n"
            "  <record>\r\n    <Price>0.0</Price>\r\n  </record>\r\n" // a zero of a plain column stays
            "</records>\r\n");
}

TEST(VekExportXml, AnsiDeclaresWindows1251WhateverTheCodePage) {
  TSmall S;
  S.Row({"Сурабанк", 1.0, 1, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  S.Ready();
  auto e = TVekExporter::Create<TVekXmlExporter>(S.View, Fields({"Code"}).get());
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<records>\r\n  <record>\r\n    <Code>" +
      Utf8ToCodePage("Сурабанк", CP_1251) + "</Code>\r\n  </record>\r\n</records>\r\n";
  EXPECT_EQ(Export(*e, TVekEncoding::ANSI()), expected);
  // another process code page: the text is still written in 1251, as declared
  const unsigned before = GetAnsiCodePage();
  SetAnsiCodePage(CP_KOI8_R);
  TSmall K;
  K.Row({"Сурабанк", 1.0, 1, Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()});
  K.Ready();
  auto k = TVekExporter::Create<TVekXmlExporter>(K.View, Fields({"Code"}).get());
  std::string got = Export(*k, TVekEncoding::ANSI());
  SetAnsiCodePage(before);
  EXPECT_EQ(got, expected);
}

TEST(VekExportXml, WideStringsAreEscapedInTheRunsEncodingWhileTextRejectsThem) {
  TVekTable t("Wide");
  t.Columns()->Add("Title", dtWideString)->SetLength(20);
  std::unique_ptr<TVekViewList> own;
  t.Insert({Variant("Ёлка & <ель>")});
  TVekView* view = exportfixture::MakeAllView(&t, own);
  auto x = TVekExporter::Create<TVekXmlExporter>(view);
  x->Options = {};
  // The markup characters are escaped and the letters follow the encoding of the run. The search
  // covers only the record, leaving the XML declaration to other tests.
  const std::string body = "  <record>\r\n    <Title>Ёлка &amp; &lt;ель&gt;</Title>\r\n  </record>\r\n";
  EXPECT_NE(Export(*x).find(body), std::string::npos);
  EXPECT_NE(Export(*x, TVekEncoding::ANSI()).find(Utf8ToCodePage(body, CP_1251)), std::string::npos);
  auto text = TVekExporter::Create<TVekTextExporter>(view);
  // The text exporter has no conversion for wide strings and raises an error instead of writing
  // something unreadable.
  EXPECT_THROW(Export(*text), EVekError);
  own.reset();
}

// Reads our record files back: the elements of every record with their decoded texts.
std::vector<std::map<std::string, std::string>> ReadRecords(const std::string& Xml) {
  std::vector<std::map<std::string, std::string>> out;
  // Decodes the named entities: in "a&lt;b" the ampersand is at 1 and the semicolon at 4, so the
  // name is the two characters between. Any name other than lt, gt, amp or quot is read as an
  // apostrophe.
  auto decode = [](std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '&') {
        r += s[i];
        continue;
      }
      size_t semi = s.find(';', i);
      std::string_view ent = s.substr(i + 1, semi - i - 1);
      r += ent == "lt" ? "<" : ent == "gt" ? ">" : ent == "amp" ? "&" : ent == "quot" ? "\"" : "'";
      i = semi;
    }
    return r;
  };
  size_t pos = 0;
  while ((pos = Xml.find("<record>", pos)) != std::string::npos) {
    size_t end = Xml.find("</record>", pos);
    std::map<std::string, std::string> rec;
    // 8 is the length of "<record>", so the scan starts just past the opening tag.
    size_t p = pos + 8;
    while (true) {
      size_t lt = Xml.find('<', p);
      // The next "<" is then the record's own closing tag, or there is none, as npos is larger
      // than any position.
      if (lt >= end) break;
      size_t gt = Xml.find('>', lt);
      // The whole tag is taken as the name, which works because the elements have no attributes
      // and are not nested.
      std::string tag = Xml.substr(lt + 1, gt - lt - 1);
      std::string close = "</" + tag + ">";
      size_t c = Xml.find(close, gt);
      // Line ends are normalised after decoding, to match the expected texts, which go through Lf
      // as well.
      rec[tag] = Lf(decode(std::string_view(Xml).substr(gt + 1, c - gt - 1)));
      p = c + close.size();
    }
    out.push_back(std::move(rec));
    pos = end;
  }
  return out;
}

std::string DateText(double Day) {
  using namespace std::chrono;
  // Day 0 is 1899-12-30, so 45366 gives 2024-03-15. Rounding down matches the caller, which takes
  // the time as the distance from the floor.
  auto d = sys_days(year{1899} / 12 / 30) + days(int64_t(std::floor(Day)));
  year_month_day ymd(d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return buf;
}

std::string TimeText(double Fraction) {
  // Rounds to the nearest second because most times have no exact binary fraction; truncating
  // could show a second too few.
  int64_t s = std::llround(Fraction * 86400.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
                (long long)(s % 60));
  return buf;
}

// The element text of data column k in row i, or "" for no element; computed without the exporter.
std::string ExpectedXmlText(int32_t i, size_t k) {
  Variant v = exportfixture::Expected(i, k);
  if (v.IsNull()) return "";
  const std::string name = exportfixture::Columns()[k].Name;
  char buf[64];
  if (name == "Flag") return v.AsBoolean() ? "Y" : "N";
  if (name == "I32") return v.AsInteger() == 0 ? "" : std::to_string(v.AsInteger());
  if (name == "Price") {
    // Price drops its zeros as I32 does, while Money below keeps them and writes 0.00.
    if (v.AsDouble() == 0) return "";
    std::snprintf(buf, sizeof buf, "%.2f", v.AsDouble());
    return buf;
  }
  if (name == "Money") {
    std::snprintf(buf, sizeof buf, "%.2f", v.AsDouble());
    return buf;
  }
  if (name == "Stamp") {
    double d = v.AsDouble();
    double frac = d - std::floor(d);
    return frac == 0 ? DateText(d) : DateText(d) + " " + TimeText(frac);
  }
  if (name == "Day") return DateText(v.AsDouble());
  if (name == "At") return TimeText(v.AsDouble());
  if (name == "Side") return i % 3 == 0 ? "Покупка" : "Продажа";
  // Goes through the unsigned accessor so that values above the signed 64-bit maximum keep their
  // digits.
  if (name == "U64") return std::to_string(v.AsUInt64());
  return Lf(v.AsString());
}

TEST(VekExportXml, FixtureInBothEncodingsPassesXmllintAndReadsBack) {
  const int32_t rows = 70000;
  ExportFixture F(rows);
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  for (const TVekEncoding* enc : {TVekEncoding::UTF8(), TVekEncoding::ANSI()}) {
    const std::string file = dir.File(enc->IsUTF8() ? "utf8.xml" : "ansi.xml");
    auto e = TVekExporter::Create<TVekXmlExporter>(F.View);
    e->SaveToFile(file, 0, 0, -1, enc);
    std::string out;
    // Error output is merged in so that a failure message shows what xmllint objected to. The
    // later calls leave it out because they compare the output itself.
    EXPECT_EQ(Shell(std::string(QUELLBAR_XMLLINT) + " --noout " + file + " 2>&1", out), 0) << out;
    EXPECT_EQ(Shell(std::string(QUELLBAR_XMLLINT) + " --xpath 'count(/records/record)' " + file, out), 0);
    EXPECT_EQ(out, std::to_string(rows));
    // xmllint decodes the declared encoding on its own
    EXPECT_EQ(
        Shell(std::string(QUELLBAR_XMLLINT) + " --xpath 'string(/records/record[1]/Name)' " + file, out), 0);
    EXPECT_EQ(out, "Сурабанк ао 0");

    std::string xml = ReadFile(file);
    // Converted so that one reader and one set of UTF-8 expectations serve both encodings.
    // ReadRecords ignores the declaration, which still names windows-1251.
    if (!enc->IsUTF8()) xml = CodePageToUtf8(xml, CP_1251);
    auto records = ReadRecords(xml);
    ASSERT_EQ(records.size(), size_t(rows));
    for (int32_t i = 0; i < rows; ++i) {
      TVekRecord* row = F.View->Records()[i];
      // The expected values are computed from i, so the view's order has to match the row numbers
      // before anything else is compared.
      ASSERT_EQ(row->ValueN("No").AsInteger(), i);
      const auto& rec = records[size_t(i)];
      EXPECT_EQ(rec.at("No"), std::to_string(i));
      for (size_t k = 0; k < exportfixture::Columns().size(); ++k) {
        const std::string name = exportfixture::Columns()[k].Name;
        if (name == "I8" || name == "I16" || name == "I64" || name == "U8" || name == "U16" ||
            name == "U32" || name == "Fix" || name == "Cls" || name == "Name" || name == "Note" ||
            name == "Board") {
          // these read as the view's own text of the value
          Variant v = row->ValueN(name);
          std::string expected = v.IsNull()      ? ""
                                 : name == "Fix" ? std::to_string(i) + ".05"
                                                 : Lf(v.AsString());
          auto it = rec.find(name);
          // A missing element compares as an empty text, since the exporter writes no element for
          // an empty value.
          EXPECT_EQ(it == rec.end() ? "" : it->second, expected) << name << " row " << i;
          // Checks the view's text against the independent calculation as well, so the two sources
          // of expected values cannot drift apart.
          EXPECT_EQ(expected, ExpectedXmlText(i, k)) << name << " row " << i;
          continue;
        }
        auto it = rec.find(name);
        EXPECT_EQ(it == rec.end() ? "" : it->second, ExpectedXmlText(i, k)) << name << " row " << i;
      }
    }
  }
}

} // namespace
