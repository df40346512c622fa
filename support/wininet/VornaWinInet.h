#pragma once
// HTTP client with the WinINet object model (internet handle, sessions, requests), cookie storage
// and the system proxy settings. Transfers run on libcurl: HTTP/1.1, keep-alive connections reused
// per session, bodies delivered as sent (callers inflate gzip themselves).
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// ---- Error codes, query numbers, options (the WinINet numbers) ----------------------------------

constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr uint32_t ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr uint32_t ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr uint32_t ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
constexpr uint32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr uint32_t ERROR_INTERNET_FORCE_RETRY = 12032;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr uint32_t ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR = 12039;
constexpr uint32_t ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;
constexpr uint32_t ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED = 12044;
constexpr uint32_t ERROR_INTERNET_INVALID_CA = 12045;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_NO_REV = 12056;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_REV_FAILED = 12057;
constexpr uint32_t ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr uint32_t ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr uint32_t ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr uint32_t ERROR_INTERNET_SEC_CERT_REVOKED = 12170;
// Answer of an error dialog that lets the request go on as it is.
constexpr uint32_t WININET_DIALOG_SUCCESS = 0;
constexpr uint32_t WININET_DIALOG_CANCELLED = 1223;

constexpr uint32_t HTTP_QUERY_CONTENT_TYPE = 1;
constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t HTTP_QUERY_DATE = 9;
constexpr uint32_t HTTP_QUERY_EXPIRES = 10;
constexpr uint32_t HTTP_QUERY_LAST_MODIFIED = 11;
constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t HTTP_QUERY_STATUS_TEXT = 20;
constexpr uint32_t HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr uint32_t HTTP_QUERY_CONNECTION = 23;
constexpr uint32_t HTTP_QUERY_CONTENT_ENCODING = 29;
constexpr uint32_t HTTP_QUERY_LOCATION = 33;
constexpr uint32_t HTTP_QUERY_SERVER = 37;
constexpr uint32_t HTTP_QUERY_WWW_AUTHENTICATE = 40;
constexpr uint32_t HTTP_QUERY_SET_COOKIE = 43;
constexpr uint32_t HTTP_QUERY_COOKIE = 44;
constexpr uint32_t HTTP_QUERY_ETAG = 54;
constexpr uint32_t HTTP_QUERY_TRANSFER_ENCODING = 63;
constexpr uint32_t HTTP_QUERY_CUSTOM = 65535;
constexpr uint32_t HTTP_QUERY_FLAG_REQUEST_HEADERS = 0x80000000;

constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr uint32_t INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr uint32_t INTERNET_OPTION_SECURITY_FLAGS = 31;
constexpr uint32_t INTERNET_OPTION_USER_AGENT = 41;
constexpr uint32_t INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr uint32_t INTERNET_OPTION_PROXY_PASSWORD = 44;
constexpr uint32_t SECURITY_FLAG_IGNORE_REVOCATION = 0x80;
constexpr uint32_t SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x100;
constexpr uint32_t SECURITY_FLAG_IGNORE_CERT_CN_INVALID = 0x1000;
constexpr uint32_t SECURITY_FLAG_IGNORE_CERT_DATE_INVALID = 0x2000;
constexpr uint32_t SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x4000;
constexpr uint32_t SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x8000;

constexpr uint32_t INTERNET_SCHEME_UNKNOWN = uint32_t(-1);
constexpr uint32_t INTERNET_SCHEME_FTP = 1;
constexpr uint32_t INTERNET_SCHEME_HTTP = 3;
constexpr uint32_t INTERNET_SCHEME_HTTPS = 4;
constexpr uint32_t INTERNET_SCHEME_FILE = 5;

// ---- Errors ----------------------------------------------------------------------------------------

class EWinInetError : public Exception {
public:
  explicit EWinInetError(std::string Message, uint32_t ErrCode = 0, uint32_t ErrCodeEx = 0)
      : Exception(std::move(Message)), fErrCode(ErrCode), fErrCodeEx(ErrCodeEx) {}
  const char* ClassName() const noexcept override { return "EWinInetError"; }
  // With the calling thread's last error of this library.
  static EWinInetError CreateLastError(const std::string& FuncName);
  // "WinInet Error (%d): %s [%s]", or the extended form for 12003 with the server's last response.
  static EWinInetError CreateLastError(uint32_t ErrCode, const std::string& FuncName);
  uint32_t ErrCode() const noexcept { return fErrCode; }
  uint32_t ErrCodeEx() const noexcept { return fErrCodeEx; }

private:
  uint32_t fErrCode;
  uint32_t fErrCodeEx;
};

