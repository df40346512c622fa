/*
 * Turns STOMP frames into bytes and back. SaveTo writes a TStompFrame with its command and headers
 * escaped. In TStompParser, Write appends input in pieces of any size to a ring buffer, and Parse
 * resumes where it stopped, moving fStage from Command through Headers to Body and returning
 * nullptr until a frame is complete. One Write may bring several frames, so Parse should be called
 * until it returns nullptr. fLine and fScan are offsets from fHead, not buffer indexes.
 */
#include "streaming/Stomp.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"

#include <algorithm>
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

// Names match without regard to case, and the first of several equal names wins. A missing header
// and one with an empty value both give ""; HasHeader tells them apart.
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

// An empty value removes the header, so this cannot store an empty one. An existing header keeps
// its place in the order, and only the first match is changed or erased.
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
  // The length lets a receiver take content that itself holds zero bytes. A content-length header
  // already present is written as it stands, so whoever sets it must keep it equal to the
  // content's size.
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

// For display, without escaping: SEND with destination=/q and x=a b becomes SEND
// (destination:/q,"x:a b").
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

namespace {

// Un-escapes one line; a CR before the LF goes.
std::string Unescape(const uint8_t* p, size_t n) {
  std::string line;
  line.reserve(n);
  bool escape = false;
  uint8_t prev = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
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
  // prev is the raw last byte, which separates a real CR from an escaped one: a line ending in
  // backslash and r has prev 'r' and keeps its carriage return.
  if (prev == '\r' && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

} // namespace

TStompParser::TStompParser() : fBuffer(new uint8_t[kInitialSize]) {}

void TStompParser::Restart() {
  fStage = TStage::Command;
  fLine = fScan = 0;
  fLength = -1;
  fCommand.clear();
  fHeaders.clear();
}

// Drops all held bytes along with the partly read frame, while Restart clears only the frame
// state. kInitialSize must be a power of two, because fMask wraps indexes with a bitwise and.
void TStompParser::Reset() {
  fBuffer.reset(new uint8_t[kInitialSize]);
  fBufLen = kInitialSize;
  fMask = kInitialSize - 1;
  fHead = fTail = 0;
  Restart();
}

// Copies from the ring in at most two parts. With fBufLen 8, fHead 6, offset 0 and count 4, two
// bytes come from index 6 and two from index 0.
void TStompParser::CopyOut(int32_t offset, int32_t count, uint8_t* to) const {
  if (count <= 0) return;
  int32_t from = (fHead + offset) & fMask;
  int32_t first = std::min(count, fBufLen - from);
  std::memcpy(to, fBuffer.get() + from, size_t(first));
  if (first < count) std::memcpy(to + first, fBuffer.get(), size_t(count - first));
}

void TStompParser::Write(const void* buffer, uint32_t length) {
  if (!buffer || length == 0) return;
  int64_t held = Held();
  // Counts everything held, so complete frames that Parse has not yet taken add up towards the
  // limit. The throw comes before any change to the buffer.
  if (held + int64_t(length) > MaxFrameSize)
    throw EStompError("Frame larger than " + std::to_string(MaxFrameSize) + " bytes");
  // Growing at equality keeps one slot free, so fHead == fTail can only mean empty. With size 16
  // and 10 held, 5 more bytes fit, but 6 double the buffer to 32. Doubling also keeps the size a
  // power of two for fMask.
  if (int64_t(length) >= int64_t(fBufLen) - held) {
    int64_t size = fBufLen;
    while (int64_t(length) >= size - held)
      size *= 2;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[size_t(size)]);
    // held bytes move to the start; the scan offsets count from fHead and stay as they are
    CopyOut(0, int32_t(held), grown.get());
    fBuffer = std::move(grown);
    fBufLen = int32_t(size);
    fMask = fBufLen - 1;
    fHead = 0;
    fTail = int32_t(held);
  }
  auto src = static_cast<const uint8_t*>(buffer);
  uint32_t first = std::min<uint32_t>(length, uint32_t(fBufLen - fTail));
  std::memcpy(fBuffer.get() + fTail, src, first);
  if (first < length) std::memcpy(fBuffer.get(), src + first, length - first);
  fTail = (fTail + int32_t(length)) & fMask;
}

// Whether a line or head is too long depends only on where it has reached, not on how the bytes came.
void TStompParser::CheckLine(int32_t reached, int32_t limit) const {
  // an escape takes two bytes for one: past twice the limit no line can stay within it
  if (reached - fLine > 2 * (limit + 2))
    throw EStompError("Frame line longer than " + std::to_string(limit + 1) + " bytes");
  if (fStage != TStage::Command && reached > MaxHeadSize)
    throw EStompError("Frame head longer than " + std::to_string(MaxHeadSize) + " bytes");
}

// Leaves fScan on the byte when found, otherwise at the end of the held data, so the next call
// does not search the same bytes again.
bool TStompParser::Seek(uint8_t byte) {
  int32_t held = Held();
  while (fScan < held) {
    int32_t from = (fHead + fScan) & fMask;
    int32_t run = std::min(held - fScan, fBufLen - from);
    auto* p = static_cast<const uint8_t*>(std::memchr(fBuffer.get() + from, byte, size_t(run)));
    if (p) {
      fScan += int32_t(p - (fBuffer.get() + from));
      return true;
    }
    fScan += run;
  }
  return false;
}

// The check runs on incomplete lines too, so an endless line is refused without waiting for its
// LF. The raw length is only a rough bound; the exact limit applies to the un-escaped text below.
// On success fScan is just past the LF, and the caller moves fLine there.
bool TStompParser::ReadLine(int32_t limit, std::string& line) {
  bool complete = Seek('\n');
  CheckLine(fScan, limit);
  if (!complete) return false;
  line = TakeLine(fScan);
  ++fScan;
  if (int32_t(line.size()) > limit + 1)
    throw EStompError("Frame line longer than " + std::to_string(limit + 1) + " bytes");
  return true;
}

std::string TStompParser::TakeLine(int32_t end) const {
  int32_t n = end - fLine;
  std::string raw(size_t(n), '\0');
  CopyOut(fLine, n, reinterpret_cast<uint8_t*>(raw.data()));
  return Unescape(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

void TStompParser::Compact() {
  // Gives memory back after a large frame. Only an empty buffer is replaced, so no bytes need
  // moving.
  if (fHead == fTail && fBufLen > 32768) {
    fBuffer.reset(new uint8_t[kInitialSize]);
    fBufLen = kInitialSize;
    fMask = kInitialSize - 1;
    fHead = fTail = 0;
  }
}

std::unique_ptr<TStompFrame> TStompParser::Parse() {
  std::string line;
  // Empty lines before a command are heart-beats, consumed for good.
  while (fStage == TStage::Command) {
    if (!ReadLine(kCommandLimit, line)) return nullptr;
    if (line.empty()) {
      // Moving fHead past the blank line keeps heart-beats out of the head size limit; the offsets
      // count from fHead and so return to 0 with it.
      fHead = (fHead + fScan) & fMask;
      fLine = fScan = 0;
      continue;
    }
    fCommand = std::move(line);
    fLine = fScan;
    fStage = TStage::Headers;
  }
  while (fStage == TStage::Headers) {
    if (!ReadLine(kHeaderLimit, line)) return nullptr;
    fLine = fScan;
    if (line.empty()) {
      fStage = TStage::Body;
      TStompFrame probe("", fHeaders);
      if (probe.HasHeader("content-length")) {
        std::string text = probe.GetHeader("content-length");
        int64_t n = -1;
        auto r = std::from_chars(text.data(), text.data() + text.size(), n);
        // The whole text must be a number: "12 " stops before the end and "+12" does not parse at
        // all. "-1" does parse and is refused by the range check. Without this header fLength
        // stays -1 and the body ends at the first zero byte.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size())
          throw EStompError("'" + text + "' is not a valid integer value");
        if (n < 0 || n > MaxFrameSize) throw EStompError("Invalid content-length " + text);
        fLength = n;
      }
      break;
    }
    if (int32_t(fHeaders.size()) >= MaxHeaderCount)
      throw EStompError("Frame with more than " + std::to_string(MaxHeaderCount) + " header lines");
    // Only the first colon separates: "host:x:1" gives "host" and "x:1". Blanks around it are
    // kept.
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      fHeaders.emplace_back(std::move(line), std::string());
    else
      fHeaders.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  int32_t held = Held();
  int32_t size;
  if (fLength >= 0) {
    if (held - fLine < fLength + 1) return nullptr; // the body or the byte after it has not arrived
    size = int32_t(fLength);
  } else {
    if (!Seek(0)) return nullptr;
    size = fScan - fLine;
  }
  TBytes body(static_cast<size_t>(size));
  CopyOut(fLine, size, body.data());
  auto frame = std::make_unique<TStompFrame>(std::move(fCommand), std::move(fHeaders), std::move(body));
  // Skips head, body and the byte after it. For "SEND", two LFs, "hi" and a zero byte, fLine is 6
  // and size 2, so fHead moves by 9, to the next frame. Restart must follow, as the old offsets no
  // longer fit the new fHead.
  fHead = (fHead + fLine + size + 1) & fMask;
  Restart();
  Compact();
  return frame;
}
