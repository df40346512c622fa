// The streaming client against the exchange simulator: lifecycle, log-on, reconnects, subscriptions and
// one-shot requests over every transport.
#include <gtest/gtest.h>

#include "ClientSim.h"
#include "store/values/FixedVariant.h"

#include <thread>

namespace {

using S = TZelkorClient;
// The default instrument for these tests. Its parts are joined with dots just as subscription keys
// are, so the key of its order book stream reads "ZRSE.orderbooks.ZRSE.KBMN.NORE".
const char* kTicker = "ZRSE.KBMN.NORE";

// The name is a parameter because some tests pass "ticker" to show that the spelling of a
// parameter name does not matter.
TZelkorValues Ticker(const std::string& Name = "TICKER", const std::string& Value = kTicker) {
  TZelkorValues v;
  v.Put(Name, Variant(Value));
  return v;
}

// A recorded packet.
struct TGot {
  int64_t Seq;
  TZelkorRecipe Recipe;
  size_t Rows;
};

// Records the packets of a subscription as plain values. The callbacks capture this object's
// address, so it must not be moved or destroyed while packets can still be delivered.
struct TPacketLog {
  std::vector<TGot> Got;
  // Listens from the future's own listener, which runs before the first packet is delivered.
  void Attach(const IRef<S::TSubscriptionFuture>& F) {
    // Call Attach right after Open, before messages are pumped, or the snapshot may already have
    // gone by. A failed future attaches nothing and the log stays empty.
    F->Listen([this](const IRef<IFuture<IRef<IZelkorSubscription>>>& Done) {
      if (Done->Success()) Done->Result()->Listen(Callback());
    });
  }
  IZelkorSubscription::TCallback Callback() {
    return [this](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>& P) {
      Got.push_back({P->GetSeqNumber().AsInt64(), P->GetProcessAs(), P->GetRecords().size()});
    };
  }
};

} // namespace

// ---- component without a server

TEST(ZelkorClient, OptionsClampAndCopy) {
  // A new options object holds the defaults. The two values behind setters are checked, while
  // ReconnectDelay and ResponseTimeout are plain fields and keep even tiny numbers such as 7 and
  // 9.
  S::TOptions o;
  EXPECT_EQ(o.ConnectTimeout(), 20000u);
  EXPECT_EQ(o.ReconnectDelay, 30000u);
  EXPECT_EQ(o.ReconnectTimes(), 8u);
  EXPECT_EQ(o.ResponseTimeout, 20000u);
  // Zero does not turn reconnecting off: the count still reads 8 afterwards.
  o.SetReconnectTimes(0);
  EXPECT_EQ(o.ReconnectTimes(), 8u);
  // A connect time-out below the floor is raised to it, so 500 becomes 2000.
  o.SetConnectTimeout(500);
  EXPECT_EQ(o.ConnectTimeout(), 2000u);
  o.SetReconnectTimes(3);
  o.ReconnectDelay = 7;
  o.ResponseTimeout = 9;
  S::TOptions copy;
  // Assign has to carry over all four values; each was changed from its default above so that a
  // forgotten one would show.
  copy.Assign(o);
  EXPECT_EQ(copy.ReconnectTimes(), 3u);
  EXPECT_EQ(copy.ReconnectDelay, 7u);
  EXPECT_EQ(copy.ResponseTimeout, 9u);
  EXPECT_EQ(copy.ConnectTimeout(), 2000u);
}

TEST(ZelkorClient, AgentNamesTheSystem) {
  TZelkorClient c;
  // The agent text must end in a part in parentheses; what stands inside depends on the machine,
  // so it is not compared.
  EXPECT_NE(c.Agent().find(" ("), std::string::npos) << c.Agent();
  EXPECT_EQ(c.Agent().back(), ')');
  EXPECT_EQ(c.Status(), S::csClosed);
  // The structure comes with a log-on, so a client that has never been started refuses to give
  // one.
  EXPECT_THROW(c.Structure(), EInvalidOperation);
}

TEST(ZelkorClient, URIFromEndpointAndDefaultScheme) {
  struct {
    const char* Scheme;
    const char* Endpoint;
    const char* URI;
  } cases[] = {
      {"wss", "host:443/x", "wss://host:443/x"},
      {"wss", "ws://h", "ws://h"},
      {"", "host:1", "host:1"},
  };
  for (auto& c : cases) {
    TZelkorClient client;
    client.SetDefaultScheme(c.Scheme);
    client.SetEndpoint(c.Endpoint);
    EXPECT_EQ(client.URI(), c.URI);
  }
}

// These mistakes are thrown from Start itself rather than reported later as a failed state. The
// loop then checks that the refused call left the client closed and inactive, so that it can be
// corrected and started again.
TEST(ZelkorClient, StartRefusesMisuse) {
  struct {
    const char* Endpoint;
    const char* User;
    const char* Password;
    const char* Message;
  } cases[] = {
      {"", "u", "", "No endpoint assigned"},
      {"tcp://127.0.0.1:1", "", "", "No username assigned"},
      {"nosuch://127.0.0.1:1", "u", "", "unknown protocol"},
      // a password never travels in the clear to another host
      {"ws://quotes.example.com/", "u", "secret", "secure connection"},
      {"tcp://10.1.2.3:61613", "u", "secret", "secure connection"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Message);
    TZelkorClient client;
    client.SetEndpoint(c.Endpoint);
    client.SetUserName(c.User);
    client.SetPassword(c.Password);
    try {
      client.Start();
      ADD_FAILURE() << "started";
    } catch (const Exception& e) {
      // The message is matched by part, and the catch takes the base class, so the table does not
      // fix which exception class each refusal uses.
      EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.Status(), S::csClosed);
  }
}

namespace {

// A transport that stays connecting: what the endpoint's network would do plays no part.
class TStalledTransport : public TZelkorTransport {
public:
  // Called here while this class's overrides are still in place; virtual calls made from the base
  // destructor would no longer reach them.
  ~TStalledTransport() override { Close(); }
  void DoSetup(const std::string&, const std::string&, const std::string&, bool) override {}

protected:
  // Reports neither success nor failure, so the client's state changes only through its own
  // actions or its time-outs.
  void DoStart() override {}
  void DoClose() override {}
  void DoWrite(const void*, int32_t) override {}
};

class TStalledFactory : public TInterfacedObject, public IZelkorTransportFactory {
public:
  // Ignores the address, so the test's endpoint is never contacted.
  std::unique_ptr<TZelkorTransport> Initiate(const std::string&) override {
    return std::make_unique<TStalledTransport>();
  }
};

} // namespace

TEST(ZelkorClient, PlainPasscodeAllowedExplicitly) {
  TRecordedClient r;
  r.Client.SetEndpoint("tcp://10.255.255.1:9");
  r.Client.SetAllowPlainPasscode(true);
  // The same kind of endpoint is refused in StartRefusesMisuse when a password is set; the flag
  // set just before lifts that rule.
  EXPECT_NO_THROW(r.Client.Start(IRef<IZelkorTransportFactory>(new TStalledFactory)));
  EXPECT_TRUE(r.Client.Active());
  // Password and options are fixed while the client is active, whereas the default scheme may
  // still be changed.
  EXPECT_THROW(r.Client.SetPassword("x"), EInvalidOperation);
  EXPECT_THROW(r.Client.SetOptions(S::TOptions()), EInvalidOperation);
  EXPECT_NO_THROW(r.Client.SetDefaultScheme("wss"));
  try {
    r.Client.Start();
    ADD_FAILURE();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Already active");
  }
  r.Client.Close();
  // Active turns false as soon as Close is called; the csClosed notice comes later, which is why
  // it is awaited separately.
  EXPECT_FALSE(r.Client.Active());
  EXPECT_TRUE(r.Reach(S::csClosed));
  // One letter per state change: W for csWarmup, O for csOnline, F for csFailed and C for
  // csClosed. No F may stand here, since closing during the connect is not a failure.
  EXPECT_EQ(r.Trace(), "WC");
}

