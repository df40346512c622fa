#include "streaming/Stomp.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

#include <charconv>
#include <cstring>

namespace {

void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case ':':
      out += "\\c";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
}

} // namespace

TStompFrame::TStompFrame(std::string aCommand, std::vector<THeader> aHeaders, TBytes aContent)
    : fCommand(std::move(aCommand)), fHeaders(std::move(aHeaders)), fContent(std::move(aContent)) {}

std::string TStompFrame::GetHeader(std::string_view name) const {
  for (auto& h : fHeaders)
    if (SameText(h.first, name)) return h.second;
  return {};
}

bool TStompFrame::HasHeader(std::string_view name) const {
  for (auto& h : fHeaders)
    if (SameText(h.first, name)) return true;
  return false;
}

void TStompFrame::SetHeader(std::string_view name, std::string_view value) {
  for (auto it = fHeaders.begin(); it != fHeaders.end(); ++it) {
    if (SameText(it->first, name)) {
      if (value.empty())
        fHeaders.erase(it);
      else
        it->second.assign(value);
      return;
    }
  }
  if (!value.empty()) fHeaders.emplace_back(std::string(name), std::string(value));
}

std::string TStompFrame::HeadersString() const {
  std::string s;
  for (auto& h : fHeaders) {
    s += h.first;
    s += ':';
    s += h.second;
    s += '\n';
  }
  return s;
}

void TStompFrame::SaveTo(std::string& out) const {
  out.reserve(out.size() + fCommand.size() + fContent.size() + 64 * (fHeaders.size() + 1));
  AppendEscaped(out, fCommand);
  out += '\n';
  bool hasLength = false;
  for (auto& h : fHeaders) {
    AppendEscaped(out, h.first);
    out += ':';
    AppendEscaped(out, h.second);
    out += '\n';
    hasLength = hasLength || SameText(h.first, "content-length");
  }
  if (!hasLength) {
    out += "content-length:";
    out += std::to_string(fContent.size());
    out += '\n';
  }
  out += '\n';
  out.append(fContent.begin(), fContent.end());
  out += '\0';
}

TBytes TStompFrame::ToBuffer() const {
  std::string s;
  SaveTo(s);
  return TBytes(s.begin(), s.end());
}

std::string TStompFrame::ToString() const {
  std::string s = fCommand;
  if (!fHeaders.empty()) {
    s += " (";
    bool first = true;
    for (auto& h : fHeaders) {
      if (!first) s += ',';
      first = false;
      std::string entry = h.first + ":" + h.second;
      // comma-separated form: quote entries holding blanks, commas or quotes
      if (entry.find_first_of(" ,\"") != std::string::npos) {
        std::string q = "\"";
        for (char c : entry)
          q += c == '"' ? std::string("\"\"") : std::string(1, c);
        entry = q + "\"";
      }
      s += entry;
    }
    s += ")";
  }
  if (!fContent.empty()) {
    s += ' ';
    s += ContentString();
  }
  return s;
}

std::string BufToStr(const TBytes& buf) {
  return std::string(buf.begin(), buf.end());
}
TBytes StrToBuf(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

// ---- TStompParser

TStompParser::TStompParser() : fBuffer(new uint8_t[kInitialSize]) {}

void TStompParser::Reset() {
  fBuffer.reset(new uint8_t[kInitialSize]);
  fBufLen = kInitialSize;
  fMask = kInitialSize - 1;
  fHead = fTail = 0;
}

void TStompParser::Write(const void* buffer, uint32_t length) {
  if (!buffer || length == 0) return;
  int64_t held = Held();
  if (held + int64_t(length) > MaxFrameSize)
    throw EStompError("Frame larger than " + std::to_string(MaxFrameSize) + " bytes");
  if (int64_t(length) >= int64_t(fBufLen) - held) {
    int64_t size = fBufLen;
    while (int64_t(length) >= size - held)
      size *= 2;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[size_t(size)]);
    // held bytes move to the start: from fHead to the end of the old ring, then from its start
    int32_t n = int32_t(held);
    if (fHead <= fTail) {
      std::memcpy(grown.get(), fBuffer.get() + fHead, size_t(n));
    } else {
      int32_t first = fBufLen - fHead;
      std::memcpy(grown.get(), fBuffer.get() + fHead, size_t(first));
      std::memcpy(grown.get() + first, fBuffer.get(), size_t(fTail));
    }
    fBuffer = std::move(grown);
    fBufLen = int32_t(size);
    fMask = fBufLen - 1;
    fHead = 0;
    fTail = n;
  }
  auto src = static_cast<const uint8_t*>(buffer);
  uint32_t first = std::min<uint32_t>(length, uint32_t(fBufLen - fTail));
  std::memcpy(fBuffer.get() + fTail, src, first);
  if (first < length) std::memcpy(fBuffer.get(), src + first, length - first);
  fTail = (fTail + int32_t(length)) & fMask;
}

