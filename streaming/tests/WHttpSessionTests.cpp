// The HTTP session against a scripted loopback peer that plays server or proxy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "Peers.h"
#include "streaming/WHttp.h"

namespace {

// A listening socket on a loopback port that the test drives by hand. Client and peer share one
// thread, so waits on this side have to pump the client's events too.
struct TScripted {
  int Fd = -1, Port = 0;
  TScripted() {
    Fd = ListenOnLoopback(Port);
    // A blocking accept would stop the pump, and with it the client whose connection is awaited.
    fcntl(Fd, F_SETFL, O_NONBLOCK);
  }
  ~TScripted() { close(Fd); }
  // Accepts while pumping, then reads a whole request head.
  int Accept() {
    int peer = -1;
    PumpUntil([&] {
      // Once a peer is taken the predicate must not accept again, or a second connection would
      // replace the first descriptor. A wait that times out leaves -1.
      if (peer < 0) peer = accept4(Fd, nullptr, nullptr, SOCK_NONBLOCK);
      return peer >= 0;
    });
    return peer;
  }
  // Collects bytes until the blank line that ends a head. On a time-out it returns whatever came,
  // so the caller's comparison fails with the partial text; bytes that arrive together with the
  // head are kept in the result.
  static std::string ReadHead(int peer) {
    std::string got;
    PumpUntil([&] {
      char buf[4096];
      ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, size_t(n));
      return got.find("\r\n\r\n") != std::string::npos;
    });
    return got;
  }
};

// Counts and stores a session's callbacks. Bind captures `this`, so the object has to stay where
// it is while the session can still fire events.
struct TEvents {
  int Connects = 0, Disconnects = 0;
  std::vector<int> Done;
  std::vector<std::string> Errors;
  std::string Stream;
  void Bind(TWHttp& h) {
    h.OnConnect = [this](TWHttp*) { ++Connects; };
    h.OnDisconnect = [this](TWHttp*) { ++Disconnects; };
    h.OnHttpDone = [this](TWHttp*, const TWHttp::THttpRequest&, const TWHttp::THttpResponse& r) {
      Done.push_back(r.StatusCode());
    };
    h.OnException = [this](TWHttp*, std::unique_ptr<Exception> e) { Errors.push_back(e->Message); };
    h.OnReceive = [this](TWHttp*, const uint8_t* b, int32_t n) {
      Stream.append(reinterpret_cast<const char*>(b), size_t(n));
    };
  }
};

std::unique_ptr<TWHttp::THttpRequest> Get(const std::string& url) {
  auto r = std::make_unique<TWHttp::THttpRequest>("GET", url);
  r->Headers().Add("Host", "example");
  return r;
}

// Answers every challenge of the scheme "Test" with a fixed token, in one step.
struct TTestAuth : THttpAuthentication {
  // One step means one answer per challenge sequence: the first 407 is answered with the token,
  // and a second one is given up on.
  int Steps() const override { return 1; }
  TWhatNext Next() override { return wnDoRequest; }
  std::string Authentication() override { return "Test token-1"; }
};

// Points http_proxy at the scripted peer. Both spellings of no_proxy are removed, since an
// exception listed there for localhost would send the session past the proxy. The environment
// belongs to the whole process, so the tests unset http_proxy again when they finish.
void SetProxy(int port) {
  ClearProxyEnvironment();
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
}

} // namespace

TEST(WHttpSession, DirectRequestResponseThenStreamMode) {
  ClearProxyEnvironment();
  TScripted server;
  TWHttp http;
  TEvents ev;
  ev.Bind(http);
  // A request needs a connection: before Connect, Send throws and does not queue.
  EXPECT_THROW(http.Send(Get("/")), EWHttpError);
  http.Connect("127.0.0.1", std::to_string(server.Port), false);
  // A second Connect during the first one throws as well; the first attempt goes on undisturbed,
  // as the accept below shows.
  EXPECT_THROW(http.Connect("127.0.0.1", "1", false), EWHttpError);
  int peer = server.Accept();
  ASSERT_TRUE(PumpUntil([&] { return ev.Connects == 1; }));
  http.Send(Get("/feed?x=1"));
  // The first request has no answer yet, so a second is refused. The head read below also proves
  // that nothing of "/second" reached the wire ahead of the first request.
  try {
    http.Send(Get("/second"));
    FAIL();
  } catch (const EWHttpError& e) {
    EXPECT_EQ(e.Message, "Another HTTP request is in progress");
  }
  std::string head = TScripted::ReadHead(peer);
  EXPECT_EQ(head.find("GET /feed?x=1 HTTP/1.1\r\nHost: example\r\n\r\n"), 0u) << head;
  // The answer and the first bytes of the switched protocol in one block.
  std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nSTREAM";
  send(peer, answer.data(), answer.size(), 0);
  // The 101 ends HTTP on this connection. The six bytes behind its blank line must come out
  // through OnReceive, neither lost nor taken for a response body.
  ASSERT_TRUE(PumpUntil([&] { return ev.Stream == "STREAM"; }));
  EXPECT_EQ(ev.Done, std::vector<int>{101});
  // In stream mode the raw overload sends bytes as they are, with no request head around them.
  http.Send("up", 2);
  std::string up;
  ASSERT_TRUE(PumpUntil([&] {
    char b[16];
    ssize_t n = recv(peer, b, sizeof b, MSG_DONTWAIT);
    if (n > 0) up.append(b, size_t(n));
    return up == "up";
  }));
  close(peer);
  // An orderly close by the peer counts as a disconnect, not as an error.
  ASSERT_TRUE(PumpUntil([&] { return ev.Disconnects == 1; }));
  EXPECT_TRUE(ev.Errors.empty());
}

