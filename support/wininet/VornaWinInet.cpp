/*
 * Runs HTTP and HTTPS requests on libcurl behind handles that report errors under WinINet codes. A
 * TWinInternet owns its sessions, each session holds one curl multi handle, and a request drives
 * one easy handle at a time through it; options are looked up from the request upward. A send
 * prepares the easy handle, pumps the multi handle until the final headers are in, and retries
 * when a dialog allows it. ReadData then pumps on for the body, which collects in the request's
 * Data. Requests of one session share the multi handle, so they must not run on two threads at
 * once.
 */
#include "support/wininet/VornaWinInet.h"

#include "support/wininet/VornaHttpAuth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <thread>

namespace {

// Kept per thread, so a failure in one thread does not change the code that CreateLastError
// reports in another.
thread_local uint32_t tLastError = 0;
thread_local std::string tLastResponse;

std::mutex gDialogLock;
TWinInetErrorDialog gDialog;

const char kInterrupted[] = "Interrupted by user";
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorFileNotFound = 2; // what a send gives while the system works offline
constexpr uint32_t kErrorInsufficientBuffer = 122;
// GetHeaders refuses a header block of this size or more: 8191 bytes pass, 8192 do not.
constexpr size_t kHeaderBuffer = 8192;
constexpr size_t kReadStep = 8192;
constexpr uint32_t kDefaultTimeout = 60000;

struct CodeText {
  uint32_t code;
  const char* text;
};

// Texts of the library's own codes (12001..12175) and of the system codes it reports.
const CodeText kTexts[] = {
    {0, "The operation completed successfully."},
    {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {87, "The parameter is incorrect."},
    {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
    {WININET_DIALOG_CANCELLED, "The operation was canceled by the user."},
    {12001, "No more handles could be generated at this time."},
    {12002, "The operation timed out."},
    {12003, "An extended error was returned from the server."},
    {12004, "An internal error occurred."},
    {12005, "The URL is invalid."},
    {12006, "The URL does not use a recognized protocol."},
    {12007, "The server name or address could not be resolved."},
    {12008, "A protocol with the required capabilities was not found."},
    {12009, "The option is invalid."},
    {12010, "The length is incorrect for the option type."},
    {12011, "The option value cannot be set."},
    {12012, "Internet support is being shut down."},
    {12013, "The user name is incorrect."},
    {12014, "The password is incorrect."},
    {12015, "The log on request failed."},
    {12016, "The requested operation is invalid."},
    {12017, "The operation has been canceled."},
    {12018, "The supplied handle is the wrong type for the requested operation."},
    {12019, "The handle is in the wrong state for the requested operation."},
    {12020, "The request cannot be made on a proxy session."},
    {12023, "Direct Internet access is not available."},
    {12026, "The operation is still pending."},
    {12027, "The format of the request is invalid."},
    {12028, "The requested item could not be located."},
    {12029, "A connection with the server could not be established."},
    {12030, "The connection with the server was terminated abnormally."},
    {12031, "The connection with the server was reset."},
    {12032, "The request must be retried."},
    {12033, "The proxy request is invalid."},
    {12034, "User interaction is required to complete the operation."},
    {12036, "The handle already exists."},
    {12037, "The date in the certificate is invalid or has expired."},
    {12038, "The host name in the certificate is invalid or does not match."},
    {12039, "A redirect request will change a non-secure to a secure connection."},
    {12040, "A redirect request will change a secure to a non-secure connection."},
    {12041, "The content is not entirely secure."},
    {12042, "Data is being posted through a redirect to a non-secure connection."},
    {12043, "Data is being posted on a non-secure connection."},
    {12044, "The server requests a client certificate."},
    {12045, "The certificate authority is invalid or incorrect."},
    {12046, "Client authorization is not set up on this computer."},
    {12052, "A secure form is being submitted to a non-secure server."},
    {12055, "The certificate has errors."},
    {12056, "The certificate revocation information is not available."},
    {12057, "The revocation check of the certificate failed."},
    {12150, "The requested header could not be located."},
    {12151, "The server did not return any headers."},
    {12152, "The server response could not be parsed."},
    {12153, "The supplied header is invalid."},
    {12154, "The header query is invalid."},
    {12155, "The header already exists."},
    {12156, "The redirection failed."},
    {12157, "An error occurred in the secure channel."},
    {12166, "An error occurred in the automatic proxy configuration script."},
    {12167, "The automatic proxy configuration script could not be downloaded."},
    {12168, "The redirection requires user confirmation."},
    {12169, "The certificate is invalid."},
    {12170, "The certificate has been revoked."},
    {12175, "The content could not be decoded."},
};

// Indexed by the low 16 bits of the query level, so each position is fixed: level 5 is
// Content-Length, and an inserted line would shift all later levels. A null entry names no header;
// for answers GetHeaderAsStr handles some of these itself, the rest give an empty string.
const char* const kQueryNames[] = {"MIME-Version",
                                   "Content-Type",
                                   "Content-Transfer-Encoding",
                                   "Content-ID",
                                   "Content-Description",
                                   "Content-Length",
                                   "Content-Language",
                                   "Allow",
                                   "Public",
                                   "Date",
                                   "Expires",
                                   "Last-Modified",
                                   "Message-ID",
                                   "URI",
                                   "Derived-From",
                                   "Cost",
                                   "Link",
                                   "Pragma",
                                   nullptr /*version*/,
                                   nullptr /*status code*/,
                                   nullptr /*status text*/,
                                   nullptr /*raw*/,
                                   nullptr /*raw crlf*/,
                                   "Connection",
                                   "Accept",
                                   "Accept-Charset",
                                   "Accept-Encoding",
                                   "Accept-Language",
                                   "Authorization",
                                   "Content-Encoding",
                                   "Forwarded",
                                   "From",
                                   "If-Modified-Since",
                                   "Location",
                                   "Orig-URI",
                                   "Referer",
                                   "Retry-After",
                                   "Server",
                                   "Title",
                                   "User-Agent",
                                   "WWW-Authenticate",
                                   "Proxy-Authenticate",
                                   "Accept-Ranges",
                                   "Set-Cookie",
                                   "Cookie",
                                   nullptr /*method*/,
                                   "Refresh",
                                   "Content-Disposition",
                                   "Age",
                                   "Cache-Control",
                                   "Content-Base",
                                   "Content-Location",
                                   "Content-MD5",
                                   "Content-Range",
                                   "ETag",
                                   "Host",
                                   "If-Match",
                                   "If-None-Match",
                                   "If-Range",
                                   "If-Unmodified-Since",
                                   "Max-Forwards",
                                   "Proxy-Authorization",
                                   "Range",
                                   "Transfer-Encoding",
                                   "Upgrade",
                                   "Vary",
                                   "Via",
                                   "Warning",
                                   "Expect",
                                   "Proxy-Connection",
                                   "Unless-Modified-Since"};

std::string TrimTail(std::string s) {
  // The cast matters where char is signed: bytes from 128 up would be negative and get trimmed as
  // control characters.
  while (!s.empty() && (uint8_t(s.back()) <= 32 || s.back() == '.'))
    s.pop_back();
  return s;
}

bool SameHost(const std::string& a, const std::string& b) {
  return SameText(a, b);
}

// curl must be initialised before its other functions run; a second thread waits in call_once
// until the first has finished. CrackUrl comes here too, since a URL can be split before a
// TWinInternet exists.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int SslIndex() {
  static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Finds the one flag that waives an OpenSSL verification error and tests it; errors outside these
// four groups cannot be waived. CertErrorCode passes just the unknown-authority flag to ask
// whether an error belongs to that group.
bool Ignorable(int err, uint32_t flags) {
  switch (err) {
  case X509_V_ERR_CERT_NOT_YET_VALID:
  case X509_V_ERR_CERT_HAS_EXPIRED:
    return flags & SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_CERT_UNTRUSTED:
  case X509_V_ERR_INVALID_CA:
    return flags & SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  case X509_V_ERR_UNABLE_TO_GET_CRL:
  case X509_V_ERR_CRL_NOT_YET_VALID:
  case X509_V_ERR_CRL_HAS_EXPIRED:
  case X509_V_ERR_CERT_REVOKED:
    return flags & SECURITY_FLAG_IGNORE_REVOCATION;
  case X509_V_ERR_HOSTNAME_MISMATCH:
    return flags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  default:
    return false;
  }
}

// Accepts exactly the certificate problems the request's security flags waive.
int VerifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok) return 1;
  // The callback gets no user pointer, so the flags are reached through the SSL object and the
  // SSL_CTX slot filled by SslCtxFunction. If a link is missing, the failure stands.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* flags = ssl ? static_cast<uint32_t*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SslIndex())) : nullptr;
  if (flags && Ignorable(X509_STORE_CTX_get_error(ctx), *flags)) {
    // Clearing the error keeps the waived problem out of the final verify result. Returning 1 lets
    // the check go on, so a further problem is judged by its own flag.
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
  }
  return 0;
}

// curl calls this for a new SSL_CTX before the handshake. userptr is the address of the transfer's
// securityFlags and is stored, not copied.
CURLcode SslCtxFunction(CURL*, void* sslctx, void* userptr) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  SSL_CTX_set_ex_data(ctx, SslIndex(), userptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyCallback);
  return CURLE_OK;
}

