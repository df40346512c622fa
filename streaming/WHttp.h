#pragma once
// A small HTTP/1.1 client: header lists, requests, responses, the incremental response parser and the
// session over the asynchronous socket (system proxy, CONNECT tunnel, TLS end to end). Heads are 8-bit
// text in the process's ANSI code page.
#include "platform/rtl/Exception.h"
#include "streaming/SslEngine.h"
#include "streaming/Stomp.h"
#include "streaming/WSocket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

QB_DECLARE_EXCEPTION(EWHttpError, Exception)

// An HTTP authentication scheme answering proxy challenges; UserName and Password are the session's proxy
// credentials (empty when none were given).
class THttpAuthentication {
public:
  enum TWhatNext { wnAskTheProgram, wnDoRequest, wnFail };
  virtual ~THttpAuthentication() = default;
  virtual int Steps() const = 0;
  virtual TWhatNext Next() = 0;
  virtual std::string Authentication() = 0;
  std::vector<std::string> Params;
  std::string UserName;
  std::string Password;
};
using THttpAuthClass = std::function<std::unique_ptr<THttpAuthentication>()>;
// Schemes by name (letter case ignored); "Basic" is registered by default.
void RegisterHttpAuthClass(const std::string& Scheme, THttpAuthClass Create);
THttpAuthClass FindAuthClass(const std::string& Scheme);

class TWHttp {
public:
  class THttpParser;
  class THttpResponse;

  class THttpHeaders {
  public:
    enum THeaderAddMode { hamAdd, hamComma, hamReplace };
    void Add(std::string_view Name, std::string_view Value, THeaderAddMode Mode = hamAdd);
    // The Index-th value of that name (from 0), trimmed; empty when there are fewer.
    std::string Get(std::string_view Name, int Index = 0) const;
    void Delete(std::string_view Name);
    // Every value of that name up to the first empty one.
    void Extract(std::string_view Name, std::vector<std::string>& Values) const;
    // Every line followed by CR LF.
    std::string ToString() const;
    // The same with the values of Authorization and Proxy-Authorization hidden, for logs.
    std::string ToLogString() const;
    void AddLine(std::string Line) { fItems.push_back(std::move(Line)); }
    const std::vector<std::string>& Lines() const { return fItems; }
    int Count() const { return int(fItems.size()); }

  private:
    int Match(std::string_view Name, int Index) const;
    std::vector<std::string> fItems;
  };

  class THttpFrame {
  public:
    virtual ~THttpFrame() = default;
    THttpHeaders& Headers() { return fHeaders; }
    const THttpHeaders& Headers() const { return fHeaders; }
    TBytes& Data() { return fData; }
    const TBytes& Data() const { return fData; }

  protected:
    friend class THttpParser;
    THttpHeaders fHeaders;
    TBytes fData;
  };

  class THttpRequest : public THttpFrame {
  public:
    THttpRequest(std::string Method, std::string URL) : fMethod(std::move(Method)), fURL(std::move(URL)) {}
    const std::string& Method() const { return fMethod; }
    const std::string& URL() const { return fURL; }
    // Request line with Path, headers, empty line (ANSI code page), then the body.
    TBytes Content(std::string_view Path) const;
    bool CreatingTunnel() const { return fMethod == "CONNECT"; }
    // Answers a 407 with the next step of a known scheme; false gives up.
    bool ProxyAuthorization(const THttpResponse& Response, const std::string& UserName = {},
                            const std::string& Password = {});
    int ProxyAuthRetries = 0;
    int Reconnects = 0; // reconnects made for this request

  private:
    std::string fMethod;
    std::string fURL;
    std::unique_ptr<THttpAuthentication> fProxyAuth;
  };

  class THttpResponse : public THttpFrame {
  public:
    const std::string& HttpVersion() const { return fHttpVersion; }
    int32_t StatusCode() const { return fStatusCode; }
    const std::string& StatusText() const { return fStatusText; }
    const std::string& StatusLine() const { return fStatusLine; }
    TBytes Content() const;

  private:
    friend class THttpParser;
    std::string fHttpVersion;
    std::string fStatusText;
    int32_t fStatusCode = -1;
    std::string fStatusLine;
  };

  class THttpParser {
  public:
    static constexpr int32_t kLineBuffer = 8192;
    THttpParser() { Reset(); }
    void Reset();
    // Parses up to Count bytes; returns a complete response or null when more bytes are needed.
    // Count comes back as the bytes consumed; bytes after a complete response are left.
    // Count 0 means the connection has ended.
    std::unique_ptr<THttpResponse> Decode(const uint8_t* Buffer, int32_t& Count, const THttpRequest* Request);
    // Caps on one response; past them Decode raises EParserError. Settable.
    int32_t MaxHeadLines = 100;
    int32_t MaxHeadSize = 65536;
    int32_t MaxBodySize = 1 << 20;

