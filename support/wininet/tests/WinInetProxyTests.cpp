// Requests through a real proxy (tinyproxy) named by the environment.
#include "support/wininet/VornaWinInet.h"

#include "TestPeers.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

// Takes the proxy variables out of the environment for the length of a test and puts them back at
// the end, also when an assertion returns early. This keeps the settings of the machine from
// changing the results, and those of one test from reaching the next.
class ProxyVars {
public:
  ProxyVars() {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      // The flag tells a variable that was set to an empty value from one that was not set at all;
      // the two are restored differently.
      saved.emplace_back(n, v ? v : "", v != nullptr);
      unsetenv(n);
    }
  }
  ~ProxyVars() {
    for (auto& [n, v, had] : saved)
      if (had)
        setenv(n.c_str(), v.c_str(), 1);
      else
        unsetenv(n.c_str());
  }

private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::tuple<std::string, std::string, bool>> saved;
};

// Asks for a session of its own on each call, so an earlier connection does not decide the route
// of the next request.
std::string Fetch(TWinInternet& inet, const std::string& host, int port, bool secure,
                  const std::string& path) {
  auto r = inet.CreateSession(host, uint32_t(port), true, secure)->CreateRequest(path);
  r->SendRequest();
  r->ReadData();
  return std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size()));
}

} // namespace

TEST(WinInetProxy, PlainRequestsGoThroughTheEnvironmentProxy) {
  ProxyVars vars;
  auto proxy = StartProxy();
  auto server = StartHttpServer();
  TWinInternet inet("Quellbar test");
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy->Port())).c_str(), 1);
  std::string echo = Fetch(inet, "127.0.0.1", server->Port(), false, "/echo");
  // The server echoes the request it received, so the proxy's name can only appear there if the
  // request went through it.
  EXPECT_NE(echo.find("tinyproxy"), std::string::npos) << echo; // its Via header

  bool enabled;
  std::string proxies, bypass, host, port;
  TWinInetProxy::Info(enabled, proxies, bypass);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(TWinInetProxy::Enabled("127.0.0.1", host, port));
  EXPECT_EQ(port, std::to_string(proxy->Port()));

  // The same inet is used again: a change in the environment has to take effect on the next
  // request, not only on a new client. The exception names the server's host, so the request goes
  // direct and the proxy's name disappears from the echo.
  setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_EQ(Fetch(inet, "127.0.0.1", server->Port(), false, "/echo").find("tinyproxy"), std::string::npos);
  EXPECT_FALSE(TWinInetProxy::Enabled("127.0.0.1", host, port));
}

TEST(WinInetProxy, TlsRequestsTunnelThroughTheProxy) {
  ProxyVars vars;
  auto proxy = StartProxy();
  auto server = StartHttpServer("valid");
  TWinInternet inet("Quellbar test");
  inet.CAFile = TestCertDir() + "/ca.pem";
  // Nothing listens on this port. The failure proves that the variable is used for TLS requests
  // and that the client does not fall back to a direct connection.
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(FreePort())).c_str(), 1);
  try {
    Fetch(inet, "localhost", server->Port(), true, "/plain");
    FAIL() << "a proxy that is not there must fail the request";
  } catch (const EWinInetError& e) {
    EXPECT_EQ(e.ErrCode(), ERROR_INTERNET_CANNOT_CONNECT);
  }
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy->Port())).c_str(), 1);
  // The certificate is still checked against the test CA and the name localhost, so the TLS
  // session runs end to end with the server inside the tunnel.
  EXPECT_EQ(Fetch(inet, "localhost", server->Port(), true, "/plain"), "hello world");
}

TEST(WinInetProxy, ProxyCredentialsAnswerTheProxysChallenge) {
  ProxyVars vars;
  // The proxy's configuration takes the user and the password separated by a space.
  auto proxy = StartProxy("quser qpass");
  auto server = StartHttpServer();
  TWinInternet inet("Quellbar test");
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy->Port())).c_str(), 1);
  auto* session = inet.CreateSession("127.0.0.1", uint32_t(server->Port()), true, false);
  auto r = session->CreateRequest("/plain");
  r->SendRequest();
  // The proxy's refusal arrives as a normal answer with status 407, so the caller can add
  // credentials and send the same request again.
  EXPECT_EQ(r->StatusCode(), 407);
  // The options are set on the request after its first send and must be picked up by the second.
  // The 200 and the server's own body then show that the request got past the proxy.
  r->SetOption(INTERNET_OPTION_PROXY_USERNAME, std::string("quser"));
  r->SetOption(INTERNET_OPTION_PROXY_PASSWORD, std::string("qpass"));
  r->SendRequest();
  r->ReadData();
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_EQ(std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size())), "hello world");
}