uint32_t CertErrorCode(long verify) {
  switch (verify) {
  case X509_V_OK:              // the chain was fine: the name check failed
  case X509_V_ERR_UNSPECIFIED: // what curl records for a failed name check
  case X509_V_ERR_HOSTNAME_MISMATCH:
    return ERROR_INTERNET_SEC_CERT_CN_INVALID;
  case X509_V_ERR_CERT_NOT_YET_VALID:
  case X509_V_ERR_CERT_HAS_EXPIRED:
    return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
  case X509_V_ERR_CERT_REVOKED:
    return ERROR_INTERNET_SEC_CERT_REVOKED;
  case X509_V_ERR_UNABLE_TO_GET_CRL:
  case X509_V_ERR_CRL_NOT_YET_VALID:
  case X509_V_ERR_CRL_HAS_EXPIRED:
    return ERROR_INTERNET_SEC_CERT_REV_FAILED;
  default:
    return Ignorable(int(verify), SECURITY_FLAG_IGNORE_UNKNOWN_CA) ? ERROR_INTERNET_INVALID_CA
                                                                   : ERROR_INTERNET_SEC_CERT_ERRORS;
  }
}

// The security flag that a user's yes to a certificate error sets.
uint32_t FlagForCode(uint32_t code) {
  switch (code) {
  case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    return SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    return SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
  case ERROR_INTERNET_SEC_CERT_REV_FAILED:
  case ERROR_INTERNET_SEC_CERT_REVOKED:
    return SECURITY_FLAG_IGNORE_REVOCATION;
  case ERROR_INTERNET_INVALID_CA:
    return SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  default:
    return 0;
  }
}

// The response body; the transfer appends to it, ReadData hands it out in steps.
class TWinInetData : public TMemoryStream {
public:
  using TMemoryStream::Reserve;
  // FData's size is the room, FSize the bytes in use. Room at least doubles, so small chunks cost
  // few reallocations: with 16 bytes of room, 10 in use and 8 arriving, max(18, 32) reserves 32.
  void Append(const char* p, size_t n) {
    if (FSize + n > FData.size()) Reserve(std::max(FSize + n, FData.size() * 2));
    std::memcpy(FData.data() + FSize, p, n);
    FSize += n;
  }
  void Truncate(size_t n) {
    if (n < FSize) FSize = n;
    FPosition = 0;
  }
};

// The cookie jar of requests that have no cookie storage of their own (process-wide, in memory).
CURLSH* SharedCookies() {
  // One mutex per kind of shared data, indexed by the value curl passes. They are static because
  // the callbacks must capture nothing to convert to function pointers.
  static std::mutex locks[CURL_LOCK_DATA_LAST];
  static CURLSH* share = [] {
    CURLSH* s = curl_share_init();
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(
        s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void*) { locks[d].lock(); });
    curl_share_setopt(
        s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void*) { locks[d].unlock(); });
    return s;
  }();
  return share;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

} // namespace

// ---- Transfer state ----------------------------------------------------------------------------

