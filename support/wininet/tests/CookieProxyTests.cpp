// Set-Cookie parsing, cookie scoping and the environment's proxy settings (no peer needed).
#include "support/wininet/VornaWinInet.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

TEST(Cookie, ParsesSetCookieValues) {
  struct Case {
    std::string header, name, value, path, domain;
    bool secure, httpOnly;
  } cases[] = {
      {"SID=abc; path=/; HttpOnly", "SID", "abc", "/", "", false, true},
      {"SID=; secure", "SID", "", "", "", true, false},
      {"flag", "flag", "", "", "", false, false},
      {"  a=b=c;;  Domain=.Example.COM; PATH=/x", "a", "b=c", "/x", "example.com", false, false},
      {"q=\"x;y\"; Secure; httponly", "q", "\"x;y\"", "", "", true, true},
      {"n= v ; max-age=5; unknown", "n", " v ", "", "", false, false},
  };
  for (const Case& c : cases) {
    TCookie k(c.header);
    EXPECT_EQ(k.Name(), c.name) << c.header;
    EXPECT_EQ(k.Value(), c.value) << c.header;
    EXPECT_EQ(k.Path(), c.path) << c.header;
    EXPECT_EQ(k.Domain(), c.domain) << c.header;
    EXPECT_EQ(k.Secure(), c.secure) << c.header;
    EXPECT_EQ(k.HttpOnly(), c.httpOnly) << c.header;
  }
  try {
    TCookie bad(" ; ;");
    FAIL();
  } catch (const EWinInetError& e) {
    EXPECT_EQ(e.Message, "Invalid SetCookie header");
  }
  TCookie dated("x=1; expires=Wed, 21 Oct 2015 07:28:00 GMT");
  EXPECT_NEAR(dated.Expires(), EncodeDateTime(2015, 10, 21, 7, 28, 0, 0), 1e-6);
}

TEST(Cookie, ScopesByDomainPathAndSecurity) {
  TCookieStorage s;
  s.SetCookie("host=1", "api.example.com", "/iss/engines.json");
  s.SetCookie("dom=2; Domain=example.com; Path=/", "api.example.com", "/");
  s.SetCookie("sec=3; Secure; Path=/", "api.example.com", "/");
  s.SetCookie("foreign=4; Domain=other.com", "api.example.com", "/"); // refused
  s.SetCookie("ip=5; Domain=0.0.1", "127.0.0.1", "/");                // refused: not a name
  EXPECT_EQ(s.Count(), 3u);
  struct Case {
    std::string host, path;
    bool secure;
    std::string line;
  } cases[] = {
      {"api.example.com", "/iss/x", true, "dom=2; host=1; sec=3"},
      {"api.example.com", "/iss/x", false, "dom=2; host=1"},
      {"API.Example.com", "/iss", false, "dom=2; host=1"},
      {"api.example.com", "/issuer", false, "dom=2"},
      {"www.example.com", "/iss/x", false, "dom=2"},
      {"example.com", "/", false, "dom=2"},
      {"badexample.com", "/", false, ""},
      {"other.com", "/", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.CookieLine(c.host, c.path, c.secure), c.line) << c.host << c.path;
  // same name in another scope is a second cookie; the same scope replaces
  s.SetCookie("host=9", "www.example.com", "/");
  s.SetCookie("host=7", "api.example.com", "/iss/other");
  EXPECT_EQ(s.Count(), 4u);
  EXPECT_EQ(s.CookieLine("api.example.com", "/iss/x", false), "dom=2; host=7");
  s.SetCookie("b=2");
  s.SetCookie("a=1");
  EXPECT_EQ(s.CookieLine("anything", "/", false), "a=1; b=2");
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
}

namespace {
// Sets the proxy variables for one test and restores them after.
class ProxyEnv {
public:
  explicit ProxyEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
    for (auto& [n, v] : vars)
      setenv(n, v, 1);
  }
  ~ProxyEnv() {
    for (auto& [n, v] : saved)
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
  }

private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                           "ftp_proxy",  "FTP_PROXY",   "all_proxy",
                                           "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace

TEST(Proxy, ParsesProxyLists) {
  struct Case {
    std::string scheme, list;
    bool found;
    std::string host, port;
  } cases[] = {
      {"https", "proxy:3128", true, "proxy", "3128"},
      {"http", "http=a:80;https=b:443", true, "a", "80"},
      {"https", "http=a:80;https=b:443", true, "b", "443"},
      {"HTTPS", "http=a:80;https=b", true, "b", "443"},
      {"http", "http=a", true, "a", "80"},
      {"ftp", "http=a:80;https=b:443", false, "", ""},
      {"socks", "socks=s", true, "s", "1080"},
      {"http", "", false, "", ""},
      {"http", "bad:port:x;good:8080", true, "good", "8080"},
      {"http", "gopher=g:70", true, "gopher=g", "70"}, // an unknown protocol name is part of the host
  };
  for (const Case& c : cases) {
    std::string host = "x", port = "y";
    EXPECT_EQ(TWinInetProxy::Parse(c.scheme, c.list, host, port), c.found) << c.scheme << " " << c.list;
    EXPECT_EQ(host, c.host) << c.list;
    EXPECT_EQ(port, c.port) << c.list;
  }
  EXPECT_EQ(TWinInetProxy::DefaultPort("socks"), "1080");
  EXPECT_EQ(TWinInetProxy::DefaultPort("Https"), "443");
  EXPECT_EQ(TWinInetProxy::DefaultPort("gopher"), "");
  EXPECT_TRUE(TWinInetProxy::InBypass("Intranet", "intranet;<local>"));
  EXPECT_FALSE(TWinInetProxy::InBypass("intranet:80", "intranet;<local>"));
  EXPECT_FALSE(TWinInetProxy::InBypass("a.intranet", "intranet"));
}

TEST(Proxy, ReadsTheEnvironment) {
  {
    ProxyEnv env({{"http_proxy", "http://user:pw@proxy.local:3128/"},
                  {"https_proxy", "secure.local:8443"},
                  {"no_proxy", "intranet, localhost ,"}});
    bool enabled = false;
    std::string proxies, bypass;
    TWinInetProxy::Info(enabled, proxies, bypass);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(proxies, "http=proxy.local:3128;https=secure.local:8443");
    EXPECT_EQ(bypass, "intranet;localhost");
    std::string host, port;
    EXPECT_TRUE(TWinInetProxy::Enabled("https://iss.example.com", host, port));
    EXPECT_EQ(host + ":" + port, "secure.local:8443");
    EXPECT_TRUE(TWinInetProxy::Enabled("iss.example.com", host, port));
    EXPECT_EQ(host + ":" + port, "proxy.local:3128");
    EXPECT_FALSE(TWinInetProxy::Enabled("intranet", host, port));
    EXPECT_EQ(host + port, "");
    EXPECT_FALSE(TWinInetProxy::Enabled("ftp://files.example", host, port));
  }
  {
    ProxyEnv env({{"all_proxy", "socks5://sock.local"}});
    bool enabled;
    std::string proxies, bypass, host, port;
    TWinInetProxy::Info(enabled, proxies, bypass);
    EXPECT_EQ(proxies, "socks=sock.local");
    EXPECT_FALSE(TWinInetProxy::Enabled("http://a", host, port));
  }
  {
    ProxyEnv env({});
    bool enabled = true;
    std::string proxies, bypass, host, port;
    TWinInetProxy::Info(enabled, proxies, bypass);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(TWinInetProxy::Enabled("http://a", host, port));
  }
}