// The text of an error code: the library's table for 12001..12175, the system's otherwise.
std::string WinInetErrorText(uint32_t ErrCode);
// The calling thread's last error of this library (0 when none) and the server's last response text.
uint32_t WinInetGetLastError();
void WinInetSetLastError(uint32_t ErrCode, const std::string& ResponseInfo = {});

// ---- Handles -----------------------------------------------------------------------------------

class TWinInternet;
class TWinInetSession;
class TWinInetRequest;
class TCookieStorage;

class TWinInetHandle {
public:
  TWinInetHandle(const TWinInetHandle&) = delete;
  TWinInetHandle& operator=(const TWinInetHandle&) = delete;
  virtual ~TWinInetHandle();
  // The underlying transfer object (CURLM* for a session, CURL* for a request, nullptr otherwise).
  void* Handle() const noexcept { return FHandle; }
  void SetOption(uint32_t Option, uint32_t Value);
  void SetOption(uint32_t Option, const std::string& Value); // empty text: nothing happens
  void SetOption(uint32_t Option, const void* Buffer, uint32_t Length);
  // The option set on this handle or inherited from its parent; raises when unset or not 4 bytes.
  uint32_t GetOption(uint32_t Option);

protected:
  explicit TWinInetHandle(TWinInetHandle* Parent) : FParent(Parent) {}
  // The raw bytes of an option here or up the parent chain.
  const std::string* FindOption(uint32_t Option) const;
  uint32_t OptionOr(uint32_t Option, uint32_t Default) const;
  void* FHandle = nullptr;
  TWinInetHandle* FParent;
  std::vector<std::pair<uint32_t, std::string>> FOptions;
};

enum TShowUI { suiNever, suiOnErrors, suiAlways };
enum TSecurityFlag { sfIgnoreCertCN, sfIgnoreCertDate, sfIgnoreCertRevocation, sfIgnoreClientCert };

class TSecurityFlags {
public:
  TSecurityFlags() = default;
  TSecurityFlags(std::initializer_list<TSecurityFlag> flags) {
    for (auto f : flags)
      Include(f);
  }
  bool Contains(TSecurityFlag f) const noexcept { return fBits & (1u << f); }
  void Include(TSecurityFlag f) noexcept { fBits |= 1u << f; }
  void Exclude(TSecurityFlag f) noexcept { fBits &= ~(1u << f); }
  bool Empty() const noexcept { return fBits == 0; }
  friend bool operator==(TSecurityFlags, TSecurityFlags) = default;

private:
  unsigned fBits = 0;
};

// The error dialog: asked about a send error of Request (or, with ErrorCode 0 after a send with
// suiAlways, about a response it handles, such as a request for credentials). It may change the
// request (Authenticate, options). It answers WININET_DIALOG_SUCCESS or ERROR_INTERNET_FORCE_RETRY to
// go on and anything else (WININET_DIALOG_CANCELLED) to give up. Flags are the dialog flags asked.
using TWinInetErrorDialog =
    std::function<uint32_t(TWinInetRequest& Request, uintptr_t Wnd, uint32_t ErrorCode, uint32_t Flags)>;
// The process-wide dialog (the GUI installs one); without one every question is answered no.
void SetWinInetErrorDialog(TWinInetErrorDialog Dialog);
TWinInetErrorDialog GetWinInetErrorDialog();

class TWinInternet : public TWinInetHandle {
public:
  explicit TWinInternet(const std::string& UserAgent);
  ~TWinInternet() override;
  // A shared session for the same server and port unless Unique; the internet object owns it.
  TWinInetSession* CreateSession(const std::string& Server, uint32_t Port, bool Unique, bool Secure);
  // The process-wide "work offline" state; while it is set every send fails at once with error 2.
  static bool IsGlobalOffline();
  static void SetGlobalOffline(bool Offline);
  const std::string& UserAgent() const noexcept { return FUserAgent; }
  size_t SessionCount();