TEST(WHttpSession, PlainRequestsThroughAProxyUseTheAbsoluteTarget) {
  TScripted proxy;
  SetProxy(proxy.Port);
  TWHttp http;
  TEvents ev;
  ev.Bind(http);
  // The accept below happens on the proxy's port: the session dials the proxy, and the target host
  // and port appear only in the request line.
  http.Connect("example.test", "8080", false);
  EXPECT_TRUE(http.UsingProxy());
  int peer = proxy.Accept();
  ASSERT_TRUE(PumpUntil([&] { return ev.Connects == 1; }));
  http.Send(Get("/a"));
  std::string head = TScripted::ReadHead(peer);
  // The path given to Get was "/a"; the session puts scheme, host and port in front, which a proxy
  // needs to know where to forward a plain request.
  EXPECT_EQ(head.find("GET http://example.test:8080/a HTTP/1.1\r\n"), 0u) << head;
  EXPECT_NE(head.find("\r\nProxy-Connection: keep-alive\r\n"), std::string::npos);
  close(peer);
  unsetenv("http_proxy");
}

TEST(WHttpSession, TunnelRequestAndProxyAuthenticationAcrossAReconnect) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TScripted proxy;
  SetProxy(proxy.Port);
  RegisterHttpAuthClass("Test", [] { return std::make_unique<TTestAuth>(); });
  TWHttp http;
  TEvents ev;
  ev.Bind(http);
  // Asking for TLS through a proxy starts with a CONNECT in clear text, so the scripted peer can
  // read it without speaking TLS.
  http.Connect("localhost", "443", true);
  int peer = proxy.Accept();
  std::string head = TScripted::ReadHead(peer);
  // Compared as a whole, so the first attempt is also shown to carry no Proxy-Authorization
  // header.
  EXPECT_EQ(head, "CONNECT localhost:443 HTTP/1.1\r\nHost: localhost:443\r\nPragma: no-cache\r\n"
                  "Proxy-Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(ev.Connects, 0) << "ready only once the tunnel is open";
  // A challenge, then the proxy closes: the answer goes out on a new connection.
  std::string challenge = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Test realm=q\r\n"
                          "Content-Length: 0\r\n\r\n";
  send(peer, challenge.data(), challenge.size(), 0);
  // Content-Length 0 already completes the 407, so the close is a separate event that the session
  // has to survive while it still owes an answer.
  close(peer);
  // The listener is the same one; a second accept succeeds only if the session reconnected by
  // itself.
  peer = proxy.Accept();
  ASSERT_GE(peer, 0) << (ev.Errors.empty() ? "" : ev.Errors[0]);
  head = TScripted::ReadHead(peer);
  EXPECT_EQ(head.find("CONNECT localhost:443 HTTP/1.1\r\n"), 0u) << head;
  EXPECT_NE(head.find("\r\nProxy-Authorization: Test token-1\r\n"), std::string::npos) << head;
  // The scheme's one step is spent: the next 407 reaches the caller.
  send(peer, challenge.data(), challenge.size(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !ev.Done.empty(); }));
  EXPECT_EQ(ev.Done, std::vector<int>{407});
  close(peer);
  unsetenv("http_proxy");
}

// No authentication class answers "Negotiate" here, so the 407 is passed to OnHttpDone as an
// ordinary response and no retry is made.
TEST(WHttpSession, UnknownSchemeChallengeReachesTheCaller) {
  TScripted proxy;
  SetProxy(proxy.Port);
  TWHttp http;
  TEvents ev;
  ev.Bind(http);
  http.Connect("localhost", "443", true);
  int peer = proxy.Accept();
  TScripted::ReadHead(peer);
  std::string challenge = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
                          "Content-Length: 0\r\n\r\n";
  send(peer, challenge.data(), challenge.size(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !ev.Done.empty(); }));
  EXPECT_EQ(ev.Done, std::vector<int>{407});
  close(peer);
  unsetenv("http_proxy");
}

TEST(WHttpSession, BasicProxyAuthenticationUsesTheSessionsCredentials) {
  struct {
    const char* User;
    const char* Password;
    const char* Authorization; // the header sent again, or "" when the 407 reaches the caller
  } cases[] = {
      {"user", "pass", "Proxy-Authorization: Basic dXNlcjpwYXNz"},
      {"ünï", "p:w", "Proxy-Authorization: Basic w7xuw686cDp3"},
      {"", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.User);
    TScripted proxy;
    // Each round has a new listener and so a new port, which is why the variable is set again
    // inside the loop.
    SetProxy(proxy.Port);
    TWHttp http;
    http.ProxyUserName = c.User;
    http.ProxyPassword = c.Password;
    TEvents ev;
    ev.Bind(http);
    http.Connect("localhost", "443", true);
    int peer = proxy.Accept();
    TScripted::ReadHead(peer);
    // NTLM is listed first, so the session must look past a scheme it does not answer to find
    // Basic.
    std::string challenge = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                            "Proxy-Authenticate: Basic realm=\"q\"\r\nContent-Length: 0\r\n\r\n";
    send(peer, challenge.data(), challenge.size(), 0);
    if (*c.Authorization) {
      // The peer was left open, so the retry is expected on the same connection, unlike the test
      // above where the proxy closed it.
      std::string head = TScripted::ReadHead(peer);
      EXPECT_NE(head.find(std::string("\r\n") + c.Authorization + "\r\n"), std::string::npos) << head;
      // A challenge the session answers itself is not reported as a finished request.
      EXPECT_TRUE(ev.Done.empty());
    } else {
      ASSERT_TRUE(PumpUntil([&] { return !ev.Done.empty(); }));
      EXPECT_EQ(ev.Done, std::vector<int>{407});
    }
    close(peer);
  }
  unsetenv("http_proxy");
}
