// The HTTP session of TWHttp: socket events, proxy tunnel, TLS engine and raw stream mode.
#include "streaming/WHttp.h"
#include "platform/rtl/RtlString.h"
#include "streaming/WHttp.Tunnel.h"
#include "streaming/Zelkor.Transport.WebSocket.h"
#include "support/wininet/VornaWinInet.h"

#include <mutex>

namespace {

// Guards the scheme table behind AuthClasses. Registration and lookup take it; the creator
// functions themselves run after it is released.
std::mutex gAuthLock;

// Basic: the credentials in the clear, base64-encoded (RFC 7617); one step, nothing without credentials.
class THttpBasicAuthentication : public THttpAuthentication {
public:
  int Steps() const override { return 1; }
  TWhatNext Next() override { return UserName.empty() ? wnFail : wnDoRequest; }
  std::string Authentication() override {
    std::string pair = UserName + ":" + Password;
    return "Basic " + Base64Encode(pair.data(), pair.size());
  }
};

// The table lives inside the function, so it is ready even when a registration runs during static
// initialization. It returns a bare reference: hold gAuthLock for as long as the reference is
// used.
std::map<std::string, THttpAuthClass>& AuthClasses() {
  static std::map<std::string, THttpAuthClass> m = {
      {"basic", [] { return std::unique_ptr<THttpAuthentication>(new THttpBasicAuthentication); }}};
  return m;
}

} // namespace

void RegisterHttpAuthClass(const std::string& Scheme, THttpAuthClass Create) {
  std::lock_guard<std::mutex> lock(gAuthLock);
  // Keys are lower case because scheme names ignore letter case. A second registration of a scheme
  // replaces the first, "basic" included.
  AuthClasses()[LowerCase(Scheme)] = std::move(Create);
}

THttpAuthClass FindAuthClass(const std::string& Scheme) {
  std::lock_guard<std::mutex> lock(gAuthLock);
  auto it = AuthClasses().find(LowerCase(Scheme));
  // Returns a copy, so the caller can run it without the lock; an unknown scheme gives an empty
  // function, which the caller must test before calling.
  return it == AuthClasses().end() ? THttpAuthClass() : it->second;
}

// Puts a Proxy-Authorization header on this request from the proxy's 407 answer; true means the
// request is worth sending again. The counter and the scheme object live in the request, so a
// scheme of several steps keeps its state from one 407 to the next.
bool TWHttp::THttpRequest::ProxyAuthorization(const THttpResponse& Response, const std::string& UserName,
                                              const std::string& Password) {
  ++ProxyAuthRetries;
  if (fProxyAuth) {
    // Basic has one step: the first 407 makes the count 1 and an answer is tried, the second makes
    // it 2, and 1 < 2 gives up instead of looping on refused credentials.
    if (fProxyAuth->Steps() < ProxyAuthRetries) return false;
    fProxyAuth->Params.clear();
  }
  std::vector<std::string> values;
  Response.Headers().Extract("Proxy-Authenticate", values);
  for (const std::string& v : values) {
    if (!fProxyAuth) {
      // "Basic realm=x" gives "Basic"; a value without a blank is taken whole. The first offered
      // scheme with a registered class wins and stays for later rounds.
      THttpAuthClass create = FindAuthClass(v.substr(0, v.find(' ')));
      if (create) fProxyAuth = create();
    }
    if (fProxyAuth) fProxyAuth->Params.push_back(v);
  }
  if (!fProxyAuth) return false;
  fProxyAuth->UserName = UserName;
  fProxyAuth->Password = Password;
  if (fProxyAuth->Next() != THttpAuthentication::wnDoRequest) return false;
  std::string value = fProxyAuth->Authentication();
  if (value.empty()) return false;
  // Replaces the header of the previous round, so a resent request carries one answer only.
  fHeaders.Add("Proxy-Authorization", value, THttpHeaders::hamReplace);
  return true;
}

TWHttp::TWHttp() : fBuffer(32768) {
  fSocket.RecvBufSize = 32768;
  fSocket.OnConnect = [this](TWSocket*) { SocketConnected(); };
  fSocket.OnReceive = [this](TWSocket*) { SocketReceived(); };
  fSocket.OnDisconnect = [this](TWSocket*) { SocketDisconnected(); };
  fSocket.OnException = [this](TWSocket*, int32_t e, const std::string& s) { SocketException(e, s); };
  fSocket.OnDeliver = [this](TWSocket*, int32_t n) {
    if (OnDeliver) OnDeliver(this, n);
  };
}