TEST(ZelkorClient, FailureWhileCloseWaitsForTheEndStillCloses) {
  // a peer that answers the DISCONNECT with bytes that are no frame and keeps the connection open
  int port = 0;
  int listener = ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  // Atomic because the peer thread sets it while the test thread polls it.
  std::atomic<bool> loggingOn{false};
  std::thread peer([&] {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::string in;
    char buf[4096];
    // Searches everything received so far, not just the last read, since the word can be split
    // between two reads.
    while (in.find("DISCONNECT") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, size_t(n));
      // Set from the first bytes on, so the test calls Close while the log-on is still unanswered.
      loggingOn = true;
    }
    const char junk[] = "HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\n\r\n";
    // The size less one leaves out the literal's terminating zero. MSG_NOSIGNAL turns a client
    // that has already gone into an error return instead of a SIGPIPE that would end the test
    // process.
    send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL);
    // Holds the connection open until the client ends it, so that the client cannot finish its
    // close merely because the peer hung up.
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
  });
  {
    // The client lives in a scope of its own that ends before the join: a connection still open
    // would keep the peer thread in its last recv loop for good.
    TRecordedClient r;
    r.Client.CloseTimeout = 30000; // a close cut short by the time-out shows as a failure first
    r.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(port));
    r.Client.Start();
    EXPECT_TRUE(PumpUntil([&] { return loggingOn.load(); }));
    r.Client.Close();
    // The bytes that are no frame arrive while Close waits for the answer to its DISCONNECT. They
    // must end that wait and lead to csClosed, with no csFailed in between.
    EXPECT_TRUE(r.Reach(S::csClosed));
    EXPECT_EQ(r.Trace(), "WC");
  }
  // Wakes the peer if it is still in accept because the client never connected; otherwise join
  // would hang. The descriptor is closed after the join, when the thread can no longer use it.
  shutdown(listener, SHUT_RDWR);
  peer.join();
  close(listener);
}

TEST(ZelkorClient, EventHandlersCannotStartOrClose) {
  TClientSim sim;
  ASSERT_TRUE(sim.Started());
  TRecordedClient r;
  std::string startError, closeError;
  // The recorder's own handler is kept and called from the new one, because Reach and Trace depend
  // on what it records.
  auto record = r.Client.OnStateChanged;
  r.Client.OnStateChanged = [&](TObject* Sender, const Exception* E) {
    record(Sender, E);
    try {
      r.Client.Close();
    } catch (const EInvalidOperation& e) {
      closeError = e.Message;
    }
    try {
      r.Client.Start();
    } catch (const EInvalidOperation& e) {
      startError = e.Message;
    }
  };
  r.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(sim.Tcp));
  r.Client.Start();
  // Nothing has been pumped since Start, so both errors were already caught during that call:
  // Start reports csWarmup to the handler before it returns.
  EXPECT_EQ(closeError, "Do not call Close from event handlers");
  EXPECT_EQ(startError, "Do not call Start from event handlers");
  EXPECT_TRUE(r.Reach(S::csOnline));
  // Outside a handler the same call is allowed.
  r.Client.Close();
}

// ---- every transport, with and without TLS

struct TTransportCase {
  const char* Name;
  const char* Scheme; // tcp, ws (plain WebSocket) or hub
  bool Tls;
};

// GoogleTest finds this by its name and the argument's type and prints it in messages; without it
// a case would appear as a dump of its bytes.
void PrintTo(const TTransportCase& c, std::ostream* os) {
  *os << c.Name;
}

class ZelkorClientTransport : public ::testing::TestWithParam<TTransportCase> {};

// One whole session per transport: log-on, a stream, a request, a dropped connection and the
// close. The trace grows from "WO" to "WOFWOC", so an additional state change at any stage would
// show.
TEST_P(ZelkorClientTransport, LogOnStreamRequestDropAndClose) {
  const TTransportCase& tc = GetParam();
  TTempDir dir;
  std::unique_ptr<TTestPki> pki;
  std::vector<std::string> args;
  if (tc.Tls) {
    pki = std::make_unique<TTestPki>(dir.Path());
    args = {"--cert", pki->ServerCert, "--key", pki->ServerKey};
  }
  TClientSim sim(args);
  ASSERT_TRUE(sim.Started());
  // The hub also runs over WebSocket, so it shares the ws and wss schemes with the plain case and
  // differs by port alone. The tcp case comes without TLS in the table.
  std::string scheme = std::string(tc.Scheme) == "tcp" ? "tcp" : tc.Tls ? "wss" : "ws";
  int port = std::string(tc.Scheme) == "tcp" ? sim.Tcp : std::string(tc.Scheme) == "ws" ? sim.Ws : sim.Hub;
  std::string host = tc.Tls ? "localhost" : "127.0.0.1";

  TRecordedClient r;
  r.Client.SetEndpoint(scheme + "://" + host + ":" + std::to_string(port) + "/");
  // The test keeps its own reference to the factory because it reads the count of transports made
  // after the client has reconnected.
  IRef<TTrustingFactory> factory(
      new TTrustingFactory(std::string(tc.Scheme) != "ws", tc.Tls ? pki->CAFile : ""));
  r.Client.Start(IRef<IZelkorTransportFactory>(factory.get()));
  EXPECT_TRUE(r.Client.Active());
  ASSERT_TRUE(r.Reach(S::csOnline)) << r.Trace() << " " << (r.Changes.empty() ? "" : r.Changes.back().Reason);
  EXPECT_EQ(r.Trace(), "WO");
  // The structure must be readable as soon as csOnline is reported, since Open and Load look up
  // their sources in it.
  EXPECT_NE(r.Client.Structure().Find("ZRSE"), nullptr);

  // a stream: its snapshot, then changes as the market moves
  TPacketLog log;
  TZelkorValues params = Ticker();
  auto opened = r.Client.Open("ZRSE", "orderbooks", &params);
  // Attached before anything is pumped, so the subscription's first packet finds a listener.
  log.Attach(opened);
  ASSERT_TRUE(WaitDone(opened)) << ReasonOf(opened);
  ASSERT_TRUE(opened->Success()) << ReasonOf(opened);
  IRef<IZelkorSubscription> sub = opened->Result();
  ASSERT_TRUE(PumpUntil([&] { return !log.Got.empty(); }));
  EXPECT_EQ(log.Got[0].Recipe, zlkr_Snapshot);
  EXPECT_GT(log.Got[0].Rows, 10u);
  for (size_t i = 1; i <= 3; ++i) { // each step call publishes what changed
    sim.Control("/step", "{\"count\":2}");
    // Waits until the log holds more than i packets. The snapshot is at index 0, so the third
    // round ends with at least four.
    ASSERT_TRUE(PumpUntil([&] { return log.Got.size() > i; }));
  }
  for (size_t i = 1; i < log.Got.size(); ++i)
    EXPECT_GT(log.Got[i].Seq, log.Got[i - 1].Seq);

  // a one-shot request
  auto reply = r.Client.Load("ZRSE", "orderbook", &params);
  ASSERT_TRUE(WaitDone(reply));
  ASSERT_TRUE(reply->Success()) << ReasonOf(reply);
  EXPECT_EQ(reply->Result()->Source(), "orderbook");
  EXPECT_EQ(reply->Result()->Packet()->GetRecords().size(), 20u); // DEPTH 10 by default, both sides

  // a drop while online reconnects at once and subscribes again under the same id
  size_t before = log.Got.size(); // the simulator publishes only on steps: the next packet is the new snapshot
  sim.Control("/drop", "{\"mode\":\"abort\"}");
  // The client is online already, so this has to wait for a new csOnline. The trace after it shows
  // the full turn of failed, warm-up and online.
  ASSERT_TRUE(r.WaitFor(S::csOnline, 15000)) << r.Trace();
  EXPECT_EQ(r.Trace(), "WOFWO");
  // The caller's subscription object survives the reconnect; there is no need to open it again.
  EXPECT_TRUE(sub->IsValid());
  ASSERT_TRUE(PumpUntil([&] { return log.Got.size() > before; })) << "no snapshot after the reconnect";
  // The size noted before the drop is the index of the first packet after it.
  EXPECT_EQ(log.Got[before].Recipe, zlkr_Snapshot);
  EXPECT_EQ(log.Got[before].Seq, 1); // the new stream starts over
  // Asks the simulator rather than the client, to show that the subscription was really made again
  // on the new connection.
  EXPECT_NE(sim.Status().find(std::string("ZRSE.orderbooks.") + kTicker), std::string::npos);
  EXPECT_EQ(factory->Made, 1); // one transport for the client's whole life

  r.Client.Close();
  EXPECT_FALSE(r.Client.Active());
  EXPECT_TRUE(r.Reach(S::csClosed));
  EXPECT_EQ(r.Trace(), "WOFWOC");
  EXPECT_FALSE(sub->IsValid()); // closing detaches every subscription
  // The count drops to 0 although the test still holds a reference to the subscription.
  EXPECT_EQ(r.Client.SubscriptionCount(), 0u);
}

