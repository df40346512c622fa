/*
 * Drives the WebSocket transport against a Node peer process, with or without TLS and through
 * proxies, and checks what reaches a recording listener. A test builds a fixture, which starts the
 * peer and reads its port, then calls Open to create the transport and Connect to start it. Text
 * commands such as "echo:" or "close:" tell the peer what to send back, and the recorder collects
 * the state changes, log entries and messages that the waits look at. The proxy tests pass the
 * proxy's address through environment variables shared by the whole process, so the proxy is set
 * up after the fixture and removed at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Peers.h"
#include "TransportRecorder.h"
#include "streaming/Zelkor.Transport.WebSocket.h"

namespace {

struct TWsFixture {
  std::unique_ptr<TPeerProcess> Peer;
  std::unique_ptr<TZelkorTransport> Transport;
  TTransportRecorder Rec;
  int Port = 0;

  // The proxy variables are cleared before anything connects, so a test that wants a proxy must
  // set it after building the fixture; done earlier, the setting would be lost here.
  explicit TWsFixture(std::vector<std::string> args = {}) {
    ClearProxyEnvironment();
    RegisterZelkorTransports();
    NodePeer("wsPeer.js", std::move(args), Peer);
    Port = Peer->Number("port");
  }
  // The cast is unchecked: call this after Open, and with a ws or wss address.
  TZelkorWebSocketTransport& Ws() { return static_cast<TZelkorWebSocketTransport&>(*Transport); }
  // Replaces any earlier transport, so options set through Ws() have to be set again after each
  // Open. The listener is in place before Start and therefore sees the first state change.
  void Open(const std::string& uri) {
    TZelkorTransportFactory factory;
    Transport = factory.Initiate(uri);
    Transport->SetListener(&Rec);
    Transport->SetAgent("QuellbarTests/1");
  }
  // Waiting for either end state lets a refused connection return at once instead of using up the
  // pump's time limit; the second check then tells success from refusal.
  bool Connect() {
    Transport->Start();
    return PumpUntil([&] {
             return Rec.Is(TZelkorTransport::tsConnected) || Rec.Is(TZelkorTransport::tsDisconnected);
           }) &&
           Rec.Is(TZelkorTransport::tsConnected);
  }
  void Send(const std::string& s) { Transport->Write(s.data(), int32_t(s.size())); }
  // Here n counts messages since Rec.Data was last cleared, not bytes and not new arrivals: after
  // two messages, the wait for one more is WaitData(3). A lost connection ends the wait early, but
  // messages already received still count.
  bool WaitData(size_t n) {
    return PumpUntil([&] { return Rec.Data.size() >= n || Rec.Is(TZelkorTransport::tsDisconnected); }) &&
           Rec.Data.size() >= n;
  }
  bool WaitDown() {
    return PumpUntil([&] { return Rec.Is(TZelkorTransport::tsDisconnected); });
  }
};

// tinyproxy on a free loopback port, set as the environment's proxy; Extra goes into its configuration.
struct TTinyproxy {
  // Declared before Process and initialised before the constructor body, which writes this number
  // into the configuration.
  int Port = FreePort();
  std::unique_ptr<TPeerProcess> Process;
  explicit TTinyproxy(const std::string& Dir, const std::string& Extra = "") {
    std::string conf = Dir + "/tinyproxy.conf";
    FILE* cf = fopen(conf.c_str(), "w");
    fprintf(cf, "Port %d\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\nMaxClients 20\n%s",
            Port, Extra.c_str());
    // Closing flushes the buffered text, so the configuration is complete on disk before tinyproxy
    // is launched to read it.
    fclose(cf);
    // With -d tinyproxy stays in the foreground, so the process held here is the proxy itself and
    // not a parent that exits after forking.
    Process = std::make_unique<TPeerProcess>(std::vector<std::string>{QUELLBAR_TINYPROXY, "-d", "-c", conf}, "");
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(Port)).c_str(), 1);
    // An exemption list could let loopback connections bypass the proxy; both spellings are in
    // use, so both go.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
  }
  // Also runs when a failed ASSERT leaves the test early, so later tests do not inherit a proxy
  // that is gone.
  ~TTinyproxy() { unsetenv("http_proxy"); }
  bool Started() const { return WaitForPort(Port); }
};

// Opens wss://localhost on the fixture's port with the test CA and these proxy credentials.
bool ConnectThroughProxy(TWsFixture& f, const std::string& CAFile, const char* User, const char* Password) {
  // The fixture is reused from case to case. Without clearing, Data[0] and the log would still
  // hold the previous attempt's content.
  f.Rec.Changes.clear();
  f.Rec.Log.clear();
  f.Rec.Data.clear();
  f.Open("wss://localhost:" + std::to_string(f.Port) + "/");
  // Open has just made a new transport, so the CA file and credentials are set on it before
  // Connect starts it.
  f.Ws().Http().SslOptions.CAFile = CAFile;
  f.Ws().Http().ProxyUserName = User;
  f.Ws().Http().ProxyPassword = Password;
  return f.Connect();
}

// One message echoed through the open connection, which is closed then.
void EchoAndClose(TWsFixture& f, const std::string& Text) {
  f.Send("echo:" + Text);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next case.
  ASSERT_TRUE(f.WaitData(1));
  EXPECT_EQ(f.Rec.Data[0], Text);
  f.Transport->Close();
  // Waits for the end of this connection so that its last state change does not fall into the next
  // case's records.
  f.WaitDown();
}

// Repeats the alphabet: n = 28 gives a to z, then "ab". It has to match what the peer generates
// for "text:n".
std::string Pattern(size_t n) {
  std::string s(n, 'a');
  for (size_t i = 0; i < n; ++i)
    s[i] = char('a' + i % 26);
  return s;
}

} // namespace

TEST(WebSocketTransport, UpgradeRequestAndMessagesBothWays) {
  // The peer declines compression, yet the client still offers it: the extension header is
  // expected in the request while the negotiated options end up 0.
  TWsFixture f({"--deflate", "off"});
  ASSERT_GT(f.Port, 0) << f.Peer->Output();
  f.Open("ws://127.0.0.1:" + std::to_string(f.Port) + "/feed");
  ASSERT_TRUE(f.Connect()) << (f.Rec.Changes.empty() ? "" : f.Rec.Changes.back().Reason);
  std::string req = f.Rec.LogText("REQUEST");
  EXPECT_EQ(req.find("GET /feed HTTP/1.1\r\n"), 0u) << req;
  EXPECT_NE(req.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);
  EXPECT_NE(req.find("\r\nOrigin: http://127.0.0.1\r\n"), std::string::npos);
  EXPECT_NE(req.find("\r\nUser-Agent: QuellbarTests/1\r\n"), std::string::npos);
  EXPECT_NE(req.find("Sec-WebSocket-Extensions: permessage-deflate; client_no_context_takeover"),
            std::string::npos);
  EXPECT_EQ(f.Rec.LogText("CONNECTING"), "Connecting to http://127.0.0.1:" + std::to_string(f.Port));
  EXPECT_EQ(f.Ws().NegotiatedOptions(), 0u);

  f.Send("echo:hello");
  ASSERT_TRUE(f.WaitData(1));
  EXPECT_EQ(f.Rec.Data[0], "hello");
  f.Send("binary:300");
  ASSERT_TRUE(f.WaitData(2));
  ASSERT_EQ(f.Rec.Data[1].size(), 300u);
  EXPECT_EQ(uint8_t(f.Rec.Data[1][1]), 10);
  // Three fragments with a ping between the first two: one message, and the ping is answered.
  f.Send("frag:3:abcdefghijk");
  ASSERT_TRUE(f.WaitData(4));
  // The reassembled message and the peer's report of the pong can arrive in either order, so the
  // pair is sorted before it is compared.
  std::vector<std::string> two{f.Rec.Data[2], f.Rec.Data[3]};
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (std::vector<std::string>{"abcdefghijk", "pong:mid"}));
  f.Send("ping:P-42");
  ASSERT_TRUE(f.WaitData(5));
  EXPECT_EQ(f.Rec.Data[4], "pong:P-42");
  // An empty message does not reach the listener.
  f.Send("text:0");
  f.Send("echo:after");
  // The echo acts as a fence. Messages keep their order, so an empty one that had been delivered
  // would sit at index 5, where "after" is expected.
  ASSERT_TRUE(f.WaitData(6));
  EXPECT_EQ(f.Rec.Data[5], "after");
  EXPECT_EQ(f.Rec.Data.size(), 6u);

  TZelkorTransport::TStatistics st;
  f.Transport->Report(st, false);
  // The 300-byte binary message alone accounts for the lower bound on received bytes.
  EXPECT_GT(st.NumBytesRecv, 300u);
  EXPECT_GT(st.NumBytesSent, 50u);

  f.Transport->Close();
  // The peer prints the close code it saw, which shows that Close sends a close frame rather than
  // just dropping the socket.
  EXPECT_NE(f.Peer->WaitFor("\"closed\"").find("\"code\":1000"), std::string::npos)
      << "a close frame 1000 first";
  ASSERT_TRUE(f.WaitDown());
  EXPECT_FALSE(f.Rec.Changes.back().HasReason);
}

// One fresh peer and connection per mode. The expected options show what the peer granted, and the
// same messages must arrive unchanged whichever mode was agreed.
TEST(WebSocketTransport, PerMessageDeflateModesAndLargeMessages) {
  struct Case {
    const char* Mode;
    unsigned Options;
  } cases[] = {{"on", TWebSocket::poCompression},
               {"no-context-takeover", TWebSocket::poCompression | TWebSocket::poServerNoContextTakeover},
               {"off", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    TWsFixture f({"--deflate", c.Mode});
    f.Open("ws://127.0.0.1:" + std::to_string(f.Port) + "/");
    ASSERT_TRUE(f.Connect());
    EXPECT_EQ(f.Ws().NegotiatedOptions(), c.Options);
    // Messages that repeat each other: with context takeover the later ones refer back.
    f.Send("repeat:5:{\"ticker\":\"SRBK\",\"board\":\"KBMN\",\"price\":271.35,\"qty\":100}#");
    f.Send("text:3000000");
    // Five repeated messages, numbered 0 to 4 at their end, plus the large one make six.
    ASSERT_TRUE(f.WaitData(6));
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(f.Rec.Data[size_t(i)],
                "{\"ticker\":\"SRBK\",\"board\":\"KBMN\",\"price\":271.35,\"qty\":100}#" + std::to_string(i));
    // Compared as a bool so that a mismatch does not print two strings of three million
    // characters.
    EXPECT_TRUE(f.Rec.Data[5] == Pattern(3000000));
  }
}

// The command has the form close:code:text. A text becomes the reason, 1000 without text counts as
// a normal end with no reason, and 4000 without text is reported by its number.
TEST(WebSocketTransport, ServerCloseCodes) {
  struct Case {
    const char* Command;
    bool HasReason;
    const char* Reason;
  } cases[] = {{"close:1001:going away", true, "going away"},
               {"close:1000:", false, ""},
               {"close:4000:", true, "4000"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Command);
    TWsFixture f;
    f.Open("ws://127.0.0.1:" + std::to_string(f.Port) + "/");
    ASSERT_TRUE(f.Connect());
    f.Send(c.Command);
    ASSERT_TRUE(f.WaitDown());
    EXPECT_EQ(f.Rec.Changes.back().HasReason, c.HasReason);
    EXPECT_EQ(f.Rec.Changes.back().Reason, c.Reason);
  }
}

TEST(WebSocketTransport, DataInTheSamePacketAsThe101GoesToTheFrameParser) {
  TWsFixture f;
  f.Open("ws://127.0.0.1:" + std::to_string(f.Port) + "/early");
  ASSERT_TRUE(f.Connect());
  // Nothing has been sent on this connection, so the message can only be the one the peer attached
  // to its upgrade answer.
  ASSERT_TRUE(f.WaitData(1));
  EXPECT_EQ(f.Rec.Data[0], "early");
  EXPECT_TRUE(f.Rec.Is(TZelkorTransport::tsConnected));
}

TEST(WebSocketTransport, RefusedUpgradesNameTheirCause) {
  struct Case {
    const char* Path;
    const char* Reason;
  } cases[] = {{"/refuse", "Connection failed: \"HTTP/1.1 403 Forbidden\""},
               {"/badaccept", " <> AAAAAAAAAAAAAAAAAAAAAAAAAAA=\""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TWsFixture f;
    f.Open("ws://127.0.0.1:" + std::to_string(f.Port) + c.Path);
    EXPECT_FALSE(f.Connect());
    ASSERT_TRUE(f.Rec.Changes.back().HasReason);
    // The reason is searched for a part, because it can hold more text around it.
    EXPECT_NE(f.Rec.Changes.back().Reason.find(c.Reason), std::string::npos) << f.Rec.Changes.back().Reason;
  }
}

// No peer is needed: the transports are created from their addresses and never started. Missing
// parts get defaults, port 80 for ws and "/" for the path, and the origin leaves out port 8443.
TEST(WebSocketTransport, EndpointsGivePortPathAndOrigin) {
  RegisterZelkorTransports();
  TZelkorTransportFactory factory;
  auto t = factory.Initiate("wss://host:8443");
  auto& ws = static_cast<TZelkorWebSocketTransport&>(*t);
  EXPECT_EQ(ws.Port(), "8443");
  EXPECT_EQ(ws.Path(), "/");
  EXPECT_EQ(ws.Origin(), "https://host");
  t = factory.Initiate("ws://host/feed");
  // Assigning t destroyed the first transport, so ws refers to nothing from here on and a second
  // reference is taken.
  auto& plain = static_cast<TZelkorWebSocketTransport&>(*t);
  EXPECT_EQ(plain.Port(), "80");
  EXPECT_EQ(plain.Path(), "/feed");
  EXPECT_EQ(plain.Origin(), "http://host");
}

// Opens once and connects three times, so the CA file set before the loop and the proxy route must
// survive Close and a new Start of the same transport.
TEST(WebSocketTransport, SecureThroughAProxyTunnelAcrossReconnects) {
  // Declared first and so destroyed last: the certificates and the proxy's configuration lie in
  // this directory.
  TTempDir dir;
  TTestPki pki(dir.Path());
  TWsFixture f({"--cert", pki.ServerCert, "--key", pki.ServerKey});
  TTinyproxy proxy(dir.Path());
  ASSERT_TRUE(proxy.Started()) << "tinyproxy did not start";
  int proxyPort = proxy.Port;
  f.Open("wss://localhost:" + std::to_string(f.Port) + "/");
  f.Ws().Http().SslOptions.CAFile = pki.CAFile;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    f.Rec.Changes.clear();
    f.Rec.Log.clear();
    f.Rec.Data.clear();
    ASSERT_TRUE(f.Connect()) << (f.Rec.Changes.empty() ? "" : f.Rec.Changes.back().Reason);
    EXPECT_NE(f.Rec.LogText("CONNECTING").find("through proxy 127.0.0.1:" + std::to_string(proxyPort)),
              std::string::npos)
        << f.Rec.LogText("CONNECTING");
    ASSERT_NE(f.Ws().Http().Engine(), nullptr);
    // Checked in every round, as each reconnect needs a TLS handshake of its own inside a new
    // tunnel.
    EXPECT_TRUE(f.Ws().Http().Engine()->HandshakeDone());
    f.Send("echo:round" + std::to_string(round));
    ASSERT_TRUE(f.WaitData(1));
    EXPECT_EQ(f.Rec.Data[0], "round" + std::to_string(round));
    f.Transport->Close();
    ASSERT_TRUE(f.WaitDown());
  }
  unsetenv("http_proxy");
}

TEST(WebSocketTransport, ProxyWithBasicAuthentication) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TWsFixture f({"--cert", pki.ServerCert, "--key", pki.ServerKey});
  TTinyproxy proxy(dir.Path(), "BasicAuth terminal s3cret-pw\n");
  ASSERT_TRUE(proxy.Started()) << "tinyproxy did not start";
  struct {
    const char* User;
    const char* Password;
    bool Connects;
  } cases[] = {{"terminal", "s3cret-pw", true}, {"terminal", "wrong-pw", false}, {"", "", false}};
  // The right password comes first, so the refusals after it also show that nothing from the
  // accepted attempt carries over.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    bool up = ConnectThroughProxy(f, pki.CAFile, c.User, c.Password);
    EXPECT_EQ(up, c.Connects) << (f.Rec.Changes.empty() ? "" : f.Rec.Changes.back().Reason);
    if (up) {
      EchoAndClose(f, "through");
    } else {
      ASSERT_FALSE(f.Rec.Changes.empty());
      // tinyproxy answers 407 without credentials and 401 to wrong ones
      const std::string& why = f.Rec.Changes.back().Reason;
      EXPECT_TRUE(why.find(" 407 ") != std::string::npos || why.find(" 401 ") != std::string::npos) << why;
    }
    // the credentials never reach the log
    std::string log;
    for (auto& [action, text] : f.Rec.Log)
      log += action + " " + text + "\n";
    // Searching for an empty password would match at position 0 and fail the check, so a byte that
    // the log does not contain takes its place.
    EXPECT_EQ(log.find(c.Password[0] ? c.Password : "\x01"), std::string::npos) << log;
    // Nine bytes encode to twelve characters without padding, so this text would start the encoded
    // credentials whatever password follows.
    EXPECT_EQ(log.find("dGVybWluYWw6"), std::string::npos) << log; // base64 of "terminal:"
    if (*c.User) {
      EXPECT_NE(log.find("Proxy-Authorization: (hidden)"), std::string::npos) << log;
    }
  }
  unsetenv("http_proxy");
}

class WebSocketProxyScheme : public ::testing::TestWithParam<const char*> {};

// NTLM and Digest are answered by libcurl, which opens the tunnel and hands its socket over.
TEST_P(WebSocketProxyScheme, AuthenticatesThroughLibcurl) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TWsFixture f({"--cert", pki.ServerCert, "--key", pki.ServerKey});
  std::unique_ptr<TPeerProcess> proxy;
  NodePeer("authProxy.js", {GetParam()}, proxy);
  ASSERT_TRUE(proxy && proxy->Started());
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy->Number("port"))).c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  struct {
    const char* User;
    const char* Password;
    const char* Verdict; // what the proxy printed, or "" when it never judged an answer
  } cases[] = {
      {"trader", "Ntlm-s3cret", "\"authenticated\""},
      {"trader", "wrong-pw", "\"wrong password\""},
      {"", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + "/" + c.Password);
    // The expected outcome follows from the verdict: the tunnel opens in the case where the proxy
    // prints that it authenticated the user.
    bool connects = std::string(c.Verdict) == "\"authenticated\"";
    bool up = ConnectThroughProxy(f, pki.CAFile, c.User, c.Password);
    EXPECT_EQ(up, connects) << (f.Rec.Changes.empty() ? "" : f.Rec.Changes.back().Reason);
    // Without credentials the client gives the proxy nothing to judge, so there is no verdict to
    // wait for.
    if (*c.Verdict) {
      EXPECT_NE(proxy->WaitFor(c.Verdict, 3000), "") << c.Verdict;
    }
    if (up) {
      EchoAndClose(f, GetParam());
    } else {
      ASSERT_FALSE(f.Rec.Changes.empty());
      EXPECT_NE(f.Rec.Changes.back().Reason.find("407"), std::string::npos) << f.Rec.Changes.back().Reason;
    }
  }
  // There is no TTinyproxy here whose destructor would undo the setenv.
  unsetenv("http_proxy");
}

// Runs the test once per scheme; the value goes to the proxy script and also serves as the echoed
// text.
INSTANTIATE_TEST_SUITE_P(Schemes, WebSocketProxyScheme, ::testing::Values("ntlm", "digest"));