TWHttp::~TWHttp() {
  *fAlive = false;
  // The alive flag is cleared first, so a receive loop still on the stack stops after its current
  // block. The handlers are detached before the final socket close, so that close cannot call back
  // into a half-destroyed session.
  Close();
  fSocket.OnConnect = nullptr;
  fSocket.OnReceive = nullptr;
  fSocket.OnDisconnect = nullptr;
  fSocket.OnException = nullptr;
  fSocket.OnDeliver = nullptr;
  fSocket.Close();
}

void TWHttp::Connect(const std::string& Host, const std::string& Port, bool Secure) {
  if (fConnected) throw EWHttpError("HTTP session is established already");
  // Connect and Close both move the generation on. Code that calls a handler keeps the old number
  // and compares it afterwards to learn whether the session was closed or reopened meanwhile.
  ++fGeneration;
  // A session left over from the last connection is never reused.
  fEngine.reset();
  fParser.Reset();
  fSocket.Close();
  fHost = Host;
  fPort = Port;
  fSecure = Secure;
  fUseProxy = TWinInetProxy::Enabled(Host, fProxyHost, fProxyPort);
  if (!fUseProxy) fProxyHost.clear(), fProxyPort.clear();
  if (fUseProxy)
    fSocket.Connect(fProxyHost, fProxyPort);
  else
    fSocket.Connect(fHost, fPort);
  // Means that the session is open, not that the socket is: a request sent before the socket
  // connects waits in fRequest until SocketConnected.
  fConnected = true;
}

void TWHttp::Close() {
  ++fGeneration;
  fConnected = false;
  fCurlTunnel.reset();
  fRequest.reset();
  // The engine is shut down but not destroyed here, since Close can be reached from a handler
  // running inside the engine's own OnConsume callback.
  if (fEngine && fEngine->Started()) {
    try {
      fEngine->Shutdown();
    } catch (const std::exception&) {
      // the close alert is best effort
    }
  }
  fSocket.Shutdown(2000);
  fParser.Reset();
}

void TWHttp::Send(std::unique_ptr<THttpRequest> Request) {
  if (!fConnected) throw EWHttpError("HTTP session is not established yet");
  // One request at a time: the parser needs to know which request an answer belongs to.
  if (fRequest) throw EWHttpError("Another HTTP request is in progress");
  fRequest = std::move(Request);
  try {
    if (fUseProxy) fRequest->Headers().Add("Proxy-Connection", "keep-alive", THttpHeaders::hamReplace);
    if (OnRequest) OnRequest(this, *fRequest);
    if (!fRequest) return; // the handler closed the session
    if (fSocket.Connected())
      DoSend();
    else if (!fSocket.HasSocket())
      Reconnect();
  } catch (...) {
    // Without this the failed request would stay in place and each later Send would be refused as
    // a second one.
    fRequest.reset();
    throw;
  }
}

void TWHttp::Reconnect() {
  // The count belongs to the request, so a new request starts with a full allowance. The
  // generation stays as it is: to the handlers this is still the same session.
  if (++fRequest->Reconnects > kMaxReconnects) throw EWHttpError("HTTP connection closed too often");
  fEngine.reset();
  fParser.Reset();
  if (fUseProxy)
    fSocket.Connect(fProxyHost, fProxyPort);
  else
    fSocket.Connect(fHost, fPort);
}

void TWHttp::Send(const void* Buffer, int32_t Length) {
  if (!fConnected) throw EWHttpError("HTTP session is not established yet");
  if (fEngine) {
    fEngine->Send(Buffer, Length);
    return;
  }
  if (!fSocket.Send(Buffer, Length) && !fSocket.HasSocket())
    Fail(std::make_unique<EWHttpError>("Error writing into HTTP socket"));
}

std::string TWHttp::GetPath(const THttpRequest& Request) const {
  if (fUseProxy && !Request.CreatingTunnel())
    return std::string(fSecure ? "https" : "http") + "://" + fHost + ":" + fPort + Request.URL();
  return Request.URL();
}

void TWHttp::DoSend() {
  TBytes content = fRequest->Content(GetPath(*fRequest));
  Send(content.data(), int32_t(content.size()));
}