  // Certificate authorities trusted besides nothing else ("" for the system store).
  std::string CAFile;
  // Hosts to which Basic credentials may go without TLS (compared case-insensitively).
  std::vector<std::string> PlainAuthHosts;
  // Where connections go instead: "host:port:connect-host:connect-port" entries (libcurl's connect-to).
  std::vector<std::string> ConnectTo;
  // Largest response body a request keeps.
  int64_t MaxDataSize = int64_t(256) << 20;
  // Overrides the process-wide error dialog for this object's requests.
  TWinInetErrorDialog OnErrorDialog;

private:
  friend class TWinInetSession;
  std::string FUserAgent;
  std::mutex FSessionsLock;
  std::vector<TWinInetSession*> FSessions; // owned; each removes itself when freed
};

class TWinInetSession : public TWinInetHandle {
public:
  TWinInetSession(TWinInternet* Inet, const std::string& Server, uint32_t Port, bool Secure);
  ~TWinInetSession() override;
  std::unique_ptr<TWinInetRequest> CreateRequest(const std::string& UrlPath,
                                                 const std::string& Method = "GET",
                                                 TCookieStorage* CookieStorage = nullptr);
  TWinInternet* Inet() const noexcept { return FInet; }
  const std::string& Server() const noexcept { return FServer; }
  uint32_t Port() const noexcept { return FPort; }
  bool Secure() const noexcept { return FSecure; }
  TSecurityFlags SecurityFlags;

private:
  friend class TWinInetRequest;
  TWinInternet* FInet;
  std::string FServer;
  uint32_t FPort;
  bool FSecure;
  std::vector<TWinInetRequest*> FRequests; // live requests, detached when the session goes
};

using ProgressEvent = std::function<void(TWinInetRequest* Sender, uint32_t Progress, bool& ContinueWork)>;

class TWinInetRequest : public TWinInetHandle {
public:
  TWinInetRequest(TWinInetSession* Session, const std::string& UrlPath, const std::string& Method,
                  TCookieStorage* CookieStorage);
  ~TWinInetRequest() override;

  void AddHeader(const std::string& Name, const std::string& Value, bool Replace = true);
  // "Authorization: Basic ..."; only over TLS or to a host in the internet object's PlainAuthHosts.
  void Authenticate(const AnsiString& UserName, const AnsiString& Password);
  void SendRequest(TShowUI ShowUI = suiNever, uintptr_t Wnd = 0);
  void SendRequest(TShowUI ShowUI, uintptr_t Wnd, const AnsiString& Data);
  void SendRequest(TShowUI ShowUI, uintptr_t Wnd, const std::vector<uint8_t>& Data);
  // Reads the whole body into Data, SpeedLimit bytes per second (0: no limit).
  void ReadData(uint32_t SpeedLimit = 0);

  int StatusCode();
  std::string StatusText();
  std::string GetHeaders(bool Request);
  std::string GetHeaderAsStr(uint32_t InfoLevel, uint32_t Index = 0);
  std::string GetHeaderAsStr(const std::string& Name, uint32_t Index = 0);
  int GetHeaderAsInt(uint32_t InfoLevel, uint32_t Index = 0);
  // A date header in local time.
  TDateTime GetHeaderAsDateTime(uint32_t InfoLevel);

  TMemoryStream& Data() noexcept { return *FData; }
  TWinInetSession* Session() const noexcept { return FSession; }
  TCookieStorage* CookieStorage() const noexcept { return FCookieStorage; }
  const std::string& Method() const noexcept { return FMethod; }
  const std::string& UrlPath() const noexcept { return FUrlPath; }
  // Host, path and scheme of the answer (after redirects), for cookies.
  std::string EffectiveUrl() const;

  ProgressEvent OnProgress;
  int64_t MaxDataSize;

  struct TTransfer; // the transfer state, private to the implementation

private:
  friend class TWinInetSession;
  void DoSendRequest(TShowUI ShowUI, uintptr_t Wnd, const void* Body, size_t Length);
  uint32_t Attempt(const void* Body, size_t Length);
  uint32_t ShowDialog(uintptr_t Wnd, uint32_t Code, uint32_t Flags);
  void Detach();
  std::string FindHeader(const std::vector<std::string>& lines, const std::string& Name, uint32_t Index,
                         bool& Found) const;
  std::unique_ptr<TMemoryStream> FData;
  std::string FMethod;
  std::string FUrlPath;
  int FStatusCode = 0;
  std::string FStatusText;
  TWinInetSession* FSession;
  TCookieStorage* FCookieStorage;
  std::vector<std::pair<std::string, std::string>> FHeaders; // request headers in order
  std::unique_ptr<TTransfer> FTransfer;
};