  private:
    void HeadLine(const std::string& Line, const THttpRequest* Request);
    uint8_t fBuffer[kLineBuffer];
    int32_t fOffset = 0;
    bool fPendingLine = false; // a line ended by CR whose LF may still follow
    std::unique_ptr<THttpResponse> fResponse;
    int32_t fContentLength = -1;
    int32_t fHeadSize = 0;
    int32_t fHeadLines = 0;
  };

  // ---- the session
  using TNotifyEvent = std::function<void(TWHttp* Sender)>;
  using TErrorEvent = std::function<void(TWHttp* Sender, std::unique_ptr<Exception> Error)>;
  using TRequestEvent = std::function<void(TWHttp* Sender, const THttpRequest& Request)>;
  using TResponseEvent = std::function<void(TWHttp* Sender, const THttpResponse& Response)>;
  using THttpDoneEvent =
      std::function<void(TWHttp* Sender, const THttpRequest& Request, const THttpResponse& Response)>;
  using TReceiveEvent = std::function<void(TWHttp* Sender, const uint8_t* Buffer, int32_t Length)>;
  using TDeliverEvent = std::function<void(TWHttp* Sender, int32_t Count)>;

  static constexpr int kMaxReconnects = 3; // per request, so a proxy that keeps closing cannot loop
  // Blocks read in one turn of the socket's notification while more are waiting.
  static constexpr int kBlocksPerTurn = 8;

  TWHttp();
  ~TWHttp();
  TWHttp(const TWHttp&) = delete;
  TWHttp& operator=(const TWHttp&) = delete;

  void Connect(const std::string& Host, const std::string& Port, bool Secure);
  void Close();
  void Send(std::unique_ptr<THttpRequest> Request);
  void Send(const void* Buffer, int32_t Length);
  std::string GetPath(const THttpRequest& Request) const;

  bool Connected() const { return fConnected; }
  bool Secure() const { return fSecure; }
  const std::string& Host() const { return fHost; }
  const std::string& Port() const { return fPort; }
  bool UsingProxy() const { return fUseProxy; }
  const std::string& ProxyHost() const { return fProxyHost; }
  const std::string& ProxyPort() const { return fProxyPort; }
  uint32_t RecvTimeout() const { return fSocket.RecvTimeout; }
  void SetRecvTimeout(uint32_t Value) { fSocket.RecvTimeout = Value; }
  uint32_t SendTimeout() const { return fSocket.SendTimeout; }
  void SetSendTimeout(uint32_t Value) { fSocket.SendTimeout = Value; }
  // Client options for TLS sessions (extra trusted roots); the version floor stays TLS 1.2.
  TSslSessionOptions SslOptions;
  // Credentials for a proxy that asks for them (never logged).
  std::string ProxyUserName;
  std::string ProxyPassword;
  const TSslSession* Engine() const { return fEngine.get(); }
  TWSocket& Socket() { return fSocket; }

  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;
  TErrorEvent OnException;
  TRequestEvent OnRequest;
  TResponseEvent OnResponse;
  THttpDoneEvent OnHttpDone;
  TReceiveEvent OnReceive;
  TDeliverEvent OnDeliver;

  // A tunnel that libcurl opens through a proxy asking for NTLM, Digest or Negotiate (WHttp.Tunnel.cpp).
  class TCurlTunnel;

private:
  void DoSend();
  void DoConnected();
  void CreateTunnel();
  static bool CurlSchemeOffered(const THttpResponse& Response);
  void StartCurlTunnel();
  void CurlTunnelDone();
  void Reconnect();
  int32_t Consume(const uint8_t* Buffer, int32_t Count, bool FromEngine);
  bool HandleResponse(std::unique_ptr<THttpRequest>& Request, const THttpResponse& Response);
  void Fail(std::unique_ptr<Exception> E);
  void SocketConnected();
  void SocketReceived();
  void SocketDisconnected();
  void SocketException(int32_t Error, const std::string& Source);

  std::string fHost, fPort;
  bool fSecure = false;
  bool fUseProxy = false;
  std::string fProxyHost, fProxyPort;
  TBytes fBuffer;
  TWSocket fSocket;
  THttpParser fParser;
  std::unique_ptr<THttpRequest> fRequest;
  bool fConnected = false;
  std::unique_ptr<TSslSession> fEngine;
  uint64_t fGeneration = 0; // grows on every Connect and Close: handlers check it after events
  std::unique_ptr<TCurlTunnel> fCurlTunnel;
  std::unique_ptr<TCurlTunnel> fSpentTunnel; // done, kept until it is safe to destroy
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true); // false once destroyed: for loops over callbacks
};

// Matches "HTTP/d.d <blanks> ddd <blanks> [text]"; fills the parts.
bool MatchHttpStatusLine(std::string_view Line, std::string& Version, std::string& Code, std::string& Text);
