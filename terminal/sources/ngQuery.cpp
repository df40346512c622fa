/*
 * Runs one HTTP GET with its resends, then unpacks and logs the answer. Execute fixes the order:
 * address, session and request first, then a loop of SendRequest, CheckResponse and
 * ProcessResponse, with steps that TAVKQuery overrides for data and TLogonQuery for the login.
 * fAttemptCount must be set before Execute, as both Exec methods do. A refusal that CheckResponse
 * can answer resends the same request, while an exception drops it and a new one is made if
 * attempts remain. TQueryRecord formats a query's log line, and the last functions look up host
 * names and addresses.
 */
#include "terminal/sources/ngQuery.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/rtl/RtlString.h"
#include <zlib.h>
#include "terminal/foundation/ngLogging.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngAVKThread.h"
#include "terminal/sources/ngCommon.h"

namespace {

constexpr int64_t kUnzipBlock = 61440;

// The steady clock, so a change of the system time does not distort fDurationUs.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes a request target may hold as they are (RFC 3986 unreserved, sub-delims, ':', '@', '/', '?'
// and the '%' of escapes already made).
bool TargetByteAllowed(unsigned char c) {
  if (c <= 32 || c >= 127) return false;
  return std::strchr("\"<>\\^`{|}#", c) == nullptr;
}

std::string ExceptionMessage(const std::exception& e) {
  if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message;
  return e.what();
}

} // namespace

T503Ex::T503Ex() : Exception("503-я ошибка") {}

// ---- TQuery --------------------------------------------------------------------------------------

TQuery::TQuery(HWND hMain, TJobPreprocessor* Balancer, TAvkWorkingThread* Thread, TWinInternet* Inet,
               std::string RealIP, uint32_t JobID)
    : fJobID(JobID), fhMain(hMain), fBalancer(Balancer), fThread(Thread), fRealIP(std::move(RealIP)),
      fInet(Inet), fCS(Balancer ? &Balancer->CookieStorage() : nullptr) {
  // fQueryID counts query objects, while fIndex, set in Execute, counts runs.
  fQueryID = ++QueryCount;
  Logger().Write("Query Count", int32_t(fQueryID));
  if (Balancer) fCP = Balancer->GetCP();
}

TQuery::~TQuery() {
  // The request goes before the session it was made from. Only an owned session is this query's to
  // delete.
  fRequest.reset();
  if (fOwnSession) delete fSession;
}

