/*
 * Checks a table that keeps a limited number of rows in memory and moves the oldest ones, a batch
 * at a time, to a cache file from which their cells are read on demand. The first tests use small
 * tables and exact numbers: which rows are swapped, how large the file is, whether an image is
 * written in place or at the end. The later ones give the same rows and changes to a table with a
 * limit and to one without, and require equal cells, view orders and saved files. The tests
 * declare their TempDir before the tables, so the folder outlives the cache files in it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "store/tables/VekArray.h"
#include "store/tables/VekData.Swapper.h"
#include "store/tables/VekData.TableFile.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "store/values/VekErrors.h"
#include "store/values/VekFast.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder of the test's own, used as TMPDIR while the test runs.
class TempDir {
public:
  TempDir() {
    // The folder is made before TMPDIR changes, since temp_directory_path() itself reads that
    // variable. mkdtemp replaces the X characters in place, so it needs the writable buffer of t.
    std::string t = (fs::temp_directory_path() / "swapper-test-XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    fPath = t;
    const char* old = std::getenv("TMPDIR");
    // The old value is copied because setenv may invalidate the pointer that getenv returned. The
    // comma puts both assignments under the one if; fHadOld keeps an unset TMPDIR apart from an
    // empty one.
    if (old) fOld = old, fHadOld = true;
    ::setenv("TMPDIR", fPath.c_str(), 1);
  }
  ~TempDir() {
    if (fHadOld)
      ::setenv("TMPDIR", fOld.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    // The error_code overload reports a failed removal through ec instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }
  // Counts the direct entries of the folder, so 0 shows that a cache file is really gone from the
  // disk and not just forgotten by the swapper.
  size_t Files() const {
    return size_t(std::distance(fs::directory_iterator(fPath), fs::directory_iterator()));
  }

private:
  std::string fPath, fOld;
  bool fHadOld = false;
};

// The swapper is reached through the table's record list, so the pointer is of use only while the
// table lives: after t.reset() the first test looks at the folder alone.
TVekSwapper* SwapperOf(TVekTable* t) {
  return t->Records()->Swapper();
}

// Id (key), Price, Code: every image has the same size.
std::unique_ptr<TVekTable> FixedTable(const char* Name = "Quotes") {
  // vtoStripNulls stays off here, so an image takes RecordSize() bytes whatever its cells hold.
  // The checks of exact file sizes and of writing in place rest on that.
  auto t = std::make_unique<TVekTable>(Name);
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Code", dtAnsiString)->SetLength(12);
  t->SetPrimaryKey("Id");
  return t;
}

// To is excluded: (2000, 2001) adds the single row 2000. Price and Code follow from the id, so row
// 5 holds 105.0 and "C5" and a cell tells which row it came from.
void FillFixed(TVekTable* t, int32_t From, int32_t To) {
  for (int32_t i = From; i < To; ++i)
    t->Insert({i, 100.0 + i, "C" + std::to_string(i)});
}

// Runs a whole edit, for the places where nothing has to be checked between Edit and Post.
void SetPrice(TVekRecord* r, double Price) {
  r->Edit();
  r->SetValueN("Price", Price);
  r->Post();
}

TEST(VekSwapper, InsertionOverTheLimitSwapsOutABatchOfTheOldestRows) {
  TempDir dir;
  auto t = FixedTable();
  TVekSwapper* s = SwapperOf(t.get());
  EXPECT_EQ(s->MaxRecordsInMemory(), 0);
  EXPECT_EQ(s->CachedRecordsBatch(), 1024);
  s->SetMaxRecordsInMemory(2000);
  FillFixed(t.get(), 0, 2000);
  // 2000 rows meet the limit but do not exceed it. The cache file comes into being with the first
  // swap, so until then its name is empty and its size 0.
  EXPECT_EQ(s->CachedRecordsCount(), 0);
  EXPECT_EQ(s->CacheFileSize(), 0);
  EXPECT_TRUE(s->CacheFileName().empty());

  // One more row makes 2001 > 2000, and a whole batch leaves, not just the surplus row: rows 0 to
  // 1023 go to the file and 977 stay in memory.
  FillFixed(t.get(), 2000, 2001);
  EXPECT_EQ(s->CachedRecordsCount(), 1024);
  // The file is nothing but images laid end to end, with no header or length in front of them, as
  // long as nulls are not stripped.
  EXPECT_EQ(s->CacheFileSize(), int64_t(1024) * t->RecordSize());
  for (int32_t i : {0, 500, 1023})
    EXPECT_TRUE(t->Records()->Items(i)->IsSwapped()) << i;
  for (int32_t i : {1024, 2000})
    EXPECT_FALSE(t->Records()->Items(i)->IsSwapped()) << i;
  // A swapped row keeps its record object but gives up its buffer; that is where the memory is
  // saved.
  EXPECT_EQ(t->Records()->Items(0)->Buffer().Original, nullptr);

  // the cache file: in TMPDIR, private to this user
  const std::string name = s->CacheFileName();
  // The path is held in a string of the test's own, because CacheFileName() turns empty after
  // Clear and the test must still ask whether the file exists.
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(dir.Path()));
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // The mask drops the file type bits. 0600 lets the owner read and write, and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(int64_t(st.st_size), s->CacheFileSize());

  // under the limit again: no new batch until the rows in memory exceed it
  FillFixed(t.get(), 2001, 3000);
  EXPECT_EQ(s->CachedRecordsCount(), 1024);
  // At 3000 rows, 3000 - 1024 = 1976 are in memory. The last of these 25 rows brings that to 2001,
  // so the second batch leaves just then and 2048 are cached.
  FillFixed(t.get(), 3000, 3025);
  EXPECT_EQ(s->CachedRecordsCount(), 2048);

  // Clear deletes the file at once, and does not leave it until the table is destroyed.
  t->Clear();
  EXPECT_EQ(s->CachedRecordsCount(), 0);
  EXPECT_TRUE(s->CacheFileName().empty());
  EXPECT_EQ(s->CacheFileSize(), 0);
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(dir.Files(), 0u);

  // the limit stays after clearing; destroying the table deletes the file
  FillFixed(t.get(), 0, 2001);
  EXPECT_EQ(s->CachedRecordsCount(), 1024);
  EXPECT_EQ(dir.Files(), 1u);
  t.reset();
  EXPECT_EQ(dir.Files(), 0u);
}

TEST(VekSwapper, CacheFileFallsBackToTmpWithoutTmpdir) {
  // The folder itself stays unused here; the object is needed because its destructor restores the
  // TMPDIR that the next line unsets.
  TempDir dir;
  ::unsetenv("TMPDIR");
  auto t = FixedTable();
  // With a limit and a batch of 1 the second row already pushes out the first, the least it takes
  // to give the cache file a name.
  SwapperOf(t.get())->SetMaxRecordsInMemory(1);
  SwapperOf(t.get())->SetCachedRecordsBatch(1);
  FillFixed(t.get(), 0, 2);
  EXPECT_EQ(fs::path(SwapperOf(t.get())->CacheFileName()).parent_path(), fs::path("/tmp"));
}

TEST(VekSwapper, SwappedRowsReadTheirValuesAndTwoStayLoadedTogether) {
  TempDir dir;
  auto t = FixedTable();
  TVekSwapper* s = SwapperOf(t.get());
  s->SetMaxRecordsInMemory(10);
  s->SetCachedRecordsBatch(8);
  FillFixed(t.get(), 0, 40);
  // Batches of 8 leave at 11, 19, 27 and 35 rows, which makes 32; the other 8 rows are still in
  // memory, so the loop below reads both kinds.
  ASSERT_EQ(s->CachedRecordsCount(), 32);
  for (int32_t i = 0; i < 40; ++i) {
    TVekRecord* r = t->Records()->Items(i);
    EXPECT_EQ(r->ValueN("Id").AsInteger(), i);
    EXPECT_DOUBLE_EQ(r->ValueN("Price").AsDouble(), 100.0 + i);
    EXPECT_EQ(r->Format("Code"), "C" + std::to_string(i));
  }

  TVekRecord* a = t->Records()->Items(1);
  TVekRecord* b = t->Records()->Items(2);
  // The loop above ended on much later rows, so row 1 is no longer loaded: its first cell costs
  // one read of the file and its second none.
  int64_t reads = s->ImagesRead();
  a->ValueN("Price");
  a->ValueN("Code");
  EXPECT_EQ(s->ImagesRead(), reads + 1) << "the cells of one row are read from one load";
  // value bytes of two swapped rows, compared as sorting does
  const void *da, *db;
  int32_t na, nb;
  // da must stay valid while db is fetched. The strings are built only after both calls, so if the
  // two rows shared one loaded copy, "C2" would show up twice.
  ASSERT_TRUE(a->GetDataP(t->Columns()->Names("Code"), da, na));
  ASSERT_TRUE(b->GetDataP(t->Columns()->Names("Code"), db, nb));
  EXPECT_EQ(std::string(static_cast<const char*>(da), size_t(na)), "C1");
  EXPECT_EQ(std::string(static_cast<const char*>(db), size_t(nb)), "C2");
  EXPECT_LT(a->Compare(t->Columns()->Names("Price"), b, {}), 0);
  EXPECT_GT(b->Compare(nullptr, -1, a, {}), 0);

  // once other rows were loaded, the first is read from the file again
  reads = s->ImagesRead();
  // Reads as many other rows as there are loaded copies. None of them is loaded yet, so each costs
  // one read, and together they push row 1 out.
  for (int32_t i = 3; i < 3 + TVekSwapper::LoadedCopies; ++i)
    t->Records()->Items(i)->ValueN("Price");
  EXPECT_EQ(s->ImagesRead(), reads + TVekSwapper::LoadedCopies);
  EXPECT_DOUBLE_EQ(a->ValueN("Price").AsDouble(), 101.0);
  EXPECT_EQ(s->ImagesRead(), reads + TVekSwapper::LoadedCopies + 1);
}

TEST(VekSwapper, EditPostAndCancelOfSwappedRows) {
  TempDir dir;
  auto t = FixedTable();
  TVekSwapper* s = SwapperOf(t.get());
  s->SetMaxRecordsInMemory(100);
  FillFixed(t.get(), 0, 101);
  // The default batch of 1024 is larger than the table, so row 101 sends out everything, itself
  // included. Each row edited below is therefore a swapped one.
  ASSERT_EQ(s->CachedRecordsCount(), 101);
  int64_t size = s->CacheFileSize();

  TVekRecord* r = t->Records()->Find({5});
  ASSERT_TRUE(r && r->IsSwapped());
  r->Edit();
  // Edit has to bring the image back from the file: the old price 105.0, that is 100 + 5, must be
  // there before anything is set.
  EXPECT_DOUBLE_EQ(r->OldN("Price").AsDouble(), 105.0);
  r->SetValueN("Price", 7.5);
  r->Post();
  EXPECT_TRUE(r->IsSwapped());
  // Post writes the new image and releases the buffer again, so an edited row does not stay behind
  // in memory.
  EXPECT_EQ(r->Buffer().Original, nullptr);
  EXPECT_EQ(s->CacheFileSize(), size) << "fixed-size images are written in place";
  EXPECT_DOUBLE_EQ(r->ValueN("Price").AsDouble(), 7.5) << "before any other row is loaded";
  // Right after Post the value could still come from a loaded copy. Reading ten other rows first
  // makes the next check depend on what was written to the file.
  for (int32_t i = 10; i < 20; ++i)
    t->Records()->Items(i)->ValueN("Price");
  EXPECT_DOUBLE_EQ(r->ValueN("Price").AsDouble(), 7.5) << "read from the file again";
  // Rows 4 and 6 are neighbours of the rewritten row; an image written at a wrong offset or with a
  // wrong length would damage one of them.
  EXPECT_DOUBLE_EQ(t->Records()->Find({4})->ValueN("Price").AsDouble(), 104.0);
  EXPECT_DOUBLE_EQ(t->Records()->Find({6})->ValueN("Price").AsDouble(), 106.0);

  // the very first image is rewritten in place as well
  SetPrice(t->Records()->Find({0}), -1.0);
  EXPECT_EQ(s->CacheFileSize(), size);
  EXPECT_DOUBLE_EQ(t->Records()->Find({0})->ValueN("Price").AsDouble(), -1.0);

  // cancelling leaves the old image in force
  r->Edit();
  r->SetValueN("Price", 99.0);
  r->SetValueN("Code", "X");
  // Cancel must write nothing: the price goes back to the 7.5 posted earlier, not to the first
  // value 105.0, and the file keeps its size.
  r->Cancel();
  EXPECT_EQ(r->Buffer().Original, nullptr);
  EXPECT_DOUBLE_EQ(r->ValueN("Price").AsDouble(), 7.5);
  EXPECT_EQ(r->Format("Code"), "C5");
  EXPECT_EQ(s->CacheFileSize(), size);

  // a failed post keeps the edit; the key is checked against swapped rows as well
  r->Edit();
  r->SetValueN("Id", 6);
  // Id 6 belongs to another swapped row. The refused Post leaves the row in rsEditing with its new
  // values, so the second Post below needs no new Edit.
  EXPECT_THROW(r->Post(), EVekError);
  EXPECT_EQ(r->State(), rsEditing);
  r->SetValueN("Id", 5000);
  r->Post();
  // The key index has followed the change: the old id finds nothing, and the new one finds the
  // same record object.
  EXPECT_EQ(t->Records()->Find({5}), nullptr);
  EXPECT_EQ(t->Records()->Find({5000}), r);
  EXPECT_THROW(t->Insert({5000}), EVekError);
}

TEST(VekSwapper, DeletingSwappedRowsKeepsTheOldestRowsSwappedOut) {
  TempDir dir;
  auto t = FixedTable();
  TVekSwapper* s = SwapperOf(t.get());
  s->SetMaxRecordsInMemory(20);
  s->SetCachedRecordsBatch(10);
  FillFixed(t.get(), 0, 21);
  // 21 rows against a limit of 20: a batch of 10 leaves and 11 stay in memory. The counts below go
  // down only when a swapped row is deleted.
  ASSERT_EQ(s->CachedRecordsCount(), 10);

  t->Records()->Find({3})->Delete();
  EXPECT_EQ(s->CachedRecordsCount(), 9);
  EXPECT_EQ(t->Records()->Find({3}), nullptr);
  EXPECT_TRUE(t->Delete({7}));
  EXPECT_EQ(s->CachedRecordsCount(), 8);
  t->Records()->Find({15})->Delete(); // in memory
  EXPECT_EQ(s->CachedRecordsCount(), 8);
  // an edited swapped row is cancelled by its removal
  TVekRecord* r = t->Records()->Find({4});
  r->Edit();
  r->SetValueN("Price", 1.0);
  r->Delete();
  EXPECT_EQ(s->CachedRecordsCount(), 7);

  // 7 swapped rows and 10 in memory are left. The eleventh new row makes 21 in memory, so 10 more
  // leave; at the end 17 are swapped and 15 in memory.
  FillFixed(t.get(), 100, 115);
  // The rule behind the count: the swapped rows are the first CachedRecordsCount() rows of the
  // list, without gaps, also after deletes among them.
  for (int32_t i = 0; i < t->Records()->Count(); ++i)
    EXPECT_EQ(t->Records()->Items(i)->IsSwapped(), i < s->CachedRecordsCount()) << i;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < t->Records()->Count(); ++i) {
    TVekRecord* row = t->Records()->Items(i);
    int32_t id = int32_t(row->ValueN("Id").AsInteger());
    ids.push_back(id);
    EXPECT_DOUBLE_EQ(row->ValueN("Price").AsDouble(), 100.0 + id);
  }
  EXPECT_EQ(ids.size(), size_t(21 - 4 + 15));
  // The ids were inserted in rising order, so a sorted list shows that neither deletes nor
  // swapping moved a row.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // the file goes with the last row
  while (t->Records()->Count() > 0)
    t->Records()->Items(t->Records()->Count() / 2)->Delete();
  // Deleting at Count / 2 starts at index 16, the last of the 17 swapped rows, and so works along
  // the border between swapped rows and those in memory.
  EXPECT_EQ(s->CachedRecordsCount(), 0);
  EXPECT_TRUE(s->CacheFileName().empty());
  EXPECT_EQ(dir.Files(), 0u);
}

TEST(VekSwapper, StrippedImageThatGrowsIsWrittenAtTheEnd) {
  TempDir dir;
  auto t = std::make_unique<TVekTable>("Wide");
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Code", dtAnsiString)->SetLength(8);
  t->Columns()->Add("Tail1", dtInt64);
  t->Columns()->Add("Tail2", dtDouble);
  t->SetPrimaryKey("Id");
  t->SetOptions(TVekTableOptions{vtoStripNulls});
  TVekSwapper* s = SwapperOf(t.get());
  s->SetMaxRecordsInMemory(5);
  s->SetCachedRecordsBatch(5);
  // Only Id and Code are given, so both tail columns are null and are left out of the image. The
  // sixth row exceeds the limit of 5 and sends the first five out.
  for (int32_t i = 0; i < 6; ++i)
    t->Insert({i, "K" + std::to_string(i)});
  ASSERT_EQ(s->CachedRecordsCount(), 5);
  int64_t size = s->CacheFileSize();
  // An image that can vary in length takes 4 bytes besides the record. Five full ones would take 5
  // * (4 + RecordSize()), so a smaller file proves that the tails were dropped.
  EXPECT_LT(size, int64_t(5) * (4 + t->RecordSize())) << "images are compact";

  TVekRecord* r = t->Records()->Find({2});
  r->Edit();
  r->SetValueN("Tail2", 2.5);
  r->Post();
  // Tail2 is the last column, so once it has a value nothing can be cut off and the image is
  // full-sized. It no longer fits its old place; the file grows by exactly 4 + RecordSize().
  EXPECT_EQ(s->CacheFileSize(), size + 4 + t->RecordSize());
  for (int32_t i = 0; i < 6; ++i) {
    TVekRecord* row = t->Records()->Find({i});
    for (int32_t k = 0; k < 6; ++k) // drop the loaded copies: every row is read from the file
      if (k != i) t->Records()->Find({k})->ValueN("Id");
    EXPECT_EQ(row->Format("Code"), "K" + std::to_string(i));
    EXPECT_TRUE(row->IsNullN("Tail1"));
    // Row 2 alone got a Tail2. Its neighbours must still read as null, which would fail if the
    // longer image had been written over them.
    EXPECT_EQ(row->IsNullN("Tail2"), i != 2);
  }
  EXPECT_DOUBLE_EQ(r->ValueN("Tail2").AsDouble(), 2.5);
  // shrinking again: a shorter image, also at the end
  size = s->CacheFileSize();
  r->Edit();
  r->SetNullN("Tail2");
  r->Post();
  // Only growth is checked, not the amount, as the length of a stripped image depends on which
  // cells are null.
  EXPECT_GT(s->CacheFileSize(), size);
  EXPECT_TRUE(r->IsNullN("Tail2"));
}

TEST(VekSwapper, LimitAndBatchChanges) {
  TempDir dir;
  auto t = FixedTable();
  TVekSwapper* s = SwapperOf(t.get());
  s->SetCachedRecordsBatch(100); // allowed while empty
  EXPECT_THROW(s->SetCachedRecordsBatch(0), Exception);
  s->SetMaxRecordsInMemory(2000);
  FillFixed(t.get(), 0, 1500);
  // 1500 rows are in memory, more than the 1000 asked for, so the call is refused and the old
  // limit of 2000 stays in force.
  try {
    s->SetMaxRecordsInMemory(1000);
    ADD_FAILURE() << "no error";
  } catch (const EVekError& e) {
    EXPECT_EQ(e.Message, "MaxRecordsInMemory can not be lowered");
  }
  EXPECT_EQ(s->MaxRecordsInMemory(), 2000);
  // 0, the value a new table starts with, is refused here as well: it counts as lowering the
  // limit.
  EXPECT_THROW(s->SetMaxRecordsInMemory(0), EVekError);
  // A limit equal to the number of rows in memory is the lowest one accepted, and setting the same
  // limit twice does no harm.
  s->SetMaxRecordsInMemory(1500);
  s->SetMaxRecordsInMemory(1500);
  EXPECT_EQ(s->CachedRecordsCount(), 0);
  // 1501 rows exceed 1500 by one, so a batch of 100 leaves and 1401 stay in memory.
  FillFixed(t.get(), 1500, 1501);
  EXPECT_EQ(s->CachedRecordsCount(), 100);
  try {
    // Once rows are in the cache the batch size is fixed. The message must name the table,
    // "Quotes".
    s->SetCachedRecordsBatch(10);
    ADD_FAILURE() << "no error";
  } catch (const EVekError& e) {
    EXPECT_NE(e.Message.find("Quotes"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(s->CachedRecordsBatch(), 100);
  // raising the limit stops swapping; lowering it back to the rows in memory is allowed
  s->SetMaxRecordsInMemory(5000);
  FillFixed(t.get(), 1501, 1700);
  EXPECT_EQ(s->CachedRecordsCount(), 100);
  // What counts is the rows in memory, not the rows of the table: 1700 - 100 = 1600, so 1600 is
  // just high enough.
  s->SetMaxRecordsInMemory(1600);
}

// A value without a CustomData handler (which could write it).
class TToken : public TInterfacedObject {
public:
  explicit TToken(int N) : Number(N) {}
  int Number;
};

// The two tables share their handlers and tokens. Tokens keeps a reference to each token, so the
// addresses searched for in the cache file belong to live objects throughout.
struct TRichTables {
  std::unique_ptr<TVekTable> Swapped, Plain;
  IRef<IVekCustomData> Ints, Texts;
  std::vector<IRef<IInterface>> Tokens;
};

std::unique_ptr<TVekTable> RichTable(const char* Name, const IRef<IVekCustomData>& Ints,
                                     const IRef<IVekCustomData>& Texts, bool Strip) {
  auto t = std::make_unique<TVekTable>(Name);
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Note", dtMemoString)->SetLength(500);
  t->Columns()->Add("Lots", dtCustomData)->SetCustomData(Ints);
  t->Columns()->Add("Title", dtWideString)->SetLength(30);
  t->Columns()->Add("Codes", dtCustomData)->SetCustomData(Texts);
  // No handler is set for this column, so nothing can turn its values into bytes for the file;
  // they have to survive a swap in some other way.
  t->Columns()->Add("Token", dtCustomData);
  t->Columns()->Add("Code", dtAnsiString)->SetLength(20);
  t->Columns()->Add("Memo2", dtMemoString)->SetLength(100);
  t->SetPrimaryKey("Id");
  if (Strip) t->SetOptions(TVekTableOptions{vtoStripNulls});
  return t;
}

std::string Repeat(const std::string& Text, int32_t Times) {
  std::string r;
  for (int32_t i = 0; i < Times; ++i)
    r += Text;
  return r;
}

void FillRich(TRichTables& T, int32_t Rows) {
  // Each column is null in a different cycle of rows, so many mixes of null and filled cells
  // occur. Memo2, the last column, is filled in one row of six, which gives stripped images of
  // different lengths.
  for (int32_t i = 0; i < Rows; ++i) {
    IRef<IInterface> token(new TToken(i));
    T.Tokens.push_back(token);
    for (TVekTable* t : {T.Swapped.get(), T.Plain.get()}) {
      TVekRecord* r = t->NewRow(false);
      // A new row is not in the table yet. hold frees it if a SetValueN or Add throws, and lets go
      // only after Add, when the table has the row.
      std::unique_ptr<TVekRecord> hold(r);
      r->SetValueN("Id", i);
      // The memo varies in length with i % 37: row 8 gets eight letters and then its number, the
      // text that a later test expects.
      if (i % 4 != 1) r->SetValueN("Note", "Облигации " + Repeat("ж", i % 37) + std::to_string(i));
      if (i % 3 != 2) r->SetValueN("Lots", Variant(T.Ints->Parse(Variant("[1," + std::to_string(i) + "]"))));
      r->SetValueN("Title", "Сурабанк " + std::to_string(i));
      if (i % 2 == 0)
        r->SetValueN("Codes", Variant(T.Texts->Parse(Variant("[KBMN,Горнгаз" + std::to_string(i) + "]"))));
      if (i % 5 != 3) r->SetValueN("Token", Variant(token));
      r->SetValueN("Code", "ГАЗП" + std::to_string(i));
      if (i % 6 == 0) r->SetValueN("Memo2", "хвост");
      t->Records()->Add(r);
      hold.release();
    }
  }
}

TRichTables MakeRich(int32_t Rows, bool Strip, int32_t Limit, int32_t Batch) {
  TRichTables T;
  T.Ints = IRef<IVekCustomData>(new TVekArrayHandler(dtInt32));
  T.Texts = IRef<IVekCustomData>(new TVekArrayHandler(dtAnsiString));
  T.Swapped = RichTable("Bonds", T.Ints, T.Texts, Strip);
  T.Plain = RichTable("Bonds", T.Ints, T.Texts, Strip);
  // The batch can't be changed once rows are cached, and the limit has to be in force for rows to
  // be swapped while they are added, so both come before FillRich.
  SwapperOf(T.Swapped.get())->SetCachedRecordsBatch(Batch);
  SwapperOf(T.Swapped.get())->SetMaxRecordsInMemory(Limit);
  FillRich(T, Rows);
  return T;
}

void ExpectSameCells(TVekRecord* a, TVekRecord* b, const std::string& Where) {
  TVekTable* t = a->Table();
  for (int32_t c = 0; c < t->Columns()->Count(); ++c) {
    std::string name = t->Columns()->Items(c)->Name();
    EXPECT_EQ(a->IsNullI(c), b->IsNullI(c)) << Where << " " << name;
    // A cell that is null in one table only has been reported by the line above; there is nothing
    // to format on that side.
    if (a->IsNullI(c) || b->IsNullI(c)) continue;
    if (name == "Token") {
      // Both tables were given the same token object, so the pointers themselves must be equal: a
      // copy would not do.
      IRef<IInterface> x = a->ValueN("Token").AsInterface(), y = b->ValueN("Token").AsInterface();
      EXPECT_EQ(x.get(), y.get()) << Where;
    } else {
      EXPECT_EQ(a->Format(c), b->Format(c)) << Where << " " << name;
    }
  }
}

void ExpectSameTables(TVekTable* a, TVekTable* b) {
  // A failed ASSERT leaves only this helper, not the test that called it. It keeps the loop from
  // going past the end of a shorter table.
  ASSERT_EQ(a->Records()->Count(), b->Records()->Count());
  for (int32_t i = 0; i < a->Records()->Count(); ++i)
    ExpectSameCells(a->Records()->Items(i), b->Records()->Items(i), "row " + std::to_string(i));
}

TEST(VekSwapper, MemoArrayWideAndHandlerlessCellsSurviveTheSwap) {
  // Code holds Cyrillic in an 8-bit column, so the code page is set before the tables are filled.
  SetAnsiCodePage(CP_1251);
  InitConvertionMaps();
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "strip nulls" : "full images");
    TempDir dir;
    TRichTables T = MakeRich(120, strip, 30, 16);
    TVekSwapper* s = SwapperOf(T.Swapped.get());
    // The first 16 rows leave at 31 rows and another 16 after every 16 more, the sixth batch at
    // 111: 6 * 16 = 96, with 24 rows in memory.
    ASSERT_EQ(s->CachedRecordsCount(), 96);
    ExpectSameTables(T.Swapped.get(), T.Plain.get());
    EXPECT_EQ(T.Swapped->Records()->Items(8)->Format("Note"), "Облигации жжжжжжжж8");
    EXPECT_EQ(T.Swapped->Records()->Items(8)->Format("Codes"), "KBMN,Горнгаз8");

    // the file holds no address of any value
    std::string bytes = TFileStream(s->CacheFileName(), fmOpenRead | fmShareDenyNone).ReadAll();
    for (auto& token : T.Tokens) {
      // The search is for the bytes of the pointer itself, not of the object: an address in the
      // file would mean that a cell was written raw.
      IInterface* p = token.get();
      EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(&p), sizeof p)), std::string::npos);
    }

    // edits of swapped rows go to the end of the file: memo, arrays and tokens change
    int64_t size = s->CacheFileSize();
    for (TVekTable* t : {T.Swapped.get(), T.Plain.get()})
      for (int32_t id : {0, 1, 9, 13, 50}) {
        TVekRecord* r = t->Records()->Find({id});
        r->Edit();
        r->SetValueN("Note", "Новая заметка " + std::to_string(id));
        r->SetValueN("Lots", Variant(T.Ints->Parse(Variant("[7,8,9]"))));
        r->SetNullN("Codes");
        r->SetValueN("Token", Variant(T.Tokens[size_t(id + 1)]));
        r->SetValueN("Memo2", "добавлено");
        r->Post();
      }
    EXPECT_GT(s->CacheFileSize(), size);
    ExpectSameTables(T.Swapped.get(), T.Plain.get());
    // a cancelled edit of a memo leaves the old value
    TVekRecord* r = T.Swapped->Records()->Find({20});
    r->Edit();
    r->SetValueN("Note", "отмена");
    r->Cancel();
    ExpectSameCells(r, T.Plain->Records()->Find({20}), "cancelled");
    // removing rows lets their values go
    for (TVekTable* t : {T.Swapped.get(), T.Plain.get()})
      for (int32_t id : {2, 3, 40})
        EXPECT_TRUE(t->Delete({id}));
    ExpectSameTables(T.Swapped.get(), T.Plain.get());
  }
}

TEST(VekSwapper, ATableFileSavedFromASwappedTableLoadsBack) {
  SetAnsiCodePage(CP_1251);
  InitConvertionMaps();
  TempDir dir;
  TRichTables T = MakeRich(300, true, 100, 50);
  // the handler-less column cannot go to a table file: compare without it
  for (TVekTable* t : {T.Swapped.get(), T.Plain.get()})
    for (int32_t i = 0; i < t->Records()->Count(); ++i) {
      TVekRecord* r = t->Records()->Items(i);
      r->Edit();
      r->SetNullN("Token");
      r->Post();
    }
  // Filling swaps out 200 of the 300 rows, in four batches of 50. The check makes sure that the
  // save below really takes many rows from the cache file.
  ASSERT_GT(SwapperOf(T.Swapped.get())->CachedRecordsCount(), 150);
  const std::string saved = dir.Path() + "/swapped.tbl", plain = dir.Path() + "/plain.tbl";
  SaveToFile(T.Swapped.get(), saved, true);
  SaveToFile(T.Plain.get(), plain, true);
  auto bytes = [](const std::string& Name) { return TFileStream(Name, fmOpenRead).ReadAll(); };
  // Swapping must leave no trace in a saved file, so the two files are compared byte for byte.
  EXPECT_EQ(bytes(saved), bytes(plain));

  // loaded into a plain table and into a table that swaps while it loads
  for (int32_t limit : {0, 40}) {
    SCOPED_TRACE(limit);
    // Name and options must be those of the saved table, because the file carries the table's
    // description and loading compares it.
    auto back = RichTable("Bonds", T.Ints, T.Texts, true);
    SwapperOf(back.get())->SetMaxRecordsInMemory(limit);
    LoadFromFile(back.get(), saved);
    if (limit) {
      // The batch is still 1024, so each swap takes out everything in memory. Swapped like
      // inserted rows, 41 at a time, 287 of the 300 would be out; more than 200 is enough here.
      EXPECT_GT(SwapperOf(back.get())->CachedRecordsCount(), 200);
    }
    ExpectSameTables(back.get(), T.Plain.get());
    // Loading numbers the rows from 0, so the last of 300 rows has 299.
    EXPECT_EQ(back->Records()->Find({299})->RowID(), 299u);
    // loading again replaces the rows and the cache
    LoadFromFile(back.get(), saved);
    ExpectSameTables(back.get(), T.Plain.get());
  }
}

// Compares views of two tables by row id, since their record objects differ. It works because both
// tables get the same inserts in the same order.
std::vector<uint32_t> RowIDs(TVekView* v) {
  std::vector<uint32_t> ids;
  ids.reserve(size_t(v->Count()));
  for (int32_t i = 0; i < v->Count(); ++i)
    ids.push_back(v->Records()[i]->RowID());
  return ids;
}

// Random inserts, edits, cancels and deletes on a swapped table and the same table in memory.
TEST(VekSwapper, RandomChangesMatchATableInMemory) {
  SetAnsiCodePage(CP_1251);
  InitConvertionMaps();
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "strip nulls" : "full images");
    TempDir dir;
    TRichTables T = MakeRich(200, strip, 25, 7);
    // Fixed seeds make each run repeat the same changes, with another sequence for each mode.
    std::mt19937 random(strip ? 7 : 11);
    int32_t next = 200;
    // Id ends the order, so no two rows are equal and there is just one right order to compare.
    TVekView* sv = T.Swapped->Views()->Add("ByNote", "Note DESC,Memo2,Id");
    TVekView* pv = T.Plain->Views()->Add("ByNote", "Note DESC,Memo2,Id");
    for (int32_t step = 0; step < 3000; ++step) {
      // Of ten values, 0 to 2 insert, 3 deletes, 4 edits and cancels, and 5 to 9 edit and post.
      uint32_t op = random() % 10;
      int32_t count = T.Plain->Records()->Count();
      // The random values are drawn once per step, outside the loops over the tables, so that both
      // get the same change. The test of count avoids a remainder by zero.
      int32_t at = count ? int32_t(random() % uint32_t(count)) : 0;
      std::string note = random() % 3 ? "изменено " + std::to_string(step) : std::string();
      IRef<IInterface> lots = T.Ints->Parse(Variant("[" + std::to_string(step) + "]"));
      bool nullTail = random() % 2;
      if (op < 3 || count == 0) {
        for (TVekTable* t : {T.Swapped.get(), T.Plain.get()})
          t->Insert({next, note, Variant(lots)});
        // next only grows and starts past the ids of the first 200 rows, so an insert never meets
        // an existing key.
        ++next;
        continue;
      }
      int32_t id = int32_t(T.Plain->Records()->Items(at)->ValueN("Id").AsInteger());
      for (TVekTable* t : {T.Swapped.get(), T.Plain.get()}) {
        TVekRecord* r = t->Records()->Find({id});
        ASSERT_NE(r, nullptr) << id;
        if (op == 3) {
          r->Delete();
          continue;
        }
        r->Edit();
        r->SetValueN("Note", note);
        r->SetValueN("Lots", Variant(lots));
        if (nullTail)
          r->SetNullN("Memo2");
        else
          r->SetValueN("Memo2", "хвост " + std::to_string(step));
        if (op == 4)
          r->Cancel();
        else
          r->Post();
      }
      // Insert steps leave through continue before this line, so a check due on such a step is
      // skipped; the full comparison after the loop still follows.
      if (step % 500 == 0) ExpectSameTables(T.Swapped.get(), T.Plain.get());
    }
    ExpectSameTables(T.Swapped.get(), T.Plain.get());
    EXPECT_EQ(RowIDs(sv), RowIDs(pv));
    TVekSwapper* s = SwapperOf(T.Swapped.get());
    // Deletes and edits must not upset the two rules either: at most 25 rows in memory, and the
    // swapped ones at the front.
    EXPECT_LE(T.Swapped->Records()->Count() - s->CachedRecordsCount(), 25);
    for (int32_t i = 0; i < T.Swapped->Records()->Count(); ++i)
      EXPECT_EQ(T.Swapped->Records()->Items(i)->IsSwapped(), i < s->CachedRecordsCount()) << i;
  }
}

// ---- a table larger than its limit, against the same table in memory

struct TMarketTables {
  std::unique_ptr<TVekTable> Swapped, Plain;
};

std::unique_ptr<TVekTable> MarketTable() {
  auto t = std::make_unique<TVekTable>("Trades");
  t->Columns()->Add("Id", dtInt32)->SetAllowNull(false);
  t->Columns()->Add("Sec", dtAnsiString)->SetLength(12);
  t->Columns()->Add("Price", dtDouble);
  t->Columns()->Add("Qty", dtInt32);
  t->Columns()->Add("Note", dtMemoString)->SetLength(64);
  t->SetPrimaryKey("Id");
  return t;
}

TEST(VekSwapper, ATableLargerThanItsLimitSortsAndSearchesLikeOneInMemory) {
  TempDir dir;
  constexpr int32_t Rows = 50000;
  auto swapped = MarketTable(), plain = MarketTable();
  SwapperOf(swapped.get())->SetMaxRecordsInMemory(5000);
  std::mt19937 random(20261216);
  for (int32_t i = 0; i < Rows; ++i) {
    std::string sec = "S" + std::to_string(random() % 700);
    double price = double(random() % 100000) / 100.0;
    int32_t qty = int32_t(random() % 1000);
    std::string note = i % 7 ? "n" + std::to_string(i % 113) : std::string();
    // The ids come in scattered order but each one once, as 7919 and 50000 have no common factor;
    // the largest product, about 396 million, fits an int32_t. Every eleventh price is null.
    for (TVekTable* t : {swapped.get(), plain.get()})
      t->Insert({(i * 7919) % Rows, sec, i % 11 ? Variant(price) : Null(), qty, note});
  }
  TVekSwapper* s = SwapperOf(swapped.get());
  // Batches of 1024 leave until at most 5000 rows remain: 44 * 1024 = 45056 are cached and 4944
  // are in memory.
  EXPECT_GE(s->CachedRecordsCount(), Rows - 5000);
  EXPECT_LE(Rows - s->CachedRecordsCount(), 5000);

  // primary-key finds
  for (int32_t k = 0; k < 2000; ++k) {
    int32_t id = int32_t(random() % Rows);
    TVekRecord* a = swapped->Records()->Find({id});
    TVekRecord* b = plain->Records()->Find({id});
    ASSERT_TRUE(a && b) << id;
    EXPECT_EQ(a->RowID(), b->RowID());
    EXPECT_EQ(a->ValueN("Id").AsInteger(), id);
  }
  EXPECT_EQ(swapped->Records()->Find({Rows + 5}), nullptr);

  TVekViewList &sviews = *swapped->Views(), &pviews = *plain->Views();
  struct TViewDef {
    const char* Name;
    const char* OrderBy;
    const char* Filter;
  };
  // The first two orders do not end in the key, so rows can tie, such as those of one Sec with
  // null prices. Equal row ids then also show that both tables break ties alike.
  const TViewDef defs[] = {{"BySec", "Sec,Price DESC", ""},
                           {"ByPrice", "Price,Qty DESC", ""},
                           {"BigBySec", "Sec,Id", "Qty > 900"}};
  std::vector<TVekView*> sv, pv;
  for (const auto& d : defs) {
    sv.push_back(sviews.Add(d.Name, d.OrderBy, d.Filter));
    pv.push_back(pviews.Add(d.Name, d.OrderBy, d.Filter));
  }
  auto compare = [&](const char* When) {
    for (size_t i = 0; i < sv.size(); ++i) {
      SCOPED_TRACE(std::string(When) + " " + defs[i].Name);
      ASSERT_EQ(sv[i]->Count(), pv[i]->Count());
      EXPECT_EQ(RowIDs(sv[i]), RowIDs(pv[i]));
    }
  };
  compare("built");
  // Qty > 900 lets 99 of 1000 values through, about 4950 of 50000 rows. The wide bounds only prove
  // that the filter took some rows and not all.
  EXPECT_GT(sv[2]->Count(), 1000);
  EXPECT_LT(sv[2]->Count(), 10000);

  // searches through the views
  for (int32_t k = 0; k < 300; ++k) {
    std::string sec = "S" + std::to_string(random() % 700);
    // Only the first of the two order fields is given, and both views must come to the same
    // position for it.
    int32_t a = sv[0]->Find({sec}, {loNearest});
    int32_t b = pv[0]->Find({sec}, {loNearest});
    EXPECT_EQ(a, b) << sec;
  }

  // live maintenance: edits, deletes and inserts on both tables
  for (int32_t k = 0; k < 400; ++k) {
    int32_t id = int32_t(random() % Rows);
    double price = double(random() % 100000) / 100.0;
    int32_t qty = int32_t(random() % 1000);
    bool remove = k % 5 == 0;
    for (TVekTable* t : {swapped.get(), plain.get()}) {
      TVekRecord* r = t->Records()->Find({id});
      // An earlier round may have deleted this id; it is then gone from both tables and the round
      // changes nothing.
      if (!r) continue;
      if (remove) {
        r->Delete();
        continue;
      }
      r->Edit();
      r->SetValueN("Price", price);
      r->SetValueN("Qty", qty);
      r->Post();
    }
  }
  // The new ids start at Rows, above those used so far, so they can't collide.
  for (int32_t i = Rows; i < Rows + 3000; ++i)
    for (TVekTable* t : {swapped.get(), plain.get()})
      t->Insert({i, "S" + std::to_string(i % 700), double(i % 977), int32_t(i % 1000), "new"});
  compare("maintained");
  EXPECT_LE(swapped->Records()->Count() - s->CachedRecordsCount(), 5000);
  // Comparing cells loads swapped rows, so every 97th row is taken as a sample.
  for (int32_t i = 0; i < swapped->Records()->Count(); i += 97)
    ExpectSameCells(swapped->Records()->Items(i), plain->Records()->Items(i), std::to_string(i));

  // re-sorting a view by another order
  sv[1]->SetOrderBy("Qty,Sec DESC,Id");
  pv[1]->SetOrderBy("Qty,Sec DESC,Id");
  compare("re-sorted");
}

} // namespace