// The last argument builds the test names, so a failure shows up under SecureHub rather than under
// an index.
INSTANTIATE_TEST_SUITE_P(Transports, ZelkorClientTransport,
                         ::testing::Values(TTransportCase{"Tcp", "tcp", false},
                                           TTransportCase{"WebSocket", "ws", false},
                                           TTransportCase{"SecureWebSocket", "ws", true},
                                           TTransportCase{"Hub", "hub", false},
                                           TTransportCase{"SecureHub", "hub", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- log-on, failures and reconnects

// The client's proxy credentials reach its transport: a hub session through a proxy that asks for Digest.
TEST(ZelkorClient, ProxyCredentialsReachTheTransport) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TClientSim sim({"--cert", pki.ServerCert, "--key", pki.ServerKey});
  ASSERT_TRUE(sim.Started());
  std::unique_ptr<TPeerProcess> proxy;
  NodePeer("authProxy.js", {"digest"}, proxy);
  ASSERT_TRUE(proxy && proxy->Started());
  // Clears inherited settings first, then sets the one proxy this test wants; the other order
  // would remove it again.
  ClearProxyEnvironment();
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy->Number("port"))).c_str(), 1);
  TRecordedClient r;
  r.Client.SetEndpoint("wss://localhost:" + std::to_string(sim.Hub) + "/");
  r.Client.SetProxyUserName("trader");
  r.Client.SetProxyPassword("Ntlm-s3cret");
  r.Client.Start(IRef<IZelkorTransportFactory>(new TTrustingFactory(true, pki.CAFile)));
  EXPECT_TRUE(r.Reach(S::csOnline)) << r.Trace() << " " << (r.Changes.empty() ? "" : r.Changes.back().Reason);
  // The proxy's own output proves that the credentials were used. Being online would not, as a
  // client that went around the proxy would get there too.
  EXPECT_NE(proxy->WaitFor("\"authenticated\"", 3000), "");
  // Like the password and the options, the proxy credentials are fixed while the client is active.
  EXPECT_THROW(r.Client.SetProxyPassword("x"), EInvalidOperation) << "only while closed";
  r.Client.Close();
  unsetenv("http_proxy");
}

// One way for a first connection attempt to fail. The class, message part and code describe the
// csFailed report, not the csClosed that follows it; the code is empty where the class is not
// EZelkorError.
struct TFailureCase {
  const char* Name;
  const char* Transport; // tcp or hub
  const char* Setup;     // control call before Start
  const char* SetupBody;
  uint32_t ResponseTimeout;
  const char* Trace; // statuses up to the close
  const char* ReasonClass;
  const char* Reason; // part of the first failure's message
  const char* Code;
};

void PrintTo(const TFailureCase& c, std::ostream* os) {
  *os << c.Name;
}

class ZelkorClientFailure : public ::testing::TestWithParam<TFailureCase> {};

