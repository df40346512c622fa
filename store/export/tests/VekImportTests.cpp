/*
 * Checks a delimited-text importer by writing small files to a temporary directory, loading them
 * into in-memory tables and comparing the result code, the stored rows and the reported messages.
 * A fresh fixture builds the store for each fixture test, and its load helper writes the text,
 * creates an importer and routes its callbacks into a shared report object. Rows, reports and
 * locale settings persist between loads within one test, so row indexes count on from earlier
 * loads and reports are reset by hand. Tests that look inside a load derive from the importer and
 * override its hooks, or pass a loader that records its calls. The last test exports a large table
 * and imports the file into an empty one to compare them cell by cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/Fixed.h"
#include "store/values/FixedVariant.h"
#include "store/values/Progress.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/export/VekExport.h"
#include "store/export/VekImport.h"
#include "store/export/tests/ExportFixture.h"
#include "support/locale/Translate.h"

namespace {

// Owns a uniquely named directory and deletes it with its contents on destruction. The path stays
// empty if the directory could not be created.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quellbar-import-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and the
    // iterator range above leaves out the terminating zero.
    buf.push_back(0);
    if (mkdtemp(buf.data())) fPath = buf.data();
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, because an exception
    // leaving a destructor would end the whole test run.
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }
  std::string Write(const std::string& Name, const std::string& Bytes) const {
    std::string file = fPath + "/" + Name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // an importer opens the file. Binary mode keeps CR and LF as given, and an existing file of
    // the same name is replaced.
    std::ofstream(file, std::ios::binary) << Bytes;
    return file;
  }

private:
  std::string fPath;
};

// Restores the process-wide settings a test changes.
struct SettingsGuard {
  // The copy is made when the guard is constructed, so the guard must exist before the first
  // change to the settings.
  TFormatSettings Saved = FormatSettings();
  ~SettingsGuard() { FormatSettings() = Saved; }
};

// Every question and report of an import, and the answers to give.
struct Reports {
  std::vector<std::string> Records, Files;
  std::vector<TVekDialogAnswer> Answers; // one per question; the last repeats
  // The callbacks capture this object by address, so it must outlive the importer. Assigning an
  // empty Reports to it between loads keeps that address valid.
  void Attach(TVekTextImporter& I) {
    I.OnRecordLoadError = [this](const std::string& M) {
      Records.push_back(M);
      if (Answers.empty()) return daYes;
      // The message has already been added, so question n takes answer n - 1. With {daYes, daNo},
      // questions 1, 2 and 3 give indexes 0, 1 and 1, hence Yes, No, No.
      return Answers[std::min(Records.size(), Answers.size()) - 1];
    };
    I.OnFileLoadError = [this](const std::string& M) { Files.push_back(M); };
  }
};

// A store with Boards (Code key, Title) and Quotes with a column of every kind the importer treats
// apart: text, numbers with digit limits, dates, Boolean, a foreign key and a reference.
struct ImportFixture : ::testing::Test {
  TempDir Dir;
  SettingsGuard Settings;
  std::unique_ptr<TVekStore> Store = std::make_unique<TVekStore>("ImportStore");
  // SetUp hands both tables to Store; the fixture itself deletes neither.
  TVekTable* Boards = new TVekTable("Boards");
  TVekTable* Quotes = new TVekTable("Quotes");
  Reports Said;

  void SetUp() override {
    // The importer splits on the list separator when the header has no tab, so this fixes the
    // delimiter that the test texts are written with, whatever the machine's locale.
    FormatSettings().ListSeparator = ';';
    Store->AddTable(Boards);
    Store->AddTable(Quotes);
    Boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
    Boards->Columns()->Add("Title", dtAnsiString)->SetLength(40);
    Boards->SetPrimaryKey("Code");
    Boards->Insert({"KBMN", "Акции"});
    Boards->Insert({"KGOV", "Облигации"});
    Add("SECID", dtAnsiString)->SetLength(12);
    Add("QTY", dtInt32); // Length 0: integers take any number of digits
    TVekColumn* price = Add("PRICE", dtDouble);
    // Length counts all digits and Decimals reserves two of them, which leaves 5 - 2 = 3 for the
    // integer part: 123.45 and 999 fit, 1234 does not.
    price->Decimals = 2;
    price->SetLength(5);
    Add("MONEY", dtCurrency); // 2 decimals, Length 0: no limit on the integer part
    Add("FIX", dtFixed);
    Add("FLAG", dtBoolean);
    Add("STAMP", dtDateTime);
    Add("DAY", dtDate);
    Add("AT", dtTime);
    Add("NOTE", dtMemoString)->SetLength(30);
    Add("SIDE", dtChar);
  }
  TVekColumn* Add(const char* Name, TVekDataType Type) { return Quotes->Columns()->Add(Name, Type); }
  TVekColumn* Col(const char* Name) { return Quotes->Columns()->Names(Name); }
  TVekRecord* Row(int32_t i) { return static_cast<TVekRecord*>(Quotes->Records()->Items(i)); }
  int32_t Rows() { return Quotes->Records()->Count(); }

  // Writes the text over the same quotes.csv and loads it with a new importer, so nothing carries
  // over from an earlier importer. Quotes is not cleared: the new rows follow those of earlier
  // loads. UTF-8 is passed explicitly because the importer's own default is the ANSI code page.
  TVekImportResult Load(const std::string& Text, TVekImportMode Mode = imNormal,
                        TVekImportOptions Options = {}, IRef<IVekTextImporter> Loader = nullptr) {
    TVekTextImporter importer(Quotes);
    Said.Attach(importer);
    return importer.LoadFromFile(Dir.Write("quotes.csv", Text), Mode, Options, Loader, TVekEncoding::UTF8());
  }
};

TEST_F(ImportFixture, BlankOrMissingHeaderFailsTheFile) {
  struct Case {
    const char* Text;
  } cases[] = {{""}, {"\r\n\r\n\n"}, {"   \r\n  "}};
  for (const Case& c : cases) {
    // Without this reset the messages of the previous case would still be counted by the size
    // check below.
    Said = {};
    EXPECT_EQ(Load(c.Text), irFailed) << c.Text;
    ASSERT_EQ(Said.Files.size(), 1u);
    EXPECT_EQ(Said.Files[0], "No column headers in input file");
  }
  // verbose names the file; silent says nothing; ioRaiseErrors raises
  Said = {};
  EXPECT_EQ(Load("", imVerboose), irFailed);
  ASSERT_EQ(Said.Files.size(), 1u);
  // Verbose mode appends the full path in parentheses after two CR characters.
  EXPECT_EQ(Said.Files[0], "No column headers in input file\r\r(" + Dir.Path() + "/quotes.csv)");
  Said = {};
  // Silent mode takes precedence over ioRaiseErrors for this failure: the call returns irFailed
  // and neither throws nor reports.
  EXPECT_EQ(Load("", imSilent, {ioRaiseErrors}), irFailed);
  EXPECT_TRUE(Said.Files.empty());
  try {
    Load("", imNormal, {ioRaiseErrors});
    // Reached only if the load returned normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no EImportFileError";
  } catch (const EImportFileError& e) {
    EXPECT_EQ(e.Message, "No column headers in input file");
  }
  // Each failed load, including the one that threw, has to give back its lock on the table, or the
  // views would stay frozen.
  EXPECT_EQ(Quotes->LoadLocks(), 0);
}

TEST_F(ImportFixture, MissingFileIsAFileError) {
  TVekTextImporter importer(Quotes);
  Said.Attach(importer);
  EXPECT_EQ(importer.LoadFromFile(Dir.Path() + "/none.csv"), irFailed);
  ASSERT_EQ(Said.Files.size(), 1u);
  EXPECT_NE(Said.Files[0].find("none.csv"), std::string::npos);
  EXPECT_THROW(importer.LoadFromFile(Dir.Path() + "/none.csv", imNormal, {ioRaiseErrors}), EImportFileError);
}

TEST_F(ImportFixture, DelimiterIsTabOrTheListSeparator) {
  // A tab in the header wins although the list separator is a semicolon, so the semicolon in AB;C
  // is ordinary data.
  EXPECT_EQ(Load("SECID\tQTY\r\nAB;C\t5\r\n"), irSuccess);
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)->ValueN("SECID").AsString(), "AB;C");
  EXPECT_EQ(Row(0)->ValueN("QTY").AsInteger(), 5);
  // The separator is looked up again for each load. The second file adds to the table, which is
  // why its row is at index 1.
  FormatSettings().ListSeparator = ',';
  EXPECT_EQ(Load("SECID,QTY\r\nX;Y,7\r\n"), irSuccess);
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(1)->ValueN("SECID").AsString(), "X;Y");
  EXPECT_EQ(Row(1)->ValueN("QTY").AsInteger(), 7);
}

TEST_F(ImportFixture, HeaderNamesAreMatchedUpperCasedAndQuotedNamesMayHoldBlanks) {
  Quotes->Columns()->Add("Full Name", dtAnsiString)->SetLength(20);
  // The unquoted names are matched without regard to case, and the quoted one finds the column
  // "Full Name" in the same way.
  EXPECT_EQ(Load("secid;Qty;\"full name\"\r\nA;1;x y\r\n"), irSuccess);
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)->ValueN("Full Name").AsString(), "x y");
}

TEST_F(ImportFixture, UnknownHeaderNames) {
  EXPECT_EQ(Load("SECID;BOGUS\r\nA;1\r\n"), irFailed);
  ASSERT_EQ(Said.Files.size(), 1u);
  EXPECT_NE(Said.Files[0].find("\"BOGUS\" not found"), std::string::npos) << Said.Files[0];
  Said = {};
  // The name is typed in lower case here but reported as BOGUS, because the message shows the
  // upper-cased form.
  EXPECT_EQ(Load("SECID;bogus\r\nA;1\r\n", imNormal, {ioWrongTab}), irFailed);
  ASSERT_EQ(Said.Files.size(), 1u);
  EXPECT_NE(Said.Files[0].find("\"BOGUS\" not found. Perhaps, the selected tab does not correspond"),
            std::string::npos)
      << Said.Files[0];
  // ignored: the values are read and dropped
  Said = {};
  // An ignored column keeps its place in the header, so 9 is consumed for BOGUS and A still lands
  // in SECID. Were the name simply dropped, every value would shift by one column.
  EXPECT_EQ(Load("BOGUS;SECID;QTY\r\n9;A;1\r\n", imNormal, {ioIgnoreWrongColumns}), irSuccess);
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Row(0)->ValueN("SECID").AsString(), "A");
  EXPECT_EQ(Row(0)->ValueN("QTY").AsInteger(), 1);
  // no name at all is a column
  Said = {};
  EXPECT_EQ(Load("X;Y\r\n1;2\r\n", imNormal, {ioIgnoreWrongColumns}), irFailed);
  ASSERT_EQ(Said.Files.size(), 1u);
  EXPECT_EQ(Said.Files[0], "No column headers in input file");
}

TEST_F(ImportFixture, ValuesNullsQuotesAndLineBreaks) {
  const std::string text = "SECID;NOTE;QTY\r\n"
                           "  ;\"a;b\";1\r\n"           // blanks are null; a quoted delimiter
                           "\"say \"\"hi\"\"\";\"x\r\n" // doubled quotes; a value across lines
                           "\r\n"                       // an empty line inside the value stays
                           "y\";2\r\n"
                           "\r\n"                        // empty lines between records are skipped
                           "C\r\n"                       // missing values are null
                           "D;n;3;extra;more\r\n"        // extra values are ignored
                           "\"ab\"c;\"open;4\r\n";       // text after a closing quote; unclosed
  // The record with the open quote is given up and reading resumes on the line after it, so E
  // still loads as the fifth row.
  EXPECT_EQ(Load(text + "\"E\";\"\";5\r\n"), irPartial); // the unclosed quote's record fails
  ASSERT_EQ(Rows(), 5);
  EXPECT_TRUE(Row(0)->IsNullN("SECID"));
  EXPECT_EQ(Row(0)->ValueN("NOTE").AsString(), "a;b");
  EXPECT_EQ(Row(1)->ValueN("SECID").AsString(), "say \"hi\"");
  // The value was spread over three lines, and they are joined again with CRLF, including the
  // empty one in the middle.
  EXPECT_EQ(Row(1)->ValueN("NOTE").AsString(), "x\r\n\r\ny");
  EXPECT_EQ(Row(1)->ValueN("QTY").AsInteger(), 2);
  EXPECT_EQ(Row(2)->ValueN("SECID").AsString(), "C");
  EXPECT_TRUE(Row(2)->IsNullN("NOTE"));
  EXPECT_TRUE(Row(2)->IsNullN("QTY"));
  EXPECT_EQ(Row(3)->ValueN("QTY").AsInteger(), 3);
  EXPECT_EQ(Row(4)->ValueN("SECID").AsString(), "E");
  EXPECT_FALSE(Row(4)->IsNullN("NOTE")); // an empty quoted text is a text, not null
  ASSERT_EQ(Said.Records.size(), 1u);
  EXPECT_EQ(Said.Records[0], "Error in line #8:\r\na double quote is not closed before the end of the file.");
}

TEST_F(ImportFixture, GetNextValueRules) {
  // the value scanner on its own: a record read through the header path
  TVekTextImporter importer(Quotes);
  std::string file =
      Dir.Write("v.csv", "SECID\r\n\"a\"\"b\";\"c\"x;\"d;\"\" e\";\"bad\"\"\";\"\";   ;  z \r\n");
  importer.LoadFromFile(file);
  EXPECT_EQ(importer.Delimiter(), ';');
  // reload and walk the first record value by value
  struct Walker : TVekTextImporter {
    using TVekTextImporter::TVekTextImporter;
    std::vector<Variant> Values;
    void BeforeRecordRead(TVekRecord*) override {
      // The line holds seven values; the eighth call checks what the scanner returns once the line
      // is used up.
      for (int i = 0; i < 8; ++i)
        Values.push_back(GetNextValue());
    }
  } walker(Quotes);
  walker.LoadFromFile(file);
  EXPECT_EQ(walker.Delimiter(), ';');
  ASSERT_EQ(walker.Values.size(), 8u);
  EXPECT_EQ(walker.Values[0].AsString(), "a\"b");
  EXPECT_EQ(walker.Values[1].AsString(), "\"c\"x"); // not properly quoted: as it stands
  EXPECT_EQ(walker.Values[2].AsString(), "d;\" e");
  EXPECT_EQ(walker.Values[3].AsString(), "bad\"");
  // Two quotes with nothing between them give an empty text, while the unquoted blanks in the next
  // value give null.
  EXPECT_EQ(walker.Values[4].AsString(), "");
  EXPECT_TRUE(walker.Values[5].IsNull());
  EXPECT_EQ(walker.Values[6].AsString(), "  z "); // not trimmed
  EXPECT_TRUE(walker.Values[7].IsNull());         // past the end
}

TEST_F(ImportFixture, BooleanIsTrueOnlyForY) {
  // Text other than an upper-case Y is stored as False and not reported as an error, so even "Yes"
  // and "1" become False. An empty value stays null.
  EXPECT_EQ(Load("SECID;FLAG\r\na;Y\r\nb;y\r\nc;N\r\nd;Yes\r\ne;1\r\nf;\r\n"), irSuccess);
  ASSERT_EQ(Rows(), 6);
  EXPECT_TRUE(Row(0)->ValueN("FLAG").AsBoolean());
  for (int i = 1; i < 5; ++i)
    EXPECT_FALSE(Row(i)->ValueN("FLAG").AsBoolean()) << i;
  EXPECT_TRUE(Row(5)->IsNullN("FLAG"));
}

TEST_F(ImportFixture, NumbersAndTheirDigitLimits) {
  Said.Answers = {daYes};
  // The order of the cases matters, since the checks after the loop address the loaded rows by
  // index. SECID has Length 12, so 12 letters pass and 13 fail; the 12 Cyrillic letters pass too,
  // though they take 24 bytes in UTF-8.
  struct Case {
    const char* Column;
    const char* Text;
    const char* Error; // nullptr: loaded
  } cases[] = {
      {"PRICE", "123.45", nullptr},
      {"PRICE", "-12.5", nullptr},
      {"PRICE", "1,5", nullptr}, // the other decimal separator is taken as the locale's
      {"PRICE", "1.234", "too many digits after decimal separator"},
      {"PRICE", "1234.5", "too many digits in integer part of a number"},
      {"PRICE", "1234", "too many digits in integer part of a number"}, // as 1234.00
      {"PRICE", "999", nullptr},
      {"PRICE", "abc", "abc"},
      {"MONEY", "123456789.25", nullptr}, // Length 0: no integer limit
      {"MONEY", "1.255", "too many digits after decimal separator"},
      {"FIX", "12345.678901", nullptr}, // no decimals set: the text's own scale
      {"QTY", "2147483647", nullptr},   // integer columns: any Length
      {"SECID", "ABCDEFGHIJKL", nullptr},
      {"SECID", "ABCDEFGHIJKLM", "allowed length exceeded"},
      {"SECID", "ЖЖЖЖЖЖЖЖЖЖЖЖ", nullptr}, // characters, not bytes
      {"SIDE", "BB", "allowed length exceeded"},
  };
  for (const Case& c : cases) {
    // Only the messages are cleared; the prepared answer has to survive for the next case.
    Said.Records.clear();
    int32_t before = Rows();
    std::string header = c.Column;
    Load(header + "\r\n" + c.Text + "\r\n");
    if (!c.Error) {
      EXPECT_EQ(Rows(), before + 1) << c.Column << " " << c.Text << ": "
                                    << (Said.Records.empty() ? "" : Said.Records[0]);
      EXPECT_TRUE(Said.Records.empty());
      continue;
    }
    EXPECT_EQ(Rows(), before) << c.Column << " " << c.Text;
    ASSERT_EQ(Said.Records.size(), 1u) << c.Column << " " << c.Text;
    EXPECT_NE(Said.Records[0].find(c.Error), std::string::npos) << Said.Records[0];
    // rfind with start position 0 can match only at the beginning, so this tests that the message
    // starts with the line and column prefix.
    EXPECT_EQ(Said.Records[0].rfind("Error in line #1, column \"" + header + "\":\r\n", 0), 0u)
        << Said.Records[0];
  }
  // Rejected cases leave no row, so the indexes count the loaded ones only: 0 to 3 are the PRICE
  // values 123.45, -12.5, 1,5 and 999, then come MONEY, FIX and QTY.
  auto value = [&](int32_t i, const char* Name) { return Row(i)->ValueN(Name); };
  EXPECT_DOUBLE_EQ(value(0, "PRICE").AsDouble(), 123.45);
  EXPECT_DOUBLE_EQ(value(1, "PRICE").AsDouble(), -12.5);
  EXPECT_DOUBLE_EQ(value(2, "PRICE").AsDouble(), 1.5);
  EXPECT_DOUBLE_EQ(value(3, "PRICE").AsDouble(), 999);
  // Currency is held as an integer scaled by 10000, so 123456789.25 becomes 1234567892500.
  EXPECT_EQ(value(4, "MONEY").AsCurrency().Value, 1234567892500LL);
  EXPECT_EQ(VarToFixed(value(5, "FIX")).ToString(), "12345.678901");
  EXPECT_EQ(value(6, "QTY").AsInteger(), 2147483647);
}

TEST_F(ImportFixture, RowDecimalsDecideWhenTheColumnSaysSo) {
  // a descendant sets the row's decimals from an earlier column
  struct RowDecimals : TVekTextImporter {
    using TVekTextImporter::TVekTextImporter;
    // Called after a column's value is stored and before the next one is read, so QTY has to stand
    // before PRICE in the header for the row's decimals to apply.
    void AfterColumnRead(TVekRecord* Row, TVekColumn* Column) override {
      if (Column->Name() == "QTY") Row->SetDecimals(int8_t(Row->ValueC(Column).AsInteger()));
    }
  } importer(Quotes);
  Said.Attach(importer);
  Col("PRICE")->SetAttributes(Col("PRICE")->Attributes().Include(caRowDecimals));
  // Lifts the integer limit, so that only the number of decimals can reject a value.
  Col("PRICE")->SetLength(0);
  importer.LoadFromFile(Dir.Write("d.csv", "QTY;PRICE\r\n3;1.234\r\n1;1.25\r\n"));
  // The row's setting overrules the column's two decimals both ways: 1.234 passes with three
  // allowed, and 1.25 fails with one allowed.
  ASSERT_EQ(Rows(), 1);
  EXPECT_DOUBLE_EQ(Row(0)->ValueN("PRICE").AsDouble(), 1.234);
  ASSERT_EQ(Said.Records.size(), 1u);
  EXPECT_NE(Said.Records[0].find("too many digits after decimal separator"), std::string::npos);
}

TEST_F(ImportFixture, NumbersAndDatesFollowTheLocale) {
  FormatSettings() = TFormatSettings::Russian(); // ',' decimals, ';' lists, dd.MM.yyyy
  // MONEY is written with a point although this locale uses a comma, so both separators are
  // exercised in one record.
  EXPECT_EQ(Load("PRICE;MONEY;FIX;STAMP;DAY;AT\r\n12,5;3.25;1,5;15.03.2024 10:30:15;01.02.2024;23:59:58\r\n"),
            irSuccess)
      << (Said.Records.empty() ? "" : Said.Records[0]);
  ASSERT_EQ(Rows(), 1);
  EXPECT_DOUBLE_EQ(Row(0)->ValueN("PRICE").AsDouble(), 12.5);
  EXPECT_EQ(Row(0)->ValueN("MONEY").AsCurrency().Value, 32500);
  EXPECT_EQ(VarToFixed(Row(0)->ValueN("FIX")).ToString(), "1,5");
  // Date values count in days, so a tolerance of 1e-9 is under a tenth of a millisecond, and the
  // 1e-6 used for AT is about 0.09 seconds.
  EXPECT_NEAR(Row(0)->ValueN("STAMP").AsDate(), EncodeDate(2024, 3, 15) + EncodeTime(10, 30, 15, 0), 1e-9);
  EXPECT_NEAR(Row(0)->ValueN("DAY").AsDate(), EncodeDate(2024, 2, 1), 1e-9);
  EXPECT_NEAR(Row(0)->ValueN("AT").AsDate(), EncodeTime(23, 59, 58, 0), 1e-6);
  Said.Answers = {daYes};
  // A month of 99 is a bad value, not a bad file: the record is rejected with its line and column,
  // and the load ends as partial.
  EXPECT_EQ(Load("DAY\r\n2024-99-99\r\n"), irPartial);
  ASSERT_EQ(Said.Records.size(), 1u);
  EXPECT_EQ(Said.Records[0].rfind("Error in line #1, column \"DAY\"", 0), 0u) << Said.Records[0];
}

TEST_F(ImportFixture, ArrayColumnsParseThroughTheirHandler) {
  TVekColumn* tags = Add("TAGS", dtCustomData);
  tags->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtInt32)));
  Add("PLAIN", dtCustomData); // no handler: nothing stored
  // The x for PLAIN is dropped without a report, so the load still counts as a full success.
  EXPECT_EQ(Load("SECID;TAGS;PLAIN\r\nA;\"1,2,3\";x\r\n"), irSuccess);
  ASSERT_EQ(Rows(), 1);
  // The array is compared by its formatted text, which goes back through the same handler that
  // parsed it.
  EXPECT_EQ(Row(0)->Format(tags), "1,2,3");
  EXPECT_TRUE(Row(0)->IsNullN("PLAIN"));
}

// Foreign keys and references through the master table's default view.
struct ImportLinks : ImportFixture {
  TVekColumn* Fk = nullptr;
  TVekColumn* Title = nullptr;
  void SetUp() override {
    ImportFixture::SetUp();
    // This form of Add makes a foreign key: BOARDREF stores a Code and must match a row of Boards.
    Fk = Quotes->Columns()->Add("BOARDREF", "Boards", "Code");
    Add("BOARD", dtAnsiString)->SetLength(8);
    // A reference column: it shows the Title of the Boards row whose Code equals BOARD. Loading a
    // title works the other way round and writes the matching Code into BOARD.
    Title = Quotes->Columns()->Add("BOARDTITLE", "Boards", "BOARD", "Code", "Title");
    Said.Answers = {daYes};
  }
};

TEST_F(ImportLinks, ForeignKeysMustMatchAMasterRow) {
  EXPECT_EQ(Load("SECID;BOARDREF\r\na;KBMN\r\nb;NONE\r\nc;\r\n"), irPartial);
  // One bad column rejects the whole record, so b is absent and row 1 is c.
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(0)->ValueN("BOARDREF").AsString(), "KBMN");
  EXPECT_TRUE(Row(1)->IsNullN("BOARDREF")); // empty, no match, nulls allowed
  ASSERT_EQ(Said.Records.size(), 1u);
  EXPECT_EQ(Said.Records[0], "Error in line #2, column \"BOARDREF\":\r\ninvalid identifier.");
}

TEST_F(ImportLinks, ReferencesStoreTheMasterKeyIntoTheSourceColumn) {
  EXPECT_EQ(Load("SECID;BOARDTITLE\r\na;Облигации\r\nb;Нет такого\r\nc;\r\n"), irPartial);
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(0)->ValueN("BOARD").AsString(), "KGOV");
  // The title is read back through the key just stored in BOARD, so this also proves that the
  // lookup resolves.
  EXPECT_EQ(Row(0)->ValueC(Title).AsString(), "Облигации");
  EXPECT_TRUE(Row(1)->IsNullN("BOARD"));
  ASSERT_EQ(Said.Records.size(), 1u);
  EXPECT_EQ(Said.Records[0], "Error in line #2, column \"BOARDTITLE\":\r\ninvalid value.");
  // the lookup key column itself is a foreign key
  Said = {};
  Said.Answers = {daYes};
  // BOARD is a plain text column, yet XXXX is refused because the reference uses it as its key
  // into Boards. Record d follows the two rows of the first load, hence index 2.
  EXPECT_EQ(Load("SECID;BOARD\r\nd;KBMN\r\ne;XXXX\r\n"), irPartial);
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Row(2)->ValueC(Title).AsString(), "Акции");
}

// A loader that records every call and answers as told.
class TRecordingLoader : public TInterfacedObject, public IVekTextImporterEx {
public:
  std::vector<std::string> Calls;
  bool AllowNull = false;
  void Prepare(const TVekImportColumns& Columns) override {
    std::string names;
    // A header name without a table column has a null column here and is marked with a question
    // mark.
    for (int32_t i = 0; i < Columns.Count(); ++i)
      names += (i ? "," : "") + Columns.Names(i) + (Columns.Columns(i) ? "" : "?");
    Calls.push_back("Prepare " + names);
  }
  void RowReady(TVekRecord* Row) override { Calls.push_back("RowReady " + Row->ValueN("SECID").AsString()); }
  bool AllowNullReference(TVekColumn* Column) override {
    Calls.push_back("AllowNull " + Column->Name());
    return AllowNull;
  }
  void Finished(TVekImportMode Mode, bool RaiseErrors, TVekImportResult Result, int32_t ReadCount,
                int32_t LoadCount) override {
    Calls.push_back(
        Format("Finished %d %d %d %d %d", {int(Mode), int(RaiseErrors), int(Result), ReadCount, LoadCount}));
  }
  // Refuses a QTY of 0 and appends an exclamation mark to SECID, so a test can tell from the
  // stored row, and from the text seen by RowReady, that the filter ran first.
  void FilterValue(TVekColumn* Column, Variant& Value, bool& Accept) override {
    if (Column->Name() == "QTY" && VarToStr(Value) == "0") Accept = false;
    if (Column->Name() == "SECID") Value = Variant(VarToStr(Value) + "!");
  }
};

TEST_F(ImportLinks, ASecurityHeaderNeedsTheLoaderToAllowEmptyKeys) {
  Quotes->Columns()->Add("SECCODE", dtAnsiString)->SetLength(12);
  IRef<TRecordingLoader> loader(new TRecordingLoader);
  const std::string text = "SECCODE;SECID;BOARDREF\r\nx;a;\r\n";
  // With SECCODE in the header an empty foreign key is no longer accepted by itself; the loader is
  // asked and its No turns into a column error. Without SECCODE the same empty key loads as null.
  EXPECT_EQ(Load(text, imNormal, {}, loader), irPartial);
  ASSERT_EQ(Said.Records.size(), 1u);
  EXPECT_NE(Said.Records[0].find("invalid identifier"), std::string::npos);
  loader->AllowNull = true;
  loader->Calls.clear();
  EXPECT_EQ(Load(text, imNormal, {}, loader), irSuccess);
  // The numbers after Finished are mode, raise flag, result, records read and records loaded: 0
  // for imNormal, 0 for no raising, 2 for irSuccess, then one read and one loaded.
  EXPECT_EQ(loader->Calls, (std::vector<std::string>{"Prepare SECCODE,SECID,BOARDREF", "AllowNull BOARDREF",
                                                     "RowReady a!", "Finished 0 0 2 1 1"}));
}

TEST_F(ImportFixture, LoaderIsToldEveryStepAndMayFilterValues) {
  IRef<TRecordingLoader> loader(new TRecordingLoader);
  TVekTextImporter importer(Quotes);
  Said.Attach(importer);
  std::string file = Dir.Write("l.csv", "SECID;QTY;OTHER\r\na;0;1\r\nb;5;2\r\n");
  EXPECT_EQ(importer.LoadFromFile(file, imVerboose, {ioIgnoreWrongColumns, ioRaiseErrors}, loader),
            irSuccess);
  EXPECT_EQ(loader->Calls, (std::vector<std::string>{"Prepare SECID,QTY,OTHER?", "RowReady a!", "RowReady b!",
                                                     "Finished 1 1 2 2 2"}));
  // The importer lets go of the loader when a load ends, by success or by exception. The test
  // holds its own reference, so the recorded calls can still be read.
  EXPECT_EQ(importer.Loader(), nullptr);
  EXPECT_EQ(importer.ReadCount(), 2);
  EXPECT_EQ(importer.LoadCount(), 2);
  EXPECT_EQ(importer.FileName(), file);
  ASSERT_EQ(Rows(), 2);
  EXPECT_TRUE(Row(0)->IsNullN("QTY")); // refused: left alone
  EXPECT_EQ(Row(1)->ValueN("QTY").AsInteger(), 5);
  // a failed file still finishes
  loader->Calls.clear();
  EXPECT_THROW(importer.LoadFromFile(Dir.Path() + "/none.csv", imNormal, {ioRaiseErrors}, loader),
               EImportFileError);
  // Finished is called even when the exception is on its way out. The read count of -1 tells a
  // file that never got as far as its records from one that simply had none.
  EXPECT_EQ(loader->Calls, (std::vector<std::string>{"Finished 0 1 0 -1 0"}));
  EXPECT_EQ(importer.Loader(), nullptr);
}

TEST_F(ImportFixture, RecordErrorsAndTheAnswers) {
  // Records a, c and d are bad, since their QTY is not a number. With {daYes, daNo}, a is asked
  // and skipped, b loads, and the No at c ends the load, so two questions and one row result.
  const std::string text = "SECID;QTY\r\na;x\r\nb;1\r\nc;y\r\nd;z\r\ne;2\r\n";
  struct Case {
    std::vector<TVekDialogAnswer> Answers;
    TVekImportMode Mode;
    TVekImportOptions Options;
    size_t Asked;
    int32_t Loaded; // of a, b, c, d, e: b and e are good
  } cases[] = {
      {{daYes}, imNormal, {}, 3, 2},       // every bad record is asked
      {{daNo}, imNormal, {}, 1, 0},        // No stops at the first
      {{daYes, daNo}, imNormal, {}, 2, 1}, // ... or later; the rows before stay
      {{daYesToAll}, imNormal, {}, 1, 2},  // silences the rest
      {{daYes}, imSilent, {}, 0, 2},       // silent asks nothing
      {{daYes}, imNormal, {ioIgnoreWrongContent}, 0, 2},
  };
  for (const Case& c : cases) {
    // Clearing the table makes Rows() the count for this case alone.
    Quotes->Clear();
    Said = {};
    Said.Answers = c.Answers;
    TVekImportResult r = Load(text, c.Mode, c.Options);
    // Stopping at the first bad record gives irPartial too, even though no row was loaded;
    // irFailed is kept for errors of the file itself.
    EXPECT_EQ(r, irPartial);
    EXPECT_EQ(Said.Records.size(), c.Asked);
    EXPECT_EQ(Rows(), c.Loaded);
  }
  // the default question answers Yes to All without showing anything
  Quotes->Clear();
  TVekTextImporter importer(Quotes);
  EXPECT_EQ(importer.LoadFromFile(Dir.Write("q.csv", text)), irPartial);
  // The read count includes the rejected records: five read, two loaded.
  EXPECT_EQ(importer.ReadCount(), 5);
  EXPECT_EQ(importer.LoadCount(), 2);
}

TEST_F(ImportFixture, RecordMessagesNameTheLineAndColumn) {
  Quotes->SetPrimaryKey("SECID");
  // Messages show the display label, while the header is still matched by the column name QTY.
  Col("QTY")->SetDisplayLabel("Количество");
  Said.Answers = {daYes};
  EXPECT_EQ(Load("SECID;QTY\r\n\r\na;x\r\nb;\"1\r\n2\"\r\nb;3\r\nb;4\r\n", imVerboose), irPartial);
  ASSERT_EQ(Said.Records.size(), 3u);
  const std::string file = "\r\r(" + Dir.Path() + "/quotes.csv)";
  EXPECT_EQ(Said.Records[0].rfind("Error in line #2, column \"Количество\":\r\n", 0), 0u) << Said.Records[0];
  // Compares the tail of the message, because the reason in the middle is not pinned down here.
  EXPECT_EQ(Said.Records[0].substr(Said.Records[0].size() - file.size()), file);
  EXPECT_EQ(Said.Records[1].rfind("Error in line #4, column \"Количество\":\r\n", 0), 0u) << Said.Records[1];
  // a duplicate key is a record error, not a column error; the line is the record's last line
  EXPECT_EQ(Said.Records[2], "Error in line #6:\r\nUnique constraint \"UV_Quotes\" violated." + file)
      << Said.Records[2];
}

class TProgress : public TInterfacedObject, public IProgressIndicator {
public:
  std::vector<std::string> Calls;
  void Start(const std::string& Status, int64_t Count, TIndicatorCounterStyle Style) override {
    Calls.push_back(Format("Start %s %d %d", {Status, Count, int(Style)}));
  }
  void Range(int64_t Count) override { Calls.push_back(Format("Range %d", {Count})); }
  void Step(int64_t Delta) override { Calls.push_back(Format("Step %d", {Delta})); }
  void Stop() override { Calls.push_back("Stop"); }
};

TEST_F(ImportFixture, ProgressAndFrozenViews) {
  IRef<TProgress> progress(new TProgress);
  TVekView* view = Quotes->Views()->Add("BySecid", "SECID");
  struct Frozen : TVekTextImporter {
    using TVekTextImporter::TVekTextImporter;
    std::vector<int32_t> Locks;
    // Samples the table's lock count while the load is running, which cannot be seen from outside
    // the importer.
    void AfterRecordRead(TVekRecord*) override { Locks.push_back(Table()->LoadLocks()); }
  } importer(Quotes, progress.get());
  std::string file = Dir.Write("Котировки.CSV", "SECID;QTY\r\nb;1\r\na;2\r\n\r\n");
  EXPECT_EQ(importer.LoadFromFile(file), irSuccess);
  // The count of 4 matches the lines of the file: header, two records and the blank one. Steps are
  // made per record, so there are only two, and the file name appears in lower case.
  EXPECT_EQ(progress->Calls, (std::vector<std::string>{"Start Loading packet \"котировки.csv\"... 4 2",
                                                       "Step 1", "Step 1", "Stop"}));
  EXPECT_EQ(importer.Locks, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(Quotes->LoadLocks(), 0);
  ASSERT_EQ(view->Count(), 2); // caught up after the load
  // The file has b before a, so finding a first shows that the view was sorted after the lock was
  // released.
  EXPECT_EQ(view->Records()[0]->ValueN("SECID").AsString(), "a");
  // a header error never starts the progress
  progress->Calls.clear();
  importer.LoadFromFile(Dir.Write("bad.csv", "NOPE\r\n1\r\n"));
  EXPECT_TRUE(progress->Calls.empty());
  // loading again rebuilds the header and reloads the lines
  EXPECT_EQ(importer.LoadFromFile(Dir.Write("again.csv", "QTY;SECID\r\n3;c\r\n")), irSuccess);
  // The same importer has now loaded three files. Columns and lines are replaced each time, so the
  // counts are those of the last file only: two columns, and two lines with the header.
  EXPECT_EQ(importer.Columns().Count(), 2);
  EXPECT_EQ(importer.Strings().Count(), 2);
  EXPECT_EQ(Rows(), 3);
}

TEST_F(ImportFixture, EncodingsAndLineEnds) {
  // UTF-8 with its byte-order mark, lines ending in LF and CR
  TVekTextImporter importer(Quotes);
  // The last hex escape ends at the S because S is no hex digit; a header starting with A to F
  // would be swallowed into it. SECID is only recognised if the byte-order mark is removed first.
  std::string utf8 = "\xEF\xBB\xBFSECID;NOTE\nСура;один\rГаз;\"два\nтри\"\r\n";
  EXPECT_EQ(importer.LoadFromFile(Dir.Write("u.csv", utf8), imNormal, {}, nullptr, TVekEncoding::UTF8()),
            irSuccess);
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(0)->ValueN("SECID").AsString(), "Сура");
  // The lone LF inside the quoted value comes back as CRLF, whatever line end the file used.
  EXPECT_EQ(Row(1)->ValueN("NOTE").AsString(), "два\r\nтри");
  // the ANSI code page (1251) by default
  std::string ansi = "SECID;NOTE\r\n" + Utf8ToCodePage("Ладойл;ао", 1251) + "\r\n";
  // The code page is process-wide and not covered by the settings guard, so it is saved by hand.
  // It is put back before the next ASSERT, which would leave the test on failure.
  unsigned saved = GetAnsiCodePage();
  SetAnsiCodePage(1251);
  EXPECT_EQ(importer.LoadFromFile(Dir.Write("a.csv", ansi)), irSuccess);
  SetAnsiCodePage(saved);
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(Row(2)->ValueN("SECID").AsString(), "Ладойл");
  EXPECT_EQ(Row(2)->ValueN("NOTE").AsString(), "ао");
}

TEST_F(ImportFixture, MessagesTakeTranslatedTexts) {
  // Translations are shared by the whole process, so the entries are deleted again before the
  // checks; otherwise other tests would get German texts.
  Translator().Replace("Vek.Import", "ImportErrorLn", "Fehler in Zeile %d: %s");
  Translator().Replace("Vek.Import", "ImportUnbalancedQuote", "offenes Anführungszeichen");
  Said.Answers = {daYes};
  Load("SECID\r\n\"a\r\nb\r\n");
  // a translation whose placeholders do not fit falls back to the English text
  Translator().Replace("Vek.Import", "ImportErrorLn", "Fehler %d %d %d");
  Load("SECID\r\n\"a\r\n");
  Translator().Delete("Vek.Import", "ImportErrorLn");
  Translator().Delete("Vek.Import", "ImportUnbalancedQuote");
  // The first message has no final full stop because the German template lacks one. The second
  // uses the English template, which adds it, but still inserts the translated reason.
  EXPECT_EQ(Said.Records, (std::vector<std::string>{"Fehler in Zeile 1: offenes Anführungszeichen",
                                                    "Error in line #1:\r\noffenes Anführungszeichen."}));
  EXPECT_EQ(TVekTextImporter::TranslateStr(TVekTextImporter::iidErrorLn), "Error in line #%d:\r\n%s.");
}

// TranslateStr returns the template with its placeholders unexpanded. The English texts are
// expected as long as no translation is registered for them.
TEST(VekImportTexts, TranslatedWithEnglishDefaults) {
  EXPECT_EQ(TVekTextImporter::TranslateStr(TVekTextImporter::iidStats),
            "%d %[record;records] read, %d %[record;records] loaded.");
  EXPECT_EQ(TVekTextImporter::TranslateStr(TVekTextImporter::iidBadSecMarket),
            "security is not trading on given market");
  EXPECT_EQ(TVekTextImporter::TranslateStr(TVekTextImporter::iidContinue), "Continue loading %s?");
}

// Turns the side words that the export's formatter wrote back into their one-letter codes.
class TSideCodes : public TInterfacedObject, public IVekTextImporterEx {
public:
  void Prepare(const TVekImportColumns&) override {}
  void RowReady(TVekRecord*) override {}
  bool AllowNullReference(TVekColumn*) override { return false; }
  void Finished(TVekImportMode, bool, TVekImportResult, int32_t, int32_t) override {}
  // Works on the value before it is stored. After the first replacement Value is "B", which cannot
  // match the second comparison, so the two checks do not interfere.
  void FilterValue(TVekColumn* Column, Variant& Value, bool&) override {
    if (Column->Name() != "Side" || Value.IsNull()) return;
    if (Value.AsString() == "Покупка") Value = Variant("B");
    if (Value.AsString() == "Продажа") Value = Variant("S");
  }
};

// Whether a cell read back equals the original: dates to the millisecond, arrays by their text, a
// zero that the export suppressed (caZeroEmpty) comes back empty.
::testing::AssertionResult SameCell(TVekRecord* Src, TVekColumn* SrcCol, TVekRecord* Dst,
                                    TVekColumn* DstCol) {
  bool srcNull = Src->IsNullC(SrcCol), dstNull = Dst->IsNullC(DstCol);
  auto fail = [&] {
    return ::testing::AssertionFailure() << SrcCol->Name() << ": " << (srcNull ? "null" : Src->Format(SrcCol))
                                         << " came back as " << (dstNull ? "null" : Dst->Format(DstCol));
  };
  // Two nulls are equal. If just one side is null, only an original zero in a caZeroEmpty column
  // is accepted; a null that came back as a value is a failure. The switch below can therefore
  // rely on both values being present.
  if (srcNull || dstNull) {
    bool zeroSuppressed = dstNull && !srcNull && SrcCol->Attributes().Contains(caZeroEmpty) &&
                          Src->ValueC(SrcCol).AsDouble() == 0;
    return srcNull == dstNull || zeroSuppressed ? ::testing::AssertionSuccess() : fail();
  }
  switch (SrcCol->DataType()) {
  case dtDateTime:
  case dtDate:
  case dtTime:
    // Half a millisecond expressed in days, as a day has 86400000 milliseconds.
    return std::fabs(Src->ValueC(SrcCol).AsDate() - Dst->ValueC(DstCol).AsDate()) < 0.5 / 86400000
               ? ::testing::AssertionSuccess()
               : fail();
  case dtCustomData:
    return Src->Format(SrcCol) == Dst->Format(DstCol) ? ::testing::AssertionSuccess() : fail();
  default:
    return VarSameValue(Src->ValueC(SrcCol), Dst->ValueC(DstCol)) ? ::testing::AssertionSuccess() : fail();
  }
}

// The fixture exported as delimited text and imported into an empty table of the same
// columns gives the same rows, cell for cell: in the invariant locale with ';' and UTF-8, and in
// the Russian locale with ',' as both the delimiter and the decimal separator, in code page 1251.
TEST(VekImportRoundTrip, ExportedTextImportsToTheSameRows) {
  constexpr int32_t kRows = 70000;
  struct Case {
    const char* Name;
    bool Russian;
    const TVekEncoding* Encoding;
  } cases[] = {{"invariant", false, TVekEncoding::UTF8()}, {"russian", true, TVekEncoding::ANSI()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared first in the loop body, so it is destroyed after the fixtures and puts the settings
    // back before the next case starts.
    SettingsGuard settings;
    ExportFixture source(kRows);
    ExportFixture target(0);
    TempDir dir;
    if (c.Russian) {
      FormatSettings() = TFormatSettings::Russian();
      // With a comma in both roles, a number such as 12,5 has to be quoted in the file, or it
      // would be split into two values.
      FormatSettings().ListSeparator = ',';
    }
    std::string file = dir.Path() + "/quotes.csv";
    auto exporter = TVekExporter::Create<TVekTextExporter>(source.View);
    exporter->SaveToFile(file, 0, 0, -1, c.Encoding);

    TVekTextImporter importer(target.Table);
    std::vector<std::string> errors;
    importer.OnRecordLoadError = [&](const std::string& M) {
      errors.push_back(M);
      // Ends the load at the first bad record, so a systematic fault gives one message and not one
      // for each of the 70000 rows.
      return daNo;
    };
    importer.OnFileLoadError = [&](const std::string& M) { errors.push_back(M); };
    // The file must be read with the encoding it was written in, and the loader turns the side
    // words back before they are stored.
    EXPECT_EQ(importer.LoadFromFile(file, imNormal, {}, IRef<IVekTextImporter>(new TSideCodes), c.Encoding),
              irSuccess);
    // The message part is evaluated only if the assertion fails, so errors[0] is not touched while
    // the list is empty.
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(importer.ReadCount(), kRows);
    ASSERT_EQ(target.Table->Records()->Count(), kRows);

    TVekColumnList* cols = source.Table->Columns();
    int32_t bad = 0;
    // Stops after the row in which the tenth difference is found, to keep the output readable when
    // a whole column is wrong.
    for (int32_t i = 0; i < kRows && bad < 10; ++i) {
      TVekRecord* src = source.View->Records()[i];
      // The source is walked in view order, which need not be the order of the target's records,
      // so each partner is looked up by its No value.
      TVekRecord* dst = target.Table->Records()->Find({src->ValueN("No")});
      ASSERT_NE(dst, nullptr) << i;
      for (int32_t k = 0; k < cols->Count(); ++k) {
        TVekColumn* col = cols->Items(k);
        ::testing::AssertionResult same =
            SameCell(src, col, dst, target.Table->Columns()->Names(col->Name()));
        if (!same) ++bad;
        // The assertion result carries its own text with the column and both values; only the row
        // has to be added.
        EXPECT_TRUE(same) << "row " << i;
      }
    }
  }
}

} // namespace
