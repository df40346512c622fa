/*
 * Checks the keys and the JSON documents that the cache tasks write for trades and candles. Small
 * sources supply the rows, and the fixture runs each task through a real disk cache in a temporary
 * folder and returns the stored text. That text is compared with a golden file, and the trades are
 * also parsed back into a second table and compared cell by cell. The remaining cases cover
 * escaped security codes and the row limit above which trades are not cached.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/DateTime.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "SourcesTestFiles.h"
#include "terminal/sources/ngCache.h"
#include "terminal/sources/ngCacheTasks.h"
#include "terminal/sources/ngCommon.h"
#include "terminal/sources/ngJob.h"
#include "terminal/sources/ngStorage.h"

namespace fs = std::filesystem;

namespace {

// QUELLBAR_WRITE_GOLDEN=1 writes Actual as the new golden file.
std::string Golden(const char* name, const std::string& actual) {
  // When writing is switched on, the file is replaced first and then read back, so the comparison
  // passes. The stream is a temporary that closes at the end of its statement, so the text is on
  // disk before it is read.
  std::string path = std::string(QUELLBAR_SOURCE_DIR "/terminal/sources/tests/data/") + name;
  if (std::getenv("QUELLBAR_WRITE_GOLDEN"))
    std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
  return ReadTextFile(path);
}

// A trades source over a real store table. The metadata also names GONE, for which the table has
// no column, so seven fields are described and six come back.
class TTrades : public IVornaTradesCacheSource {
public:
  explicit TTrades(TVekStore& store, std::string code = "SBER") : fCode(std::move(code)) {
    // Several sources can live in one store, and the counter gives each table a name of its own.
    fTable = store.Tables()->Add("TRADES_" + std::to_string(++Serial));
    fTable->Columns()->Add("TRADENO", dtInt64);
    fTable->Columns()->Add("TRADETIME", dtTime);
    fTable->Columns()->Add("SECID", dtChar)->SetLength(12);
    fTable->Columns()->Add("PRICE", dtDouble);
    fTable->Columns()->Add("QUANTITY", dtInt32);
    fTable->Columns()->Add("SYSTIME", dtDateTime);
    fTable->SetPrimaryKey("TRADENO");
    fMeta = SOParse(R"([{"name":"TRADENO","type":"int64","bytes":8},{"name":"TRADETIME","type":"time","bytes":10},
      {"name":"SECID","type":"string","bytes":36},{"name":"PRICE","type":"double","bytes":8},
      {"name":"GONE","type":"int32","bytes":4},{"name":"QUANTITY","type":"int32","bytes":4},
      {"name":"SYSTIME","type":"datetime","bytes":19}])");
  }
  int MarketId() const override { return 1; }
  std::string BoardId() const override { return "TQBR"; }
  std::string SecCode() const override { return fCode; }
  TVekTable* Table() const override { return fTable; }
  ISuperObject MetaDynamic() const override { return fMeta; }
  std::string DataVersion() const override { return "7"; }
  static inline int Serial = 0;
  TVekTable* fTable;
  ISuperObject fMeta;
  std::string fCode;
};

// Two fixed candles without a table. The metadata order sets the positions in a data row: begin is
// at index 6 and end at index 7.
class TCandles : public IVornaCandlesCacheSource {
public:
  int MarketId() const override { return 1; }
  std::string BoardId() const override { return "TQBR"; }
  std::string SecCode() const override { return "RU-1"; }
  std::string ServiceInterval() const override { return "1"; }
  ISuperObject MetaDynamic() const override {
    return SOParse(R"([{"name":"open","type":"double"},{"name":"close","type":"double"},{"name":"high","type":"double"},
      {"name":"low","type":"double"},{"name":"value","type":"double"},{"name":"volume","type":"double"},
      {"name":"begin","type":"datetime","bytes":19},{"name":"end","type":"datetime","bytes":19}])");
  }
  int CandleCount() const override { return 2; }
  TCacheCandle Candle(int i) const override {
    TCacheCandle c;
    // Candle 0 begins at midnight and candle 1 at 10:05, to cover both forms of the date text.
    c.Begin = EncodeDateTime(2026, 12, 17, i == 0 ? 0 : 10, i == 0 ? 0 : 5, 0, 0);
    // The prices move by one per candle: candle 1 has open 101, close 102.5, high 103 and low
    // 100.25. Value and volume double to 24691 and 20.
    c.Open = 100 + i;
    c.Close = 101.5 + i;
    c.High = 102 + i;
    c.Low = 99.25 + i;
    c.Value = 12345.5 * (i + 1);
    c.Volume = 10 * (i + 1);
    return c;
  }
};

class CacheTasks : public ::testing::Test {
protected:
  void SetUp() override {
    Cache = std::make_unique<TAvkDiskCache>(Temp.Path() + "/AVKData/");
    Cache->SetHost("h");
    Cache->HasData("none"); // loads the list
  }
  // Runs the task as the queue and the client do; the written text.
  std::string Run(TCacheTask& task) {
    // The task must have its stream before it is handled. The same entry is opened for reading
    // afterwards, which relies on HandleTask having let go of the writing stream.
    task.Stream() = Cache->CreateForWrite(task.Key());
    task.HandleTask();
    EXPECT_TRUE(Cache->HasData(task.Key()));
    auto r = Cache->OpenForRead(task.Key());
    EXPECT_TRUE(r->PrepareAndLock());
    std::string text = r->ReadAll();
    r->UnPrepareAndUnLock();
    return text;
  }
  // The rows differ where the text form could go wrong: the first has a bare date in SYSTIME, the
  // second a null SECID, a negative price and a date with a time.
  void Fill(TTrades& t) {
    t.fTable->Insert({Variant(int64_t(1001)), Variant(EncodeTime(10, 0, 1, 0)), Variant("SBER"), Variant(250.25),
                      Variant(10), Variant(EncodeDate(2026, 12, 17))});
    t.fTable->Insert({Variant(int64_t(1002)), Variant(EncodeTime(10, 0, 2, 0)), Null(), Variant(-0.5), Variant(3),
                      Variant(EncodeDateTime(2026, 12, 17, 10, 0, 2, 0))});
  }
  // Declared before Cache, so the folder is still there while the cache is destroyed.
  TTempFolder Temp;
  std::unique_ptr<TAvkDiskCache> Cache;
  TVekStore Store{"AVK"};
};

} // namespace

// A plain code such as SBER stays readable in the key. One with a hyphen is escaped in full, each
// character as % and its hex code: R is 52, U is 55, the hyphen 2D and 1 is 31.
TEST(CacheKeys, EscapedCodeAndServiceInterval) {
  EXPECT_EQ(TradesCacheKey(1, "TQBR", "SBER"), "TRADES_1_TQBR_SBER");
  EXPECT_EQ(TradesCacheKey(1, "TQBR", "RU-1"), "TRADES_1_TQBR_%52%55%2D%31");
  EXPECT_EQ(CandlesCacheKey(1, "TQBR", "RU-1", "10"), "CANDLES_1_TQBR_%52%55%2D%31_10");
  EXPECT_EQ(ServiceDateTimeText(EncodeDate(2026, 1, 2)), "2026-01-02");
  EXPECT_EQ(ServiceDateTimeText(EncodeDateTime(2026, 1, 2, 3, 4, 5, 0)), "2026-01-02 03:04:05");
  EXPECT_EQ(ServiceTimeText(EncodeTime(23, 59, 58, 0)), "23:59:58");
}

TEST_F(CacheTasks, TradesDocumentMatchesGoldenAndReadsBack) {
  TTrades src(Store);
  Fill(src);
  TCacheTradesTask task(src, {});
  EXPECT_EQ(task.Key(), "TRADES_1_TQBR_SBER");
  std::string text = Run(task);
  EXPECT_EQ(text, Golden("tradesCache.json", text));

  // the document reads back, as the trades job reads an answer, into the same rows
  ISuperObject doc = SOParse(text);
  EXPECT_EQ(doc->I("dataversion.data[0][0]"), 7);
  EXPECT_EQ(doc->I("dataversion.data[0][1]"), -1);
  ISuperObject block = doc->O("trades");
  TTrades back(Store);
  // Maps the document's columns to those of the second table. Position i then means the same
  // column in cols, in the names and in each data row.
  auto cols = TVornaIface::ColumnsByRails(back.fTable, block->O("columns"));
  ASSERT_EQ(cols.size(), 6u);
  for (const ISuperObject& row : *block->A("data")) {
    TRowPacketFromJSON packet(int(cols.size()));
    for (int i = 0; i < int(cols.size()); ++i) {
      std::string name = block->A("columns")->GetS(i);
      TVekDataType type = VEKTypeByTypeName(block->S("metadata." + name + ".type"));
      // The metadata counts three bytes per character, so the 36 bytes of SECID give a length of
      // 36 / 3 + 1 = 13, one more than its 12 characters.
      packet.ValueTo(i, row->AsArray()->GetO(i), type, int(block->I("metadata." + name + ".bytes")) / 3 + 1);
    }
    TFillRecordWithDataResult r;
    TVornaIface::FillRecordWithData(r, back.fTable, packet, cols, nullptr, -1);
  }
  ASSERT_EQ(back.fTable->Records()->Count(), 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < src.fTable->Columns()->Count(); ++c) {
      // Null flags are compared first and the texts only for values that are set, so a null that
      // came back as an empty text would be noticed.
      Variant a = src.fTable->Records()->Items(r)->ValueI(c), b = back.fTable->Records()->Items(r)->ValueI(c);
      EXPECT_EQ(a.IsNull(), b.IsNull()) << r << "," << c;
      if (!a.IsNull()) {
        EXPECT_EQ(a.AsString(), b.AsString()) << r << "," << c;
      }
    }
}

TEST_F(CacheTasks, CandlesDocumentMatchesGolden) {
  TCandles src;
  TCacheCandlesTask task(src, {});
  EXPECT_EQ(task.Key(), "CANDLES_1_TQBR_%52%55%2D%31_1");
  std::string text = Run(task);
  EXPECT_EQ(text, Golden("candlesCache.json", text));
  ISuperObject doc = SOParse(text);
  EXPECT_FALSE(doc->O("dataversion"));
  EXPECT_EQ(doc->S("candles.data[0][6]"), "2026-12-17"); // midnight: the date alone
  // Candle sets no end time, so the last column has to be null and not some default date.
  EXPECT_TRUE(doc->N("candles.data[1][7]")->IsType(stNull));
}

TEST_F(CacheTasks, HyphenCodeIsReadBackAndBigTradesAreNotCached) {
  TTrades src(Store, "RU-1");
  Fill(src);
  TCacheTradesTask task(src, {});
  Run(task);
  // the job asks under the escaped code: the same key
  EXPECT_TRUE(Cache->HasData(TradesCacheKey(1, "TQBR", "RU-1")));
  TTrades big(Store, "BIG");
  // Exactly MaxCachedTradesRows rows are already too many, so the largest table that is cached has
  // one row less.
  for (int i = 0; i < MaxCachedTradesRows; ++i)
    big.fTable->Insert({Variant(int64_t(i))});
  EXPECT_FALSE(TCacheTradesTask::BuildDocument(big));
  TCacheTradesTask none(big, {});
  none.Stream() = Cache->CreateForWrite(none.Key());
  none.HandleTask(); // writes nothing, frees the stream
  EXPECT_FALSE(none.Stream());
  // The stream was created before the document was refused, so an entry may exist. Either no data
  // or a size of zero is accepted, and Find is reached only if HasData was true.
  EXPECT_FALSE(Cache->HasData(none.Key()) && Cache->Manager().Find(none.Key())->fSize > 0);
}