// The simulator is put into its refusing or silent mode before Start, so the very first attempt
// meets it.
TEST_P(ZelkorClientFailure, EndsInFailedWithItsReason) {
  const TFailureCase& tc = GetParam();
  TClientSim sim;
  ASSERT_TRUE(sim.Started());
  if (*tc.Setup) sim.Control(tc.Setup, tc.SetupBody);
  TRecordedClient r;
  bool tcp = std::string(tc.Transport) == "tcp";
  r.Client.SetEndpoint((tcp ? "tcp" : "ws") + std::string("://127.0.0.1:") +
                       std::to_string(tcp ? sim.Tcp : sim.Hub) + "/");
  S::TOptions o;
  o.SetReconnectTimes(1); // the first failure closes
  o.ResponseTimeout = tc.ResponseTimeout;
  // This is the smallest value the setter accepts, and it decides which time-out fires.
  // SilentLogon has a response time-out of 500 ms, which ends first; SilentConnect has 30000 ms,
  // so the 2000 ms for connecting end first.
  o.SetConnectTimeout(2000);
  r.Client.SetOptions(o);
  r.Client.Start();
  ASSERT_TRUE(r.Reach(S::csClosed, 15000)) << r.Trace();
  EXPECT_FALSE(r.Client.Active());
  EXPECT_EQ(r.Trace(), tc.Trace);
  // Index 0 is the csWarmup and index 1 the csFailed, so at least two changes must exist before
  // the next lines read them.
  ASSERT_GE(r.Changes.size(), 2u);
  EXPECT_EQ(r.Changes[1].Class, tc.ReasonClass);
  EXPECT_NE(r.Changes[1].Reason.find(tc.Reason), std::string::npos) << r.Changes[1].Reason;
  EXPECT_EQ(r.Changes[1].Code, tc.Code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZelkorClientFailure,
    ::testing::Values(
        TFailureCase{"Refused", "tcp", "/refuse-logons", "{\"on\":true,\"message\":\"Go away\"}", 20000,
                     "WFC", "EZelkorError", "Go away", "error.server.rejection"},
        TFailureCase{"RefusedOverHub", "hub", "/refuse-logons", "{\"on\":true,\"message\":\"Go away\"}",
                     20000, "WFC", "EZelkorError", "Go away", "error.server.rejection"},
        TFailureCase{"SilentLogon", "tcp", "/silent", "{\"on\":true}", 500, "WFC", "EFutureCancelled",
                     "Logon timeout expired", ""},
        // the hub greeting never comes: the time-out from connect start to log-on answer ends it
        TFailureCase{"SilentConnect", "hub", "/silent", "{\"on\":true}", 30000, "WFC", "EFutureCancelled",
                     "Connection timeout expired", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ZelkorClient, NoServerFailsWithTheTransportReason) {
  // a port nobody listens on
  int port = FreePort();
  TRecordedClient r;
  r.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(port));
  S::TOptions o;
  o.SetReconnectTimes(1);
  r.Client.SetOptions(o);
  r.Client.Start();
  ASSERT_TRUE(r.Reach(S::csClosed)) << r.Trace();
  EXPECT_EQ(r.Trace(), "WFC");
  // The wording comes from below the client and can vary, so it is enough that there is one.
  EXPECT_FALSE(r.Changes[1].Reason.empty());
}

// Three permitted attempts give three pairs of W and F and then C. A refused log-on counts as an
// attempt just as a failed connect does.
TEST(ZelkorClient, ReconnectCountsAndDelays) {
  TClientSim sim;
  ASSERT_TRUE(sim.Started());
  sim.Control("/refuse-logons", "{\"on\":true}");
  TRecordedClient r;
  r.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(sim.Tcp));
  S::TOptions o;
  o.SetReconnectTimes(3);
  o.ReconnectDelay = 400;
  r.Client.SetOptions(o);
  r.Client.Start();
  ASSERT_TRUE(r.Reach(S::csClosed, 15000)) << r.Trace();
  EXPECT_EQ(r.Trace(), "WFWFWFC");
  std::vector<uint64_t> starts;
  for (auto& c : r.Changes)
    if (c.Status == S::csWarmup) starts.push_back(c.Tick);
  ASSERT_EQ(starts.size(), 3u);
  // Compares the starts of neighbouring attempts, which lie at least one delay apart. The bound of
  // 390 leaves 10 ms of slack below the 400 set above, as tick counts are coarse.
  for (size_t i = 1; i < starts.size(); ++i)
    EXPECT_GE(starts[i] - starts[i - 1], 390u) << "attempt " << i;
  for (auto& c : r.Changes)
    if (c.Status == S::csFailed) {
      // Every failure must name the server's refusal, not just the first.
      EXPECT_EQ(c.Code, "error.server.rejection");
    }
}

TEST(ZelkorClient, RefusalWhileOnlineReconnectsAtOnce) {
  TClientSim sim;
  ASSERT_TRUE(sim.Started());
  TRecordedClient r;
  r.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(sim.Tcp));
  S::TOptions o;
  o.ReconnectDelay = 60000; // only an online loss may reconnect without waiting
  r.Client.SetOptions(o);
  r.Client.Start();
  ASSERT_TRUE(r.Reach(S::csOnline));
  sim.Control("/bad-packet", "{\"kind\":\"error-connect\"}");
  // Reaching csOnline again is only possible in time if the 60-second delay was skipped.
  ASSERT_TRUE(r.WaitFor(S::csOnline)) << r.Trace();
  EXPECT_EQ(r.Trace(), "WOFWO");
  // In "WOF" the failure is the third change, hence index 2.
  EXPECT_EQ(r.Changes[2].Code, "error.server.rejection");
  // an ERROR that names nothing changes nothing
  sim.Control("/bad-packet", "{\"kind\":\"error\"}");
  // A request that succeeds shows that the session still works after the second error; the
  // unchanged trace alone could also mean that the client had not noticed anything yet.
  auto reply = r.Client.Load("ZRSE", "securitylist");
  ASSERT_TRUE(WaitDone(reply));
  EXPECT_TRUE(reply->Success()) << ReasonOf(reply);
  EXPECT_EQ(r.Trace(), "WOFWO");
  r.Client.Close();
}

// Both checks run inside the state handler, because csFailed passes quickly here: a loss while
// online reconnects without waiting.
TEST(ZelkorClient, StructureStaysReadableWhileFailedIsReported) {
  TClientSim sim;
  ASSERT_TRUE(sim.Started());
  TRecordedClient r;
  r.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(sim.Tcp));
  bool sawOld = false, warmupRefused = false;
  std::string openOffline, loadOffline;
  auto record = r.Client.OnStateChanged;
  r.Client.OnStateChanged = [&](TObject* Sender, const Exception* E) {
    record(Sender, E);
    if (r.Client.Status() == S::csFailed) {
      // The structure of the lost session stays available in this state, so a handler can still
      // look up names in it.
      sawOld = r.Client.Structure().Find("ZRSE") != nullptr;
      // metadata without a connection: refusals as failed futures
      TZelkorValues p = Ticker();
      auto o = r.Client.Open("ZRSE", "orderbooks", &p);
      auto l = r.Client.Load("ZRSE", "orderbook", &p);
      // Read without waiting: an offline refusal has to come back as a future that is already
      // finished. The conversion to the untyped future lets ReasonOf take either kind.
      openOffline = ReasonOf(IRef<IFuture<>>(o.get()));
      loadOffline = ReasonOf(IRef<IFuture<>>(l.get()));
    }
    if (r.Client.Status() == S::csWarmup) {
      try {
        // Once a new attempt has begun, the old structure is no longer given out, until a log-on
        // brings the next one.
        r.Client.Structure();
      } catch (const EInvalidOperation& e) {
        warmupRefused = e.Message == "Invalid status";
      }
    }
  };
  r.Client.Start();
  ASSERT_TRUE(r.Reach(S::csOnline));
  sim.Control("/drop", "{\"mode\":\"close\"}");
  ASSERT_TRUE(r.WaitFor(S::csOnline));
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(warmupRefused);
  EXPECT_EQ(openOffline, "Cannot open \"ZRSE.orderbooks\": offline");
  EXPECT_EQ(loadOffline, "Cannot load \"ZRSE.orderbook\": offline");
  r.Client.Close();
}

// ---- Close at every stage

TEST(ZelkorClient, CloseAtEveryStage) {
  struct {
    const char* Name;
    const char* Transport;
    const char* Setup;
  } cases[] = {
      {"connecting", "hub", "/silent"}, // no greeting: still connecting
      {"logging on", "tcp", "/silent"}, // connected, CONNECT unanswered
      {"failed, waiting to reconnect", "tcp", "/refuse-logons"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TClientSim sim;
    ASSERT_TRUE(sim.Started());
    sim.Control(c.Setup, "{\"on\":true}");
    TRecordedClient r;
    bool tcp = std::string(c.Transport) == "tcp";
    r.Client.SetEndpoint((tcp ? "tcp" : "ws") + std::string("://127.0.0.1:") +
                         std::to_string(tcp ? sim.Tcp : sim.Hub) + "/");
    S::TOptions o;
    // Long enough that the refused client is still waiting for its next attempt when Close is
    // called.
    o.ReconnectDelay = 60000;
    r.Client.SetOptions(o);
    r.Client.Start();
    if (std::string(c.Setup) == "/refuse-logons")
      ASSERT_TRUE(r.Reach(S::csFailed));
    else // the server has the connection
      ASSERT_TRUE(PumpUntil([&] { return sim.Status().find("\"sessions\":[]") == std::string::npos; }))
          << sim.Status();
    uint64_t t0 = GetTickCount64();
    r.Client.Close();
    // Close must return before its own time limit, even though a silent server will not answer a
    // DISCONNECT.
    EXPECT_LT(GetTickCount64() - t0, uint64_t(r.Client.CloseTimeout));
    EXPECT_FALSE(r.Client.Active());
    ASSERT_TRUE(r.Reach(S::csClosed));
    std::string trace = r.Trace();
    EXPECT_EQ(trace.back(), 'C');
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 'W'), 1) << trace; // no attempt after Close
    // nothing more arrives
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(r.Trace(), trace);
  }
}

