// Query pieces that need no peer: addresses, escaping of request targets, the query record's line,
// the host address and the masking of secrets in the logging data.
#include "terminal/sources/tests/ClientOwner.h"
#include "terminal/sources/ngQuery.h"

#include <gtest/gtest.h>
#include "support/zlib/VornaZLib.h"

#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngMainStandIn.h"

namespace {

struct TQueryRig {
  TMainStandIn Main;
  TNoDiskCache Cache;
  TTestClientOwner Owner;
  TAVKClient Client{Main.Handle(), Cache, Owner};
  TWinInternet Inet{"Quellbar, test"};
  TAVKQuery Query(int Port) {
    TConnectionParams cp;
    cp.httpHost = "data.quellbar.test";
    cp.httpsHost = "signon.quellbar.test";
    cp.newsHost = "news.quellbar.test";
    cp.Port = Port;
    cp.Login = "trader";
    cp.Pass = "secret";
    Client.Preproc().SetCP(cp);
    return TAVKQuery(Main.Handle(), &Client.Preproc(), nullptr, &Inet, "10.0.0.1", 5);
  }
};

} // namespace

TEST(ngQueryRecord, AddressesFollowThePort) {
  TQueryRig rig;
  struct {
    int port;
    const char* uri;
  } cases[] = {{443, "https://data.quellbar.test"}, {80, "http://data.quellbar.test"},
               {8080, "http://data.quellbar.test:8080"}};
  for (auto& c : cases) {
    TAVKQuery q = rig.Query(c.port);
    EXPECT_EQ(q.GetURI(), c.uri) << c.port;
  }
  TLogonQuery logon(rig.Main.Handle(), &rig.Client.Preproc(), nullptr, &rig.Inet, "", 1);
  EXPECT_EQ(logon.GetURI(), "https://signon.quellbar.test:443");
}

TEST(ngQueryRecord, RequestTargetsEscapeOnlyWhatATargetCannotHold) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"/avk/a.json?from=2026-01-12 10:00:00&x=1", "/avk/a.json?from=2026-01-12%2010:00:00&x=1"},
               {"/avk/%52%55.json?a=b,c&d=e:f", "/avk/%52%55.json?a=b,c&d=e:f"},
               {"/avk/q?t=\x01\x7F", "/avk/q?t=%01%7F"},
               {"/avk/q?n=Нора", "/avk/q?n=%D0%9D%D0%BE%D1%80%D0%B0"},
               {"/avk/q?a=\"b\"#c", "/avk/q?a=%22b%22%23c"}};
  for (auto& c : cases)
    EXPECT_EQ(TQuery::EscapeTarget(c.in), c.out) << c.in;
}

TEST(ngQueryRecord, LineShowsMarketBoardGroupAndBoard) {
  struct {
    std::vector<std::pair<const char*, Variant>> params;
    const char* place;
  } cases[] = {
      {{{"MARKET", Variant("engines/stock/markets/shares")}, {"BOARDID", Variant("KBMN")}}, " stock/shares KBMN"},
      {{{"BOARDID", Variant("KBMN")}}, " KBMN"},
      {{{"MARKET", Variant("engines/stock/markets/bonds")}, {"BGROUPID", Variant(int32_t(0))}}, "  stock/bonds"},
      {{{"MARKET", Variant("engines/currency/markets/pindo")}, {"BGROUPID", Variant(int32_t(7))}},
       " currency/pindo <BGID=7>"},
      {{{"MARKET", Variant("")}}, ""},
      {{{"MARKET", Variant("a/b")}}, "          a/b"},
  };
  for (auto& c : cases) {
    TVekParams job;
    for (auto& [n, v] : c.params)
      job.Put(n, v);
    TQueryRecord r(job, 17);
    r.Params().Put("STATUS", Variant(int32_t(200)));
    r.Params().Put("TIME", Variant(EncodeDateTime(2026, 12, 17, 10, 5, 7, 42)));
    r.Params().Put("DUR", Variant(int32_t(12)));
    r.Params().Put("SIZE", Variant(int32_t(3486)));
    r.Params().Put("QTYPE", Variant("бумаги"));
    r.Params().Put("URI", Variant("http://x/avk/y"));
    r.Params().Put("DELAYED", Variant(true));
    r.Params().Put("ANSWER", Variant("{}"));
    EXPECT_EQ(r.AsString(false),
              std::string("[   17 10:05:07.042   12ms  3486b  бумаги") + c.place + "] Ret=200\thttp://x/avk/y\t!DELAYED!")
        << c.place;
    EXPECT_EQ(r.AsString(true), std::string(80, '*') + "\r\n" + r.AsString(false) + "\r\n{}");
  }
}

TEST(ngQueryRecord, HostAddresses) {
  EXPECT_EQ(GetIpByName("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(GetIpByName("localhost"), "127.0.0.1");
  EXPECT_EQ(GetIpByName("no-such-host.invalid"), "no-such-host.invalid");
  EXPECT_FALSE(GetHostName().empty());
}

TEST(ngQueryRecord, LoggingDataHidesPasswords) {
  TQueryRig rig;
  TAVKQuery q = rig.Query(8080);
  TStringList lines;
  q.LoggingData(lines);
  std::string all = lines.Text();
  EXPECT_EQ(all.find("secret"), std::string::npos) << all;
  EXPECT_NE(all.find("  Pass=***"), std::string::npos) << all;
  EXPECT_NE(all.find("Request URL=http://data.quellbar.test:8080"), std::string::npos) << all;
}

namespace {

std::string GzipOf(const std::string& Text) {
  TStringStream out;
  {
    TgzStream gz(clFastest, out);
    gz.WriteBuffer(Text.data(), int64_t(Text.size()));
  }
  return out.DataString();
}

} // namespace

TEST(ngQueryRecord, UnGzipKeepsWhatItDecodedAndHonoursTheCap) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "row " + std::to_string(i) + ";";
  const std::string gz = GzipOf(text);
  struct {
    const char* what;
    std::string in;
    int64_t cap;
    bool ok;
    size_t outSize;
  } cases[] = {{"whole", gz, int64_t(1) << 28, true, text.size()},
               {"no signature", text, 100, true, text.size()},
               {"cut in the middle", gz.substr(0, gz.size() / 2), int64_t(1) << 28, false, 0},
               {"past the cap", gz, 61440, false, 61440},
               {"empty", "", 100, true, 0}};
  for (auto& c : cases) {
    std::string out, error;
    EXPECT_EQ(UnGzipAnswer(c.in.data(), c.in.size(), c.cap, out, error), c.ok) << c.what;
    if (c.outSize) {
      EXPECT_EQ(out.size(), c.outSize) << c.what;
    }
    EXPECT_EQ(text.compare(0, out.size(), out), 0) << c.what << ": a prefix of the text";
    EXPECT_EQ(error.empty(), c.ok) << c.what;
  }
  std::string out, error;
  std::string half = gz.substr(0, gz.size() / 2);
  UnGzipAnswer(half.data(), half.size(), int64_t(1) << 28, out, error);
  EXPECT_GT(out.size(), text.size() / 4) << "the decoded part is kept";
}
