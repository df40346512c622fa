/*
 * Tests for picking a transport from a URI and for the base transport's state, traffic and
 * round-trip bookkeeping, with no network involved. A fake transport overrides the Do* hooks to
 * record what the base class passes in, and exposes the base's update calls so a test can play the
 * network's part. A recording listener keeps each status change with its error text. The factory
 * tests register the fake under several class names and then read back which name Initiate picked.
 */
#include "streaming/Zelkor.Transport.h"

#include <gtest/gtest.h>

namespace {

// DoStart does not report a connection by itself: a started fake stays connecting until the test
// calls Connected(). With FailStart it raises instead, as a refused connect would.
struct TFakeTransport : TZelkorTransport {
  std::string Host, Port, Path, Kind;
  bool UseSSL = false;
  int Starts = 0, Closes = 0;
  bool FailStart = false;
  TBytes Written;
  // Close has to run here: once this destructor has ended, the virtual DoClose no longer reaches
  // the fake.
  ~TFakeTransport() override { Close(); }
  void DoSetup(const std::string& h, const std::string& p, const std::string& path, bool ssl) override {
    Host = h, Port = p, Path = path, UseSSL = ssl;
  }
  void DoStart() override {
    ++Starts;
    if (FailStart) throw EOSError("connect refused");
  }
  void DoClose() override {
    ++Closes;
    SwitchState(tsDisconnected);
  }
  void DoWrite(const void* b, int32_t n) override {
    auto p = static_cast<const uint8_t*>(b);
    Written.insert(Written.end(), p, p + n);
    UpdateBytesSent(n);
  }
  void Connected() { SwitchState(tsConnected); }
  void Receive(int32_t n) { UpdateBytesRecv(n); }
  void Sample(int64_t v) { UpdateRoundtrip(v); }
};

struct TRecorder : TZelkorTransport::IListener {
  std::vector<std::pair<TZelkorTransport::TStatus, std::string>> Changes;
  void TransportStateChanged(TZelkorTransport* s, std::unique_ptr<Exception> r) override {
    // The exception is owned by this call and goes away with it, so only its text is kept; no
    // reason is recorded as an empty string.
    Changes.emplace_back(s->Status(), r ? r->Message : "");
  }
  void TransportDataReceived(TZelkorTransport*, const uint8_t*, int32_t) override {}
  void TransportLogAction(TZelkorTransport*, const std::string&, const std::string&, const TBytes&) override {}
};

void RegisterFakes() {
  for (const char* name : {"TZelkorWebSocketTransport", "TZelkorOstrelTransport", "TZelkorDirectTransport"})
    RegisterZelkorTransportClass(name, [k = std::string(name)] {
      auto t = std::make_unique<TFakeTransport>();
      t->Kind = k;
      return t;
    });
}

} // namespace

TEST(ZelkorTransportFactory, SplitsUrisByTheSchemeTables) {
  RegisterFakes();
  // Host and path are expected in lower case while the query keeps its case. A port equal to the
  // scheme's default comes back empty: 80 is dropped for ws but kept for wss, whose default is
  // 443. An address without a scheme counts as tcp.
  struct Case {
    bool Ostrel;
    const char* URI;
    const char* Kind;
    const char* Host;
    const char* Port;
    const char* Path;
    bool SSL;
  } cases[] = {
      {false, "ws://HOST/Path", "TZelkorWebSocketTransport", "host", "", "/path", false},
      {false, "ws://host:80", "TZelkorWebSocketTransport", "host", "", "/", false},
      {false, "ws://host:8080", "TZelkorWebSocketTransport", "host", "8080", "/", false},
      {false, "wss://h:80/x", "TZelkorWebSocketTransport", "h", "80", "/x", true},
      {true, "wss://HOST:443/Feed?Key=AbC", "TZelkorOstrelTransport", "host", "", "/feed?Key=AbC", true},
      {true, "stream.example:61614", "TZelkorDirectTransport", "stream.example", "61614", "/", false},
      {true, "tcp://h:61613", "TZelkorDirectTransport", "h", "", "/", false},
      {true, "ws://h?Q=1", "TZelkorOstrelTransport", "h", "", "/?Q=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.URI);
    IRef<TZelkorTransportFactory> f(c.Ostrel ? new TZelkorOstrelTransportFactory : new TZelkorTransportFactory);
    auto t = f->Initiate(c.URI);
    auto* fake = dynamic_cast<TFakeTransport*>(t.get());
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->Kind, c.Kind);
    EXPECT_EQ(fake->Host, c.Host);
    EXPECT_EQ(fake->Port, c.Port);
    EXPECT_EQ(fake->Path, c.Path);
    EXPECT_EQ(fake->UseSSL, c.SSL);
  }
}