// Reached on a direct connection, after the proxy's 200 to CONNECT and after a libcurl tunnel.
// From here the bytes on the socket belong to the target, so this is where TLS starts.
void TWHttp::DoConnected() {
  fEngine.reset();
  if (fSecure) {
    auto engine = std::make_unique<TSslSession>(true);
    engine->ClientOptions() = SslOptions;
    // A lower version in SslOptions is raised to TLSv1_2 and a higher one is kept; peer
    // verification is switched on whatever SslOptions says.
    engine->ClientOptions().SSLVersion = std::max(SslOptions.SSLVersion, TLSv1_2);
    engine->ClientOptions().VerifyPeer = true;
    // The target's name, also behind a proxy, because the TLS session runs with the target through
    // the tunnel.
    engine->HostName = fHost;
    engine->OnDeliver = [this](const uint8_t* b, int32_t n) -> int32_t { return fSocket.Send(b, n) ? n : 0; };
    engine->OnConsume = [this](const uint8_t* b, int32_t n) -> int32_t { return Consume(b, n, true); };
    // Stored before Connect, so that Send and SocketReceived already go through the engine once
    // the handshake begins.
    fEngine = std::move(engine);
    fEngine->Connect();
  }
  if (OnConnect) OnConnect(this);
}

void TWHttp::CreateTunnel() {
  auto r = std::make_unique<THttpRequest>("CONNECT", fHost + ":" + fPort);
  r->Headers().Add("Host", fHost + ":" + fPort);
  r->Headers().Add("Pragma", "no-cache");
  // CONNECT takes the ordinary Send path, so OnRequest sees it and a 407 answer is handled as for
  // other requests.
  Send(std::move(r));
}

void TWHttp::SocketConnected() {
  try {
    int32_t size = fSocket.SocketRecvBufSize();
    if (size > 0) fBuffer.resize(size_t(size));
    // A waiting request goes first. This is how a CONNECT whose 407 came with a closed connection
    // continues on the new one, instead of starting over without its credentials.
    if (fRequest)
      DoSend();
    else if (fUseProxy && fSecure)
      CreateTunnel();
    else
      DoConnected();
  } catch (const Exception& e) {
    Fail(std::make_unique<EWHttpError>(e.Message));
  } catch (const std::exception& e) {
    Fail(std::make_unique<EWHttpError>(e.what()));
  }
}

void TWHttp::SocketReceived() {
  // Blocks already waiting are read in the same turn, a few at most so that timers and other windows
  // get theirs; the handlers may close or free the session, so each block checks that it still stands.
  std::shared_ptr<bool> alive = fAlive;
  uint64_t generation = fGeneration;
  for (int block = 0; block < kBlocksPerTurn; ++block) {
    int32_t n = fSocket.Read(fBuffer.data(), int32_t(fBuffer.size()));
    if (n <= 0) return;
    try {
      // With an engine the bytes are TLS records; the decrypted data comes back through OnConsume
      // into Consume with FromEngine set.
      if (fEngine)
        fEngine->Feed(fBuffer.data(), n);
      else
        Consume(fBuffer.data(), n, false);
    } catch (const Exception& e) {
      Fail(std::make_unique<EWHttpError>(e.Message));
      return;
    } catch (const std::exception& e) {
      Fail(std::make_unique<EWHttpError>(e.what()));
      return;
    }
    // The flag must be tested first: when a handler has freed the session, the members read after
    // it no longer exist.
    if (!*alive || generation != fGeneration || !fConnected) return;
  }
}

int32_t TWHttp::Consume(const uint8_t* Buffer, int32_t Count, bool FromEngine) {
  // Without a request in progress the session is a raw stream, and the bytes go to OnReceive as
  // they come.
  if (!fRequest) {
    if (Count > 0 && OnReceive) OnReceive(this, Buffer, Count);
    return Count;
  }
  uint64_t generation = fGeneration;
  int32_t used = Count;
  std::unique_ptr<THttpResponse> response = fParser.Decode(Buffer, used, fRequest.get());
  if (!response) return used;
  // Moved out before the handlers run, so that they can send the next request from inside
  // OnResponse or OnHttpDone.
  std::unique_ptr<THttpRequest> request = std::move(fRequest);
  HandleResponse(request, *response);
  if (generation != fGeneration || used >= Count) return used;
  const uint8_t* rest = Buffer + used;
  int32_t left = Count - used;
  // A new request was sent while bytes of this block remain. They arrived before it went out, so
  // they cannot be its answer.
  if (fRequest) {
    Fail(std::make_unique<EWHttpError>("Unhandled data left after HTTP response processing"));
  } else if (fEngine && !FromEngine) {
    fEngine->Feed(rest, left); // the tunnel opened: what follows its answer is TLS
  } else if (OnReceive) {
    // Bytes of the switched protocol that came with its answer belong to that protocol.
    OnReceive(this, rest, left);
  }
  return Count;
}