struct TWinInetRequest::TTransfer {
  CURL* easy = nullptr;
  // Borrowed from the session, whose destructor detaches its requests before it frees this handle.
  CURLM* multi = nullptr;
  // True while easy is in multi, so that Remove can be called more than once.
  bool added = false;
  bool sent = false;
  bool headersDone = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  bool overflow = false;
  int64_t limit = 0;
  int64_t received = 0;
  TWinInetData* data = nullptr;   // the request's Data
  size_t consumed = 0;            // bytes of data ReadData has handed out
  std::vector<std::string> lines; // header lines of the current answer, status line first
  int status = 0;
  // A redirect between http and https was seen; MapResult uses it to tell a refused change of
  // scheme from an unknown scheme.
  bool crossScheme = false;
  // A field because VerifyCallback reads it through its address while Pump runs.
  uint32_t securityFlags = 0;
  // curl keeps only a pointer to the request body, so the bytes are copied here to last as long as
  // the transfer.
  std::string body;
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};

  ~TTransfer() {
    // The easy handle must leave multi before its cleanup, and the lists are freed only when no
    // handle refers to them.
    Remove();
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
  }
  void Remove() {
    if (added) curl_multi_remove_handle(multi, easy);
    added = false;
  }

  // curl calls this once per header line of every answer: interim ones, redirects and the final
  // one. Other lines collect until the empty line, which decides whether this answer is the one
  // the caller waits for.
  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
      // A new status line drops the previous answer, so after a 302 followed by a 200 only the
      // latter's headers remain. In "HTTP/1.1 404 Not Found" the first space is at index 8, and
      // atoi reads 404 behind it.
      t->lines.clear();
      t->headersDone = false;
      size_t sp = line.find(' ');
      t->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
      t->lines.push_back(line);
    } else if (line.empty()) {
      bool interim = t->status >= 100 && t->status < 200;
      bool followed = false;
      // A redirect without a Location line cannot be followed, so it counts as the final answer.
      if (t->status == 301 || t->status == 302 || t->status == 303 || t->status == 307 || t->status == 308)
        for (auto& l : t->lines)
          if (l.size() > 9 && LowerAscii(l.substr(0, 9)) == "location:") {
            followed = true;
            std::string target = LowerAscii(Trim(l.substr(9)));
            char* url = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
            bool fromHttps = url && std::strncmp(url, "https:", 6) == 0;
            // A relative target such as "/new" begins with neither prefix and leaves the flag
            // false.
            t->crossScheme = (fromHttps && target.compare(0, 5, "http:") == 0) ||
                             (!fromHttps && target.compare(0, 6, "https:") == 0);
          }
      if (!interim && !followed) {
        t->headersDone = true;
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Only a hint that spares Append its regrowth. An unknown length is -1, one above the
        // limit will be refused anyway, and a failed reservation is ignored because Append asks
        // again for the room it needs.
        if (length > 0 && length <= t->limit) {
          try {
            t->data->Reserve(size_t(length));
          } catch (...) {
          }
        }
      }
    } else if (!line.empty()) {
      t->lines.push_back(line);
    }
    return size * n;
  }

  static size_t OnWrite(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    size_t len = size * n;
    t->headersDone = true;
    t->received += int64_t(len);
    // The chunk that crosses the limit is not stored: with a limit of 1000 and 900 received, 200
    // more make 1100. Returning less than len makes curl end with CURLE_WRITE_ERROR, and overflow
    // tells this case from other write errors.
    if (t->received > t->limit) {
      t->overflow = true;
      return 0;
    }
    try {
      t->data->Append(data, len);
    } catch (...) {
      return 0; // out of memory: the transfer fails
    }
    return len;
  }
};

namespace {

// Runs the session's transfers until pred holds or the request's transfer has ended.
template <class Pred> void Pump(TWinInetRequest::TTransfer& t, Pred pred) {
  // pred is tested before any network work, so a condition that already holds brings in no further
  // bytes. The loop also advances the session's other transfers, which sit in the same multi
  // handle.
  while (!t.done && !pred()) {
    int running = 0;
    curl_multi_perform(t.multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // The finished transfer may belong to another request than the one waited for; Attempt
      // stored its address as CURLOPT_PRIVATE, and the outcome is kept there until that request is
      // pumped.
      TWinInetRequest::TTransfer* owner = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&owner));
      if (!owner) continue;
      owner->done = true;
      // Read before Remove, since msg is no longer valid once its handle has left multi.
      owner->result = msg->data.result;
      owner->Remove(); // the connection goes back to the session's cache
    }
    // Without this test a finished wait would still sit in the poll, for up to a second.
    if (t.done || pred()) break;
    curl_multi_poll(t.multi, nullptr, 0, 1000, nullptr);
  }
}

