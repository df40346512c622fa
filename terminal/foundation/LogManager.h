#pragma once
// Log files written by one background writer thread per process. Producers put messages into a ring of
// 128 slots (so at most 127 wait) and return at once; the writer appends them, with an optional time and
// thread prefix, to 32 KB-buffered append-only files. The writer exists while at least one TLogFile does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win/FileTime.h"
#include "terminal/foundation/PreciseTime.h"

enum TLogFlag : uint8_t { lfTimeStamp, lfThreadId, lfLineBreak, lfFlush, lfWipeAfterUse };
// The one-byte set of TLogFlag (member n is bit n).
class TLogFlags {
public:
  constexpr TLogFlags() = default;
  constexpr TLogFlags(std::initializer_list<TLogFlag> items) {
    for (TLogFlag f : items)
      fBits = uint8_t(fBits | (1u << f));
  }
  constexpr bool Contains(TLogFlag f) const { return (fBits >> f) & 1u; }
  constexpr uint8_t ToBits() const { return fBits; }
  friend constexpr bool operator==(TLogFlags, TLogFlags) = default;

private:
  uint8_t fBits = 0;
};

enum TLogEncoding : uint8_t { leAnsi, leUtf8 };

class TLogManager;

// A counted, buffered append-only file. Write, Flush and SyncBuffer may be called from any thread.
class TBaseLoggingStream {
public:
  virtual ~TBaseLoggingStream() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void Flush() = 0;
  virtual void SyncBuffer() = 0;
  virtual int Write(const void* Buffer, int Count) = 0;
  virtual void SetBuffered(bool Value) = 0;
  TLogEncoding Encoding() const { return fEncoding; }

protected:
  TLogEncoding fEncoding = leUtf8;
};

class TLoggingStream final : public TBaseLoggingStream {
public:
  static constexpr int BufferSize = 32768;
  // Opens aFileName or, after a sharing violation, its numbered duplicates up to ShareViolationErrors
  // attempts. Raises EFCreateError naming aFileName and the system's error text.
  TLoggingStream(const std::string& aFileName, int ShareViolationErrors, TLogEncoding aEncoding);
  ~TLoggingStream() override;
  void AddRef() override { fRefCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() override;
  void Flush() override;
  void SyncBuffer() override;
  int Write(const void* Buffer, int Count) override;
  void SetBuffered(bool Value) override;
  const std::string& FileName() const { return fFileName; }

private:
  void WriteOut();        // fMutex held
  void WriteRaw(const void* Data, size_t Count); // fMutex held

  std::atomic<int32_t> fRefCount{1};
  std::string fFileName;
  int fHandle = -1;
  char* fBuffer = nullptr;
  int fBufferPos = 0;
  uint64_t fWriteTime = 0;
  bool fBuffered = true;
  std::mutex fMutex;
};

// One open log file. Write returns when the message is in the ring, or, with lfFlush, when it is on disk.
class TLogFile {
public:
  TLogFile(const std::string& aFileName, bool AllowDuplicates, TLogEncoding aEncoding);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // A text of at most 256 code points travels in the slot's own buffer; a longer one as a string (moved
  // when given as an rvalue). A secret (lfWipeAfterUse) is always copied, and the copy wiped.
  void Write(std::string_view aMsg, TLogFlags aFlags, const FILETIME& aTime);
  void Write(std::string&& aMsg, TLogFlags aFlags, const FILETIME& aTime);
  void Write(const char* aMsg, TLogFlags aFlags, const FILETIME& aTime) {
    Write(std::string_view(aMsg), aFlags, aTime);
  }
  void Write(const char16_t* aBuf, int aLen, TLogFlags aFlags, const FILETIME& aTime);
  void SyncBuffer();
  // The path actually opened (a numbered duplicate when the name was locked).
  const std::string& FileName() const;
  TLoggingStream* Stream() const { return fStream; }

private:
  TLogManager* fManager = nullptr;
  TLoggingStream* fStream = nullptr;
};

// Test hooks. The sink takes the writer's reports instead of the system log (WriteEventLog of wdUtils); the write hook runs on the writer thread
// before each record is written (it may throw or block); the stall time-out is how long a producer waits
// on a full ring or a flush before "log writer stalled" is reported (10000 ms). Empty functions restore.
using TEventLogSink = std::function<void(const std::string& Source, const std::string& Msg, uint16_t EventType)>;
void SetLogManagerEventSink(TEventLogSink Sink);
using TLogWriteHook = std::function<void(TLoggingStream* Stream, std::string_view Msg)>;
void SetLogWriteHook(TLogWriteHook Hook);
void SetLogStallTimeout(uint32_t Milliseconds);
// True while a writer thread exists (tests of the manager's lifetime).
bool LogManagerRunning();