bool TWHttp::HandleResponse(std::unique_ptr<THttpRequest>& Request, const THttpResponse& Response) {
  uint64_t generation = fGeneration;
  if (OnResponse) OnResponse(this, Response);
  if (generation != fGeneration) return true;
  // The session's own schemes are tried before libcurl. If a proxy offers Basic and NTLM, Basic
  // goes first; when a second 407 refuses it, a CONNECT request moves on to libcurl.
  if (Response.StatusCode() == 407 && Request->ProxyAuthorization(Response, ProxyUserName, ProxyPassword)) {
    Send(std::move(Request));
    return false;
  }
  if (Response.StatusCode() == 407 && Request->CreatingTunnel() && !ProxyUserName.empty() &&
      CurlSchemeOffered(Response)) {
    StartCurlTunnel();
    return false;
  }
  if (Response.StatusCode() == 200 && Request->CreatingTunnel())
    DoConnected();
  else if (OnHttpDone)
    OnHttpDone(this, *Request, Response);
  return true;
}

void TWHttp::SocketDisconnected() {
  uint64_t generation = fGeneration;
  try {
    if (fRequest) Consume(nullptr, 0, false); // a body that runs to the end of the connection is complete
  } catch (const Exception& e) {
    Fail(std::make_unique<EWHttpError>(e.Message));
    return;
  }
  // The final answer may have led a handler to close or reopen the session; this disconnect then
  // concerns the old connection.
  if (generation != fGeneration) return;
  // An unanswered request outside TLS is sent again on a new connection. In raw stream mode or
  // under TLS the loss is reported instead.
  if (!fRequest || fEngine || !fConnected) {
    if (OnDisconnect) OnDisconnect(this);
    return;
  }
  try {
    Reconnect();
  } catch (const Exception& e) {
    Fail(std::make_unique<EWHttpError>(e.Message));
  }
}

void TWHttp::SocketException(int32_t Error, const std::string& Source) {
  Fail(std::make_unique<EOSError>(SocketError(Error, "WSocket", Source)));
}

// OnException comes last, when the session is already closed, so the handler may call Connect at
// once. It becomes the owner of the exception.
void TWHttp::Fail(std::unique_ptr<Exception> E) {
  Close();
  fSocket.Close();
  if (OnException) OnException(this, std::move(E));
}

// ---- tunnels by libcurl

bool TWHttp::CurlSchemeOffered(const THttpResponse& Response) {
  std::vector<std::string> values;
  Response.Headers().Extract("Proxy-Authenticate", values);
  for (const std::string& v : values) {
    std::string scheme = LowerCase(v.substr(0, v.find(' ')));
    if (scheme == "ntlm" || scheme == "digest" || scheme == "negotiate") return true;
  }
  return false;
}

void TWHttp::StartCurlTunnel() {
  // libcurl makes its own connection to the proxy and runs the whole handshake
  fSocket.Close();
  fParser.Reset();
  fSpentTunnel.reset();
  TCurlTunnel::TTarget target{fProxyHost, fProxyPort, fHost, fPort, ProxyUserName, ProxyPassword};
  // The tunnel may finish after the session was closed or reopened; the captured number makes such
  // a late notice do nothing.
  uint64_t generation = fGeneration;
  fCurlTunnel = std::make_unique<TCurlTunnel>(std::move(target), [this, generation] {
    if (generation == fGeneration) CurlTunnelDone();
  });
}

void TWHttp::CurlTunnelDone() {
  // called from the tunnel's own window: it is kept until the next tunnel or the session's end
  fSpentTunnel = std::move(fCurlTunnel);
  // From here the descriptor is ours to hand on; the spent tunnel object no longer closes it.
  SOCKET s = fSpentTunnel->TakeSocket();
  std::string error = fSpentTunnel->Error();
  if (s == INVALID_SOCKET) {
    Fail(std::make_unique<EWHttpError>(error));
    return;
  }
  try {
    fSocket.Attach(s);
    int32_t size = fSocket.SocketRecvBufSize();
    if (size > 0) fBuffer.resize(size_t(size));
    DoConnected();
  } catch (const Exception& e) {
    Fail(std::make_unique<EWHttpError>(e.Message));
  }
}