// secure is the session's scheme and gives the direction of a refused redirect: from a TLS session
// it led to http, otherwise to https. Results without a case become the internal error.
uint32_t MapResult(TWinInetRequest::TTransfer& t, bool secure) {
  switch (t.result) {
  case CURLE_OK:
    return 0;
  case CURLE_OPERATION_TIMEDOUT:
    return ERROR_INTERNET_TIMEOUT;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return ERROR_INTERNET_NAME_NOT_RESOLVED;
  case CURLE_COULDNT_CONNECT:
    return ERROR_INTERNET_CANNOT_CONNECT;
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
    return ERROR_INTERNET_CONNECTION_ABORTED;
  case CURLE_URL_MALFORMAT:
    return ERROR_INTERNET_INVALID_URL;
  case CURLE_UNSUPPORTED_PROTOCOL:
    if (t.crossScheme)
      return secure ? ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR : ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR;
    return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  case CURLE_TOO_MANY_REDIRECTS:
    return ERROR_HTTP_REDIRECT_FAILED;
  case CURLE_PEER_FAILED_VERIFICATION: {
    long verify = 0;
    curl_easy_getinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    return CertErrorCode(verify);
  }
  case CURLE_SSL_CONNECT_ERROR:
    return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
  case CURLE_SSL_CERTPROBLEM:
    return ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
  case CURLE_WEIRD_SERVER_REPLY:
    return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  case CURLE_ABORTED_BY_CALLBACK:
    return ERROR_INTERNET_OPERATION_CANCELLED;
  case CURLE_OUT_OF_MEMORY:
    return kErrorNotEnoughMemory;
  case CURLE_WRITE_ERROR:
    if (t.overflow) return kErrorNotEnoughMemory;
    return ERROR_INTERNET_INTERNAL_ERROR;
  default:
    return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

[[noreturn]] void RaiseTransferError(TWinInetRequest::TTransfer& t, uint32_t code, const char* func) {
  if (t.overflow)
    throw EWinInetError("WinInet Error (8): Response body exceeds " + std::to_string(t.limit) + " bytes [" +
                            func + "]",
                        kErrorNotEnoughMemory);
  throw EWinInetError::CreateLastError(code, func);
}

} // namespace

// ---- Errors ------------------------------------------------------------------------------------

std::string WinInetErrorText(uint32_t ErrCode) {
  for (const CodeText& c : kTexts)
    if (c.code == ErrCode) return c.text;
  if (ErrCode >= 12001 && ErrCode <= 12175) return "Unknown error";
  return SysErrorMessage(int(ErrCode));
}

uint32_t WinInetGetLastError() {
  return tLastError;
}

void WinInetSetLastError(uint32_t ErrCode, const std::string& ResponseInfo) {
  tLastError = ErrCode;
  tLastResponse = ResponseInfo;
}

EWinInetError EWinInetError::CreateLastError(const std::string& FuncName) {
  return CreateLastError(tLastError, FuncName);
}

EWinInetError EWinInetError::CreateLastError(uint32_t ErrCode, const std::string& FuncName) {
  // The text is this thread's last response, cut to 255 characters, and its leading number becomes
  // the extra code: "550 No such file" gives 550, text without a number 0.
  if (ErrCode == ERROR_INTERNET_EXTENDED_ERROR && !tLastResponse.empty()) {
    std::string info = tLastResponse.substr(0, 255);
    uint32_t ex = uint32_t(std::atoi(info.c_str()));
    return EWinInetError(
        "WinInet Extended Error (" + std::to_string(ex) + "): " + info + " [" + FuncName + "]", ErrCode, ex);
  }
  // Library texts lose their full stop as the function name follows: "WinInet Error (12005): The
  // URL is invalid [InternetConnect]".
  std::string text =
      ErrCode >= 12001 && ErrCode <= 12175 ? TrimTail(WinInetErrorText(ErrCode)) : WinInetErrorText(ErrCode);
  return EWinInetError("WinInet Error (" + std::to_string(ErrCode) + "): " + text + " [" + FuncName + "]",
                       ErrCode);
}

void SetWinInetErrorDialog(TWinInetErrorDialog Dialog) {
  std::lock_guard<std::mutex> g(gDialogLock);
  gDialog = std::move(Dialog);
}

TWinInetErrorDialog GetWinInetErrorDialog() {
  // Returns a copy, so ShowDialog runs the dialog without the lock and the dialog can itself
  // install another.
  std::lock_guard<std::mutex> g(gDialogLock);
  return gDialog;
}

// ---- TWinInetHandle ----------------------------------------------------------------------------

TWinInetHandle::~TWinInetHandle() = default;

void TWinInetHandle::SetOption(uint32_t Option, uint32_t Value) {
  SetOption(Option, &Value, 4);
}

void TWinInetHandle::SetOption(uint32_t Option, const std::string& Value) {
  // An empty string neither clears an earlier value nor hides an inherited one.
  if (Value.empty()) return;
  SetOption(Option, Value.data(), uint32_t(Value.size()));
}

void TWinInetHandle::SetOption(uint32_t Option, const void* Buffer, uint32_t Length) {
  if (!Buffer && Length) throw EWinInetError::CreateLastError(87, "InternetSetOption");
  std::string bytes(static_cast<const char*>(Buffer), Length);
  for (auto& o : FOptions)
    if (o.first == Option) {
      o.second = std::move(bytes);
      return;
    }
  FOptions.emplace_back(Option, std::move(bytes));
}

const std::string* TWinInetHandle::FindOption(uint32_t Option) const {
  // The nearest value wins: request, then session, then internet object. The pointer refers into
  // FOptions, so a later SetOption can invalidate it.
  for (const TWinInetHandle* h = this; h; h = h->FParent)
    for (auto& o : h->FOptions)
      if (o.first == Option) return &o.second;
  return nullptr;
}

uint32_t TWinInetHandle::OptionOr(uint32_t Option, uint32_t Default) const {
  const std::string* v = FindOption(Option);
  // A missing option or one of another size than 4 bytes gives Default; GetOption throws for a
  // wrong size.
  if (!v || v->size() != 4) return Default;
  uint32_t r;
  std::memcpy(&r, v->data(), 4);
  return r;
}

uint32_t TWinInetHandle::GetOption(uint32_t Option) {
  const std::string* v = FindOption(Option);
  // Timeouts and security flags can be read while unset; DoSendRequest relies on the 0 when it
  // adds its first flag. Other unset options are an error.
  if (!v) {
    switch (Option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      return kDefaultTimeout;
    case INTERNET_OPTION_SECURITY_FLAGS:
      return 0;
    default:
      throw EWinInetError::CreateLastError(ERROR_INTERNET_INVALID_OPTION, "InternetQueryOption");
    }
  }
  if (v->size() != 4) throw EWinInetError::CreateLastError(kErrorInsufficientBuffer, "InternetQueryOption");
  uint32_t r;
  std::memcpy(&r, v->data(), 4);
  return r;
}

// ---- TWinInternet ------------------------------------------------------------------------------

TWinInternet::TWinInternet(const std::string& UserAgent) : TWinInetHandle(nullptr), FUserAgent(UserAgent) {
  EnsureCurl();
}

TWinInternet::~TWinInternet() {
  // The lock is released before each delete, because the session's destructor takes the same mutex
  // to leave the list and would deadlock.
  for (;;) {
    TWinInetSession* s;
    {
      std::lock_guard<std::mutex> g(FSessionsLock);
      if (FSessions.empty()) break;
      s = FSessions.back();
    }
    delete s; // removes itself from the list
  }
}

size_t TWinInternet::SessionCount() {
  std::lock_guard<std::mutex> g(FSessionsLock);
  return FSessions.size();
}

TWinInetSession* TWinInternet::CreateSession(const std::string& Server, uint32_t Port, bool Unique,
                                             bool Secure) {
  // A shared session is looked up from newest to oldest by server and port. The same scheme
  // returns the existing object, the other one throws. Unique skips the search, though a later
  // shared call can find the session it made. The TWinInternet deletes whatever sessions are left
  // when it ends.
  if (!Unique) {
    std::lock_guard<std::mutex> g(FSessionsLock);
    for (auto it = FSessions.rbegin(); it != FSessions.rend(); ++it)
      if ((*it)->Server() == Server && (*it)->Port() == Port) {
        if ((*it)->Secure() == Secure) return *it;
        throw EWinInetError("Could not create same secure and unsecure sessions at the time!", 0);
      }
  }
  auto* s = new TWinInetSession(this, Server, Port, Secure);
  return s;
}

namespace {
std::atomic<bool> gGlobalOffline{false};
}

bool TWinInternet::IsGlobalOffline() {
  return gGlobalOffline.load();
}

void TWinInternet::SetGlobalOffline(bool Offline) {
  gGlobalOffline.store(Offline);
}

// ---- TWinInetSession ---------------------------------------------------------------------------

TWinInetSession::TWinInetSession(TWinInternet* Inet, const std::string& Server, uint32_t Port, bool Secure)
    : TWinInetHandle(Inet), FInet(Inet), FServer(Server), FPort(Port), FSecure(Secure) {
  // All checks come before the registration below: when a constructor throws, the destructor does
  // not run, and a dead pointer would stay in FSessions.
  if (Server.empty()) throw EWinInetError::CreateLastError(ERROR_INTERNET_INVALID_URL, "InternetConnect");
  FHandle = curl_multi_init();
  if (!FHandle) throw EWinInetError::CreateLastError(kErrorNotEnoughMemory, "InternetConnect");
  curl_multi_setopt(FHandle, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  std::lock_guard<std::mutex> g(Inet->FSessionsLock);
  Inet->FSessions.push_back(this);
}

TWinInetSession::~TWinInetSession() {
  // Requests can outlive the session. Detach takes their handles out of multi while it exists and
  // clears their session pointer, so their destructors leave this object alone; it does not change
  // FRequests, so the loop stays valid.
  for (TWinInetRequest* r : FRequests)
    r->Detach();
  FRequests.clear();
  {
    std::lock_guard<std::mutex> g(FInet->FSessionsLock);
    auto& list = FInet->FSessions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  curl_multi_cleanup(static_cast<CURLM*>(FHandle));
}

std::unique_ptr<TWinInetRequest> TWinInetSession::CreateRequest(const std::string& UrlPath,
                                                                const std::string& Method,
                                                                TCookieStorage* CookieStorage) {
  return std::make_unique<TWinInetRequest>(this, UrlPath, Method, CookieStorage);
}

// ---- TWinInetRequest ---------------------------------------------------------------------------

TWinInetRequest::TWinInetRequest(TWinInetSession* Session, const std::string& UrlPath,
                                 const std::string& Method, TCookieStorage* CookieStorage)
    : TWinInetHandle(Session), MaxDataSize(Session ? Session->Inet()->MaxDataSize : 0),
      FMethod(Method.empty() ? "GET" : Method), FUrlPath(UrlPath), FSession(Session),
      FCookieStorage(CookieStorage) {
  if (!Session)
    throw EWinInetError::CreateLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "HttpOpenRequest");
  if (FUrlPath.empty() || FUrlPath[0] != '/') FUrlPath.insert(0, "/");
  // Blanks, control characters and DEL would break up the request line, so callers must escape
  // them first.
  for (char c : FUrlPath)
    if (uint8_t(c) <= 32 || c == 127)
      throw EWinInetError::CreateLastError(ERROR_INTERNET_INVALID_URL, "HttpOpenRequest");
  FTransfer = std::make_unique<TTransfer>();
  FTransfer->easy = curl_easy_init();
  if (!FTransfer->easy) throw EWinInetError::CreateLastError(kErrorNotEnoughMemory, "HttpOpenRequest");
  FTransfer->multi = static_cast<CURLM*>(Session->Handle());
  FHandle = FTransfer.get();
  FData = std::make_unique<TWinInetData>();
  // Registered last, so a constructor that throws leaves no dead pointer in the session.
  Session->FRequests.push_back(this);
}

TWinInetRequest::~TWinInetRequest() {
  FTransfer.reset();
  if (FSession) {
    auto& list = FSession->FRequests;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

// After this the request keeps its Data, but sending and reading throw. Clearing FParent stops
// option lookups from following a dead session.
void TWinInetRequest::Detach() {
  FTransfer.reset();
  FHandle = nullptr;
  FParent = nullptr;
  FSession = nullptr;
}

void TWinInetRequest::AddHeader(const std::string& Name, const std::string& Value, bool Replace) {
  // A line break would start a new header line, and a colon in the name would shift the border
  // between name and value.
  auto bad = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (Name.empty() || bad(Name) || bad(Value) || Name.find(':') != std::string::npos)
    throw EWinInetError::CreateLastError(87, "HttpAddRequestHeaders");
  // One entry per name: without Replace, adding "a" and then "b" sends "a, b".
  for (auto& h : FHeaders)
    if (SameText(h.first, Name)) {
      if (Replace)
        h.second = Value;
      else
        h.second += ", " + Value;
      return;
    }
  FHeaders.emplace_back(Name, Value);
}

void TWinInetRequest::Authenticate(const AnsiString& UserName, const AnsiString& Password) {
  if (!FSession)
    throw EWinInetError::CreateLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "HttpAddRequestHeaders");
  if (!FSession->Secure()) {
    // Basic credentials are merely encoded, so a plain session needs its server in PlainAuthHosts;
    // with an empty list none_of is true and the call throws.
    const auto& hosts = FSession->Inet()->PlainAuthHosts;
    if (std::none_of(hosts.begin(), hosts.end(),
                     [&](const std::string& h) { return SameHost(h, FSession->Server()); }))
      throw EWinInetError("Basic credentials are sent to " + FSession->Server() +
                              " only over TLS or when the host is allowed explicitly",
                          0);
  }
  AnsiString pair = UserName + AnsiString::FromBytes(":") + Password;
  // Replacing keeps a second call from joining two pairs with a comma. User "a" and password "b"
  // give "a:b", sent as "Basic YTpi".
  AddHeader("Authorization", "Basic " + EncodeStr(encBase64, pair).Bytes(), true);
}

void TWinInetRequest::SendRequest(TShowUI ShowUI, uintptr_t Wnd) {
  DoSendRequest(ShowUI, Wnd, nullptr, 0);
}

void TWinInetRequest::SendRequest(TShowUI ShowUI, uintptr_t Wnd, const AnsiString& Data) {
  DoSendRequest(ShowUI, Wnd, Data.data(), Data.size());
}

void TWinInetRequest::SendRequest(TShowUI ShowUI, uintptr_t Wnd, const std::vector<uint8_t>& Data) {
  DoSendRequest(ShowUI, Wnd, Data.data(), Data.size());
}

uint32_t TWinInetRequest::ShowDialog(uintptr_t Wnd, uint32_t Code, uint32_t Flags) {
  // The internet object's handler comes before the process-wide one. With neither, the answer is a
  // cancel, so a failed send raises its error.
  TWinInetErrorDialog dialog = FSession->Inet()->OnErrorDialog;
  if (!dialog) dialog = GetWinInetErrorDialog();
  if (!dialog) return WININET_DIALOG_CANCELLED;
  return dialog(*this, Wnd, Code, Flags);
}

std::string TWinInetRequest::EffectiveUrl() const {
  char* url = nullptr;
  if (FTransfer && FTransfer->easy) curl_easy_getinfo(FTransfer->easy, CURLINFO_EFFECTIVE_URL, &url);
  if (url && *url) return url;
  if (!FSession) return {};
  return std::string(FSession->Secure() ? "https://" : "http://") + FSession->Server() + ":" +
         std::to_string(FSession->Port()) + FUrlPath;
}

// Starts one try and returns when the final headers are in: 0 if an answer came, even a 404,
// otherwise an error code. The body may still be arriving and is left to ReadData.
uint32_t TWinInetRequest::Attempt(const void* Body, size_t Length) {
  TTransfer& t = *FTransfer;
  // The previous try may still be in multi, for example after a 401 whose body was not read; it
  // must leave before its handle is freed.
  t.Remove();
  // A fresh handle per attempt (connections stay in the session's pool): curl_easy_reset loses the
  // cookie-file list that COOKIEFILE "" leaves for the next transfer.
  if (t.sent) {
    CURL* fresh = curl_easy_init();
    if (!fresh) throw EWinInetError::CreateLastError(kErrorNotEnoughMemory, "HttpSendRequest");
    curl_easy_cleanup(t.easy);
    t.easy = fresh;
  }
  CURL* e = t.easy;
  t.sent = true;
  // The callbacks add to this state, so it is wiped before the handle starts; old bytes would
  // otherwise count against the limit and stay in Data.
  t.headersDone = t.done = t.overflow = t.crossScheme = false;
  t.result = CURLE_OK;
  t.received = 0;
  t.data = static_cast<TWinInetData*>(FData.get());
  t.data->Clear();
  t.consumed = 0;
  t.lines.clear();
  t.status = 0;
  t.limit = MaxDataSize;
  t.errbuf[0] = 0;
  t.body.assign(static_cast<const char*>(Body), Length);
  t.securityFlags = OptionOr(INTERNET_OPTION_SECURITY_FLAGS, 0);

  const bool secure = FSession->Secure();
  std::string host = FSession->Server();
  // An IPv6 address needs brackets, or its last colon would seem to start the port: "::1" becomes
  // "[::1]".
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url =
      std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(FSession->Port()) + FUrlPath;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  // The body stays as the server sent it, so a compressed answer is not unpacked.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TTransfer::OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // By default a redirect must keep the session's scheme; a flag admits the other one. A refused
  // change ends as CURLE_UNSUPPORTED_PROTOCOL, which MapResult reads together with crossScheme.
  std::string protocols = secure ? "https" : "http";
  if (secure && (t.securityFlags & SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP)) protocols += ",http";
  if (!secure && (t.securityFlags & SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS)) protocols += ",https";
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   long(OptionOr(INTERNET_OPTION_CONNECT_TIMEOUT, kDefaultTimeout)));
  long receive = long(OptionOr(INTERNET_OPTION_RECEIVE_TIMEOUT, kDefaultTimeout));
  // The receive timeout limits a stall, not the whole transfer: it fails after that long below 1
  // byte per second. Milliseconds round up to seconds, so 60000 gives 60 and 1500 gives 2. At 0 no
  // limit is set.
  if (receive > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, (receive + 999) / 1000));
  }
  const std::string* agent = FindOption(INTERNET_OPTION_USER_AGENT);
  std::string userAgent = agent ? *agent : FSession->Inet()->UserAgent();
  if (!userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str());
  if (const std::string* user = FindOption(INTERNET_OPTION_PROXY_USERNAME)) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, user->c_str());
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
  }
  if (const std::string* pass = FindOption(INTERNET_OPTION_PROXY_PASSWORD))
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, pass->c_str());
  curl_slist_free_all(t.connectTo);
  t.connectTo = nullptr;
  for (const std::string& entry : FSession->Inet()->ConnectTo)
    t.connectTo = curl_slist_append(t.connectTo, entry.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECT_TO, t.connectTo);

  if (FMethod == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (FMethod == "GET" && t.body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // A GET with a body comes here too: curl prepares a POST and CUSTOMREQUEST changes just the
    // method word. The explicit size lets the body hold zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
    if (FMethod != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, FMethod.c_str());
  }

  // With a storage of its own the request stays out of the shared jar; DoSendRequest calls that
  // storage around the send.
  if (!FCookieStorage) {
    curl_easy_setopt(e, CURLOPT_SHARE, SharedCookies());
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  }

  curl_slist_free_all(t.headers);
  t.headers = nullptr;
  // Nothing after the colon removes a header curl would add by itself; without "Expect:" a large
  // body could first wait for a 100 answer.
  t.headers = curl_slist_append(t.headers, "Accept:");
  t.headers = curl_slist_append(t.headers, "Expect:");
  for (auto& h : FHeaders) // "Name;" sends a header with an empty value ("Name:" would remove it)
    t.headers = curl_slist_append(t.headers, (h.second.empty() ? h.first + ";" : h.first + ": " + h.second).c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

  {
    // also for plain sessions: a redirect the user accepted may lead to TLS
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Stays on even with waivers, so that VerifyCallback judges each error by its flag. The host
    // name is checked by curl outside that callback, hence its waiver in the next option.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST,
                     (t.securityFlags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) ? 0L : 2L);
    const std::string& ca = FSession->Inet()->CAFile;
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &SslCtxFunction);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t.securityFlags);
    if (t.securityFlags & (SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                           SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_REVOCATION)) {
      // a connection with waived checks serves only this request
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
  }

  if (curl_multi_add_handle(t.multi, e) != CURLM_OK) return ERROR_INTERNET_INTERNAL_ERROR;
  t.added = true;
  // Stops at the headers so the status can be judged before the body is read. A short answer may
  // be complete by now, hence the test of done; a later error shows up in ReadData.
  Pump(t, [&] { return t.headersDone; });
  if (t.done && t.result != CURLE_OK) {
    uint32_t code = MapResult(t, secure);
    WinInetSetLastError(code);
    return code;
  }
  return 0;
}

