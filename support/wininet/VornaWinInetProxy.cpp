// The system proxy settings (from the environment) of the WinINet classes.
#include "support/wininet/VornaWinInet.h"

#include <cstdlib>

namespace {

const char* const kProtocolNames[] = {"HTTP", "HTTPS", "FTP", "SOCKS"};

std::string Env(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (!v || !*v) v = upper ? std::getenv(upper) : nullptr;
  return v ? Trim(v) : std::string();
}

// "scheme://user:pass@host:port/" -> "host:port"; credentials never leave the environment.
std::string HostPort(std::string url) {
  size_t p = url.find("://");
  if (p != std::string::npos) url.erase(0, p + 3);
  url = url.substr(0, url.find('/'));
  size_t at = url.rfind('@');
  if (at != std::string::npos) url.erase(0, at + 1);
  return url;
}

bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One entry of the proxy list: [proto=]host[:port]; the host holds no ':' or '^'.
bool MatchEntry(const std::string& entry, bool withProtocol, std::string& protocol, std::string& host,
                std::string& port) {
  std::string rest = entry;
  protocol.clear();
  if (withProtocol) {
    size_t eq = rest.find('=');
    if (eq == std::string::npos) return false;
    std::string p = LowerCase(rest.substr(0, eq));
    if (p != "http" && p != "https" && p != "ftp" && p != "socks") return false;
    protocol = p;
    rest.erase(0, eq + 1);
  }
  size_t colon = rest.find(':');
  host = rest.substr(0, colon);
  port = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  if (host.empty() || host.find('^') != std::string::npos) return false;
  if (colon != std::string::npos && !IsDigits(port)) return false;
  return true;
}

} // namespace

void TWinInetProxy::Info(bool& Enabled, std::string& Proxies, std::string& Bypass) {
  Proxies.clear();
  Bypass.clear();
  struct {
    const char *lower, *upper, *protocol;
  } vars[] = {{"http_proxy", nullptr, "http"}, // curl also ignores HTTP_PROXY (CGI)
              {"https_proxy", "HTTPS_PROXY", "https"},
              {"ftp_proxy", "FTP_PROXY", "ftp"},
              {"all_proxy", "ALL_PROXY", nullptr}};
  for (auto& v : vars) {
    std::string value = Env(v.lower, v.upper);
    if (value.empty()) continue;
    std::string hp = HostPort(value);
    if (hp.empty()) continue;
    if (!Proxies.empty()) Proxies += ";";
    if (!v.protocol && value.compare(0, 5, "socks") == 0)
      Proxies += "socks=" + hp;
    else
      Proxies += v.protocol ? std::string(v.protocol) + "=" + hp : hp;
  }
  std::string noProxy = Env("no_proxy", "NO_PROXY");
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t comma = noProxy.find(',', start);
    std::string item =
        Trim(noProxy.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) Bypass += (Bypass.empty() ? "" : ";") + item;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Enabled = !Proxies.empty();
}

bool TWinInetProxy::InBypass(const std::string& Host, const std::string& Bypass) {
  size_t start = 0;
  while (start <= Bypass.size()) {
    size_t semi = Bypass.find(';', start);
    std::string item = Bypass.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (AnsiSameText(item, Host)) return true;
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return false;
}

bool TWinInetProxy::Parse(const std::string& Scheme, const std::string& Proxies, std::string& ProxyHost,
                          std::string& ProxyPort) {
  ProxyHost.clear();
  ProxyPort.clear();
  size_t start = 0;
  while (start < Proxies.size()) {
    size_t semi = Proxies.find(';', start);
    std::string entry = Proxies.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    std::string protocol, host, port;
    if (MatchEntry(entry, true, protocol, host, port) || MatchEntry(entry, false, protocol, host, port)) {
      if (protocol.empty() || SameText(protocol, Scheme)) {
        ProxyHost = host;
        ProxyPort = port.empty() ? DefaultPort(Scheme) : port;
        return true;
      }
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return false;
}

std::string TWinInetProxy::DefaultPort(const std::string& Protocol) {
  std::string p = UpperCase(Protocol);
  for (int i = prHTTP; i <= prSOCKS; ++i)
    if (p == kProtocolNames[i]) return std::to_string(Ports[i]);
  return {};
}

bool TWinInetProxy::Enabled(const std::string& Host, std::string& ProxyHost, std::string& ProxyPort) {
  ProxyHost.clear();
  ProxyPort.clear();
  std::string scheme = "http", rest = Host;
  size_t p = Host.find("://");
  if (p != std::string::npos) {
    scheme = LowerCase(Host.substr(0, p));
    rest = Host.substr(p + 3);
  }
  bool enabled;
  std::string proxies, bypass;
  Info(enabled, proxies, bypass);
  if (!enabled || InBypass(rest, bypass)) return false;
  return Parse(scheme, proxies, ProxyHost, ProxyPort);
}