// Destroying the client is not the same as closing it: no csClosed is reported, so a handler is
// not called for an object that is going away.
TEST(ZelkorClient, DestroyWhileOnlineAnnouncesNothing) {
  TClientSim sim;
  ASSERT_TRUE(sim.Started());
  // Declared outside the client's scope because the handler writes to it and it is read after the
  // client has gone.
  std::vector<S::TStatus> seen;
  {
    TZelkorClient c;
    c.SetUserName("tester");
    c.SetDomain("DEMO");
    c.SetPassword("plovy");
    c.SetEndpoint("tcp://127.0.0.1:" + std::to_string(sim.Tcp));
    c.OnStateChanged = [&](TObject*, const Exception*) { seen.push_back(c.Status()); };
    c.Start();
    ASSERT_TRUE(PumpUntil([&] { return c.Status() == S::csOnline; }));
  }
  // Anything the destroyed client had left in the queue would be delivered during this time.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(seen, (std::vector<S::TStatus>{S::csWarmup, S::csOnline}));
}

// ---- subscriptions

class ZelkorClientOnline : public ::testing::Test {
protected:
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests can take the
  // connection for granted.
  void SetUp() override {
    ASSERT_TRUE(Sim.Started());
    R.Client.SetEndpoint("tcp://127.0.0.1:" + std::to_string(Sim.Tcp));
    S::TOptions o;
    // RequestsAnsweredAndTimedOut measures against this value, so changing it means changing that
    // test as well.
    o.ResponseTimeout = 1000;
    R.Client.SetOptions(o);
    R.Client.Start();
    ASSERT_TRUE(R.Reach(S::csOnline)) << R.Trace();
  }
  const TZelkorSource& Source(const char* Engine, const char* Name) {
    const TZelkorSource* s = R.Client.Search(Engine, Name);
    EXPECT_NE(s, nullptr);
    return *s;
  }
  // A packet body of the orderbooks source with no rows.
  IRef<IZelkorPacket> Packet(int64_t Seq, const char* Type) {
    // Builds a quoted list such as "A","B" from the source's own fields, with the comma put before
    // every name but the first, so that the columns match what Parse is told to expect.
    std::string columns;
    for (const auto& f : Source("ZRSE", "orderbooks").Fields())
      columns += (columns.empty() ? "\"" : ",\"") + f->Name() + "\"";
    // For number 5 and type updates the body starts with
    // {"properties":{"seqnum":5,"type":"updates"}.
    std::string body = "{\"properties\":{\"seqnum\":" + std::to_string(Seq) + ",\"type\":\"" + Type +
                       "\"},\"columns\":[" + columns + "],\"data\":[]}";
    return TZelkorPacket::Parse(&Source("ZRSE", "orderbooks"), std::string_view(body));
  }
  // Declared before the client and so destroyed after it: the client goes while its server is
  // still running.
  TClientSim Sim;
  TRecordedClient R;
};

// The key identifies a subscription and the selector is the filter text sent for it. Both follow
// the source's parameter order and spelling, not the caller's: with depth given first, TICKER
// still leads.
TEST_F(ZelkorClientOnline, KeysAndSelectors) {
  struct {
    const char* Name;
    const char* Source;
    std::vector<std::pair<std::string, Variant>> Values;
    const char* Key;
    const char* Selector;
  } cases[] = {
      {"default added",
       "orderbook",
       {{"ticker", Variant(std::string(kTicker))}},
       "ZRSE.orderbook.ZRSE.KBMN.NORE.10",
       "TICKER='ZRSE.KBMN.NORE' and DEPTH='10'"},
      {"given in any case and order",
       "orderbook",
       {{"depth", Variant(int32_t(5))}, {"Ticker", Variant(std::string(kTicker))}},
       "ZRSE.orderbook.ZRSE.KBMN.NORE.5",
       "TICKER='ZRSE.KBMN.NORE' and DEPTH='5'"},
      {"quote doubled",
       "orderbook",
       {{"TICKER", Variant(std::string("a'b"))}},
       "ZRSE.orderbook.a'b.10",
       "TICKER='a''b' and DEPTH='10'"},
      {"optional without default", "securitylist", {}, "ZRSE.securitylist", ""},
      {"unknown names ignored", "securitylist", {{"NOPE", Variant(int32_t(1))}}, "ZRSE.securitylist", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TZelkorValues v;
    for (auto& [n, x] : c.Values)
      v.Put(n, x);
    // Verify appends to the key it is given, so the caller supplies the engine and source; the
    // selector starts empty.
    std::string key = std::string("ZRSE.") + c.Source, selector;
    S::Verify(Source("ZRSE", c.Source), v, key, selector);
    EXPECT_EQ(key, c.Key);
    EXPECT_EQ(selector, c.Selector);
  }
  TZelkorValues none;
  std::string key, selector;
  try {
    // A required parameter has no default to fall back on, so its absence is an error, unlike the
    // optional one in the table above.
    S::Verify(Source("ZRSE", "orderbook"), none, key, selector);
    ADD_FAILURE();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Missing required parameter \"TICKER\"");
  }
}

TEST(ZelkorClient, ValueTexts) {
  // Unset values, nulls and dates give an empty text. The sum 0.1 + 0.2 is slightly above 0.3 as a
  // double but prints as "0.3", while a fixed value keeps its scale: 123450 with three decimals is
  // "123.450".
  struct {
    Variant Value;
    const char* Text;
  } cases[] = {
      {Variant(), ""},
      {Variant::MakeNull(), ""},
      {Variant(int32_t(-42)), "-42"},
      {Variant(int64_t(1234567890123)), "1234567890123"},
      {Variant(1.5), "1.5"},
      {Variant(0.1 + 0.2), "0.3"},
      {Variant(true), "Y"},
      {Variant(false), "N"},
      {Variant::FromDate(45000.5), ""},
      {FixedToVar(TFixed::Create(123450, 3)), "123.450"},
      {Variant(std::string("KBMN")), "KBMN"},
  };
  for (auto& c : cases)
    EXPECT_EQ(S::ValueText(c.Value), c.Text) << VarToStr(c.Value);
}

