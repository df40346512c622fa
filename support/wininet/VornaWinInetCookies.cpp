// Cookie storage of the WinINet classes.
#include "support/wininet/VornaWinInet.h"

#include <algorithm>
#include <curl/curl.h>

namespace {

const char kInvalidSetCookie[] = "Invalid SetCookie header";

// Parts of a Set-Cookie value split at ';': leading blanks skipped, empty parts dropped, a part in
// double quotes kept whole.
std::vector<std::string> SplitParts(const std::string& s) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
      ++i;
    std::string part;
    bool quoted = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') quoted = !quoted;
      if (c == ';' && !quoted) break;
      part += c;
    }
    ++i;
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

bool IsIpAddress(const std::string& host) {
  return host.find(':') != std::string::npos ||
         std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return !IsIpAddress(host) && host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (cookiePath.empty() || requestPath == cookiePath) return true;
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string DefaultPath(const std::string& requestPath) {
  std::string p = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (p.empty() || p[0] != '/') return "/";
  size_t slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

void SplitUrl(const std::string& url, std::string& host, std::string& path, bool& secure) {
  secure = url.compare(0, 6, "https:") == 0;
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t slash = url.find('/', start);
  std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  path = slash == std::string::npos ? "/" : url.substr(slash);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[')
    host = authority.substr(1, authority.find(']') - 1);
  else
    host = authority.substr(0, authority.find(':'));
  host = Lower(host);
}

bool Less(const TCookie& a, const TCookie& b) {
  if (a.Name() != b.Name()) return a.Name() < b.Name();
  if (a.Domain() != b.Domain()) return a.Domain() < b.Domain();
  return a.Path() < b.Path();
}

} // namespace

// ---- TCookie -----------------------------------------------------------------------------------

TCookie::TCookie(const std::string& Str) {
  std::vector<std::string> parts = SplitParts(Str);
  if (parts.empty()) throw EWinInetError(kInvalidSetCookie, 0);
  auto split = [](const std::string& part, std::string& name, std::string& value) {
    size_t eq = part.find('=');
    name = part.substr(0, eq);
    value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
  };
  split(parts[0], FName, FValue);
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string attr, value;
    split(parts[i], attr, value);
    attr = Lower(Trim(attr));
    if (attr == "path")
      FPath = value;
    else if (attr == "domain") {
      FDomain = Lower(Trim(value));
      if (!FDomain.empty() && FDomain[0] == '.') FDomain.erase(0, 1);
    } else if (attr == "secure")
      FSecure = true;
    else if (attr == "httponly")
      FHttpOnly = true;
    else if (attr == "expires") {
      time_t t = curl_getdate(value.c_str(), nullptr);
      if (t != time_t(-1)) FExpires = UnixDateDelta + double(t) / 86400.0; // UTC
    }
  }
}

bool TCookie::ScopeTo(const std::string& Host, const std::string& RequestPath) {
  std::string host = Lower(Host);
  if (FDomain.empty()) {
    FDomain = host;
    FHostOnly = true;
  } else if (!DomainMatches(host, FDomain)) {
    return false;
  }
  if (FPath.empty() || FPath[0] != '/') FPath = DefaultPath(RequestPath);
  return true;
}

bool TCookie::Matches(const std::string& Host, const std::string& Path, bool Secure) const {
  if (FSecure && !Secure) return false;
  std::string host = Lower(Host);
  if (!FDomain.empty() && !(FHostOnly ? host == FDomain : DomainMatches(host, FDomain))) return false;
  return PathMatches(Path.substr(0, Path.find_first_of("?#")), FPath);
}

bool TCookie::Matches(const TWinInetRequest& Request) const {
  if (!Request.Session()) return false;
  return Matches(Request.Session()->Server(), Request.UrlPath(), Request.Session()->Secure());
}

// ---- TCookieList -------------------------------------------------------------------------------

bool TCookieList::FindCookie(const TCookie& Cookie, size_t& Index) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), Cookie,
                             [](const std::unique_ptr<TCookie>& a, const TCookie& b) { return Less(*a, b); });
  Index = size_t(it - FItems.begin());
  return it != FItems.end() && !Less(Cookie, **it);
}

void TCookieList::AddCookie(std::unique_ptr<TCookie> Cookie) {
  size_t index;
  FindCookie(*Cookie, index);
  FItems.insert(FItems.begin() + long(index), std::move(Cookie));
}

void TCookieList::ReplaceCookie(size_t Index, std::unique_ptr<TCookie> Cookie) {
  FItems[Index] = std::move(Cookie);
}

// ---- TCookieStorage ----------------------------------------------------------------------------

void TCookieStorage::Store(std::unique_ptr<TCookie> Cookie) {
  std::lock_guard<std::recursive_mutex> g(FGuard);
  size_t index;
  if (FCookies.FindCookie(*Cookie, index))
    FCookies.ReplaceCookie(index, std::move(Cookie));
  else
    FCookies.AddCookie(std::move(Cookie));
}

void TCookieStorage::SetCookie(const std::string& Str) {
  Store(std::make_unique<TCookie>(Str));
}

void TCookieStorage::SetCookie(const std::string& Str, const std::string& Host,
                               const std::string& RequestPath) {
  auto cookie = std::make_unique<TCookie>(Str);
  if (!cookie->ScopeTo(Host, RequestPath)) return; // a domain the answering host may not set
  Store(std::move(cookie));
}

std::string TCookieStorage::CookieLine(const std::string& Host, const std::string& Path, bool Secure) {
  std::lock_guard<std::recursive_mutex> g(FGuard);
  std::string line;
  for (size_t i = 0; i < FCookies.Count(); ++i) {
    const TCookie& c = FCookies.GetCookie(i);
    if (!c.Matches(Host, Path, Secure)) continue;
    line += (line.empty() ? "" : "; ") + c.Name() + "=" + c.Value();
  }
  return line;
}

void TCookieStorage::GetCookies(TWinInetRequest& Request) {
  std::lock_guard<std::recursive_mutex> g(FGuard);
  if (!Request.Session()) return;
  std::string line = CookieLine(Request.Session()->Server(), Request.UrlPath(), Request.Session()->Secure());
  if (!line.empty()) Request.AddHeader("Cookie", line, true);
}

void TCookieStorage::SetCookies(TWinInetRequest& Request) {
  std::lock_guard<std::recursive_mutex> g(FGuard);
  std::string host, path;
  bool secure;
  SplitUrl(Request.EffectiveUrl(), host, path, secure);
  for (uint32_t i = 0;; ++i) {
    std::string v = Request.GetHeaderAsStr(HTTP_QUERY_SET_COOKIE, i);
    if (v.empty()) break;
    try {
      SetCookie(v, host, path);
    } catch (const EWinInetError&) {
      // a header with no parts is skipped
    }
  }
}

size_t TCookieStorage::Count() {
  std::lock_guard<std::recursive_mutex> g(FGuard);
  return FCookies.Count();
}

void TCookieStorage::Clear() {
  std::lock_guard<std::recursive_mutex> g(FGuard);
  FCookies.Clear();
}
