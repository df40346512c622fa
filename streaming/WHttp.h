#pragma once
// A small HTTP/1.1 client's message model: header lists, requests, responses and the incremental
// response parser. Heads are 8-bit text in the process's ANSI code page.
#include "platform/rtl/Exception.h"
#include "streaming/Stomp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TWHttp {
public:
  class THttpParser;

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
    int ProxyAuthRetries = 0;

  private:
    std::string fMethod;
    std::string fURL;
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

  private:
    void HeadLine(const std::string& Line, const THttpRequest* Request);
    uint8_t fBuffer[kLineBuffer];
    int32_t fOffset = 0;
    bool fPendingLine = false; // a line ended by CR whose LF may still follow
    std::unique_ptr<THttpResponse> fResponse;
    int32_t fContentLength = -1;
  };
};

// Matches "HTTP/d.d <blanks> ddd <blanks> [text]"; fills the parts.
bool MatchHttpStatusLine(std::string_view Line, std::string& Version, std::string& Code, std::string& Text);
