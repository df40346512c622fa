/*
 * Checks that a table's rows survive being written to a stream or file and read back, and that bad
 * input or a broken save does limited harm. MakeTable and Fill build known rows, Save and Load
 * move them through bytes in memory, and ExpectSameRows compares the result cell by cell. Other
 * tests fix the exact bytes of tagged values, cut or change the data, make a save fail or kill it
 * half way, and follow the views of a table while it loads. A load that is refused before its rows
 * begin leaves the old rows; one that fails later may leave fewer rows, but whole ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/values/Progress.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.TableFile.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "store/values/VekFast.h"

namespace {

// Length 0 marks a type without a length of its own; MakeTable then does not call SetLength.
struct TColumnSpec {
  const char* Name;
  TVekDataType Type;
  int32_t Length;
};

// Covers numbers, times, fixed and variable texts, a memo and an array. Tail1 and Tail2 stand last
// so that rows without them end in nulls, which is what stripping cuts off.
const TColumnSpec kColumns[] = {
    {"Id", dtInt32, 0},          {"Flag", dtBoolean, 0},     {"I8", dtInt8, 0},
    {"I16", dtInt16, 0},         {"I64", dtInt64, 0},        {"U8", dtUInt8, 0},
    {"U16", dtUInt16, 0},        {"U32", dtUInt32, 0},       {"U64", dtUInt64, 0},
    {"Ch", dtChar, 1},           {"Price", dtDouble, 0},     {"Money", dtCurrency, 0},
    {"Stamp", dtDateTime, 0},    {"Day", dtDate, 0},         {"At", dtTime, 0},
    {"Fix", dtFixed, 0},         {"Code", dtAnsiString, 12}, {"Title", dtWideString, 20},
    {"Note", dtMemoString, 200}, {"Коды", dtCustomData, 0},  {"Tail1", dtInt32, 0},
    {"Tail2", dtDouble, 0},
};

// 8-bit texts (Code, Ch) hold Cyrillic in the terminal's code page; Коды holds text arrays.
std::unique_ptr<TVekTable> MakeTable(const char* Name, bool StripNulls) {
  // The code page is set before any 8-bit text is stored, and each call sets it again, so a test
  // does not depend on those run before it.
  SetAnsiCodePage(CP_1251);
  InitConvertionMaps();
  auto t = std::make_unique<TVekTable>(Name);
  for (const auto& c : kColumns) {
    TVekColumn* col = t->Columns()->Add(c.Name, c.Type);
    if (c.Length) col->SetLength(c.Length);
    // Each table gets its own handler object, so a loaded array has to come from the stored bytes.
    if (c.Type == dtCustomData) col->SetCustomData(IRef<IVekCustomData>(new TVekArrayHandler(dtAnsiString)));
  }
  t->Columns()->Names("Id")->SetAllowNull(false);
  t->SetPrimaryKey("Id");
  if (StripNulls) t->SetOptions(TVekTableOptions{vtoStripNulls});
  return t;
}

void Fill(TVekTable* t, int32_t Rows) {
  for (int32_t i = 0; i < Rows; ++i) {
    TVekRecord* r = t->NewRow(false);
    r->SetValueN("Id", i);
    if (i % 3 != 1) { // every third row has nulls everywhere but the key
      // Many numbers lie near the ends of their types or beyond the signed range: U64 has its top
      // bit set and U32 starts at 4000000000. The casts let the narrow ones wrap in large tables.
      r->SetValueN("Flag", i % 2 == 0);
      r->SetValueN("I8", int8_t(-100 + i));
      r->SetValueN("I16", int16_t(-30000 + i));
      r->SetValueN("I64", (long long)(1) << 40 | i);
      r->SetValueN("U8", uint8_t(200 + i % 50));
      r->SetValueN("U16", uint16_t(60000 + i));
      r->SetValueN("U32", uint32_t(4000000000u + i));
      r->SetValueN("U64", (unsigned long long)(1) << 63 | i);
      r->SetValueN("Ch", i % 2 ? "Ж" : "x");
      r->SetValueN("Price", 250.5 + i);
      r->SetValueN("Money", "12.3456");
      r->SetValueN("Stamp", 45000.25 + i);
      r->SetValueN("Day", 45000.0 + i);
      r->SetValueN("At", 0.5);
      r->SetValueN("Fix", "123.45");
      r->SetValueN("Code", (i % 2 ? "СУРА" : "SRBK") + std::to_string(i));
      if (i % 2 == 0)
        r->SetValueN("Коды", Variant(t->Columns()->Names("Коды")->CustomData()->Parse(
                                 Variant("[KBMN,Сура " + std::to_string(i) + "]"))));
      r->SetValueN("Title", "Сурабанк ао " + std::to_string(i));
      // Three cases over the rows: i % 3 == 1 has no memo at all, 2 has an empty one, and 0 has a
      // text whose tail runs from 0 to 149 letters.
      r->SetValueN("Note", i % 3 == 2 ? std::string() : "Примечание " + std::string(size_t(i % 150), 'z'));
      if (i % 2 == 0) r->SetValueN("Tail1", i * 7);
      if (i % 4 == 0) r->SetValueN("Tail2", i * 0.5);
    }
    // hold owns the row until Add has returned, so a throwing Add does not leak it; release then
    // leaves it to the table.
    std::unique_ptr<TVekRecord> hold(r);
    t->Records()->Add(r);
    hold.release();
  }
}

// The order of the arguments matters: a is the source and b the loaded table. Only b must have row
// ids counting from 0, and only an empty memo in a may come back as null.
void ExpectSameRows(TVekTable* a, TVekTable* b) {
  ASSERT_EQ(a->Records()->Count(), b->Records()->Count());
  for (int32_t i = 0; i < a->Records()->Count(); ++i) {
    TVekRecord* x = a->Records()->Items(i);
    TVekRecord* y = b->Records()->Items(i);
    EXPECT_EQ(y->RowID(), uint32_t(i));
    for (int32_t c = 0; c < a->Columns()->Count(); ++c) {
      std::string name = a->Columns()->Items(c)->Name();
      bool xn = x->IsNullI(c), yn = y->IsNullI(c);
      // an empty memo is not stored as a value
      if (name == "Note" && !xn && x->ValueI(c).AsString().empty()) xn = true;
      EXPECT_EQ(xn, yn) << "row " << i << " column " << name;
      if (!xn && !yn) {
        EXPECT_EQ(x->Format(c), y->Format(c)) << "row " << i << " column " << name;
      }
    }
  }
}

// Structure adds the table's description in front of the rows; a load then checks it against the
// target table.
std::string Save(TVekTable* t, bool Structure) {
  TStringStream s;
  SaveToStream(t, &s, Structure);
  return s.DataString();
}

void Load(TVekTable* t, const std::string& Bytes, const TVekFilterRecordEvent& Filter = {}) {
  TStringStream s(Bytes);
  LoadFromStream(t, &s, Filter);
}

std::string BytesOf(const std::function<void(TStream*)>& Write) {
  TStringStream s;
  Write(&s);
  return s.DataString();
}

TEST(VekTableFile, RoundTripsEveryStorableType) {
  for (bool strip : {false, true})
    for (bool structure : {false, true}) {
      SCOPED_TRACE(std::string(strip ? "strip " : "") + (structure ? "structure" : "raw"));
      auto src = MakeTable("Quotes", strip);
      Fill(src.get(), 40);
      auto dst = MakeTable("Quotes", strip);
      dst->Insert({999}); // replaced by the load
      Load(dst.get(), Save(src.get(), structure));
      ExpectSameRows(src.get(), dst.get());
      EXPECT_FALSE(dst->Modified());
      EXPECT_EQ(dst->LoadLocks(), 0);
      // the primary key knows the loaded rows
      TVekRecord* r = dst->Records()->Find({17});
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->ValueN("Code").AsString(), "СУРА17");
      EXPECT_EQ(dst->Records()->Find({18})->Format("Коды"), "KBMN,Сура 18");
      // 8-bit text is stored in the code page, byte for byte
      EXPECT_NE(Save(src.get(), structure)
                    .find("\xD1\xD3\xD0\xC0"
                          "5"),
                std::string::npos);
    }
}

TEST(VekTableFile, StrippedRowsAreShorterAndReadBackNull) {
  auto full = MakeTable("Quotes", false);
  auto strip = MakeTable("Quotes", true);
  for (TVekTable* t : {full.get(), strip.get()}) {
    // After Code come only nulls, which the stripped table leaves out. The nulls between Id and
    // Code stay, since only the end of a row can be cut.
    TVekRecord* r = t->Insert({1});
    r->Edit();
    r->SetValueN("Code", "A");
    r->Post();
  }
  std::string a = Save(full.get(), false), b = Save(strip.get(), false);
  EXPECT_LT(b.size(), a.size());
  auto back = MakeTable("Quotes", true);
  Load(back.get(), b);
  TVekRecord* r = back->Records()->Items(0);
  EXPECT_EQ(r->ValueN("Code").AsString(), "A");
  for (const char* n : {"Title", "Note", "Tail1", "Tail2"})
    EXPECT_TRUE(r->IsNullN(n)) << n;
}

TEST(VekTableFile, TaggedEncodings) {
  struct Case {
    int32_t Value;
    std::string Bytes;
  } ints[] = {
      {0, std::string("\x02\x00", 2)},
      {-1, "\x02\xFF"},
      {127, "\x02\x7F"},
      {-128, "\x02\x80"},
      {200, std::string("\x03\xC8\x00", 3)},
      {-32768, std::string("\x03\x00\x80", 3)},
      {32768, std::string("\x04\x00\x80\x00\x00", 5)},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(BytesOf([&](TStream* s) { WriteTaggedInteger(s, c.Value); }), c.Bytes) << c.Value;
    TStringStream s(c.Bytes);
    EXPECT_EQ(ReadTaggedInteger(&s), c.Value);
  }
  EXPECT_EQ(BytesOf([](TStream* s) { WriteTaggedString(s, ""); }), std::string("\x12\0\0\0\0", 5));
  // Two UTF-8 bytes are fewer than the four of two UTF-16 units, so "Ab" is written as UTF-8
  // behind a 4-byte count.
  EXPECT_EQ(BytesOf([](TStream* s) { WriteTaggedString(s, "Ab"); }), std::string("\x14\x02\0\0\0Ab", 7));
  // two UTF-8 bytes per letter are not fewer than two bytes per code unit
  EXPECT_EQ(BytesOf([](TStream* s) { WriteTaggedString(s, "Ж"); }), std::string("\x12\x01\0\0\0\x16\x04", 7));
  // The texts cover both forms. "Сура-1" takes 10 bytes in UTF-8 against 12 in two-byte units, so
  // it goes out as UTF-8.
  for (std::string text : {"", "Ab", "Ж", "Сура-1"}) {
    TStringStream s(BytesOf([&](TStream* w) { WriteTaggedString(w, text); }));
    EXPECT_EQ(ReadTaggedString(&s), text);
  }
  // A form with a one-byte length, which must be readable too. The literal is split because "abc"
  // would otherwise be taken as more hex digits of the escape before it.
  TStringStream eight(std::string("\x06\x03"
                                  "abc",
                                  5));
  EXPECT_EQ(ReadTaggedString(&eight), "abc");
  // This tag is not one of an integer, so the reader must refuse it and not guess a width.
  TStringStream bad(std::string("\x05\x01", 2));
  EXPECT_THROW(ReadTaggedInteger(&bad), EVekError);
}

TEST(VekTableFile, StructureMismatchLeavesTableUntouched) {
  auto src = MakeTable("Quotes", false);
  Fill(src.get(), 3);
  std::string bytes = Save(src.get(), true);
  // Each case differs from the saved table in one point only. Make builds a fresh table, so no
  // case sees what an earlier load left behind.
  struct Case {
    const char* What;
    std::function<std::unique_ptr<TVekTable>()> Make;
  } cases[] = {
      {"name case", [] { return MakeTable("QUOTES", false); }},
      {"options", [] { return MakeTable("Quotes", true); }},
      {"tag",
       [] {
         auto t = MakeTable("Quotes", false);
         t->Tag = 5;
         return t;
       }},
      {"column",
       [] {
         auto t = MakeTable("Quotes", false);
         t->Columns()->Names("Code")->SetLength(13);
         return t;
       }},
  };
  for (const auto& c : cases) {
    auto dst = c.Make();
    dst->Insert({42});
    TStringStream s(bytes);
    try {
      LoadFromStream(dst.get(), &s);
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EVekError& e) {
      EXPECT_EQ(e.Message, "Cannot load data from stream") << c.What;
    }
    // The refused load puts the stream back where it began and comes before the old rows are
    // dropped, so row 42 is still there.
    EXPECT_EQ(s.Position(), 0) << c.What;
    ASSERT_EQ(dst->Records()->Count(), 1) << c.What;
    EXPECT_EQ(dst->Records()->Items(0)->ValueN("Id").AsInteger(), 42);
  }
  // without the description any table of the same layout takes the rows
  auto other = MakeTable("Other", false);
  Load(other.get(), Save(src.get(), false));
  ExpectSameRows(src.get(), other.get());
}

TEST(VekTableFile, FilterRefusesRowsAndIdentifiersStayConsecutive) {
  auto src = MakeTable("Quotes", false);
  Fill(src.get(), 10);
  auto dst = MakeTable("Quotes", false);
  // The filter sees a row whose cells can already be read. Rows 1, 3, 5, 7 and 9 are refused and
  // use up no row id: ids 0, 2, 4, 6 and 8 get the row ids 0 to 4.
  Load(dst.get(), Save(src.get(), true),
       [](TVekTable*, TVekRecord* r, bool& accept) { accept = r->ValueN("Id").AsInteger() % 2 == 0; });
  ASSERT_EQ(dst->Records()->Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(dst->Records()->Items(i)->ValueN("Id").AsInteger(), i * 2);
    EXPECT_EQ(dst->Records()->Items(i)->RowID(), uint32_t(i));
  }
}

struct TCountingProgress : TInterfacedObject, IProgressIndicator {
  // -1 means that no total was ever announced, which keeps a missing Start or Range apart from a
  // total of 0.
  int64_t Count = -1, Steps = 0;
  int Stops = 0;
  void Start(const std::string&, int64_t N, TIndicatorCounterStyle) override { Count = N; }
  void Range(int64_t N) override { Count = N; }
  void Step(int64_t D) override { Steps += D; }
  void Stop() override { ++Stops; }
};

TEST(VekTableFile, ProgressCountsRows) {
  auto src = MakeTable("Quotes", false);
  Fill(src.get(), 7);
  // The references keep both indicators alive after the calls, which get plain pointers, so their
  // counts can be read.
  IRef<TCountingProgress> saving(new TCountingProgress), loading(new TCountingProgress);
  TStringStream s;
  SaveToStream(src.get(), &s, false, saving.get());
  EXPECT_EQ(saving->Count, 7);
  EXPECT_EQ(saving->Steps, 7);
  auto dst = MakeTable("Quotes", false);
  // Saving left the position at the end; without going back the load would find no data.
  s.SetPosition(0);
  LoadFromStream(dst.get(), &s, {}, loading.get());
  EXPECT_EQ(loading->Count, 7);
  EXPECT_EQ(loading->Steps, 7);
  EXPECT_EQ(loading->Stops, 1);
}

// Files go through a block of a megabyte: this one takes several.
TEST(VekTableFile, FileRoundTrip) {
  // A writable array is needed, since mkdtemp puts the real name in place of the X characters.
  char dir[] = "/tmp/vektablefileXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/quotes.vek";
  auto src = MakeTable("Quotes", true);
  Fill(src.get(), 20000);
  SaveToFile(src.get(), path, true);
  std::string bytes = TFileStream(path, fmOpenRead).ReadAll();
  // More than 2 MB guarantees at least three blocks, so rows that cross the edge of a block are
  // covered.
  EXPECT_GT(bytes.size(), size_t(2) << 20);
  EXPECT_EQ(bytes, Save(src.get(), true));
  auto dst = MakeTable("Quotes", true);
  LoadFromFile(dst.get(), path);
  ExpectSameRows(src.get(), dst.get());
  EXPECT_THROW(LoadFromFile(dst.get(), path + ".missing"), Exception);
  // a file cut anywhere, also inside a later block, is refused; a cut header leaves the rows alone
  for (size_t cut : {size_t(0), size_t(1), size_t(1) << 20, (size_t(1) << 20) + 1, bytes.size() - 1}) {
    {
      // The inner block closes the file before it is loaded, so the cut data is on disk in full.
      TFileStream f(path, fmCreate);
      f.WriteBuffer(bytes.data(), int64_t(cut));
    }
    EXPECT_THROW(LoadFromFile(dst.get(), path), EVekError) << cut;
    EXPECT_EQ(dst->LoadLocks(), 0);
    if (cut < 2) {
      EXPECT_EQ(dst->Records()->Count(), 20000);
    } else {
      EXPECT_LT(dst->Records()->Count(), 20000);
    }
  }
  std::filesystem::remove_all(dir);
}

namespace {
// An array handler whose writes fail after the first few rows.
class TFailingWrites : public TVekArrayHandler {
public:
  TFailingWrites() : TVekArrayHandler(dtAnsiString) {}
  void Write(TStream* Stream, TVekColumn* Column, TVekRecord* Row, IInterface* Data) override {
    // Three writes succeed and the fourth throws, so the save breaks off with some of its data
    // already written.
    if (++Writes > 3) throw EWriteError("Stream write error");
    TVekArrayHandler::Write(Stream, Column, Row, Data);
  }
  int Writes = 0;
};
} // namespace

// A save replaces the file only once it is complete; a new file takes the usual permissions.
TEST(VekTableFile, FailedSaveLeavesTheFileAsItWas) {
  char dir[] = "/tmp/vektablefileXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/quotes.vek";
  auto src = MakeTable("Quotes", false);
  Fill(src.get(), 20);
  SaveToFile(src.get(), path, true);
  const std::string before = TFileStream(path, fmOpenRead).ReadAll();
  // umask can only be read by setting it, so the second call puts the old value back at once.
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0666 & ~mask));
  // A mode that a new file would not normally get; the good save below must carry it over to the
  // file that takes the old one's place.
  std::filesystem::permissions(path, std::filesystem::perms(0640));

  auto failing = MakeTable("Quotes", false);
  // The handler must be in place before Fill, which parses the arrays with it. Rows 0, 2, 6, 8,
  // 12, 14 and 18 get one, more than the three writes that succeed.
  failing->Columns()->Names("Коды")->SetCustomData(IRef<IVekCustomData>(new TFailingWrites));
  Fill(failing.get(), 20);
  EXPECT_THROW(SaveToFile(failing.get(), path, true), Exception);
  EXPECT_EQ(TFileStream(path, fmOpenRead).ReadAll(), before);
  // The one entry is quotes.vek itself; a failed save must also remove what it had written so far.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";

  auto other = MakeTable("Quotes", false);
  Fill(other.get(), 3);
  SaveToFile(other.get(), path, true);
  EXPECT_NE(TFileStream(path, fmOpenRead).ReadAll(), before);
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  // The folder does not exist, so no file can be created there; this shows up as a system error,
  // not a store error.
  EXPECT_THROW(SaveToFile(other.get(), std::string(dir) + "/missing/quotes.vek", true), EOSError);
  std::filesystem::remove_all(dir);
}

TEST(VekTableFile, TextLengthBeyondItsCellIsRefused) {
  auto src = MakeTable("Quotes", false);
  Fill(src.get(), 1);
  std::string bytes = Save(src.get(), false);
  // format, flags and row count take two bytes each; the row's decimals two and its flags one
  for (const char* name : {"Code", "Title"}) {
    std::string bad = bytes;
    // 9 is the sum of the bytes named above, 2 + 2 + 2 + 2 + 1, where the cells of the only row
    // begin. DataOffset leads from there to the column.
    size_t at = 9 + size_t(src->Columns()->Names(name)->DataOffset());
    // Low byte first, FF 7F makes 32767, far more than the 12 or 20 characters of the cell. If it
    // were believed, reading the text would run past the row.
    bad[at] = char(0xFF);
    bad[at + 1] = char(0x7F);
    auto dst = MakeTable("Quotes", false);
    TStringStream s(bad);
    EXPECT_THROW(LoadFromStream(dst.get(), &s), EVekError) << name;
    EXPECT_EQ(dst->Records()->Count(), 0);
  }
}

// Boards (Code key, Title) and Trades (Board, Qty, the board's title by lookup) in one store.
struct TLookupTables {
  // Nothing here deletes the two raw table pointers; once added, they are left to the store.
  std::unique_ptr<TVekStore> Store = std::make_unique<TVekStore>("TableFileStore");
  TVekTable* Boards = new TVekTable("Boards");
  TVekTable* Trades = new TVekTable("Trades");
  explicit TLookupTables(int Mode) { // 0 eager, 1 lazy, 2 virtual key
    Store->AddTable(Boards);
    Store->AddTable(Trades);
    Boards->Columns()->Add("Code", dtAnsiString)->SetLength(8);
    Boards->Columns()->Add("Title", dtAnsiString)->SetLength(20);
    Boards->SetPrimaryKey("Code");
    Trades->Columns()->Add("Board", dtAnsiString)->SetLength(8);
    Trades->Columns()->Add("Qty", dtInt32);
    // This column has no value of its own: Board is looked up in Code of Boards, and Title of the
    // row found is shown.
    TVekColumn* title = Trades->Columns()->Add("BoardTitle", "Boards", "Board", "Code", "Title");
    if (Mode == 1) title->SetLazyLookup(true);
    if (Mode == 2) title->SetVirtualKey(true);
    Trades->Columns()->Add("Note", dtMemoString)->SetLength(20);
    Boards->Insert({"KBMN", "Shares"});
    Boards->Insert({"KGOV", "Облигации"});
  }
};

TEST(VekTableFile, LookupAndVirtualKeyColumnsResolveAfterLoading) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    TLookupTables src(mode), dst(mode);
    // The empty Variant stands in the place of BoardTitle, which comes from the lookup and is not
    // given.
    src.Trades->Insert({"KGOV", 5, Variant(), "a"});
    src.Trades->Insert({"KBMN", 7});
    src.Trades->Insert({Variant(), 9, Variant(), "c"});
    TStringStream s;
    SaveToStream(src.Trades, &s, true);
    std::string bytes = s.DataString();
    // the file holds no address: the same rows in other tables give the same bytes
    TLookupTables twin(mode);
    twin.Trades->Insert({"KGOV", 5, Variant(), "a"});
    twin.Trades->Insert({"KBMN", 7});
    twin.Trades->Insert({Variant(), 9, Variant(), "c"});
    TStringStream t;
    SaveToStream(twin.Trades, &t, true);
    EXPECT_EQ(t.DataString(), bytes);
    s.SetPosition(0);
    LoadFromStream(dst.Trades, &s);
    ASSERT_EQ(dst.Trades->Records()->Count(), 3);
    TVekRecord* r = dst.Trades->Records()->Items(0);
    EXPECT_EQ(r->ValueN("Board").AsString(), "KGOV");
    EXPECT_EQ(r->ValueN("BoardTitle").AsString(), "Облигации");
    // The row found must be the one in the Boards of dst, second there as KGOV was inserted
    // second, and not a row of the source store.
    EXPECT_EQ(r->AsRowN("BoardTitle"), dst.Boards->Records()->Items(1));
    EXPECT_EQ(r->ValueN("Note").AsString(), "a");
    EXPECT_EQ(dst.Trades->Records()->Items(1)->ValueN("BoardTitle").AsString(), "Shares");
    TVekRecord* none = dst.Trades->Records()->Items(2);
    // A null key is a case of its own: nothing is looked up, the title is null, and the other
    // cells still load.
    EXPECT_TRUE(none->IsNullN("Board"));
    EXPECT_TRUE(none->ValueN("BoardTitle").IsNull());
    EXPECT_EQ(none->ValueN("Qty").AsInteger(), src.Trades->Records()->Items(2)->ValueN("Qty").AsInteger());
    EXPECT_EQ(dst.Trades->Records()->Items(1)->ValueN("Qty").AsInteger(), 7);
    // Each proper prefix must be refused, also one that ends exactly between two rows: the row
    // count stored in front tells that some are missing.
    for (size_t n = 0; n < bytes.size(); ++n) {
      TStringStream cut(bytes.substr(0, n));
      EXPECT_THROW(LoadFromStream(dst.Trades, &cut), EVekError) << n;
    }
  }
}

// Every prefix of a small file and every single-byte change of it either loads or raises a store
// error; the table stays usable and never holds a half-built row.
TEST(VekTableFile, TruncatedOrCorruptedFilesRaiseClearErrors) {
  for (bool strip : {false, true}) {
    auto src = MakeTable("Quotes", strip);
    Fill(src.get(), 4);
    std::string bytes = Save(src.get(), true);
    // One target serves all the broken loads, so whatever a failed one leaves behind must be good
    // enough for the next.
    auto dst = MakeTable("Quotes", strip);
    for (size_t n = 0; n < bytes.size(); ++n) {
      TStringStream s(bytes.substr(0, n));
      EXPECT_THROW(LoadFromStream(dst.get(), &s), EVekError) << "prefix " << n;
      EXPECT_EQ(dst->LoadLocks(), 0);
      EXPECT_LE(dst->Records()->Count(), 4);
    }
    for (size_t at = 0; at < bytes.size(); ++at)
      for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::string bad = bytes;
        bad[at] = char(uint8_t(bad[at]) ^ x);
        TStringStream s(bad);
        // A change inside a cell may well load as another value, so no error is demanded. If there
        // is one, the stream must be back at its start.
        try {
          LoadFromStream(dst.get(), &s);
        } catch (const Exception&) {
          EXPECT_EQ(s.Position(), 0);
        }
        EXPECT_EQ(dst->LoadLocks(), 0);
        // every row left behind reads and formats
        for (int32_t i = 0; i < dst->Records()->Count(); ++i)
          for (int32_t c = 0; c < dst->Columns()->Count(); ++c) {
            try { // a changed byte may make a value that has no text (a NaN)
              (void)dst->Records()->Items(i)->Format(c);
            } catch (const Exception&) {
            }
          }
      }
    // After all these attempts a good load must still give the exact rows, which shows that no
    // lasting harm was done to the table.
    Load(dst.get(), bytes);
    ExpectSameRows(src.get(), dst.get());
  }
}

} // namespace

namespace {

// Views of a loaded table are rebuilt, and their followers told, when the load ends: after a whole
// load and after one that fails half way.
TEST(VekTableFile, ViewsAreToldWhenTheLoadEnds) {
  auto src = MakeTable("Quotes", false);
  Fill(src.get(), 30);
  std::string bytes = Save(src.get(), true);
  auto dst = MakeTable("Quotes", false);
  Fill(dst.get(), 3);
  TVekView* all = dst->Views()->Add("All");
  TVekView* sorted = dst->Views()->Add("ByCode");
  sorted->SetOrderBy("Code DESC");
  ASSERT_EQ(all->Count(), 3);
  std::vector<TVekEventReason> seen;
  std::vector<int32_t> counts;
  // Notes for each event how many rows the view shows, or -1 while it is not up to date. The
  // vectors are declared before the follower, so they are still there whenever it is called.
  TVekViewHandler follower([&](TVekView* View, PVekEvent Event) {
    seen.push_back(Event->Reason);
    counts.push_back(View && View->Actual() ? View->Count() : -1);
  });
  follower.SetView(sorted);
  // Runs the whole load first and the one cut in half second, so the failing load starts with 30
  // rows.
  for (size_t cut : {bytes.size(), bytes.size() / 2}) {
    SCOPED_TRACE(cut);
    // Cleared before each load, so events of SetView or of the load before can't satisfy the
    // checks.
    seen.clear();
    counts.clear();
    if (cut == bytes.size())
      Load(dst.get(), bytes);
    else
      EXPECT_THROW(Load(dst.get(), bytes.substr(0, cut)), EVekError);
    int32_t rows = dst->Records()->Count();
    // Compared with the rows really there, as the broken load keeps a number of rows that the test
    // does not fix in advance.
    EXPECT_EQ(all->Count(), rows);
    EXPECT_EQ(sorted->Count(), rows);
    ASSERT_FALSE(seen.empty());
    // the last word the follower hears is of the rebuilt view
    EXPECT_EQ(counts.back(), rows);
  }
  // Checked after the failed load: row ids start at 0, so the counter stands one past the last id
  // and equals the number of rows.
  EXPECT_EQ(dst->LastRowID(), uint32_t(dst->Records()->Count()));
}

} // namespace

namespace {

// Takes everything but quotes.vek for a leftover, so it fits only a folder where that is the one
// file expected.
std::vector<std::string> TemporariesOf(const std::string& Dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(Dir))
    if (e.path().filename() != "quotes.vek") out.push_back(e.path().filename().string());
  return out;
}

// A save killed at any moment leaves the old file or the new one, whole, and at most one temporary
// file, which the next save removes.
TEST(VekTableFile, SaveKilledAtAnyMomentLeavesAWholeFile) {
  char dir[] = "/tmp/vektablefileXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/quotes.vek";
  auto oldRows = MakeTable("Quotes", true);
  Fill(oldRows.get(), 1000);
  auto newRows = MakeTable("Quotes", true);
  // A large table makes the save last long enough for kills to land inside it, while the small one
  // gives a clearly different file.
  Fill(newRows.get(), 120000);
  const std::string oldBytes = Save(oldRows.get(), true), newBytes = Save(newRows.get(), true);
  SaveToFile(oldRows.get(), path, true);

  // how long a whole save takes, so that the kills fall before, inside and after its steps
  auto started = std::chrono::steady_clock::now();
  SaveToFile(newRows.get(), path, true);
  const auto took = std::chrono::steady_clock::now() - started;
  SaveToFile(oldRows.get(), path, true);

  // The seed differs from run to run to reach other moments, and the trace prints it on failure.
  // The timing of the child still varies for the same seed.
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The delay goes up to 5/4 of the measured time: a save of 80 ms gives 0 to 100 ms, so some
  // kills come after the save has finished.
  std::uniform_int_distribution<int64_t> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 5 / 4);
  int oldSeen = 0, newSeen = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Even rounds save the large table and odd rounds the small one, so the file changes in both
    // directions.
    TVekTable* next = round % 2 ? oldRows.get() : newRows.get();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must leave through _exit: a normal exit, or an exception going up into the test
      // framework, would run the parent's remaining code and exit handlers a second time.
      try {
        SaveToFile(next, path, true);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    // The child may have ended already. It then waits as a zombie until waitpid, so its number is
    // not yet reused and the signal hits no other process.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting comes before the folder is looked at, so the child can no longer write while the
    // file is checked.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that ended before the kill must have saved without error; one ended by the signal
    // has no exit code to check.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    // Kills in several rounds must not pile up files: each save clears the leftover of an earlier
    // one, so at most its own remains.
    EXPECT_LE(TemporariesOf(dir).size(), 1u);
    const std::string bytes = TFileStream(path, fmOpenRead).ReadAll();
    // Compared as a condition, so that a failure prints the size and not megabytes of content. A
    // mix of both tables matches neither.
    ASSERT_TRUE(bytes == oldBytes || bytes == newBytes) << "a file of " << bytes.size() << " bytes";
    (bytes == oldBytes ? oldSeen : newSeen)++;
    auto loaded = MakeTable("Quotes", true);
    LoadFromFile(loaded.get(), path);
    EXPECT_EQ(loaded->Records()->Count(), bytes == oldBytes ? 1000 : 120000);
  }
  // the next save clears what the killed ones left
  SaveToFile(oldRows.get(), path, true);
  EXPECT_TRUE(TemporariesOf(dir).empty());
  std::filesystem::remove_all(dir);
  // both outcomes are what a kill gives; only the record of which one came is kept
  RecordProperty("old_files", oldSeen);
  RecordProperty("new_files", newSeen);
}

} // namespace