TStompParser::TLine TStompParser::ReadLine(int32_t& index, int32_t limit, std::string& line) const {
  line.clear();
  bool escape = false;
  uint8_t prev = 0;
  for (;;) {
    if (index == fTail) return TLine::Incomplete;
    uint8_t b = fBuffer[size_t(index)];
    index = (index + 1) & fMask;
    if (b == '\n') {
      if (prev == '\r' && !line.empty() && line.back() == '\r') line.pop_back();
      return TLine::Complete;
    }
    if (int32_t(line.size()) > limit)
      throw EStompError("Frame line longer than " + std::to_string(limit + 1) + " bytes");
    if (escape) {
      escape = false;
      switch (b) {
      case '\\':
        line += '\\';
        break;
      case 'c':
        line += ':';
        break;
      case 'n':
        line += '\n';
        break;
      case 'r':
        line += '\r';
        break;
      default:
        break;
      }
    } else if (b == '\\') {
      escape = true;
    } else {
      line += char(b);
    }
    prev = b;
  }
}

void TStompParser::Compact() {
  if (fHead == fTail && fBufLen > 32768) Reset();
}

std::unique_ptr<TStompFrame> TStompParser::Parse() {
  if (fHead == fTail) return nullptr;
  std::string line;
  int32_t index = fHead;
  // Empty lines before a command are heart-beats, consumed for good.
  for (;;) {
    if (ReadLine(index, kCommandLimit, line) == TLine::Incomplete) return nullptr;
    if (!line.empty()) break;
    fHead = index;
  }
  std::string command = line;
  std::vector<TStompFrame::THeader> headers;
  for (;;) {
    if (ReadLine(index, kHeaderLimit, line) == TLine::Incomplete) return nullptr;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      headers.emplace_back(line, std::string());
    else
      headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  TStompFrame probe("", headers);
  int32_t avail = index <= fTail ? fTail - index : fTail - index + fBufLen;
  TBytes body;
  if (probe.HasHeader("content-length")) {
    std::string text = probe.GetHeader("content-length");
    int64_t n = -1;
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
      throw EStompError("'" + text + "' is not a valid integer value");
    if (n < 0 || n > MaxFrameSize) throw EStompError("Invalid content-length " + text);
    if (avail < n + 1) return nullptr; // the body or the byte after it has not arrived
    body.resize(size_t(n));
    int32_t first = std::min<int32_t>(int32_t(n), fBufLen - index);
    std::memcpy(body.data(), fBuffer.get() + index, size_t(first));
    if (first < n) std::memcpy(body.data() + first, fBuffer.get(), size_t(n - first));
    fHead = (index + int32_t(n) + 1) & fMask;
  } else {
    int32_t i = index;
    for (;;) {
      if (i == fTail) return nullptr;
      if (fBuffer[size_t(i)] == 0) break;
      i = (i + 1) & fMask;
    }
    int32_t n = i >= index ? i - index : i - index + fBufLen;
    body.resize(size_t(n));
    int32_t first = std::min<int32_t>(n, fBufLen - index);
    std::memcpy(body.data(), fBuffer.get() + index, size_t(first));
    if (first < n) std::memcpy(body.data() + first, fBuffer.get(), size_t(n - first));
    fHead = (i + 1) & fMask;
  }
  Compact();
  return std::make_unique<TStompFrame>(std::move(command), std::move(headers), std::move(body));
}