TEST(ZelkorTransportFactory, Errors) {
  IRef<TZelkorTransportFactory> f(new TZelkorTransportFactory);
  try {
    // Without a scheme the protocol is tcp, which the plain factory does not know, though the
    // Ostrel factory in the test above accepts it.
    f->Initiate("host:1234");
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message, "Cannot initiate transport for host:1234, unknown protocol tcp");
  }
  try {
    f->Initiate("");
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message, "No URI specified");
  }
}

TEST(ZelkorTransport, LifecycleAndFailures) {
  TFakeTransport t;
  TRecorder r;
  t.SetListener(&r);
  t.Close(); // never started: no DoClose
  EXPECT_EQ(t.Closes, 0);
  uint8_t byte = 1;
  t.Write(&byte, 0); // zero bytes never raise
  EXPECT_THROW(t.Write(&byte, 1), EInvalidOperation);
  t.Start();
  EXPECT_THROW(t.Start(), EInvalidOperation);
  t.Connected();
  t.Write(&byte, 1);
  EXPECT_EQ(t.Written.size(), 1u);
  t.Close();
  t.Close();
  EXPECT_EQ(t.Closes, 1);
  t.FailStart = true;
  EXPECT_THROW(t.Start(), EOSError);
  EXPECT_TRUE(t.Active()); // Close is still needed
  // Connecting, connected and disconnected from the first run, then connecting and disconnected
  // from the failed start. The rejected second Start and the repeated Close add nothing.
  ASSERT_EQ(r.Changes.size(), 5u);
  EXPECT_EQ(r.Changes[0].first, TZelkorTransport::tsConnecting);
  EXPECT_EQ(r.Changes[1].first, TZelkorTransport::tsConnected);
  EXPECT_EQ(r.Changes[2].first, TZelkorTransport::tsDisconnected);
  EXPECT_EQ(r.Changes[3].first, TZelkorTransport::tsConnecting);
  EXPECT_EQ(r.Changes[4], std::make_pair(TZelkorTransport::tsDisconnected, std::string("connect refused")));
}

TEST(ZelkorTransport, ReportsTrafficAndRoundTrips) {
  // Fewer than four valid samples report zero. The average is a root mean square: for 100, 100,
  // 100, 200 it is the root of 70000 / 4 = 17500, about 132, where a plain mean would give 125.
  struct Case {
    std::vector<int64_t> Samples;
    uint32_t Avg;
    int32_t Dev;
  } cases[] = {
      {{100, 100, 100}, 0, 0},
      {{100, 100, 100, 100}, 100, 0},
      {{100, 100, 100, 200}, 132, 33},
      {{100, 100, 0, -5, 100}, 0, 0}, // samples below 1 are ignored
      {{999, 100, 100, 100, 100, 100, 100, 100, 100}, 100, 0}, // only the last eight count
      {{4000000000, 4000000000, 4000000000, 4000000000}, 4000000000u, 0}, // squares past int64 do not wrap
      {{INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX}, UINT32_MAX, 0},      // the average saturates
  };
  for (const auto& c : cases) {
    TFakeTransport t;
    t.Start();
    for (auto s : c.Samples) t.Sample(s);
    TZelkorTransport::TStatistics st;
    t.Report(st, false);
    EXPECT_EQ(st.AvgRoundtrip, c.Avg);
    EXPECT_EQ(st.DeviationPct, c.Dev);
  }
  TFakeTransport t;
  t.Receive(10);
  t.Receive(5);
  TZelkorTransport::TStatistics st;
  // Passing true resets the counters after the report: 10 + 5 gives 15 here, and the next report
  // gives 0.
  t.Report(st, true);
  EXPECT_EQ(st.NumBytesRecv, 15u);
  t.Report(st, false);
  EXPECT_EQ(st.NumBytesRecv, 0u);
  TZelkorTransport::TStatistics total;
  total.NumBytesRecv = 1;
  TZelkorTransport::TStatistics more{4, 2, 0, 0};
  total.Update(more);
  EXPECT_EQ(total.NumBytesRecv, 5u);
  EXPECT_EQ(total.AvgRoundtrip, 0u);
}