void TWinInetRequest::DoSendRequest(TShowUI ShowUI, uintptr_t Wnd, const void* Body, size_t Length) {
  if (!FSession || !FTransfer)
    throw EWinInetError::CreateLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "HttpSendRequest");
  if (TWinInternet::IsGlobalOffline()) {
    WinInetSetLastError(kErrorFileNotFound);
    throw EWinInetError::CreateLastError(kErrorFileNotFound, "HttpSendRequest");
  }
  // Clears what an interrupted ReadData left, or StatusCode would keep returning its 500.
  FStatusCode = 0;
  FStatusText.clear();
  FData->Clear();
  // Called once, before the first try; SetCookies follows the loop, so a send that throws does not
  // reach it.
  if (FCookieStorage) FCookieStorage->GetCookies(*this);
  uint32_t lastCode = 0;
  int sameCount = 0, responseRetries = 0;
  for (;;) {
    uint32_t code = Attempt(Body, Length);
    if (code == 0) {
      // A 401 or 407 is an answer, not a failure. suiAlways offers it to the dialog up to three
      // times; after that, or on another reply, the send ends normally and the caller sees the
      // status.
      if (ShowUI == suiAlways && (FTransfer->status == 401 || FTransfer->status == 407) &&
          responseRetries < 3 && ShowDialog(Wnd, 0, 7) == ERROR_INTERNET_FORCE_RETRY) {
        ++responseRetries;
        continue;
      }
      break;
    }
    // Counts equal errors in a row: expired, expired, unknown authority gives 1, 2, 1. The fourth
    // equal one raises even if the user keeps agreeing.
    sameCount = code == lastCode ? sameCount + 1 : 1;
    lastCode = code;
    if (ShowUI == suiNever || sameCount >= 4) RaiseTransferError(*FTransfer, code, "HttpSendRequest");
    const TSecurityFlags flags = FSession->SecurityFlags;
    // Three groups follow: codes put to the user, codes a session flag accepts without asking, and
    // the rest, which raise at once.
    bool dialog = true;
    switch (code) {
    case ERROR_INTERNET_INCORRECT_PASSWORD:
    case 12039:
    case 12040:
    case 12041:
    case 12042:
    case 12043:
    case 12052:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case 12166:
    case 12167:
    case 12168:
      break;
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      dialog = !flags.Contains(sfIgnoreCertCN);
      break;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      dialog = !flags.Contains(sfIgnoreCertDate);
      break;
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
      dialog = !flags.Contains(sfIgnoreCertRevocation);
      break;
    case ERROR_INTERNET_INVALID_CA:
      break;
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
      dialog = !flags.Contains(sfIgnoreClientCert);
      break;
    default:
      RaiseTransferError(*FTransfer, code, "HttpSendRequest");
    }
    if (dialog) {
      uint32_t answer = ShowDialog(Wnd, code, 6);
      if (answer != WININET_DIALOG_SUCCESS && answer != ERROR_INTERNET_FORCE_RETRY)
        RaiseTransferError(*FTransfer, code, "HttpSendRequest");
    }
    uint32_t add = FlagForCode(code);
    // Added to the flags in force, inherited ones included, but stored on this request alone, so
    // the session's other requests keep their checks. The next Attempt reads it back.
    if (add) SetOption(INTERNET_OPTION_SECURITY_FLAGS, GetOption(INTERNET_OPTION_SECURITY_FLAGS) | add);
  }
  if (FCookieStorage) FCookieStorage->SetCookies(*this);
}

