/*
 * Tests the export base class through a probe subclass that logs each hook call as a string
 * instead of producing output, so column choice, row range and call order can be compared as plain
 * lists. Each exporter test builds its own ExportFixture with a chosen number of rows and creates
 * an exporter over its view. The format tests need no run: they hand raw cell bytes to
 * FormatBuffer through the probe's Text. The write tests swap in a stream that fails on demand.
 * The write retry pause outlives a test, so the test that zeroes it sets it again at its end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/values/Fixed.h"
#include "store/values/VekErrors.h"
#include "store/export/VekExport.h"
#include "store/export/tests/ExportFixture.h"
#include "store/export/tests/ExportTestLists.h"

namespace {

// Records every hook call; values are written as "name" for checking the order.
class TProbeExporter : public TVekExporter {
public:
  using TVekExporter::TVekExporter;
  std::vector<std::string> Log;
  // Left empty, it accepts each row; a test sets it to reject rows by their values.
  std::function<bool(TVekRecord*)> Accept;
  void WritePrefix() override { Log.push_back("prefix"); }
  void WriteSuffix() override { Log.push_back("suffix"); }
  void RecordStart(int32_t I) override { Log.push_back("start " + std::to_string(I)); }
  void RecordFlush(int32_t I) override { Log.push_back("flush " + std::to_string(I)); }
  void WriteDelimiter() override { Log.push_back(","); }
  void WriteTitle(int32_t I, TVekColumn* C) override {
    Log.push_back("title " + std::to_string(I) + " " + C->Name());
  }
  // Cell.X is the position among the exported columns and Cell.Y the row number in the view. The
  // last number is read from the record itself, so a record paired with the wrong row number shows
  // up in the log.
  void WriteValue(TPoint Cell, TVekColumn* C, TVekRecord* Row) override {
    Log.push_back("value " + std::to_string(Cell.X) + "," + std::to_string(Cell.Y) + " " + C->Name() + " " +
                  std::to_string(Row->ValueN("No").AsInteger()));
  }
  bool RecordAccepted(TVekRecord* Row) override { return Accept ? Accept(Row) : true; }
  // the formatted text of one raw cell
  std::string Text(const void* Data, int32_t Size, TVekDataType Type, TPlaces P = {}) {
    // Starting this small makes longer texts outgrow the buffer, so the format tests exercise its
    // growth as well.
    TVekExportBuffer b(4);
    int32_t n = FormatBuffer(b, Data, Size, Type, P);
    // The returned length has to agree with what was appended; checking it here covers every
    // format test.
    EXPECT_EQ(size_t(n), b.Size());
    return std::string(b.View());
  }
  // A run leaves no encoding behind when it ends, so tests that format outside a run must set one
  // directly.
  void SetEncoding(const TVekEncoding* E) { fEncoding = E; }
};

std::vector<std::string> Names(TVekExporter& E) {
  std::vector<std::string> n;
  for (int32_t i = 0; i < E.Fields()->Count(); ++i)
    n.push_back(E.Fields()->Items(i)->Name());
  return n;
}

// The expected default order: No comes first, then the fixture's data columns. The reference
// BoardTitle is not among them.
std::vector<std::string> AllDataNames() {
  std::vector<std::string> n{"No"};
  for (const auto& c : exportfixture::Columns())
    n.push_back(c.Name);
  return n;
}

// The caller owns the result. Passing List(...).get() straight into Create works because the
// temporary lives until that whole expression is done.
TStringsPtr List(std::initializer_list<const char*> Lines) {
  return MakeStrings(std::vector<std::string>(Lines.begin(), Lines.end()));
}

// Takes the value by copy and passes its bytes as the cell. The C++ type therefore has to match
// the width of the data type, which is why callers cast their literals.
template <class T> std::string Raw(TProbeExporter& E, T Value, TVekDataType Type, TPlaces P = {}) {
  return E.Text(&Value, sizeof Value, Type, P);
}

TEST(VekExportColumns, DefaultIsEveryVisibleColumnInCreationOrderWithReferencesAsTheirKeys) {
  ExportFixture F(3);
  auto e = TVekExporter::Create<TProbeExporter>(F.View);
  // BoardTitle is a reference: its key column Board stands for it, once
  EXPECT_EQ(Names(*e), AllDataNames());
  EXPECT_EQ(e->DisplayName(), "Котировки");
  EXPECT_TRUE(e->Options.Contains(eoColumnNames));
  EXPECT_FALSE(e->PrettyNames());
  EXPECT_TRUE(e->CheckRowRange());

  // creation order wins over a moved column
  ExportFixture empty(0);
  empty.Column("No")->SetIndex(5);
  auto moved = TVekExporter::Create<TProbeExporter>(empty.View);
  EXPECT_EQ(Names(*moved), AllDataNames());
}

TEST(VekExportColumns, FieldListsHiddenListsAndNaming) {
  ExportFixture F(3);
  // Hiding I8 drops it from the default set, while a field list that names it still brings it in.
  F.Column("I8")->SetVisibility(viNothing);
  struct Case {
    const char* What;
    std::vector<const char*> Fields, Hidden;
    std::vector<std::string> Expected;
  };
  // The expected lists are derived by erasing names from the full list. Each name must be present,
  // because erasing end() is undefined.
  std::vector<std::string> visible = AllDataNames();
  visible.erase(std::find(visible.begin(), visible.end(), "I8"));
  std::vector<std::string> noBoard = visible;
  noBoard.erase(std::find(noBoard.begin(), noBoard.end(), "Board"));
  std::vector<std::string> noFlag = visible;
  noFlag.erase(std::find(noFlag.begin(), noFlag.end(), "Flag"));
  // In the second case Nope is unknown, ";U8" is a comment and the second Name is a duplicate,
  // which leaves Name, I8, No in the order listed.
  const Case cases[] = {
      {"blank and comment lines only", {"", "  ", ";Name"}, {}, visible},
      {"listed order, hidden column, unknown name",
       {"Name", "I8", "Nope", ";U8", "No", "Name"},
       {},
       {"Name", "I8", "No"}},
      {"a field list ignores the hidden list", {"Flag"}, {"Flag"}, {"Flag"}},
      {"untrimmed names do not match", {" Flag"}, {}, {}},
      {"hidden list", {}, {"Flag"}, noFlag},
      {"hiding the key of a reference hides both", {}, {"Board"}, noBoard},
      {"hiding a reference leaves its key", {}, {"BoardTitle"}, visible},
  };
  for (const Case& c : cases) {
    auto fields = MakeStrings(std::vector<std::string>(c.Fields.begin(), c.Fields.end()));
    auto hidden = MakeStrings(std::vector<std::string>(c.Hidden.begin(), c.Hidden.end()));
    // A case without fields passes null, not an empty list. The first case shows that a list
    // holding nothing but blanks and comments selects the same default columns.
    auto e =
        TVekExporter::Create<TProbeExporter>(F.View, c.Fields.empty() ? nullptr : fields.get(), hidden.get());
    EXPECT_EQ(Names(*e), c.Expected) << c.What;
  }
}

TEST(VekExportColumns, ReferenceWithInvisibleKeyAndMapOptions) {
  ExportFixture F(3);
  F.Column("Board")->SetVisibility(viNothing);
  TColumnMap map;
  BuildColumnMap(F.Table, map, nullptr, nullptr, nullptr, {});
  // the key is invisible, but the visible reference brings it in (and stays out itself)
  EXPECT_EQ(std::count_if(map.begin(), map.end(), [](auto& m) { return m.Name == "Board"; }), 1);
  EXPECT_EQ(map.back().Name, "Board");
  // With both options the reference is kept next to its key, the key coming directly before it.
  // The map is reused between calls, and the checks by position rely on each call rebuilding it.
  BuildColumnMap(F.Table, map, nullptr, nullptr, nullptr, {cmShowLookupKey, cmShowReference});
  ASSERT_GE(map.size(), 2u);
  EXPECT_EQ(map[map.size() - 2].Name, "Board");
  EXPECT_EQ(map.back().Name, "BoardTitle");

  F.Column("Board")->SetVisibility(viRegular);
  auto naming = MakeStrings({"No=Номер", "Flag="});
  BuildColumnMap(F.Table, map, nullptr, nullptr, naming.get(), {cmLookupKeySuffix});
  EXPECT_EQ(map[0].Line(), "No=Номер");
  EXPECT_EQ(map[1].Line(), "Flag=Flag"); // an empty override falls back to the label
  auto board = std::find_if(map.begin(), map.end(), [](auto& m) { return m.Name == "Board"; });
  ASSERT_NE(board, map.end());
  EXPECT_EQ(board->Caption, "Board (ID)");

  auto e = TVekExporter::Create<TProbeExporter>(F.View, nullptr, nullptr, naming.get());
  EXPECT_EQ(e->ColumnCaption(F.Column("No")), "Номер");
  EXPECT_EQ(e->ColumnCaption(F.Column("Name")), "Наименование");
  EXPECT_EQ(e->ColumnCaption(F.Column("Board")), "Board");
  // The suffix option is read when the caption is asked for, so switching it on after creation
  // still takes effect. It touches key columns only: Name keeps its label.
  e->Options.Include(eoLookupSuffix);
  EXPECT_EQ(e->ColumnCaption(F.Column("Board")), "Board (ID)");
  EXPECT_EQ(e->ColumnCaption(F.Column("Name")), "Наименование");
}

TEST(VekExportRun, RowRangeIsClamped) {
  ExportFixture F(10);
  // A To of -1 means the last row. Bounds outside the view are pulled in, so 20..-1 over ten rows
  // becomes 9..9 and still exports one row. A reversed range such as 5..3 stays as given and
  // exports none.
  struct Case {
    int32_t From, To, Lo, Hi;
  } cases[] = {{0, -1, 0, 9}, {3, 5, 3, 5}, {20, -1, 9, 9}, {-4, 2, 0, 2}, {2, 50, 2, 9}, {5, 3, 5, 3}};
  for (const Case& c : cases) {
    auto e = TVekExporter::Create<TProbeExporter>(F.View, List({"No"}).get());
    TMemoryStream s;
    e->SaveToStream(s, c.From, c.To);
    EXPECT_EQ(e->RowLo(), c.Lo) << c.From << ".." << c.To;
    EXPECT_EQ(e->RowHi(), c.Hi) << c.From << ".." << c.To;
    int rows =
        int(std::count_if(e->Log.begin(), e->Log.end(), [](auto& l) { return l.rfind("start", 0) == 0; }));
    // For 5..3 the formula gives 3 - 5 + 1 = -1, which max turns into zero rows.
    EXPECT_EQ(rows, std::max(c.Hi - c.Lo + 1, 0));
    // The exporter must not hold on to the caller's stream or encoding once the run is over.
    EXPECT_EQ(e->Stream(), nullptr);
    EXPECT_EQ(e->Encoding(), nullptr);
  }
}

TEST(VekExportRun, HooksComeInOrderWithProgress) {
  ExportFixture F(3);
  auto e = TVekExporter::Create<TProbeExporter>(F.View, List({"No", "Flag"}).get());
  TIndicatorLog log;
  TIndicatorLog* ind = &log;
  e->SetIndicator(NewRecordingIndicator(log));
  // Rejects the middle row. The log then jumps from "flush 0" to "start 2": hooks get the row
  // number in the view, not a count of rows written.
  e->Accept = [](TVekRecord* Row) { return Row->ValueN("No").AsInteger() != 1; };
  TMemoryStream s;
  e->SaveToStream(s);
  const std::vector<std::string> expected = {
      "prefix",  "title 0 No", "title 1 Flag",   "start 0", "value 0,0 No 0",   ",",       "value 1,0 Flag 0",
      "flush 0", "start 2",    "value 0,2 No 2", ",",       "value 1,2 Flag 2", "flush 2", "suffix"};
  EXPECT_EQ(e->Log, expected);
  // The number before the percent sign follows the size of the range: 3 for the whole view here, 1
  // for the range 2..2 below and 0 for an empty view.
  EXPECT_EQ(ind->Log, (std::vector<std::string>{"start Saving \"Котировки\" table... 3 %", "stop"}));
  EXPECT_EQ(ind->Steps, 3); // rejected rows step too

  e->Options = {};
  e->Log.clear();
  e->SetDisplayName("Другое");
  e->SaveToStream(s, 2, 2);
  EXPECT_EQ(e->Log.front(), "prefix");
  EXPECT_EQ(e->Log[1], "start 2"); // no titles without eoColumnNames
  // The first run left a start and a stop entry, so the second run's start is at index 2.
  EXPECT_EQ(ind->Log[2], "start Saving \"Другое\" table... 1 %");
}

TEST(VekExportRun, EmptyViewWritesPrefixTitlesAndSuffix) {
  ExportFixture F(0);
  auto e = TVekExporter::Create<TProbeExporter>(F.View, List({"No"}).get());
  TIndicatorLog log;
  TIndicatorLog* ind = &log;
  e->SetIndicator(NewRecordingIndicator(log));
  TMemoryStream s;
  e->SaveToStream(s);
  EXPECT_EQ(e->Log, (std::vector<std::string>{"prefix", "title 0 No", "suffix"}));
  EXPECT_EQ(ind->Log, (std::vector<std::string>{"start Saving \"Котировки\" table... 0 %", "stop"}));
}

TEST(VekExportRun, AFailingValueStopsTheIndicatorAndEndsTheRun) {
  ExportFixture F(3);
  struct TFailing : TProbeExporter {
    using TProbeExporter::TProbeExporter;
    // Throws at the second row and logs nothing, so the log shows just the hooks around the
    // values.
    void WriteValue(TPoint Cell, TVekColumn*, TVekRecord*) override {
      if (Cell.Y == 1) VekError("DataTypeUnsupported");
    }
  };
  auto e = TVekExporter::Create<TFailing>(F.View, List({"No"}).get());
  TIndicatorLog log;
  TIndicatorLog* ind = &log;
  e->SetIndicator(NewRecordingIndicator(log));
  TMemoryStream s;
  EXPECT_THROW(e->SaveToStream(s), EVekError);
  EXPECT_EQ(ind->Log.back(), "stop");
  // Only row 0 was completed; the failing row does not count as a step.
  EXPECT_EQ(ind->Steps, 1);
  EXPECT_EQ(e->Log.back(), "start 1"); // no suffix after a failure
  EXPECT_EQ(e->Stream(), nullptr);
}

TEST(VekExportFormat, RawCellsByType) {
  ExportFixture F(1);
  auto e = TVekExporter::Create<TProbeExporter>(F.View);
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ThousandSeparator = ",";
  e->FormatSettings = fs;
  e->Initialize(nullptr, nullptr); // the constructor's fixed settings: no thousand separator
  EXPECT_TRUE(e->FormatSettings.ThousandSeparator.empty());
  EXPECT_EQ(e->FormatSettings.CurrencyFormat, 1);
  EXPECT_EQ(e->FormatSettings.NegCurrFormat, 5);

  EXPECT_EQ(Raw(*e, uint8_t(0), dtBoolean), "N");
  // Any nonzero byte counts as true, not just 1.
  EXPECT_EQ(Raw(*e, uint8_t(7), dtBoolean), "Y");
  EXPECT_EQ(Raw(*e, int8_t(-1), dtInt8), "-1");
  EXPECT_EQ(Raw(*e, uint8_t(255), dtUInt8), "255");
  EXPECT_EQ(Raw(*e, int16_t(-32768), dtInt16), "-32768");
  EXPECT_EQ(Raw(*e, uint16_t(65535), dtUInt16), "65535");
  EXPECT_EQ(Raw(*e, int32_t(-2147483647 - 1), dtInt32), "-2147483648");
  EXPECT_EQ(Raw(*e, uint32_t(4294967295u), dtUInt32), "4294967295");
  EXPECT_EQ(Raw(*e, int64_t(INT64_MIN), dtInt64), "-9223372036854775808");
  EXPECT_EQ(Raw(*e, uint64_t(UINT64_MAX), dtUInt64), "18446744073709551615");
  EXPECT_EQ(Raw(*e, 1234567.891, dtDouble, Places(15, 2)), "1234567.89");
  EXPECT_EQ(Raw(*e, 1234567.891, dtDouble, Places(15, -1)), "1234567.891");
  EXPECT_EQ(Raw(*e, -0.5, dtDouble, Places(0, -1)), "-0.5"); // no precision: 15 digits
  // Currency is an integer count of ten-thousandths: 123456789 is 12345.6789. With decimals of -1
  // it gets two places, hence 12345.68.
  EXPECT_EQ(Raw(*e, int64_t(123456789), dtCurrency, Places(0, -1)), "12345.68");
  EXPECT_EQ(Raw(*e, int64_t(-123456789), dtCurrency, Places(0, 4)), "-12345.6789");
  // The second TFixed argument is the number of decimal places, and a negative one multiplies: 7
  // with -2 is 700. Decimals of -1 keep the value's own places, while 1 cuts 12.345 to 12.3.
  EXPECT_EQ(Raw(*e, TFixed(1234567890123456789LL, 4), dtFixed, Places(18, -1)), "123456789012345.6789");
  EXPECT_EQ(Raw(*e, TFixed(12345, 3), dtFixed, Places(18, 1)), "12.3");
  EXPECT_EQ(Raw(*e, TFixed(7, -2), dtFixed, Places(18, -1)), "700");
  // Whole days count from 1899-12-30 and the fraction is the time of day, so .5 is noon. A zero
  // fraction leaves the time out.
  EXPECT_EQ(Raw(*e, 45000.0, dtDateTime), "03/15/2023");
  EXPECT_EQ(Raw(*e, 45000.5, dtDateTime), "03/15/2023 12:00:00");
  // A date cell is a day count shifted by DateDelta and a time cell is milliseconds since
  // midnight: 13:05:09 is 47109 * 1000.
  EXPECT_EQ(Raw(*e, int32_t(45000 + DateDelta), dtDate), "03/15/2023");
  EXPECT_EQ(Raw(*e, int32_t((13 * 3600 + 5 * 60 + 9) * 1000), dtTime), "13:05:09");

  // the user's locale: decimal comma, a thousand separator that must not appear
  e->FormatSettings = TFormatSettings::Russian();
  // Assigning FormatSettings brings the thousand separator back, so Initialize has to run again to
  // clear it. The locale's decimal comma and date order survive.
  e->Initialize(nullptr, nullptr);
  EXPECT_EQ(Raw(*e, 1234567.891, dtDouble, Places(15, 2)), "1234567,89");
  EXPECT_EQ(Raw(*e, 45000.25, dtDateTime), "15.03.2023 6:00:00");

  for (TVekDataType t : {dtUnknown, dtWideString, dtExtended})
    EXPECT_THROW(Raw(*e, int64_t(0), t), EVekError) << int(t);
}

TEST(VekExportFormat, TextQuotingAndEncoding) {
  ExportFixture F(1);
  auto e = TVekExporter::Create<TProbeExporter>(F.View);
  e->FormatSettings.ListSeparator = ';';
  auto text = [&](std::string_view s, TVekDataType t = dtAnsiString) {
    return e->Text(s.data(), int32_t(s.size()), t);
  };
  EXPECT_EQ(text("plain, text"), "plain, text"); // no quote character: nothing to quote with
  // CR is dropped even when no quoting takes place.
  EXPECT_EQ(text("a;b\r\nc"), "a;b\nc");
  e->QuoteCharacter = u'"';
  // The separator, the quote character and a line feed each cause quoting, and inner quotes are
  // doubled. In the last case the explicit length keeps the NUL in the string: the text ends
  // there, and the separator after it causes no quotes.
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"plain", "plain"},
      {"a;b", "\"a;b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line1\r\nline2", "\"line1\nline2\""},
      {"only\nlf", "\"only\nlf\""},
      {"", ""},
      {std::string("cut\0;after", 10), "cut"},
  };
  for (const Case& c : cases)
    for (TVekDataType t : {dtChar, dtAnsiString, dtMemoString})
      EXPECT_EQ(text(c.In, t), c.Out) << c.In << " type " << int(t);

  // Cell text is stored in the ANSI code page. An ANSI run passes the bytes through and a UTF-8
  // run converts them; both quote because of the semicolon.
  const std::string cyr = Utf8ToCodePage("Сура;банк", CP_1251);
  e->SetEncoding(TVekEncoding::ANSI());
  EXPECT_EQ(text(cyr), "\"" + cyr + "\"");
  e->SetEncoding(TVekEncoding::UTF8());
  EXPECT_EQ(text(cyr), "\"Сура;банк\"");
  EXPECT_EQ(e->Text(nullptr, 0, dtMemoString), "");
}

TEST(VekExportFormat, CustomDataThroughItsExportableText) {
  ExportFixture F(1);
  auto e = TVekExporter::Create<TProbeExporter>(F.View);
  e->FormatSettings.ListSeparator = ',';
  e->QuoteCharacter = u'"';
  IRef<TVekArrayHandler> texts(new TVekArrayHandler(dtAnsiString));
  IRef<IInterface> ints = F.TagsHandler->ParseString("[1,2]");
  // A custom cell holds an interface pointer, so the address of the pointer is passed. raw only
  // borrows the object; the IRef keeps it alive.
  IInterface* raw = ints.get();
  EXPECT_EQ(e->Text(&raw, 8, dtCustomData), "\"[1,2]\"");
  // The same text loses its quotes once the comma inside it is no longer the separator.
  e->FormatSettings.ListSeparator = ';';
  EXPECT_EQ(e->Text(&raw, 8, dtCustomData), "[1,2]");
  IRef<IInterface> words(
      static_cast<IVekExportable*>(new TVekArray({Variant("Ёж")}, dtAnsiString, nullptr, false)));
  raw = words.get();
  e->SetEncoding(TVekEncoding::UTF8());
  EXPECT_EQ(e->Text(&raw, 8, dtCustomData), "[Ёж]");
  e->SetEncoding(TVekEncoding::ANSI());
  EXPECT_EQ(e->Text(&raw, 8, dtCustomData), Utf8ToCodePage("[Ёж]", CP_1251));
  // an interface that is not exportable writes nothing
  IRef<IInterface> plain(new TInterfacedObject);
  raw = plain.get();
  EXPECT_EQ(e->Text(&raw, 8, dtCustomData), "");
}

TEST(VekExportFormat, OneCharacterCodeWithFormatterGivesItsText) {
  ExportFixture F(2);
  auto e = TVekExporter::Create<TProbeExporter>(F.View);
  TVekRecord* row = F.View->Records()[0];
  TVekColumn* side = F.Column("Side");
  EXPECT_TRUE(e->NeedFormatting(row, side));
  EXPECT_FALSE(e->NeedFormatting(row, F.Column("Cls")));
  const void* data;
  int32_t size;
  ASSERT_TRUE(row->GetDataP(side, data, size));
  EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), "B");
  // Data and size are passed by reference and redirected to the formatted text, so the raw "B"
  // becomes the word for it. A column without a formatter leaves the pointer as it was, as checked
  // below.
  e->FormatValue(row, side, data, size);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), Utf8ToCodePage("Покупка", CP_1251));
  const void* other = nullptr;
  int32_t n = 0;
  ASSERT_TRUE(row->GetDataP(F.Column("Cls"), other, n));
  const void* before = other;
  e->FormatValue(row, F.Column("Cls"), other, n);
  EXPECT_EQ(other, before);
}

TEST(VekExportBuffer, GrowsKeepingItsBytes) {
  TVekExportBuffer b(2);
  b.Append("abc");
  std::string big(10000, 'x');
  b.Append(big);
  EXPECT_EQ(b.Size(), 10003u);
  EXPECT_EQ(b.View().substr(0, 4), "abcx");
  b.Truncate(2);
  EXPECT_EQ(b.View(), "ab");
}

// A stream that refuses its first writes with the given errors and takes at most Chunk bytes.
class TStubbornStream : public TMemoryStream {
public:
  // One entry is used up per call, and writes succeed once the list is empty. A final entry of -1
  // is never removed, so it makes every later call fail.
  std::vector<int> Errors;
  int64_t Chunk = 1 << 30;
  int Calls = 0;
  int64_t Write(const void* Buffer, int64_t Count) override {
    ++Calls;
    if (!Errors.empty()) {
      errno = Errors.front();
      if (Errors.size() > 1 || Errors.front() != -1) Errors.erase(Errors.begin());
      return -1;
    }
    return TMemoryStream::Write(Buffer, std::min(Count, Chunk));
  }
};

TEST(VekExportWrite, RetriesSharingAndLockConflictsOnly) {
  // Without this, hundreds of retries would each wait out the pause.
  SetWriteRetryPause(0);
  {
    TStubbornStream s;
    s.Errors = {EAGAIN, ENOLCK};
    WriteBufferNoLock(s, "hello", 5);
    EXPECT_EQ(s.Calls, 3);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadAll(), "hello");
  }
  {
    TStubbornStream s;
    s.Chunk = 2; // short writes keep what was taken
    WriteBufferNoLock(s, "hello", 5);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadAll(), "hello");
  }
  {
    TStubbornStream s;
    s.Errors = {ENOSPC};
    EXPECT_THROW(WriteBufferNoLock(s, "x", 1), EWriteError);
    EXPECT_EQ(s.Calls, 1);
  }
  {
    TStubbornStream s;
    s.Errors = {EAGAIN};
    // More errors than the writer has tries, so it is the retry limit that ends the loop and not
    // the list running out.
    s.Errors.resize(400, EAGAIN);
    EXPECT_THROW(WriteBufferNoLock(s, "x", 1), EWriteError);
    EXPECT_EQ(s.Calls, 301); // the first try and 300 retries
  }
  {
    TStubbornStream s;
    // The waiting error would surface if the stream were called even once.
    s.Errors = {EIO};
    WriteBufferNoLock(s, "x", 0); // nothing to write: no call
    EXPECT_EQ(s.Calls, 0);
  }
  SetWriteRetryPause(100);
}

TEST(VekExportWrite, SaveToFileReplacesTheFileAndKeepsAPartialOneOnFailure) {
  ExportFixture F(3);
  ExportFixture::TempDir dir;
  ASSERT_FALSE(dir.Path.empty());
  const std::string file = dir.File("out.txt");
  {
    std::ofstream old(file);
    // Longer than the four bytes exported below, so any tail that was not truncated would show in
    // the comparison.
    old << "old content that is longer than the export";
  }
  struct TLines : TProbeExporter {
    using TProbeExporter::TProbeExporter;
    void RecordFlush(int32_t I) override {
      // Fails after two rows have been written, so the file should hold exactly "0\n1\n".
      if (I == 2) VekError("DataTypeUnsupported");
      std::string line = std::to_string(I) + "\n";
      WriteBufferNoLock(*Stream(), line.data(), int64_t(line.size()));
    }
  };
  auto e = TVekExporter::Create<TLines>(F.View, List({"No"}).get());
  EXPECT_THROW(e->SaveToFile(file, 0x1234), EVekError);
  EXPECT_EQ(e->Owner(), HWND(0x1234));
  std::ifstream in(file, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "0\n1\n");
  // A file that cannot be created raises its own error type, distinct from a failing write.
  EXPECT_THROW(e->SaveToFile(dir.File("missing/out.txt")), EFCreateError);
}

} // namespace
