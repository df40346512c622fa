#pragma once
// STOMP frames: a command line, header lines, an empty line, the body and a NUL. TStompFrame holds one
// frame and writes its wire form; TStompParser cuts complete frames out of a byte stream that arrives
// in pieces of any size.
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TBytes = std::vector<uint8_t>;

// A frame that breaks the wire rules (line too long, bad content-length, frame past the size cap).
QB_DECLARE_EXCEPTION(EStompError, EConvertError)

class TStompFrame {
public:
  using THeader = std::pair<std::string, std::string>;

  explicit TStompFrame(std::string aCommand, std::vector<THeader> aHeaders = {}, TBytes aContent = {});

  const std::string& Command() const { return fCommand; }
  const TBytes& Content() const { return fContent; }
  void SetContent(const TBytes& aContent) { fContent = aContent; }
  void SetContent(std::string_view aText) { fContent.assign(aText.begin(), aText.end()); }
  const std::vector<THeader>& Headers() const { return fHeaders; }

  // The value of the first header of that name (letter case ignored), or "".
  std::string GetHeader(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Replaces the first header of that name or appends one; an empty value removes the header.
  void SetHeader(std::string_view name, std::string_view value);

  std::string ContentString() const { return std::string(fContent.begin(), fContent.end()); }
  // One "name:value" entry a line.
  std::string HeadersString() const;
  // The wire form; a "content-length" header is added when the frame has none. The command, header
  // names and values are escaped (\\ \c \n \r) as the reader un-escapes them.
  void SaveTo(std::string& out) const;
  TBytes ToBuffer() const;
  // A one-line description for logs.
  std::string ToString() const;

private:
  std::string fCommand;
  std::vector<THeader> fHeaders;
  TBytes fContent;
};

std::string BufToStr(const TBytes& buf);
TBytes StrToBuf(std::string_view text);

// The parser keeps its place between calls: each byte is looked at once, however the frame is cut.
class TStompParser {
public:
  static constexpr int32_t kInitialSize = 16384;
  static constexpr int32_t kCommandLimit = 128;
  static constexpr int32_t kHeaderLimit = 512;

  TStompParser();
  // Appends received bytes; raises EStompError when the bytes held would pass MaxFrameSize.
  void Write(const void* buffer, uint32_t length);
  // The next complete frame, removed from the ring, or null when none is complete yet.
  std::unique_ptr<TStompFrame> Parse();
  // Back to an empty 16 KB ring.
  void Reset();

  int32_t Capacity() const { return fBufLen; }
  int32_t Held() const { return fTail - fHead >= 0 ? fTail - fHead : fTail - fHead + fBufLen; }
  // Cap on the bytes of one frame (and so on what the ring may hold); settable.
  int64_t MaxFrameSize = 256LL << 20;
  // Caps on the header lines of one frame and on its head (command and header lines); settable.
  int32_t MaxHeaderCount = 256;
  int32_t MaxHeadSize = 65536;

private:
  enum class TStage { Command, Headers, Body };
  // Moves fScan to the next such byte (true) or to the end of what is held (false).
  bool Seek(uint8_t byte);
  // The line that starts at fLine (offset from fHead), un-escaped; false while its end has not arrived.
  bool ReadLine(int32_t limit, std::string& line);
  void CheckLine(int32_t reached, int32_t limit) const;
  std::string TakeLine(int32_t end) const;
  uint8_t At(int32_t offset) const { return fBuffer[size_t((fHead + offset) & fMask)]; }
  void CopyOut(int32_t offset, int32_t count, uint8_t* to) const;
  void Compact();
  void Restart();

  std::unique_ptr<uint8_t[]> fBuffer;
  int32_t fBufLen = kInitialSize;
  int32_t fHead = 0;
  int32_t fTail = 0;
  int32_t fMask = kInitialSize - 1;
  // the frame being read, offsets from fHead
  TStage fStage = TStage::Command;
  int32_t fLine = 0; // start of the line being read, or of the body
  int32_t fScan = 0; // bytes looked at so far
  int64_t fLength = -1; // content-length, or -1 for a body ended by NUL
  std::string fCommand;
  std::vector<TStompFrame::THeader> fHeaders;
};