void TWinInetRequest::ReadData(uint32_t SpeedLimit) {
  if (!FTransfer || !FTransfer->sent)
    throw EWinInetError::CreateLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "InternetReadFile");
  TTransfer& t = *FTransfer;
  auto& data = static_cast<TWinInetData&>(*FData);
  for (;;) {
    auto started = std::chrono::steady_clock::now();
    // Data can grow by more than one step at a time; the following rounds are then served from it
    // without network work, which is how a speed limit also slows the sender.
    Pump(t, [&] { return t.consumed < size_t(data.Size()); });
    size_t n = std::min(kReadStep, size_t(data.Size()) - t.consumed);
    // Nothing new means the transfer is over. A failure is raised only here, after the bytes
    // received before it were counted and reported.
    if (n == 0 && t.result != CURLE_OK)
      RaiseTransferError(t, MapResult(t, FSession && FSession->Secure()), "InternetReadFile");
    t.consumed += n;
    if (SpeedLimit != 0) {
      // SpeedLimit is in bytes per second: 8192 bytes at 4096 are due to take 2000 ms, less the
      // time spent in Pump. With n at most 8192 the product fits into 32 bits.
      uint32_t due = uint32_t(uint32_t(n) * 1000u / SpeedLimit);
      auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (elapsed.count() < int64_t(due))
        std::this_thread::sleep_for(std::chrono::milliseconds(due) - elapsed);
    }
    if (OnProgress) {
      bool go = true;
      // Also called for the last, empty step, so even an empty body gives one call.
      OnProgress(this, uint32_t(t.consumed), go);
      if (!go) {
        FStatusCode = 500;
        FStatusText = kInterrupted;
        t.Remove(); // drops the connection with the rest of the body
        // A removed transfer cannot complete by itself, so a later Pump would wait for ever
        // without this.
        t.done = true;
        data.Truncate(t.consumed); // Data holds what was read
        break;
      }
    }
    if (n == 0) break;
  }
  data.SetPosition(0);
}

