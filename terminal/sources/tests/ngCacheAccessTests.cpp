// What the queue and the client do with the disk cache, over a fake cache: the pre-load of trades and
// candles at queueing, the removal of a rejected cached answer, and the streams of the cache tasks.
#include "terminal/sources/tests/ClientOwner.h"
#include <gtest/gtest.h>

#include <map>

#include "AvkSim.h"
#include "terminal/sources/ngCacheAccess.h"

namespace {

// Keeps the cached texts in a map by key and records what was removed and created, so a test can
// look at the traffic afterwards. Its streams hold a reference to it and must not outlive it.
struct TFakeCache : IAvkDiskCache {
  std::map<std::string, std::string> Files;
  std::vector<std::string> Removed, Created;
  std::string Host;
  // When set, ReadAll throws while HasData still reports the key, which is how a cache entry that
  // exists but cannot be read is played.
  bool FailReads = false;
  int Cleaned = 0;
  struct TStream : IAvkCacheStream {
    TFakeCache& Cache;
    std::string Key;
    TStream(TFakeCache& C, std::string K) : Cache(C), Key(std::move(K)) {}
    bool PrepareAndLock() override { return true; }
    void UnPrepareAndUnLock() override {}
    std::string ReadAll() override {
      if (Cache.FailReads) throw Exception("read failed");
      // The index operator adds an empty entry for an unknown key, after which HasData answers
      // true for it.
      return Cache.Files[Key];
    }
    void WriteAll(const std::string& Bytes) override { Cache.Files[Key] = Bytes; }
  };
  void SetHost(const std::string& H) override { Host = H; }
  bool HasData(const std::string& Key) override { return Files.count(Key) != 0; }
  std::unique_ptr<IAvkCacheStream> OpenForRead(const std::string& Key) override {
    return std::make_unique<TStream>(*this, Key);
  }
  std::unique_ptr<IAvkCacheStream> CreateForWrite(const std::string& Key) override {
    Created.push_back(Key);
    return std::make_unique<TStream>(*this, Key);
  }
  void Remove(const std::string& Key) override {
    // Recorded even if the key was not there, so Removed shows the calls and not their effect.
    Removed.push_back(Key);
    Files.erase(Key);
  }
  void CleanToc() override { ++Cleaned; }
  void Clear() override { Files.clear(); }
};

// A job that asks for the cached parse through cfTryLoad. Its key is fixed and equals the one the
// test fills in the fake cache.
class TCachedJob : public TTestJob {
public:
  TCachedJob(TQueryAndJobType Type, std::string Url, TAVKJobDoneEvent OnDone)
      : TTestJob(Type, std::move(Url), std::move(OnDone)) {
    CacheFlags().Include(cfTryLoad);
  }
  std::string GetKey() override { return "TRADES_1_KBMN_NORE"; }
};

class TWritingTask : public TCacheTask {
public:
  // The document is put into fRoot at once, so the task has something to write without a trades
  // source.
  TWritingTask() : TCacheTask(ttCacheTrades, "TRADES_1_KBMN_NORE", nullptr, {}) { fRoot = SO(R"({"trades":{}})"); }
  std::string ClassName() const override { return "TWritingTask"; }
};

} // namespace

// Three stages share one client, simulator and cache: a cached answer that gets rejected, a read
// that fails, and a cache task after disconnecting. done counts on across the stages, hence 1 and
// then 2.
TEST(ngCacheAccess, TradesStartFromTheCacheAndAskForMetadata) {
  TAvkSim sim;
  ASSERT_TRUE(sim.Started());
  TFakeCache cache;
  cache.Files["TRADES_1_KBMN_NORE"] = R"({"trades":{"columns":[],"data":[]}})";
  TMainStandIn main;
  main.KeepRecords = true;
  TTestClientOwner owner;
  TAVKClient client(main.Handle(), cache, owner);
  main.SetClient(&client);
  TAVKProfile profile = sim.Profile();
  client.GetProfile = [&](TAVKProfile& p) {
    p = profile;
    return true;
  };
  ASSERT_TRUE(client.Connect("", ""));
  EXPECT_EQ(cache.Host, "127.0.0.1");
  // Messages are pumped until the client's timer runs; the first job is queued after that.
  ASSERT_TRUE(PumpUntil([&] { return client.TimerEnabled(); }));
  std::vector<std::pair<bool, std::string>> handled; // (IsCache, raw data)
  int done = 0;
  auto job = std::make_unique<TCachedJob>(qjtGetTrades, "engines/stock/markets/shares/boards/KBMN/securities/NORE/trades.json",
                                          [&](TAVKJob*) { ++done; });
  job->SetMeta(SO("[]")); // metadata known, but a pre-loaded answer asks again
  // Runs twice, first for the cached text and then for the server's answer. The second run sets
  // cfInappropriate, which has to make the client remove the entry. The first 11 characters are
  // exactly {"trades":{ and are enough to tell the text.
  job->Body = [&](TTestJob& j, bool IsCache) {
    handled.emplace_back(IsCache, j.RawServerData().substr(0, 11));
    if (!IsCache) j.CacheFlags().Include(cfInappropriate);
  };
  EXPECT_EQ(job->AnswerCode(), 0u);
  client.EnqueueJob(std::move(job), false);
  ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_TRUE(handled[0].first);
  EXPECT_EQ(handled[0].second, R"({"trades":{)");
  EXPECT_FALSE(handled[1].first);
  std::vector<ISuperObject> log = sim.Log();
  // One request for two parses: the cached one never reached the server.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0]->S("target").find("avk.meta=on"), std::string::npos);
  EXPECT_EQ(cache.Removed, (std::vector<std::string>{"TRADES_1_KBMN_NORE"})) << "a rejected cached answer goes";

  // a failing cache read is ignored: the job runs as if nothing were cached
  cache.Files["TRADES_1_KBMN_NORE"] = "x";
  cache.FailReads = true;
  handled.clear();
  auto again = std::make_unique<TCachedJob>(qjtGetTrades, "engines/stock/markets/shares/boards/KBMN/securities/NORE/trades.json",
                                            [&](TAVKJob*) { ++done; });
  // substr(0, 1) is valid on an empty text and gives an empty one, which is the case expected
  // here.
  again->Body = [&](TTestJob& j, bool IsCache) { handled.emplace_back(IsCache, j.RawServerData().substr(0, 1)); };
  client.EnqueueJob(std::move(again), false);
  ASSERT_TRUE(PumpUntil([&] { return done == 2; }));
  ASSERT_EQ(handled.size(), 2u) << "the flag still asks for the cached parse";
  EXPECT_EQ(handled[0].second, "") << "nothing was loaded";

  // a cache task gets its stream at queueing; its completion writes the document
  client.Disconnect(false, false, false);
  EXPECT_EQ(cache.Cleaned, 1);
  // Lets the messages left from disconnecting drain; the result is not checked.
  PumpUntil([] { return !HasPendingMessages(); }, 1000);
  client.EnqueueCacheTask(std::make_unique<TWritingTask>());
  // The list holds this one key, so neither job before opened a stream for writing.
  EXPECT_EQ(cache.Created, (std::vector<std::string>{"TRADES_1_KBMN_NORE"}));
  EXPECT_TRUE(client.BusyCaching());
  client.StoreSessionData();
  EXPECT_FALSE(client.BusyCaching());
  // The entry was last set to "x", so finding "trades" proves that the task's document replaced
  // it.
  EXPECT_NE(cache.Files["TRADES_1_KBMN_NORE"].find("\"trades\""), std::string::npos);
}