struct TCrackedUrl {
  uint32_t nScheme = INTERNET_SCHEME_UNKNOWN;
  std::string Scheme;
  std::string HostName;
  uint32_t nPort = 0;
  std::string UserName;
  std::string Password;
  std::string UrlPath;
  std::string ExtraInfo;
};

TCrackedUrl CrackUrl(const std::string& Url);

// ---- Cookies -----------------------------------------------------------------------------------

class TCookie {
public:
  // One Set-Cookie header value; raises EWinInetError "Invalid SetCookie header" when it has no part.
  explicit TCookie(const std::string& Str);
  // Whether the cookie goes with the request (domain, path and secure flag).
  bool Matches(const TWinInetRequest& Request) const;
  bool Matches(const std::string& Host, const std::string& Path, bool Secure) const;
  // Scopes the cookie to the answer it came with; false when its domain does not cover Host.
  bool ScopeTo(const std::string& Host, const std::string& RequestPath);

  const std::string& Name() const noexcept { return FName; }
  const std::string& Value() const noexcept { return FValue; }
  const std::string& Domain() const noexcept { return FDomain; }
  const std::string& Path() const noexcept { return FPath; }
  TDateTime Expires() const noexcept { return FExpires; }
  bool Secure() const noexcept { return FSecure; }
  bool HttpOnly() const noexcept { return FHttpOnly; }
  bool HostOnly() const noexcept { return FHostOnly; }

private:
  std::string FDomain, FValue, FPath, FName;
  TDateTime FExpires = 0;
  bool FHttpOnly = false;
  bool FSecure = false;
  bool FHostOnly = false;
};

// Cookies sorted by name, then domain and path; one cookie per name in each scope.
class TCookieList {
public:
  void AddCookie(std::unique_ptr<TCookie> Cookie);
  bool FindCookie(const TCookie& Cookie, size_t& Index) const;
  void ReplaceCookie(size_t Index, std::unique_ptr<TCookie> Cookie);
  TCookie& GetCookie(size_t Index) const { return *FItems[Index]; }
  size_t Count() const noexcept { return FItems.size(); }
  void Clear() { FItems.clear(); }

private:
  std::vector<std::unique_ptr<TCookie>> FItems;
};

class TCookieStorage {
public:
  TCookieStorage() = default;
  void Lock() { FGuard.lock(); }
  void Unlock() { FGuard.unlock(); }
  // Adds the "Cookie" header of the cookies that match the request.
  void GetCookies(TWinInetRequest& Request);
  // Stores the answer's Set-Cookie headers.
  void SetCookies(TWinInetRequest& Request);
  // Stores one Set-Cookie value; without a host the cookie goes to every host.
  void SetCookie(const std::string& Str);
  void SetCookie(const std::string& Str, const std::string& Host, const std::string& RequestPath);
  // The Cookie line for a request to Host and Path ("a=1; b=2").
  std::string CookieLine(const std::string& Host, const std::string& Path, bool Secure);
  size_t Count();
  void Clear();

private:
  void Store(std::unique_ptr<TCookie> Cookie);
  TCookieList FCookies;
  std::recursive_mutex FGuard;
};

// ---- System proxy ------------------------------------------------------------------------------

// The proxy settings of the environment (http_proxy, https_proxy, ftp_proxy, all_proxy, no_proxy).
class TWinInetProxy {
public:
  enum TProtoclos { prHTTP, prHTTPS, prFTP, prSOCKS };
  static constexpr uint16_t Ports[4] = {80, 443, 21, 1080};
  // Proxies as "http=host:port;https=host:port;..."; Bypass as "host;host".
  static void Info(bool& Enabled, std::string& Proxies, std::string& Bypass);
  static bool InBypass(const std::string& Host, const std::string& Bypass);
  static bool Parse(const std::string& Scheme, const std::string& Proxies, std::string& ProxyHost,
                    std::string& ProxyPort);
  static std::string DefaultPort(const std::string& Protocol);
  static bool Enabled(const std::string& Host, std::string& ProxyHost, std::string& ProxyPort);
};