int TWinInetRequest::StatusCode() {
  if (FStatusCode != 0) return FStatusCode;
  if (!FTransfer || FTransfer->status == 0)
    throw EWinInetError::CreateLastError(ERROR_HTTP_HEADER_NOT_FOUND, "HttpQueryInfo");
  return FTransfer->status;
}

std::string TWinInetRequest::StatusText() {
  if (!FStatusText.empty()) return FStatusText;
  if (!FTransfer || FTransfer->lines.empty()) return {};
  const std::string& line = FTransfer->lines[0];
  // The text follows the second space: "HTTP/1.1 404 Not Found" has spaces at 8 and 12, which
  // leaves "Not Found". Without a second space the result is empty.
  size_t a = line.find(' ');
  size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  return b == std::string::npos ? std::string() : line.substr(b + 1);
}

std::string TWinInetRequest::GetHeaders(bool Request) {
  std::string out;
  if (Request) {
    if (!FSession)
      throw EWinInetError::CreateLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE, "HttpQueryInfo");
    out = FMethod + " " + FUrlPath + " HTTP/1.1\r\nHost: " + FSession->Server() + ":" +
          std::to_string(FSession->Port()) + "\r\n";
    const std::string* agent = FindOption(INTERNET_OPTION_USER_AGENT);
    std::string ua = agent ? *agent : FSession->Inet()->UserAgent();
    if (!ua.empty()) out += "User-Agent: " + ua + "\r\n";
    for (auto& h : FHeaders)
      out += h.first + ": " + h.second + "\r\n";
  } else {
    if (!FTransfer || FTransfer->lines.empty())
      throw EWinInetError::CreateLastError(ERROR_HTTP_HEADER_NOT_FOUND, "HttpQueryInfo");
    for (auto& l : FTransfer->lines)
      out += l + "\r\n";
  }
  out += "\r\n";
  if (out.size() >= kHeaderBuffer)
    throw EWinInetError::CreateLastError(kErrorInsufficientBuffer, "HttpQueryInfo");
  return out;
}

