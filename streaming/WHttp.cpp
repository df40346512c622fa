/*
 * Turns HTTP/1.1 requests into bytes and cuts responses out of bytes that arrive in blocks of any
 * size. Headers are kept as whole lines in their order and found by a scan that ignores letter
 * case. Decode gathers one head line at a time and passes it to HeadLine, which fills the response
 * and, at the empty line, sets how many body bytes are to come. The parser keeps its place between
 * calls, so blocks must be fed in order, with one call without bytes when the connection ends.
 */
#include "streaming/WHttp.h"

#include "platform/rtl/RtlString.h"

#include <charconv>
#include <cstring>

namespace {

bool LineMatches(std::string_view line, std::string_view name) {
  // The colon must follow the name directly: "Host: a" matches "host", but "Hostname: a" does not,
  // as its fifth character is "n".
  return line.size() > name.size() && line[name.size()] == ':' && SameText(line.substr(0, name.size()), name);
}

bool IsBlankOrControl(char c) {
  // Compared as unsigned, so that bytes of 128 and above, as in UTF-8 text, do not count as
  // negative and get trimmed.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b]))
    ++b;
  while (e > b && IsBlankOrControl(s[e - 1]))
    --e;
  return std::string(s.substr(b, e - b));
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Text is UTF-8 in memory and in the system's ANSI code page on the wire; Decode converts the
// other way.
TBytes AnsiBytes(const std::string& utf8) {
  std::string b = Utf8ToCodePage(utf8, GetAnsiCodePage());
  return TBytes(b.begin(), b.end());
}

} // namespace

// In "HTTP/1.1 200 OK" the version is the first 8 characters, the code starts at 9 and the text at
// 13. A blank must follow the code, though the text after it may be empty. The outputs are set
// only on success.
bool MatchHttpStatusLine(std::string_view l, std::string& Version, std::string& Code, std::string& Text) {
  if (l.size() < 8 || l.substr(0, 5) != "HTTP/" || !IsDigit(l[5]) || l[6] != '.' || !IsDigit(l[7]))
    return false;
  size_t i = 8;
  size_t blanks = i;
  while (i < l.size() && IsSpace(l[i]))
    ++i;
  if (i == blanks || i + 3 > l.size() || !IsDigit(l[i]) || !IsDigit(l[i + 1]) || !IsDigit(l[i + 2]))
    return false;
  size_t code = i;
  i += 3;
  blanks = i;
  while (i < l.size() && IsSpace(l[i]))
    ++i;
  if (i == blanks) return false;
  Version.assign(l.substr(0, 8));
  Code.assign(l.substr(code, 3));
  Text.assign(l.substr(i));
  return true;
}

// ---- headers

int TWHttp::THttpHeaders::Match(std::string_view Name, int Index) const {
  // Index falls only on lines that match, because the name is tested first: Index 1 passes over
  // the first match and returns the second.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (LineMatches(fItems[i], Name) && Index-- == 0) return int(i);
  return -1;
}

void TWHttp::THttpHeaders::Add(std::string_view Name, std::string_view Value, THeaderAddMode Mode) {
  // hamAdd appends even when the name exists. The other modes change the first line of that name,
  // and append when there is none.
  int i = Mode == hamAdd ? -1 : Match(Name, 0);
  if (i < 0)
    fItems.push_back(std::string(Name) + ": " + std::string(Value));
  else if (Mode == hamComma)
    fItems[size_t(i)] += ", " + std::string(Value);
  else
    fItems[size_t(i)] = std::string(Name) + ": " + std::string(Value);
}

std::string TWHttp::THttpHeaders::Get(std::string_view Name, int Index) const {
  int i = Match(Name, Index);
  if (i < 0) return {};
  return TrimBlanks(std::string_view(fItems[size_t(i)]).substr(Name.size() + 1));
}

void TWHttp::THttpHeaders::Delete(std::string_view Name) {
  int i = Match(Name, 0);
  if (i >= 0) fItems.erase(fItems.begin() + i);
}

void TWHttp::THttpHeaders::Extract(std::string_view Name, std::vector<std::string>& Values) const {
  for (int i = 0;; ++i) {
    std::string v = Get(Name, i);
    if (v.empty()) return;
    Values.push_back(std::move(v));
  }
}

std::string TWHttp::THttpHeaders::ToString() const {
  std::string s;
  for (auto& l : fItems)
    s += l + "\r\n";
  return s;
}

std::string TWHttp::THttpHeaders::ToLogString() const {
  std::string s;
  for (auto& l : fItems) {
    size_t colon = l.find(':');
    std::string name = colon == std::string::npos ? l : l.substr(0, colon);
    // Credentials are kept out of the log, while the header's name still shows that they were
    // there.
    s += SameText(name, "Authorization") || SameText(name, "Proxy-Authorization") ? name + ": (hidden)" : l;
    s += "\r\n";
  }
  return s;
}

// ---- request and response

TBytes TWHttp::THttpRequest::Content(std::string_view Path) const {
  // Only the head is converted; the body is appended byte for byte. No Content-Length is added
  // here, so it must already be among the headers.
  TBytes out = AnsiBytes(fMethod + " " + std::string(Path) + " HTTP/1.1\r\n" + fHeaders.ToString() + "\r\n");
  out.insert(out.end(), fData.begin(), fData.end());
  return out;
}

TBytes TWHttp::THttpResponse::Content() const {
  TBytes out = AnsiBytes(fStatusLine + "\r\n" + fHeaders.ToString() + "\r\n");
  out.insert(out.end(), fData.begin(), fData.end());
  return out;
}

// ---- parser

void TWHttp::THttpParser::Reset() {
  // -1 means that the head is still being read; zero or more is the number of body bytes still
  // expected.
  fContentLength = -1;
  fResponse.reset();
  fOffset = 0;
  fPendingLine = false;
  fHeadSize = 0;
  fHeadLines = 0;
}

void TWHttp::THttpParser::HeadLine(const std::string& Line, const THttpRequest* Request) {
  THttpResponse& r = *fResponse;
  if (Line.empty()) {
    std::string te = r.fHeaders.Get("Transfer-Encoding");
    if (!te.empty())
      throw EParserError("HTTP Transfer-Encoding: " + te + " is not supported (" + r.fStatusLine + ")");
    int32_t code = r.fStatusCode;
    // These answers have no body whatever their headers say. For CONNECT, the bytes after the head
    // already belong to the tunnel.
    if ((code >= 100 && code <= 199) || code == 204 ||
        (code >= 200 && code <= 299 && Request && Request->CreatingTunnel())) {
      fContentLength = 0;
    } else {
      std::string cl = r.fHeaders.Get("Content-Length");
      int64_t n = -1;
      // The whole value must be a number: "12x" stops before the "x" and is refused. A missing or
      // refused length gives INT32_MAX, a body that runs until the connection closes.
      auto res = std::from_chars(cl.data(), cl.data() + cl.size(), n);
      bool ok = !cl.empty() && res.ec == std::errc() && res.ptr == cl.data() + cl.size() && n >= 0 &&
                n <= INT32_MAX;
      fContentLength = ok ? int32_t(n) : INT32_MAX;
    }
    return;
  }
  // A code of -1 marks a response whose status line has not come yet.
  if (r.fStatusCode == -1) {
    r.fStatusLine = Line;
    std::string version, code, text;
    if (!MatchHttpStatusLine(Line, version, code, text))
      throw EParserError("Invalid HTTP response: \"" + Line + "\"");
    r.fHttpVersion = version;
    r.fStatusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    r.fStatusText = text;
    return;
  }
  if (Line.find(": ") == std::string::npos)
    throw EParserError("Invalid HTTP header value \"" + Line + "\" (" + r.fStatusLine + ")");
  r.fHeaders.AddLine(Line);
}

// Count goes in as the bytes offered and comes out as the bytes used. A null Buffer says that the
// connection has ended. After an exception the partial state stays until Reset.
std::unique_ptr<TWHttp::THttpResponse> TWHttp::THttpParser::Decode(const uint8_t* Buffer, int32_t& Count,
                                                                   const THttpRequest* Request) {
  if (!fResponse) fResponse = std::make_unique<THttpResponse>();
  int32_t i = 0, n = Buffer ? Count : 0;
  auto endLine = [&] {
    std::string line = CodePageToUtf8(std::string_view(reinterpret_cast<char*>(fBuffer), size_t(fOffset)),
                                      GetAnsiCodePage());
    fOffset = 0;
    if (++fHeadLines > MaxHeadLines)
      throw EParserError("HTTP head of more than " + std::to_string(MaxHeadLines) + " lines (" +
                         fResponse->fStatusLine + ")");
    HeadLine(line, Request);
  };
  while (fContentLength < 0) {
    // A block ending in CR leaves the line open. If the next block starts with LF, that byte is
    // skipped, so it does not pass for an empty line and end the head early.
    if (fPendingLine) {
      // A line ended by CR: a following LF (also at the start of the next block) is part of its end.
      if (i < n) {
        if (Buffer[i] == '\n') ++i;
      } else if (n != 0) {
        break;
      }
      fPendingLine = false;
      endLine();
      continue;
    }
    if (i >= n) break;
    uint8_t b = Buffer[i++];
    if (++fHeadSize > MaxHeadSize)
      throw EParserError("HTTP head larger than " + std::to_string(MaxHeadSize) + " bytes (" +
                         fResponse->fStatusLine + ")");
    if (b == '\n') {
      endLine();
    } else if (b == '\r') {
      fPendingLine = true;
    } else {
      fBuffer[fOffset++] = b;
      // Checked after each byte, so fOffset is below kLineBuffer whenever the next one is stored.
      if (fOffset >= kLineBuffer)
        throw EParserError("HTTP header too large (" + fResponse->fStatusLine + ")");
    }
  }
  if (fContentLength > 0 && i < n) {
    // With 10 bytes expected and 25 at hand, 10 are taken; the other 15 stay with the caller, who
    // sees them from Count.
    int32_t take = std::min(fContentLength, n - i);
    if (int64_t(fResponse->fData.size()) + take > MaxBodySize)
      throw EParserError("HTTP body larger than " + std::to_string(MaxBodySize) + " bytes (" +
                         fResponse->fStatusLine + ")");
    fResponse->fData.insert(fResponse->fData.end(), Buffer + i, Buffer + i + take);
    fContentLength -= take;
    i += take;
  }
  Count = i;
  bool complete = fContentLength == 0 || (fContentLength > 0 && n == 0);
  if (!complete) return nullptr;
  // Taken out before Reset, which would otherwise destroy the finished response.
  auto done = std::move(fResponse);
  Reset();
  return done;
}