TEST_F(ZelkorClientOnline, PacketOrderTable) {
  // The first snapshot sets the baseline and from then on a packet passes if its number is not
  // below the last one delivered. In the first case 5 and 6 wait, snapshot 5 is delivered, then
  // both follow because 5 is not below 5, which gives 5, 5, 6.
  struct {
    const char* Name;
    std::vector<std::pair<int64_t, const char*>> In;
    std::vector<int64_t> Out; // sequence numbers delivered, in order
  } cases[] = {
      {"updates before the snapshot wait for it",
       {{5, "updates"}, {6, "updates"}, {5, "snapshot"}},
       {5, 5, 6}},
      {"queued updates older than the snapshot go", {{3, "updates"}, {4, "updates"}, {5, "snapshot"}}, {5}},
      {"older than the last delivered is dropped",
       {{9, "snapshot"}, {7, "updates"}, {10, "updates"}},
       {9, 10}},
      {"duplicates of the last are delivered again",
       {{1, "snapshot"}, {2, "updates"}, {2, "updates"}},
       {1, 2, 2}},
      {"removals follow the same order", {{2, "removal"}, {1, "snapshot"}, {3, "removal"}}, {1, 2, 3}},
      {"a lower snapshot is dropped", {{4, "snapshot"}, {2, "snapshot"}}, {4}},
      {"a negative first snapshot sets the baseline",
       {{-7, "updates"}, {-4, "snapshot"}, {-3, "updates"}, {-9, "updates"}},
       {-4, -3}},
      {"a snapshot numbered -1 (as one without a number) sets it too", {{-1, "snapshot"}, {0, "updates"}}, {-1, 0}},
      {"the largest number is a baseline like any other",
       {{INT64_MAX, "snapshot"}, {INT64_MAX, "updates"}},
       {INT64_MAX, INT64_MAX}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A subscription without a client: packets are handed to Process directly, so the order
    // depends on the table and not on the network. A new one per case keeps baselines apart.
    IRef<S::TSubscription> sub(new S::TSubscription(nullptr, 1, Source("ZRSE", "orderbooks"), "k", ""));
    std::vector<int64_t> out;
    sub->Listen([&](const IRef<IZelkorSubscription>& s, const IRef<IZelkorPacket>& p) {
      // The listener must get the very subscription it was registered with, not a copy or another
      // wrapper.
      EXPECT_EQ(s.get(), static_cast<IZelkorSubscription*>(sub.get()));
      out.push_back(p->GetSeqNumber().AsInt64());
    });
    for (auto& [seq, type] : c.In)
      sub->Process(Packet(seq, type), nullptr);
    EXPECT_EQ(out, c.Out);
  }
}

// Process returns false when a stream seems beyond recovery: too much is waiting for a snapshot,
// or too many stale packets came in a row. The caps are passed in, here three packets and 1000
// bytes.
TEST_F(ZelkorClientOnline, StreamsThatOverrunAreReported) {
  struct {
    const char* Name;
    std::vector<std::pair<int64_t, const char*>> In;
    size_t Overrun; // index of the packet Process refuses, or the count for none
  } cases[] = {
      {"updates past the cap without a snapshot", {{1, "updates"}, {2, "updates"}, {3, "updates"}, {4, "updates"}}, 3},
      {"the snapshot in time drains the queue",
       {{1, "updates"}, {2, "updates"}, {3, "updates"}, {1, "snapshot"}, {4, "updates"}, {5, "updates"}},
       6},
      {"a stream stuck behind its baseline",
       {{INT64_MAX, "snapshot"}, {1, "updates"}, {2, "updates"}, {3, "updates"}, {4, "updates"}},
       4},
      {"stale packets that are not in a row", {{5, "snapshot"}, {1, "updates"}, {2, "updates"}, {6, "updates"},
                                               {1, "updates"}, {2, "updates"}, {3, "updates"}}, 7},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    IRef<S::TSubscription> sub(new S::TSubscription(nullptr, 1, Source("ZRSE", "orderbooks"), "k", ""));
    // Starts at the count, which stands for no refusal, and the loop condition stops at the first
    // one. In the first case three updates are queued and the fourth is refused, so the result is
    // index 3.
    size_t refused = c.In.size();
    for (size_t i = 0; i < c.In.size() && refused == c.In.size(); ++i)
      if (!sub->Process(Packet(c.In[i].first, c.In[i].second), nullptr, {3, 1000}, 100)) refused = i;
    EXPECT_EQ(refused, c.Overrun);
    // Three by the cap, plus at most the packet that went over it.
    EXPECT_LE(sub->Queued(), 4u);
  }
  {
    // the byte cap holds too: three bodies of 400 bytes pass 1000
    IRef<S::TSubscription> sub(new S::TSubscription(nullptr, 1, Source("ZRSE", "orderbooks"), "k", ""));
    // The packet cap of 100 is out of reach, so the bytes decide: 400 and 800 fit, 1200 does not.
    EXPECT_TRUE(sub->Process(Packet(1, "updates"), nullptr, {100, 1000}, 400));
    EXPECT_TRUE(sub->Process(Packet(2, "updates"), nullptr, {100, 1000}, 400));
    EXPECT_FALSE(sub->Process(Packet(3, "updates"), nullptr, {100, 1000}, 400));
    sub->Restart();
    EXPECT_TRUE(sub->Process(Packet(4, "updates"), nullptr, {100, 1000}, 400)) << "a restart empties the count";
  }
  // after a restart the next snapshot is the baseline again, whatever its number
  IRef<S::TSubscription> sub(new S::TSubscription(nullptr, 1, Source("ZRSE", "orderbooks"), "k", ""));
  std::vector<int64_t> out;
  sub->Listen([&](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>& p) { out.push_back(p->GetSeqNumber().AsInt64()); });
  // Number 100 becomes the baseline and 50 is dropped as older. After Restart, update 2 waits,
  // snapshot 1 is accepted although it is below 100, and 2 follows it.
  sub->Process(Packet(100, "snapshot"), nullptr);
  sub->Process(Packet(50, "updates"), nullptr);
  sub->Restart();
  EXPECT_EQ(sub->Queued(), 0u);
  sub->Process(Packet(2, "updates"), nullptr);
  sub->Process(Packet(1, "snapshot"), nullptr);
  EXPECT_EQ(out, (std::vector<int64_t>{100, 1, 2}));
}

TEST_F(ZelkorClientOnline, SharedSubscriptionAndUnsubscribe) {
  TZelkorValues a = Ticker("ticker");
  TZelkorValues b = Ticker("TICKER");
  // The two parameter sets differ only in the case of the name, so they lead to the same key and
  // must share one subscription.
  auto f1 = R.Client.Open("ZRSE", "orderbooks", &a);
  auto f2 = R.Client.Open("ZRSE", "orderbooks", &b);
  // one SUBSCRIBE: while it is pending the same future comes back; the receipt may come in between on
  // the worker thread, and then the second is a done future of the same subscription
  ASSERT_TRUE(WaitDone(f1));
  ASSERT_TRUE(f1->Success()) << ReasonOf(f1);
  if (f1.get() != f2.get()) {
    ASSERT_TRUE(f2->IsDone());
    EXPECT_EQ(f2->Result().get(), f1->Result().get());
  }
  auto f3 = R.Client.Open("ZRSE", "orderbooks", &a);
  // The subscription exists by now, so the future is finished on return, without pumping, and
  // carries the number of the original request.
  ASSERT_TRUE(f3->IsDone());
  EXPECT_EQ(f3->Result().get(), f1->Result().get());
  EXPECT_EQ(f3->ReqNum(), f1->ReqNum());
  // The engine is found in either case, but the key keeps the caller's spelling, and the key is
  // what decides about sharing.
  auto f4 = R.Client.Open("zrse", "orderbooks", &a); // another spelling: another subscription
  ASSERT_TRUE(WaitDone(f4));
  EXPECT_NE(f4->Result().get(), f1->Result().get());
  EXPECT_EQ(R.Client.SubscriptionCount(), 2u);
  EXPECT_EQ(f1->Result()->Params().Find("TICKER")->Value().AsString(), kTicker);

  IRef<IZelkorSubscription> keep = f4->Result();
  // The futures hold the subscription as their result, so all of them must go before it loses its
  // last user; the second one survives through keep.
  f1 = nullptr;
  f2 = nullptr;
  f3 = nullptr;
  f4 = nullptr;
  // the last user reference of the first went: UNSUBSCRIBE with its key
  ASSERT_TRUE(PumpUntil([&] { return R.Client.SubscriptionCount() == 1; }));
  ASSERT_TRUE(PumpUntil([&] {
    // Looks at the server's side: the client's count could fall without an UNSUBSCRIBE ever being
    // sent. The search is case-sensitive, which tells the two keys apart.
    std::string s = Sim.Status();
    return s.find("\"ZRSE.orderbooks.") == std::string::npos &&
           s.find("zrse.orderbooks.") != std::string::npos;
  })) << Sim.Status();
  EXPECT_TRUE(keep->IsValid());
}

// Whether the client refuses by itself or the server does, the caller sees a failed future. The
// exception is a missing required parameter, which is thrown directly from Open and Load.
TEST_F(ZelkorClientOnline, RefusalsComeBackAsFailedFutures) {
  TZelkorValues t = Ticker();
  struct {
    const char* Name;
    // Chooses between Open and Load. Two rows use a source with the wrong one of them: orderbook
    // answers requests, orderbooks is a stream.
    bool Stream;
    const char* Engine;
    const char* Source;
    const char* Code;
    const char* Message;
  } cases[] = {
      {"unknown source", true, "ZRSE", "nosuch", "error.resource.invalid",
       "Resource \"ZRSE.nosuch\" not found"},
      {"unknown engine", false, "NOPE", "orderbook", "error.resource.invalid",
       "Resource \"NOPE.orderbook\" not found"},
      {"query opened", true, "ZRSE", "orderbook", "error.resource.invalid",
       "Resource \"ZRSE.orderbook\" wrong usage"},
      {"stream loaded", false, "ZRSE", "orderbooks", "error.resource.invalid",
       "Resource \"ZRSE.orderbooks\" wrong usage"},
      {"server refuses", true, "ZRSE", "trades", "error.server.rejection",
       ""}, // private for the anonymous log-on
      {"unknown ticker", false, "ZRSE", "lasttrades", "error.server.rejection", "Unknown ticker"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TZelkorValues p = std::string(c.Name) == "unknown ticker" ? Ticker("TICKER", "ZRSE.KBMN.NOSUCH") : t;
    IRef<IFuture<>> f;
    if (c.Stream)
      f = IRef<IFuture<>>(R.Client.Open(c.Engine, c.Source, &p).get());
    else
      f = IRef<IFuture<>>(R.Client.Load(c.Engine, c.Source, &p).get());
    // Refusals from the server arrive later, so the future is awaited in every case.
    ASSERT_TRUE(PumpUntil([&] { return f->IsDone(); }));
    ASSERT_FALSE(f->Success());
    std::string code, message;
    WithException(f->Reason(), [&](const Exception& e) {
      message = e.Message;
      // The code stays empty for other exception classes, so comparing it checks the class as
      // well.
      if (auto* z = dynamic_cast<const EZelkorError*>(&e)) code = z->Code;
    });
    EXPECT_EQ(code, c.Code);
    // An empty expected message matches any text, so that row checks the code alone.
    EXPECT_NE(message.find(c.Message), std::string::npos) << message;
  }
  // a refused SUBSCRIBE drops its subscription
  EXPECT_TRUE(PumpUntil([&] { return R.Client.SubscriptionCount() == 0; }));
  TZelkorValues none;
  // Thrown by the same check that KeysAndSelectors exercises, before a request is made.
  EXPECT_THROW(R.Client.Open("ZRSE", "orderbooks", &none), EInvalidOperation);
  EXPECT_THROW(R.Client.Load("ZRSE", "orderbook", &none), EInvalidOperation);
  EXPECT_EQ(R.Trace(), "WO"); // the session stays up
}

TEST_F(ZelkorClientOnline, BadPacketsAreDroppedAndTheStreamGoesOn) {
  TPacketLog log;
  TZelkorValues p = Ticker();
  auto f = R.Client.Open("ZRSE", "orderbooks", &p);
  log.Attach(f);
  ASSERT_TRUE(WaitDone(f));
  ASSERT_TRUE(f->Success()) << ReasonOf(f);
  IRef<IZelkorSubscription> sub = f->Result();
  ASSERT_TRUE(PumpUntil([&] { return !log.Got.empty(); }));
  for (const char* kind : {"seq", "json", "packet"}) {
    SCOPED_TRACE(kind);
    size_t before = log.Got.size();
    std::string answer = Sim.Control("/bad-packet", std::string("{\"kind\":\"") + kind + "\"}");
    // Makes sure the simulator really sent the bad packet; otherwise the rest of the round would
    // pass without testing anything.
    EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
    Sim.Control("/step", "{\"count\":3}");
    // New packets after the bad one show that the subscription is still being served.
    ASSERT_TRUE(PumpUntil([&] { return log.Got.size() > before; }));
    for (size_t i = 1; i < log.Got.size(); ++i)
      EXPECT_GE(log.Got[i].Seq, log.Got[i - 1].Seq);
  }
  EXPECT_EQ(R.Trace(), "WO");
}

// Packets read together reach the owner together, each after its subscription's future, and a callback
// that raises loses nothing of the others.
// The hub packs the chunks of one market step into one frame, so they are always read together.
TEST(ZelkorClient, RaisingCallbacksLoseNoPacketsReadTogether) {
  // Four subscriptions are opened and every callback throws on every packet. Gapless numbers for
  // each book at the end show that an exception in one callback costs neither its own stream nor
  // the others a packet.
  TClientSim sim({"--hub-framing", "packed"});
  ASSERT_TRUE(sim.Started());
  TRecordedClient r;
  r.Client.SetEndpoint("ws://127.0.0.1:" + std::to_string(sim.Hub) + "/");
  IRef<TTrustingFactory> factory(new TTrustingFactory(true, ""));
  r.Client.Start(IRef<IZelkorTransportFactory>(factory.get()));
  ASSERT_TRUE(r.Reach(S::csOnline)) << r.Trace();
  TZelkorValues board;
  board.Put("BOARDID", Variant("KBMN"));
  auto list = r.Client.Load("ZRSE", "securitylist", &board);
  ASSERT_TRUE(WaitDone(list));
  ASSERT_TRUE(list->Success()) << ReasonOf(list);
  IRef<IZelkorPacket> securities = list->Result()->Packet();
  // The column is looked up by name, as the test does not rely on its position in the reply.
  int col = -1;
  for (size_t i = 0; i < securities->GetColumns().size(); ++i)
    if (securities->GetColumns()[i]->Name() == "SECID") col = int(i);
  ASSERT_GE(col, 0);
  std::vector<std::vector<int64_t>> seqs; // per book, every number delivered
  std::vector<IRef<S::TSubscriptionFuture>> opened;
  for (auto& row : securities->GetRecords()) {
    if (opened.size() == 4) break;
    TZelkorValues t = Ticker("TICKER", "ZRSE.KBMN." + VarToStr(row[size_t(col)]));
    size_t book = opened.size();
    // The list grows while earlier callbacks already refer to it. They hold the outer vector and
    // an index instead of a reference to the inner one, which a reallocation would invalidate.
    seqs.emplace_back();
    auto f = r.Client.Open("ZRSE", "orderbooks", &t);
    f->Listen([&seqs, book](const IRef<IFuture<IRef<IZelkorSubscription>>>& d) {
      if (d->Success())
        d->Result()->Listen([&seqs, book](const IRef<IZelkorSubscription>&, const IRef<IZelkorPacket>& p) {
          // The number is recorded before the throw, so a packet that was delivered counts even
          // though its callback fails.
          seqs[book].push_back(p->GetSeqNumber().AsInt64());
          throw std::runtime_error("callback fails");
        });
    });
    opened.push_back(f);
  }
  ASSERT_EQ(opened.size(), 4u);
  for (auto& f : opened) {
    ASSERT_TRUE(WaitDone(f));
    ASSERT_TRUE(f->Success()) << ReasonOf(f);
  }
  auto each = [&](size_t n) {
    return std::all_of(seqs.begin(), seqs.end(), [n](const std::vector<int64_t>& v) { return v.size() >= n; });
  };
  // Waits until every book has its snapshot, so that the steps below produce changes for all four.
  ASSERT_TRUE(PumpUntil([&] { return each(1); }));
  for (int i = 0; i < 3; ++i) {
    sim.Control("/step", "{\"count\":5}");
    // A fixed pumping time rather than a condition, because a lost packet would make a wait for a
    // certain count end in a time-out without saying which number is missing.
    PumpUntil([] { return false; }, 200);
  }
  sim.Control("/step", "{\"count\":1}");
  PumpUntil([] { return false; }, 300);
  for (size_t b = 0; b < seqs.size(); ++b) {
    SCOPED_TRACE("book " + std::to_string(b));
    // With fewer than two packets the loop below would compare nothing.
    ASSERT_GE(seqs[b].size(), 2u);
    // A stream starts at 1 with its snapshot, so any other first number means that the snapshot
    // was delivered before the listener was attached.
    EXPECT_EQ(seqs[b].front(), 1) << "the snapshot came before its subscription's future ended";
    for (size_t i = 1; i < seqs[b].size(); ++i)
      EXPECT_EQ(seqs[b][i], seqs[b][i - 1] + 1) << "a packet was lost after number " << seqs[b][i - 1];
  }
}

// ---- one-shot requests

TEST_F(ZelkorClientOnline, RequestsAnsweredAndTimedOut) {
  // The log-on does not use up a request number.
  EXPECT_EQ(R.Client.LastRequestNo, 0u);
  TZelkorValues p = Ticker();
  auto a = R.Client.Load("ZRSE", "orderbook", &p);
  auto b = R.Client.Load("ZRSE", "lasttrades", &p);
  EXPECT_EQ(R.Client.LastRequestNo, 2u); // request-1 and request-2
  ASSERT_TRUE(WaitDone(a));
  ASSERT_TRUE(WaitDone(b));
  ASSERT_TRUE(a->Success()) << ReasonOf(a);
  ASSERT_TRUE(b->Success()) << ReasonOf(b);
  // The reply carries its request's number, so two answers that were swapped would be noticed.
  EXPECT_EQ(a->Result()->ReqNum(), a->ReqNum());
  EXPECT_EQ(a->Result()->Engine(), "ZRSE");
  EXPECT_FALSE(a->Result()->Packet()->GetColumns().empty());
  EXPECT_EQ(R.Client.PendingCount(), 0u);

  // a silent server: the request expires after the response time-out (1000 ms here)
  Sim.Control("/silent", "{\"on\":true}");
  uint64_t t0 = GetTickCount64();
  auto c = R.Client.Load("ZRSE", "orderbook", &p);
  // The limit of 5000 ms is well above the response time-out, so the client's own expiry must end
  // this wait.
  ASSERT_TRUE(WaitDone(c, 5000));
  uint64_t took = GetTickCount64() - t0;
  EXPECT_EQ(ReasonOf(c), "Timed out");
  EXPECT_GE(took, 1000u);
  // An expired request is taken off the pending list, which leaves its late answer without anyone
  // to receive it.
  EXPECT_EQ(R.Client.PendingCount(), 0u);
  // its late answer is ignored
  Sim.Control("/silent", "{\"on\":false}");
  auto d = R.Client.Load("ZRSE", "orderbook", &p);
  ASSERT_TRUE(WaitDone(d));
  EXPECT_TRUE(d->Success()) << ReasonOf(d);
  EXPECT_EQ(R.Trace(), "WO");

  // the counter goes on across Close and Start
  R.Client.Close();
  ASSERT_TRUE(R.Reach(S::csClosed));
  R.Client.Start();
  ASSERT_TRUE(R.Reach(S::csOnline));
  auto e = R.Client.Load("ZRSE", "securitylist");
  // Two answered requests, the expired one and the one after it make four; this is the fifth,
  // although the client was closed and started in between.
  EXPECT_EQ(R.Client.LastRequestNo, 5u);
  ASSERT_TRUE(WaitDone(e));
  EXPECT_TRUE(e->Success()) << ReasonOf(e);
}

// The server is silenced first, so neither the request nor the subscription can be answered before
// Close.
TEST_F(ZelkorClientOnline, PendingWorkEndsWithTheConnection) {
  Sim.Control("/silent", "{\"on\":true}");
  TZelkorValues p = Ticker();
  auto request = R.Client.Load("ZRSE", "orderbook", &p);
  auto stream = R.Client.Open("ZRSE", "orderbooks", &p);
  R.Client.Close();
  ASSERT_TRUE(WaitDone(request));
  ASSERT_TRUE(WaitDone(stream));
  // "Cancelled" and not "Timed out": Close ends the waiting work itself instead of leaving it to
  // its time-out.
  EXPECT_EQ(ReasonOf(request), "Cancelled");
  EXPECT_EQ(ReasonOf(IRef<IFuture<>>(stream.get())), "Cancelled");
  ASSERT_TRUE(R.Reach(S::csClosed));
  EXPECT_EQ(R.Client.SubscriptionCount(), 0u);
  EXPECT_EQ(R.Client.PendingCount(), 0u);
}

TEST_F(ZelkorClientOnline, StatisticsCountTraffic) {
  // Two readings with no pumping in between must agree, which shows that reading the statistics
  // does not reset them.
  auto s1 = R.Client.Statistics();
  EXPECT_GT(s1.NumBytesRecv, 0u);
  EXPECT_GT(s1.NumBytesSent, 0u);
  auto s2 = R.Client.Statistics();
  EXPECT_EQ(s2.NumBytesRecv, s1.NumBytesRecv);
  EXPECT_EQ(s2.NumBytesSent, s1.NumBytesSent);
}

TEST_F(ZelkorClientOnline, LastReferenceReleasedOnAnotherThread) {
  TZelkorValues p = Ticker();
  auto f = R.Client.Open("ZRSE", "orderbooks", &p);
  ASSERT_TRUE(WaitDone(f));
  ASSERT_TRUE(f->Success()) << ReasonOf(f);
  IRef<IZelkorSubscription> sub = f->Result();
  // The future keeps a reference to the subscription, so it has to go before the count below can
  // be reached.
  f = nullptr;
  // A plain pointer, so that looking at the count does not change it. It must not be used once the
  // thread below has released the last outside reference.
  auto* object = dynamic_cast<S::TSubscription*>(sub.get());
  // Other holders may still be letting go after the future is done, so the count is awaited rather
  // than checked once.
  ASSERT_TRUE(PumpUntil([&] { return object->RefCount() == 2; })); // the client's and ours
  EXPECT_EQ(R.Client.SubscriptionCount(), 1u);
  // Moving the reference into the thread leaves the test with none, so the release happens there.
  // The lambda is mutable because it clears its own copy, and join makes sure this has happened
  // before the next check.
  std::thread([s = std::move(sub)]() mutable { s = nullptr; }).join();
  // the owner thread drops it and unsubscribes
  ASSERT_TRUE(PumpUntil([&] { return R.Client.SubscriptionCount() == 0; }));
  // The client's count alone would not show that the server was told, so its status is checked as
  // well.
  ASSERT_TRUE(PumpUntil([&] { return Sim.Status().find("ZRSE.orderbooks.") == std::string::npos; }))
      << Sim.Status();
}

TEST_F(ZelkorClientOnline, StartRightAfterClose) {
  // the first Close's csClosed has not been delivered when Start runs again
  R.Client.Close();
  // Allowed at once because Close has already made the client inactive, although its notice is
  // still on the way.
  R.Client.Start();
  ASSERT_TRUE(R.WaitFor(S::csOnline)) << R.Trace();
  // The C of the first session is neither lost nor late: it comes before the W of the second.
  EXPECT_EQ(R.Trace(), "WOCWO");
  PumpUntil([] { return false; }, 200); // nothing stale follows
  EXPECT_EQ(R.Trace(), "WOCWO");
  EXPECT_TRUE(R.Client.Active());
  TZelkorValues p = Ticker();
  // A subscription that succeeds shows that the second session really works and was not harmed by
  // leftovers of the first.
  auto f = R.Client.Open("ZRSE", "orderbooks", &p);
  ASSERT_TRUE(WaitDone(f));
  EXPECT_TRUE(f->Success()) << ReasonOf(f);
}