std::string TWinInetRequest::FindHeader(const std::vector<std::string>& lines, const std::string& Name,
                                        uint32_t Index, bool& Found) const {
  Found = false;
  uint32_t seen = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    size_t colon = l.find(':');
    if (colon == std::string::npos || !SameText(l.substr(0, colon), Name)) continue;
    if (seen++ == Index) {
      Found = true;
      return Trim(l.substr(colon + 1));
    }
  }
  return {};
}

std::string TWinInetRequest::GetHeaderAsStr(uint32_t InfoLevel, uint32_t Index) {
  // The low 16 bits choose the header, the request flag above them switches to the headers stored
  // by AddHeader.
  bool request = InfoLevel & HTTP_QUERY_FLAG_REQUEST_HEADERS;
  uint32_t level = InfoLevel & 0xFFFF;
  if (!request) {
    if (level == HTTP_QUERY_STATUS_CODE)
      return FTransfer && FTransfer->status ? std::to_string(FTransfer->status) : "";
    if (level == HTTP_QUERY_STATUS_TEXT) return StatusText();
    if (level == HTTP_QUERY_RAW_HEADERS_CRLF) {
      try {
        return GetHeaders(false);
      } catch (const EWinInetError&) {
        return {};
      }
    }
  }
  if (level >= sizeof kQueryNames / sizeof kQueryNames[0] || !kQueryNames[level]) return {};
  if (request) {
    uint32_t seen = 0;
    for (auto& h : FHeaders)
      if (SameText(h.first, kQueryNames[level]) && seen++ == Index) return h.second;
    return {};
  }
  return GetHeaderAsStr(std::string(kQueryNames[level]), Index);
}

std::string TWinInetRequest::GetHeaderAsStr(const std::string& Name, uint32_t Index) {
  if (!FTransfer) return {};
  bool found;
  return FindHeader(FTransfer->lines, Name, Index, found);
}

int TWinInetRequest::GetHeaderAsInt(uint32_t InfoLevel, uint32_t Index) {
  std::string v = GetHeaderAsStr(InfoLevel, Index);
  char* end = nullptr;
  // Parsing ends at the first non-digit, so "120 s" gives 120. A missing header or one without a
  // number is an error, not 0.
  long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 10);
  if (v.empty() || end == v.c_str())
    throw EWinInetError::CreateLastError(ERROR_HTTP_HEADER_NOT_FOUND, "HttpQueryInfo");
  return int(n);
}

TDateTime TWinInetRequest::GetHeaderAsDateTime(uint32_t InfoLevel) {
  std::string v = GetHeaderAsStr(InfoLevel, 0);
  // curl_getdate gives -1 for text it cannot read, which is reported like a missing header. The
  // result is local time, not UTC.
  time_t t = v.empty() ? time_t(-1) : curl_getdate(v.c_str(), nullptr);
  if (t == time_t(-1)) throw EWinInetError::CreateLastError(ERROR_HTTP_HEADER_NOT_FOUND, "HttpQueryInfo");
  struct tm local;
  localtime_r(&t, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, 0);
}

// ---- URLs --------------------------------------------------------------------------------------

TCrackedUrl CrackUrl(const std::string& Url) {
  EnsureCurl();
  std::string full = Url.find("://") == std::string::npos ? "http://" + Url : Url;
  CURLU* u = curl_url();
  if (!u) throw EWinInetError::CreateLastError(kErrorNotEnoughMemory, "InternetCrackUrl");
  TCrackedUrl r;
  // Unknown schemes pass and end as INTERNET_SCHEME_UNKNOWN; parts such as "/../" stay in the path
  // as written.
  if (curl_url_set(u, CURLUPART_URL, full.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
      CURLUE_OK) {
    curl_url_cleanup(u);
    throw EWinInetError::CreateLastError(ERROR_INTERNET_INVALID_URL, "InternetCrackUrl");
  }
  // An absent part comes back empty. curl's string is copied and freed here, so r holds no pointer
  // into u.
  auto part = [&](CURLUPart p, unsigned flags = 0) {
    char* s = nullptr;
    std::string v;
    if (curl_url_get(u, p, &s, flags) == CURLUE_OK && s) v = s;
    curl_free(s);
    return v;
  };
  r.Scheme = part(CURLUPART_SCHEME);
  r.HostName = part(CURLUPART_HOST);
  r.UserName = part(CURLUPART_USER);
  r.Password = part(CURLUPART_PASSWORD);
  r.UrlPath = part(CURLUPART_PATH);
  std::string query = part(CURLUPART_QUERY), fragment = part(CURLUPART_FRAGMENT);
  // The marks that curl strips are put back: "a=1" and "top" give "?a=1#top".
  if (!query.empty()) r.ExtraInfo = "?" + query;
  if (!fragment.empty()) r.ExtraInfo += "#" + fragment;
  // Without a port curl supplies the scheme's default, 443 for https; a scheme for which it knows
  // none gives an empty string, which atoi turns into 0.
  std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  r.nPort = uint32_t(std::atoi(port.c_str()));
  curl_url_cleanup(u);
  std::string s = LowerAscii(r.Scheme);
  r.nScheme = s == "http"    ? INTERNET_SCHEME_HTTP
              : s == "https" ? INTERNET_SCHEME_HTTPS
              : s == "ftp"   ? INTERNET_SCHEME_FTP
              : s == "file"  ? INTERNET_SCHEME_FILE
                             : INTERNET_SCHEME_UNKNOWN;
  return r;
}