// A '%' passes unchanged, so an escape already made is not escaped twice. A blank becomes "%20",
// and "П", the bytes D0 9F, becomes "%D0%9F".
std::string TQuery::EscapeTarget(const std::string& Target) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Target.size());
  for (unsigned char c : Target) {
    if (TargetByteAllowed(c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string TQuery::GetURI() {
  std::string port = fCP.Port == 80 || fCP.Port == 443 ? std::string() : ":" + std::to_string(fCP.Port);
  return std::string(fCP.Port == 443 ? "https" : "http") + "://" + fCP.httpHost + port + fUrl;
}

std::string TQuery::LogCaption() {
  return ClassName() + " ( " + std::to_string(fJobID) + " )";
}

void TQuery::LoggingData(TStrings& Lines) {
  auto b = [](bool v) { return std::string(v ? "True" : "False"); };
  Lines.Add("Type Name=" + ClassName());
  Lines.Add("ID=" + std::to_string(fQueryID));
  Lines.Add("Job ID=" + std::to_string(fJobID));
  Lines.Add("Query Index=" + std::to_string(fIndex));
  LogConnectionParams(Lines, fCP);
  Lines.Add("Attempt Count=" + std::to_string(fAttemptCount));
  Lines.Add("Duration=" + std::to_string(GetDuration()));
  Lines.Add("Answer Code=" + std::to_string(fCode));
  Lines.Add("Length Compressed=" + std::to_string(fLenCompressed));
  Lines.Add("Length Uncompressed=" + std::to_string(fLenUncompressed));
  Lines.Add("Main Handle=" + std::to_string(fhMain));
  Lines.Add("Balancer Init=" + b(fBalancer));
  Lines.Add("Tread Init=" + b(fThread));
  Lines.Add("URL=" + fUrl);
  Lines.Add("URI=" + GetURI());
  Lines.Add("Real IP=" + fRealIP);
  Lines.Add("Inet Init=" + b(fInet));
  Lines.Add("Cookies Init=" + b(fCS));
  Lines.Add("Session=");
  Lines.Add("  Server=" + (fSession ? fSession->Server() : std::string()));
  Lines.Add("  Port=" + (fSession ? std::to_string(fSession->Port()) : std::string()));
  auto addHeaders = [&](const std::string& block) {
    size_t pos = 0;
    std::vector<std::string> lines;
    while (pos < block.size()) {
      size_t end = block.find("\r\n", pos);
      lines.push_back(block.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      pos = end == std::string::npos ? block.size() : end + 2;
    }
    while (!lines.empty() && lines.back().empty())
      lines.pop_back();
    for (auto& l : lines)
      Lines.Add("  =" + MaskSecretHeader(l)); // secrets never reach a log
  };
  if (fRequest) {
    Lines.Add("Request URL=" + fRequest->EffectiveUrl());
    Lines.Add("RequestHeader=");
    // Headers that cannot be read must not spoil the rest of the log record.
    try {
      addHeaders(fRequest->GetHeaders(true));
    } catch (...) {
    }
    Lines.Add("ResponseHeader=");
    try {
      addHeaders(fRequest->GetHeaders(false));
    } catch (...) {
    }
  } else {
    Lines.Add("Request URL=" + GetURI());
    Lines.Add("RequestHeader=");
    Lines.Add("ResponseHeader=");
    Lines.Add("  =" + std::to_string(fCode) + " " + fStatusText);
  }
}

void TQuery::PrepareHeaderRequest() {
  if (fRealIP.empty()) return;
  // The header is optional: a failure is logged and the query goes out without it.
  try {
    fRequest->AddHeader("X-Real-Ip", fRealIP, false);
  } catch (const std::exception& e) {
    Logger().Send(LOG_LEVEL_WARNING,
                  "Real IP initialization Error: IP " + fRealIP + "; Message: " + ExceptionMessage(e));
  }
}

void TQuery::CreateRequest() {
  fRequest = fSession->CreateRequest(fUrl, "GET", fCS);
  Logger().Send(LOG_LEVEL_QUERY, "Query \"" + LogCaption() + "\" Request created: " + fUrl);
}

void TQuery::SendRequest() {
  int64_t t0 = NowUs();
  fSentAt = TAVKClient::LocalNow();
  ++fSendCount;
  // Clears a code left by an earlier call, since Execute reads the last error after a failure and
  // would take an old one for this attempt's.
  WinInetSetLastError(0);
  try {
    fRequest->SendRequest(suiOnErrors, 0);
  } catch (...) {
    fDurationUs += NowUs() - t0;
    throw;
  }
  fDurationUs += NowUs() - t0;
}

bool TQuery::ResolveKordentConflict() {
  // the conflict began when the request that met it went out
  return fBalancer->KordentConflictResolver().HandleConflict(fSentAt) == raHalt;
}

// True accepts the answer. False makes Execute send the same request again, with what was added
// here, and AttemptDone is not called for it; an exception takes the path for failed attempts.
bool TQuery::CheckResponse() {
  int status = fRequest->StatusCode();
  // The proxy login is tried once per request: a second 407 passes to the end and is accepted as
  // the answer, so wrong credentials do not loop.
  if (status == 407 && !fProxyOptionsInit && !fCP.ProxyLogin.empty()) {
    fProxyOptionsInit = true;
    fRequest->SetOption(INTERNET_OPTION_PROXY_USERNAME, fCP.ProxyLogin);
    fRequest->SetOption(INTERNET_OPTION_PROXY_PASSWORD, fCP.ProxyPass);
    return false;
  }
  if (status == 503) throw T503Ex();
  if (status == 409) {
    Logger().Send(LOG_LEVEL_KORD_CONFLICT, "Kordent conflict: " + std::to_string(status) + " " + fUrl);
    if (ResolveKordentConflict()) {
      // With no attempts left Execute's loop ends; the request is still there, so 409 becomes the
      // result.
      fAttemptCount = 0;
      return false;
    }
    fRequest->AddHeader("Vorna-Kordent-Conflict-Resolution", "change", false);
    int64_t t0 = NowUs();
    fRequest->ReadData();
    fDurationUs += NowUs() - t0;
    std::string key;
    // A body over the limit is neither unpacked nor parsed; the resend then carries an empty key.
    if (fRequest->Data().Size() > int64_t(ConflictBodyLimit)) {
      Logger().Send(LOG_LEVEL_ERROR, "Kordent conflict: the answer is too long for a key");
    } else {
      std::string body = UnGzipResponse();
      ISuperObject doc = SOParse(body); // a body that is no JSON fails the attempt
      key = doc ? doc->S("key") : std::string();
      if (key.empty()) Logger().Send(LOG_LEVEL_ERROR, "Kordent conflict: no key in the answer");
    }
    fRequest->AddHeader("Vorna-Kordent-Conflict-Key", key, false);
    return false;
  }
  return true;
}

void TQuery::GoToOnline(bool& Stop) {
  PostMessage(fhMain, WM_GOONLINE, 0, 0);
  int index = -1;
  // Waits without a timeout until one event is set: index 0 is the go-online event, the other one
  // stops the query.
  TEvent::WaitForAny({&fThread->GoOnlineEvent(), &fThread->ResetEvent()}, INFINITE, &index);
  if (index == 0) {
    Stop = false;
    // Thrown from inside Execute's inner handler, so that handler does not catch it and the retry
    // loop ends.
    if (fThread->IEOffline()) throw TAutonomEx("");
  } else {
    Stop = true;
  }
}

// True means Out holds the whole body. On false Error tells why and Out holds what was decoded so
// far, which UnGzipResponse still uses.
bool UnGzipAnswer(const void* Data, size_t Size, int64_t Cap, std::string& Out, std::string& Error) {
  const auto* in = static_cast<const unsigned char*>(Data);
  Out.clear();
  Error.clear();
  if (Size < 2 || in[0] != 0x1F || in[1] != 0x8B) { // no signature: the body as it is
    Out.assign(reinterpret_cast<const char*>(in), Size);
    return true;
  }
  z_stream z{};
  // The added 16 makes zlib expect a gzip header and trailer instead of its own format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    Error = "inflate cannot start";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(Size);
  for (;;) {
    // A full block is added and then cut to what inflate wrote: with 61440 bytes before and 60440
    // unused, 61440 + 61440 - 60440 = 62440 stay.
    size_t at = Out.size();
    Out.resize(at + size_t(kUnzipBlock));
    z.next_out = reinterpret_cast<Bytef*>(Out.data() + at);
    z.avail_out = uInt(kUnzipBlock);
    int rc = inflate(&z, Z_NO_FLUSH);
    Out.resize(at + size_t(kUnzipBlock) - z.avail_out);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only means that no progress was possible; the test for a cut-off stream below
    // reports it.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Error = z.msg ? z.msg : "inflate failed";
      break;
    }
    // While the stream goes on, output above Cap is cut to Cap, which bounds the memory a small
    // body can unfold into.
    if (int64_t(Out.size()) > Cap) {
      Out.resize(size_t(Cap));
      Error = "inflated answer larger than " + std::to_string(Cap) + " bytes";
      break;
    }
    // Input used up with output space left means the stream stops before its end mark. With the
    // block full there may be more to come, so the loop goes on.
    if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) {
      Error = "Unexpected end of .gz-file";
      break;
    }
  }
  inflateEnd(&z);
  return Error.empty();
}

std::string TQuery::UnGzipResponse() {
  TMemoryStream& data = fRequest->Data();
  const int64_t size = data.Size();
  // Both start as the received size, which stays right for a plain body.
  fLenCompressed = fLenUncompressed = int32_t(size);
  std::string encoding = LowerCase(fRequest->GetHeaderAsStr("Content-Encoding"));
  if (encoding.find("gzip") == std::string::npos)
    return std::string(static_cast<const char*>(data.Memory()), size_t(size));
  std::string out, error;
  if (!UnGzipAnswer(data.Memory(), size_t(size), fInet ? fInet->MaxDataSize : int64_t(256) << 20, out, error)) {
    // the decoded part is the answer; both lengths stay the received size
    Logger().Send(LOG_LEVEL_WARNING, "Get unzip data error " + error);
    return out;
  }
  fLenUncompressed = int32_t(out.size());
  return out;
}

// Makes at least one attempt, whatever fAttemptCount is. Returns the HTTP status when a request is
// still held at the end; after a failed attempt it is the WinInet error code, or 503 for T503Ex.
int32_t TQuery::Execute() {
  fProxyOptionsInit = false;
  bool accepted = false, stop = false;
  fSendCount = 0;
  // PrepareUrl and CreateSession come first because CreateRequest sends fUrl through fSession.
  // These steps lie outside the try block, so their exceptions reach the caller.
  fUrl = PrepareUrl();
  fSession = CreateSession();
  CreateRequest();
  fIndex = ++AVKQueryCount;
  try {
    PrepareHeaderRequest();
    Logger().Send(LOG_LEVEL_QUERY, "Query ( " + std::to_string(fJobID) + " ): " + fUrl);
    for (;;) {
      Logger().SendData(LOG_LEVEL_QUERY, "Query execute \"" + LogCaption() + "\" Start",
                        IRef<IVornaLoggingObject>(this));
      try {
        SendRequest();
        accepted = CheckResponse();
      } catch (const std::exception& e) {
        // Read before anything else, as later calls may overwrite it.
        uint32_t last = WinInetGetLastError();
        if (last == 2) GoToOnline(stop);
        accepted = false;
        // The next request knows nothing of the proxy options, so a 407 must be able to set them
        // again.
        fProxyOptionsInit = false;
        fRequest.reset();
        fCode = int32_t(last);
        if (fCode == 0) {
          if (auto* w = dynamic_cast<const EWinInetError*>(&e))
            fCode = int32_t(w->ErrCode());
          else if (dynamic_cast<const T503Ex*>(&e))
            fCode = 503;
        }
        fStatusText = ExceptionMessage(e);
        // After a stop no attempt is counted and no request made; fRequest stays null, so fCode
        // keeps the error.
        if (!stop) {
          AttemptDone();
          if (fAttemptCount > 0) {
            CreateRequest();
            PrepareHeaderRequest();
          }
        }
        Logger().Send(LOG_LEVEL_WARNING, "Query \"" + LogCaption() + "\" Send request Error: ErrorCode " +
                                             std::to_string(last) + ", " + fStatusText);
      }
      // Outside the inner try: a failure while reading the body goes to the outer handler and is
      // not tried again.
      if (accepted && !stop) ProcessResponse();
      Logger().SendData(LOG_LEVEL_QUERY,
                        "Query execute \"" + LogCaption() + (accepted && !stop ? "\" Done" : "\" Failed"),
                        IRef<IVornaLoggingObject>(this));
      if (accepted || fAttemptCount <= 0 || stop) break;
    }
  } catch (const std::exception& e) {
    Logger().Send(LOG_LEVEL_WARNING,
                  "Query \"" + LogCaption() + "\" Request Execute Halt: Message: " + ExceptionMessage(e));
    // Dropped so that the status block below does not overwrite the error.
    fRequest.reset();
    if (auto* w = dynamic_cast<const EWinInetError*>(&e)) fCode = int32_t(w->ErrCode());
    fStatusText = ExceptionMessage(e);
  }
  Logger().Write("AVK Query Count", int32_t(fIndex));
  if (fRequest) {
    try {
      fCode = fRequest->StatusCode();
      fStatusText = fRequest->StatusText();
    } catch (const std::exception&) {
    }
  }
  fRequest.reset();
  // Clearing the flag and the pointer keeps the destructor from deleting the session twice.
  if (fOwnSession) {
    delete fSession;
    fOwnSession = false;
  }
  fSession = nullptr;
  return fCode;
}

namespace {

// An answer text as a logging object: its data is the text itself.
class TResponse : public TInterfacedObject, public IVornaLoggingObject {
public:
  TResponse(std::string caption, std::string value) : fCaption(std::move(caption)), fValue(std::move(value)) {}
  std::string LogCaption() override { return fCaption; }
  void LoggingData(TStrings& lines) override { lines.Add(fValue); }
  TVornaLogDataFormat DataFormat() override { return vldfMemo; }
  int MsgType() override { return 0; }
  std::string TypeName() override { return "TResponse"; }

private:
  std::string fCaption, fValue;
};

} // namespace

// ---- TAVKQuery -----------------------------------------------------------------------------------

int32_t TAVKQuery::Exec(const std::string& QueryTxt, bool WithMeta, bool, int Attempts, TQueryAndJobType JobType) {
  fQueryTxt = QueryTxt;
  fJobType = JobType;
  fDoQueryWithMeta = WithMeta;
  fAttemptCount = Attempts;
  return Execute();
}

// "a.xml?x=1" with meta becomes "/avk/a.xml?x=1&avk.meta=on"; a query without '?' gets
// "?avk.meta=" instead. Version and news targets are sent without prefix or meta.
std::string TAVKQuery::PrepareUrl() {
  if (fJobType == qjtCheckVersion || fJobType == qjtGetNews) return EscapeTarget(fQueryTxt);
  std::string url = "/avk/" + fQueryTxt;
  url += fQueryTxt.find('?') == std::string::npos ? "?avk.meta=" : "&avk.meta=";
  url += fDoQueryWithMeta ? "on" : "off";
  return EscapeTarget(url);
}

TWinInetSession* TAVKQuery::CreateSession() {
  const std::string& host = fJobType == qjtGetNews ? fCP.newsHost : fCP.httpHost;
  TWinInetSession* s = fInet->CreateSession(host, uint32_t(fCP.Port), false, fCP.Port == 443);
  Logger().Send(LOG_LEVEL_QUERY, "Query \"" + LogCaption() + "\" Session created: server " + host + ", port " +
                                     std::to_string(fCP.Port));
  return s;
}

void TAVKQuery::PrepareHeaderRequest() {
  fRequest->AddHeader("Accept", "application/x-d2s, application/x-d3s, text/plain", false);
  fRequest->AddHeader("Accept-Language", "ru, en", false);
  fRequest->AddHeader("Accept-Encoding", "gzip, deflate", false);
  TQuery::PrepareHeaderRequest();
}

TQueryResponseFormat TAVKQuery::ResponseFormat() {
  return fQueryTxt.find(".xml") != std::string::npos ? qrfXML : qrfText;
}

void TAVKQuery::GoToOnline(bool& Stop) {
  TQuery::GoToOnline(Stop);
  // Execute calls AttemptDone right after this and then tests the count; the added attempt lets a
  // query that went back online be sent again.
  if (!Stop && !fThread->IEOffline()) ++fAttemptCount;
}

void TAVKQuery::ProcessResponse() {
  int64_t t0 = NowUs();
  fRequest->ReadData();
  fDurationUs += NowUs() - t0;
  fResponse = UnGzipResponse();
  // Bad headers cost only their fields: the body is already kept, and fDelayed is read first so a
  // bad date does not lose it.
  try {
    fDelayed = fRequest->GetHeaderAsStr("X-VornaKordent-Marker") == "denied";
    fSDT = fRequest->GetHeaderAsDateTime(HTTP_QUERY_DATE);
  } catch (const std::exception& e) {
    Logger().Send(LOG_LEVEL_WARNING, "Header error " + ExceptionMessage(e));
  }
  fSize = int32_t(fRequest->Data().Size());
  // only the traffic log of "avklog"/"fulllog" reads the answer
  if (LoggingMode == 0) return;
  const std::string caption = "Response \"" + LogCaption() + "\"";
  // the log is UTF-8: an answer in the 8-bit code page is decoded
  const std::string text = IsValidUtf8(fResponse) ? fResponse : CodePageToUtf8(fResponse, GetAnsiCodePage());
  if (ResponseFormat() == qrfXML)
    Logger().SendXmlData(LOG_LEVEL_AVK_QUERY, caption, text);
  else
    Logger().SendData(LOG_LEVEL_AVK_QUERY, caption, IRef<IVornaLoggingObject>(new TResponse(LogCaption(), text)));
}

std::string TAVKQuery::LogCaption() {
  return "AVK Data Query - " + TQuery::LogCaption();
}

void TAVKQuery::LoggingData(TStrings& Lines) {
  TQuery::LoggingData(Lines);
  Lines.Add("Data Size=" + std::to_string(fSize));
  Lines.Add("Server Time=" + (fSDT != 0 ? FormatDateTime("yyyy-mm-dd hh:nn:ss", fSDT) : std::string()));
  Lines.Add(std::string("Data Delayed=") + (fDelayed ? "True" : "False"));
}

// ---- TLogonQuery ---------------------------------------------------------------------------------

int32_t TLogonQuery::Exec() {
  // No login and no password means an anonymous user: nothing is sent and 200 is reported as for
  // an accepted login.
  if (fCP.Login.empty() && fCP.Pass.empty()) {
    Logger().Send(LOG_LEVEL_AUTHORIZE, "Anonymous authorization");
    fCode = 200;
    return 200;
  }
  Logger().Send(LOG_LEVEL_AUTHORIZE, "User kordent authorization");
  fAttemptCount = 1;
  return Execute();
}

std::string TLogonQuery::GetURI() {
  return "https://" + fCP.httpsHost + ":443" + fUrl;
}

std::string TLogonQuery::LogCaption() {
  return "Logon Query - " + TQuery::LogCaption();
}

TWinInetSession* TLogonQuery::CreateSession() {
  // This session serves one login only: the flag makes Execute, or the destructor, delete it.
  fOwnSession = true;
  TWinInetSession* s = fInet->CreateSession(fCP.httpsHost, 443, true, true);
  Logger().Send(LOG_LEVEL_QUERY,
                "Query \"" + LogCaption() + "\" Session created: Server " + fCP.httpsHost + ", Port 443");
  return s;
}

bool TLogonQuery::CheckResponse() {
  // Only a 401 is answered with the login. The second answer is accepted whatever its status, so a
  // refused login leaves 401 for Execute to return.
  if (fRequest->StatusCode() != 401) return TQuery::CheckResponse();
  // resends of several workers never overlap; the parameters are this query's copy
  std::lock_guard<TCriticalSection> g(fBalancer->Guard());
  fRequest->Authenticate(AnsiString::FromUtf8(fCP.Login), AnsiString::FromUtf8(fCP.Pass));
  SendRequest();
  return true;
}

// ---- TQueryRecord --------------------------------------------------------------------------------

TQueryRecord::TQueryRecord(const TVekParams& JobParams, uint32_t QueryIndex) : fIndex(QueryIndex) {
  fParams.Assign(JobParams);
  if (TVekParam* m = fParams.Find("MARKET")) {
    Variant v = m->Value();
    std::string s = v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
    if (!s.empty()) {
      // "engines/stock/markets/shares" becomes "stock/shares": first "engines/" goes, then
      // "/markets".
      for (const char* cut : {"engines/", "/markets"}) {
        size_t p;
        while ((p = s.find(cut)) != std::string::npos)
          s.erase(p, std::strlen(cut));
      }
      m->SetValue(Variant(s));
    }
  }
}

std::string TQueryRecord::AsString() const {
  return AsString(LoggingMode == 2);
}

std::string TQueryRecord::AsString(bool Full) const {
  std::string result;
  // A log line must not break its caller: on an exception the text built so far is returned, which
  // may be empty.
  try {
    auto text = [&](const char* name) {
      Variant v = fParams.Get(name);
      return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
    };
    std::string place;
    std::string market = text("MARKET");
    // Market "stock/shares", group 57 and board "TQBR" give " stock/shares <BGID=57> TQBR"; a
    // group of "0" counts as none.
    if (!market.empty()) place = Format(" %12s", {market});
    std::string bg = text("BGROUPID");
    if (!bg.empty() && bg != "0") place = Format("%s <BGID=%s>", {place, bg});
    std::string board = text("BOARDID");
    if (!board.empty()) place = Format("%s %s", {place, board});
    Variant time = fParams.Get("TIME");
    std::string timeText =
        time.IsNull() || time.IsEmpty() ? std::string() : FormatDateTime("hh:nn:ss.zzz", time.AsDouble());
    Variant delayed = fParams.Get("DELAYED");
    bool isDelayed = !(delayed.IsNull() || delayed.IsEmpty()) && delayed.AsBoolean();
    auto num = [&](const char* name) {
      Variant v = fParams.Get(name);
      return v.IsNull() || v.IsEmpty() ? 0 : int(v.AsInt64());
    };
    result = Format("[%5d %s %4dms %5db %7s%s] Ret=%s\t%s%s",
                    {int(fIndex), timeText, num("DUR"), num("SIZE"), text("QTYPE"), place, text("STATUS"),
                     text("URI"), std::string(isDelayed ? "\t!DELAYED!" : "")});
    if (Full) result = std::string(80, '*') + "\r\n" + result + "\r\n" + text("ANSWER");
  } catch (const std::exception&) {
  }
  return result;
}

// ---- Host address --------------------------------------------------------------------------------

std::string GetHostName() {
  char buf[260] = {0};
  // One byte less than the zeroed buffer, so the name is terminated even when it is cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string GetIpByName(const std::string& Name) {
  in_addr a{};
  // An IPv4 address comes back as it is, without a lookup; a name that does not resolve is
  // returned unchanged too.
  if (inet_pton(AF_INET, Name.c_str(), &a) == 1) return Name;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(Name.c_str(), nullptr, &hints, &res) != 0 || !res) return Name;
  char out[INET_ADDRSTRLEN] = {0};
  // The AF_INET hint limits the results to IPv4, which makes this cast valid; out takes the first
  // address before the list is freed.
  auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
  inet_ntop(AF_INET, &sin->sin_addr, out, sizeof out);
  freeaddrinfo(res);
  return out;
}
