/*
 * Writes log messages to files from one background thread, so that callers seldom wait for the
 * disk. TLogFile hands its text as UTF-8 to Enqueue, which places it in a ring of slots; the
 * TLogManager thread takes the slots in order, adds prefix and line break, and passes the bytes to
 * a TLoggingStream, which buffers them. One manager serves the TLogFile objects, created with the
 * first and destroyed with the last. Each queued record holds a reference to its stream, so a
 * TLogFile may go away before its records are written.
 */
#include "terminal/foundation/LogManager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "terminal/foundation/PreciseTime.h"
#include "terminal/foundation/SecureString.h"
#include "terminal/foundation/wdUtils.h"

namespace {

// One slot stays free so that equal indexes can mean empty; at most 127 records wait at a time.
constexpr int RingSize = 128;
// With 1024 bytes to a slot, the ring reserves 128 KB up front.
constexpr size_t InlineChars = 256;
constexpr size_t InlineBytes = 4 * InlineChars; // UTF-8 of 256 code points
// In milliseconds: the time since the last write after which SyncBuffer empties a buffer, and also
// the longest sleep of the writer thread.
constexpr uint64_t SyncInterval = 1000;

std::mutex gHookLock;
TEventLogSink gSink;
TLogWriteHook gWriteHook;
// Spares WriteRecord the lock on gHookLock for each record while no hook is set.
std::atomic<bool> gHasWriteHook{false};
std::atomic<uint32_t> gStallTimeout{10000};

uint32_t CurrentThread32() {
  return uint32_t(GetCurrentThreadId());
}

std::string ExecutableName() {
  char buf[4096];
  // readlink does not terminate the buffer, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "quellbar";
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ThisModulePath() {
  Dl_info info{};
  // dladdr finds the module that contains this function's own address, which is the shared library
  // if the code was linked into one.
  if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

std::string SharingViolationText(int err) {
  return err == EWOULDBLOCK ? "The process cannot access the file because it is being used by another process"
                            : SysErrorMessage(err);
}

// The name of the i-th candidate: log.txt, log.2.txt, log.3.txt ...
std::string CandidateName(const std::string& name, int i) {
  if (i == 1) return name;
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot in a directory name is not an extension: for i = 2, /a.b/log becomes /a.b/log.2.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = name.size();
  return name.substr(0, dot) + "." + std::to_string(i) + name.substr(dot);
}

// UTF-16 to UTF-8 into out (room for 3 bytes per unit); lone surrogates become U+FFFD.
size_t EncodeUtf16(const char16_t* s, size_t n, char* out) {
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. It takes four bytes for two
    // units, within the room of three per unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out[o++] = char(c);
    } else if (c < 0x800) {
      out[o++] = char(0xC0 | (c >> 6));
      out[o++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[o++] = char(0xE0 | (c >> 12));
      out[o++] = char(0x80 | ((c >> 6) & 0x3F));
      out[o++] = char(0x80 | (c & 0x3F));
    } else {
      out[o++] = char(0xF0 | (c >> 18));
      out[o++] = char(0x80 | ((c >> 12) & 0x3F));
      out[o++] = char(0x80 | ((c >> 6) & 0x3F));
      out[o++] = char(0x80 | (c & 0x3F));
    }
  }
  return o;
}

bool FitsInline(std::string_view text) {
  // A character takes at least one byte, so 256 bytes or fewer need no counting, and more than
  // 1024 would overrun the slot. Only sizes in between are counted.
  if (text.size() <= InlineChars) return true;
  if (text.size() > InlineBytes) return false;
  return Utf8Length(text) <= InlineChars;
}

// Shared by a producer waiting for lfFlush and the writer. The writer notifies after unlocking,
// when the producer may already have returned, so both hold it through a shared_ptr.
struct TFlushSignal {
  std::mutex Lock;
  std::condition_variable Cond;
  bool Done = false;
};

// One slot of the ring. The text is in Buffer when it fits and in Msg otherwise; a non-empty Msg
// wins, so a slot must be handed back with Msg empty.
struct TLogRecord {
  TLogFlags Flags;
  TLoggingStream* Stream = nullptr;
  FILETIME Time{};
  uint32_t Thread = 0;
  std::shared_ptr<TFlushSignal> Flushed;
  std::string Msg;
  size_t BufLen = 0; // bytes of UTF-8 in Buffer
  // Points into the manager's fBuffers and is not owned by the record.
  char* Buffer = nullptr;
};

void Report(const std::string& Msg, uint16_t Type) {
  TEventLogSink sink;
  {
    std::lock_guard g(gHookLock);
    // Copied so that the sink runs without gHookLock and may itself change the hooks.
    sink = gSink;
  }
  if (sink)
    sink(ExecutableName(), Msg, Type);
  else
    WriteEventLog(ExecutableName(), Msg, Type, 0, 0);
}

// The flag belongs to one wait, so a long stall is reported once and not at each timeout.
void ReportStall(bool& reported) {
  if (reported) return;
  reported = true;
  Report("log writer stalled", EVENTLOG_WARNING_TYPE);
}

} // namespace

// ---- the stream --------------------------------------------------------------------------------------

TLoggingStream::TLoggingStream(const std::string& aFileName, int ShareViolationErrors, TLogEncoding aEncoding) {
  fEncoding = aEncoding;
  std::filesystem::path path(aFileName);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec); // a failure shows when opening
  }
  // Moves on to the next name only while the trouble is a lock held elsewhere; any other error, or
  // running out of attempts, throws.
  for (int i = 1;; ++i) {
    std::string candidate = CandidateName(aFileName, i);
    bool created = false;
    struct stat st{};
    if (stat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
      // With O_EXCL, created becomes true only if this very call made the file.
      int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        close(fd);
        created = true;
      }
    } else if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
      chmod(candidate.c_str(), st.st_mode | S_IWUSR);
    }
    int err = 0;
    int fd = open(candidate.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      err = errno;
      close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      fHandle = fd;
      fFileName = candidate;
      break;
    }
    if (created || err != EWOULDBLOCK || i >= ShareViolationErrors)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", {aFileName, SharingViolationText(err)}));
  }
  fBuffer = new char[BufferSize];
  fBuffered = true;
  fWriteTime = GetTickCount64();
  struct stat st{};
  // The byte order mark belongs only at the start, so a file that already has content gets none.
  // It waits in the buffer and goes out ahead of the first message.
  if (fEncoding == leUtf8 && fstat(fHandle, &st) == 0 && st.st_size == 0) {
    static const char bom[3] = {'\xEF', '\xBB', '\xBF'};
    std::memcpy(fBuffer, bom, 3);
    fBufferPos = 3;
  }
}

TLoggingStream::~TLoggingStream() {
  try {
    std::lock_guard g(fMutex);
    WriteOut();
  } catch (...) {
    // nothing to report to at this point
  }
  if (fHandle >= 0) close(fHandle);
  delete[] fBuffer;
}

void TLoggingStream::Release() {
  // The acquire-release order makes the work of the other holders visible to the thread that
  // deletes.
  if (fRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void TLoggingStream::WriteRaw(const void* Data, size_t Count) {
  const char* p = static_cast<const char*>(Data);
  // write may take fewer bytes than asked or be interrupted by a signal, so the loop runs until
  // nothing is left.
  while (Count > 0) {
    ssize_t n = ::write(fHandle, p, Count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(Format("Error writing log file \"%s\". %s", {fFileName, SysErrorMessage(errno)}));
    }
    p += n;
    Count -= size_t(n);
  }
}

void TLoggingStream::WriteOut() {
  // Callers hold fMutex. If WriteRaw throws, fBufferPos keeps its value and the bytes are tried
  // again on the next call.
  if (fBufferPos > 0) WriteRaw(fBuffer, size_t(fBufferPos));
  fBufferPos = 0;
  fWriteTime = GetTickCount64();
}

int TLoggingStream::Write(const void* Buffer, int Count) {
  if (Count <= 0) return 0;
  std::lock_guard g(fMutex);
  if (fBuffered && Count < BufferSize) {
    if (fBufferPos + Count > BufferSize) WriteOut();
    std::memcpy(fBuffer + fBufferPos, Buffer, size_t(Count));
    fBufferPos += Count;
    return Count;
  }
  // Bytes buffered earlier must reach the file before this block, or the log would be out of
  // order.
  WriteOut();
  WriteRaw(Buffer, size_t(Count));
  fWriteTime = GetTickCount64();
  return Count;
}

void TLoggingStream::Flush() {
  std::lock_guard g(fMutex);
  WriteOut();
  // EINVAL means that the target, a pipe for example, cannot be synced, which is not treated as a
  // failure.
  if (fdatasync(fHandle) != 0 && errno != EINVAL)
    throw EWriteError(Format("Error flushing log file \"%s\". %s", {fFileName, SysErrorMessage(errno)}));
}

void TLoggingStream::SyncBuffer() {
  std::lock_guard g(fMutex);
  if (GetTickCount64() - fWriteTime >= SyncInterval) WriteOut();
}

void TLoggingStream::SetBuffered(bool Value) {
  std::lock_guard g(fMutex);
  if (!Value) WriteOut();
  fBuffered = Value;
}

// ---- the writer thread -------------------------------------------------------------------------------

class TLogManager final : public TThread {
public:
  TLogManager() {
    fBuffers.reset(new char[RingSize * InlineBytes]);
    for (int i = 0; i < RingSize; ++i)
      fQueue[i].Buffer = fBuffers.get() + size_t(i) * InlineBytes;
    SetName("LogWriter");
    // Comes last because Execute may run at once and needs the slots to have their buffers.
    Start();
  }
  ~TLogManager() override {
    // Not Terminate: a thread terminated before it ran would skip Execute and leave the ring full.
    {
      std::lock_guard g(fLock);
      fStopping = true;
    }
    fNotEmpty.notify_all();
    WaitFor();
    for (TLogRecord& r : fQueue)
      if (r.Stream) {
        r.Stream->Release();
        r.Stream = nullptr;
      }
  }

  void AttachFile(TLogFile* File) {
    std::lock_guard g(fFilesLock);
    fLogFiles.push_back(File);
  }
  void DetachFile(TLogFile* File) {
    // Waits for a SyncFiles pass in progress, so the caller may destroy File once this returns.
    std::lock_guard g(fFilesLock);
    std::erase(fLogFiles, File);
  }

  // Owned: a string the caller gave away (moved in when the text does not fit the slot).
  void Enqueue(TLoggingStream* Stream, std::string_view Text, std::string* Owned, TLogFlags Flags,
               const FILETIME& Time) {
    // On the writer thread, for instance inside a write hook, waiting is forbidden: no other
    // thread can empty the ring or complete a flush.
    const bool onWriter = GetCurrentThreadId() == ThreadID();
    if (Flags.Contains(lfFlush) && onWriter)
      throw EInvalidOperation("lfFlush from the log writer thread would wait for itself");
    const uint32_t thread = Flags.Contains(lfThreadId) ? CurrentThread32() : 0;
    const bool inl = FitsInline(Text);
    std::string counted;
    if (!inl) {
      // Long text is copied or moved before fLock is taken, to keep the allocation out of it. Text
      // to be wiped is copied, which leaves the caller its own string to wipe.
      if (Owned && !Flags.Contains(lfWipeAfterUse))
        counted = std::move(*Owned);
      else
        counted.assign(Text);
    }
    std::shared_ptr<TFlushSignal> flushed;
    if (Flags.Contains(lfFlush)) flushed = std::make_shared<TFlushSignal>();

    bool wakeWriter = false;
    {
      std::unique_lock lk(fLock);
      bool reported = false;
      // Full when advancing would make the indexes equal, as with write at 127 and read at 0.
      while ((fWriteIdx + 1) % RingSize == fReadIdx) {
        if (onWriter) throw EInvalidOperation("The log ring is full on the log writer thread");
        ++fProducersWaiting;
        // A timeout only reports the stall; the producer then waits again, so no message is
        // dropped.
        bool woke = fNotFull.wait_for(lk, std::chrono::milliseconds(gStallTimeout.load()),
                                      [&] { return (fWriteIdx + 1) % RingSize != fReadIdx; });
        --fProducersWaiting;
        if (!woke) ReportStall(reported);
      }
      TLogRecord& r = fQueue[fWriteIdx];
      r.Flags = Flags;
      // Taken before fWriteIdx moves on, since from then on the writer may process the slot and
      // release the stream.
      Stream->AddRef();
      r.Stream = Stream;
      r.Time = Time;
      r.Thread = thread;
      r.Flushed = flushed;
      if (inl) {
        std::memcpy(r.Buffer, Text.data(), Text.size());
        r.BufLen = Text.size();
      } else {
        r.Msg = std::move(counted);
      }
      fWriteIdx = (fWriteIdx + 1) % RingSize;
      // Read under fLock, so a writer about to sleep is not missed, while a busy one costs no
      // notification.
      wakeWriter = fWriterWaiting;
    }
    if (wakeWriter) fNotEmpty.notify_one();

    if (flushed) {
      std::unique_lock lk(flushed->Lock);
      bool reported = false;
      // Done is tested under the lock, so a signal given before this wait began is not lost.
      while (!flushed->Cond.wait_for(lk, std::chrono::milliseconds(gStallTimeout.load()),
                                     [&] { return flushed->Done; }))
        ReportStall(reported);
    }
  }

  void SyncFiles() {
    // Held for the whole pass so that no file is detached while it is visited. A failure in one
    // file is reported and the others still get their turn.
    std::lock_guard g(fFilesLock);
    for (TLogFile* f : fLogFiles) {
      try {
        f->SyncBuffer();
      } catch (const std::exception& e) {
        ReportFailure(e);
      }
    }
  }

protected:
  void Execute() override {
    uint64_t last = GetTickCount64();
    for (;;) {
      TLogRecord* rec = nullptr;
      {
        std::unique_lock lk(fLock);
        if (fReadIdx != fWriteIdx) {
          // The slot stays the writer's until fReadIdx moves on, so WriteRecord can use it without
          // holding fLock.
          rec = &fQueue[fReadIdx];
        } else if (fStopping) {
          // Reached only with an empty ring: records queued before the stop are still written.
          break;
        } else {
          fWriterWaiting = true;
          // The wait is timed so that buffered text gets to the files even when no new message
          // arrives.
          fNotEmpty.wait_for(lk, std::chrono::milliseconds(SyncInterval),
                             [&] { return fReadIdx != fWriteIdx || fStopping; });
          fWriterWaiting = false;
        }
      }
      if (rec) {
        WriteRecord(*rec);
        bool wake;
        {
          std::lock_guard g(fLock);
          fReadIdx = (fReadIdx + 1) % RingSize;
          wake = fProducersWaiting > 0;
        }
        // One slot was freed, so waking one producer is enough.
        if (wake) fNotFull.notify_one();
      }
      if (!fStopping) {
        uint64_t now = GetTickCount64();
        if (now - last >= SyncInterval) {
          SyncFiles();
          last = now;
        }
      }
    }
  }

private:
  static void ReportFailure(const std::exception& e) {
    const Exception* rtl = dynamic_cast<const Exception*>(&e);
    std::string cls = rtl ? rtl->ClassName() : "std::exception";
    std::string msg = rtl ? rtl->Message : e.what();
    Report(Format("(%s) TLogManager raised %s: %s", {ThisModulePath(), cls, msg}), EVENTLOG_ERROR_TYPE);
  }

  void WriteRecord(TLogRecord& r) {
    const bool wipe = r.Flags.Contains(lfWipeAfterUse);
    std::string_view text = r.Msg.empty() ? std::string_view(r.Buffer, r.BufLen) : std::string_view(r.Msg);
    // Has room for the longest form: 47 characters of time, 8 hex digits and 6 fixed characters.
    char prefix[96];
    int plen = 0;
    std::string ansi;
    try {
      if (gHasWriteHook.load(std::memory_order_acquire)) {
        TLogWriteHook hook;
        {
          std::lock_guard g(gHookLock);
          // Copied so that the hook runs outside gHookLock and may call SetLogWriteHook.
          hook = gWriteHook;
        }
        if (hook) hook(r.Stream, text);
      }
      // Text to be wiped must not linger in the stream's buffer, so it is written directly, after
      // the older buffered bytes.
      r.Stream->SetBuffered(!wipe);
      const bool ts = r.Flags.Contains(lfTimeStamp), tid = r.Flags.Contains(lfThreadId);
      if (ts || tid) {
        char time[48] = "";
        if (ts) PreciseTimeToString(r.Time, time, int(sizeof time), TPreciseDateTimeFormat::dtDateTimeMicroseconds);
        if (ts && tid)
          plen = snprintf(prefix, sizeof prefix, "[%s 0x%X] ", time, r.Thread);
        else if (ts)
          plen = snprintf(prefix, sizeof prefix, "[%s] ", time);
        else
          plen = snprintf(prefix, sizeof prefix, "[0x%X] ", r.Thread);
        r.Stream->Write(prefix, plen);
      }
      if (r.Stream->Encoding() == leAnsi) {
        ansi = Utf8ToCodePage(text, 1251);
        if (!ansi.empty()) r.Stream->Write(ansi.data(), int(ansi.size()));
      } else if (!text.empty()) {
        r.Stream->Write(text.data(), int(text.size()));
      }
      if (r.Flags.Contains(lfLineBreak)) r.Stream->Write("\r\n", 2);
      if (r.Flags.Contains(lfFlush)) r.Stream->Flush();
    } catch (const std::exception& e) {
      ReportFailure(e);
    } catch (...) {
      Report(Format("(%s) TLogManager raised %s: %s", {ThisModulePath(), "unknown", ""}), EVENTLOG_ERROR_TYPE);
    }
    // Signalled after a failure as well; otherwise the producer in Enqueue would wait without end.
    if (r.Flushed) {
      {
        std::lock_guard g(r.Flushed->Lock);
        r.Flushed->Done = true;
      }
      r.Flushed->Cond.notify_all();
      r.Flushed.reset();
    }
    try {
      r.Stream->SetBuffered(true);
    } catch (...) {
    }
    // May delete the stream and close its file if the TLogFile is already gone, so it follows the
    // last use.
    r.Stream->Release();
    r.Stream = nullptr;
    if (wipe) {
      SecureWipeMemory(prefix, ptrdiff_t(sizeof prefix));
      SecureWipeMemory(ansi.data(), ptrdiff_t(ansi.size()));
      SecureWipeMemory(r.Msg.data(), ptrdiff_t(r.Msg.size()));
      SecureWipeMemory(r.Buffer, ptrdiff_t(r.BufLen));
    }
    // Swapping with an empty string frees the memory, whereas clear could leave a large block tied
    // to the slot.
    if (!r.Msg.empty()) std::string().swap(r.Msg);
    r.BufLen = 0;
    r.Flags = {};
    r.Time = PRECISE_EMPTY_TIME;
    r.Thread = 0;
  }

  // Separate from fLock, so writing out the files does not hold up producers.
  std::mutex fFilesLock;
  std::vector<TLogFile*> fLogFiles;
  TLogRecord fQueue[RingSize];
  std::unique_ptr<char[]> fBuffers;
  int fReadIdx = 0;
  int fWriteIdx = 0;
  // Guards the indexes, fWriterWaiting and fProducersWaiting.
  std::mutex fLock;
  std::condition_variable fNotEmpty;
  std::condition_variable fNotFull;
  bool fWriterWaiting = false;
  std::atomic<bool> fStopping{false}; // set under fLock; the loop ends once the ring is empty
  int fProducersWaiting = 0;
};

// ---- the shared manager ------------------------------------------------------------------------------

namespace {
std::mutex gUnitLock;
TLogManager* gManager = nullptr;
int gUsers = 0;

// Each call has to be matched by one ReleaseLogManager.
TLogManager* AcquireLogManager() {
  std::lock_guard g(gUnitLock);
  if (!gManager) gManager = new TLogManager();
  ++gUsers;
  return gManager;
}

void ReleaseLogManager() {
  TLogManager* done = nullptr;
  {
    std::lock_guard g(gUnitLock);
    if (--gUsers == 0) {
      done = gManager;
      // Cleared under the lock, so a TLogFile created during the shutdown gets a new manager and
      // not the one being deleted.
      gManager = nullptr;
    }
  }
  delete done; // drains the ring and joins the thread outside the lock
}
} // namespace

bool LogManagerRunning() {
  std::lock_guard g(gUnitLock);
  return gManager != nullptr;
}

// ---- TLogFile ----------------------------------------------------------------------------------------

TLogFile::TLogFile(const std::string& aFileName, bool AllowDuplicates, TLogEncoding aEncoding) {
  fManager = AcquireLogManager();
  try {
    // Up to 100 names are tried with duplicates allowed, otherwise just the one given.
    fStream = new TLoggingStream(aFileName, AllowDuplicates ? 100 : 1, aEncoding);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the share in the manager is given
    // back here.
    ReleaseLogManager();
    throw;
  }
  // Done once fStream is set, because the writer thread may call SyncBuffer on this object right
  // away.
  fManager->AttachFile(this);
}

TLogFile::~TLogFile() {
  // Detaching comes first so that SyncFiles cannot reach a released stream. The manager is given
  // up last, as fManager may be deleted by it.
  fManager->DetachFile(this);
  fStream->Release(); // queued records keep the stream until written
  ReleaseLogManager();
}

void TLogFile::Write(std::string_view aMsg, TLogFlags aFlags, const FILETIME& aTime) {
  fManager->Enqueue(fStream, aMsg, nullptr, aFlags, aTime);
}

void TLogFile::Write(std::string&& aMsg, TLogFlags aFlags, const FILETIME& aTime) {
  // The string is only offered: Enqueue leaves it untouched when the text fits the slot.
  fManager->Enqueue(fStream, aMsg, &aMsg, aFlags, aTime);
}

void TLogFile::Write(const char16_t* aBuf, int aLen, TLogFlags aFlags, const FILETIME& aTime) {
  if (!aBuf || aLen <= 0) {
    // An empty message is still queued, since its flags may ask for a time stamp, a line break or
    // a flush.
    fManager->Enqueue(fStream, {}, nullptr, aFlags, aTime);
    return;
  }
  // 256 units make at most 768 bytes and 256 characters, so the result fits a slot and needs no
  // heap memory.
  if (size_t(aLen) <= InlineChars) {
    char buf[3 * InlineChars];
    size_t n = EncodeUtf16(aBuf, size_t(aLen), buf);
    fManager->Enqueue(fStream, std::string_view(buf, n), nullptr, aFlags, aTime);
    if (aFlags.Contains(lfWipeAfterUse)) SecureWipeMemory(buf, ptrdiff_t(n));
    return;
  }
  std::string text(size_t(aLen) * 3, '\0');
  text.resize(EncodeUtf16(aBuf, size_t(aLen), text.data()));
  fManager->Enqueue(fStream, text, &text, aFlags, aTime);
  // Enqueue did not move the string because of the flag, so the text is still here to be wiped.
  if (aFlags.Contains(lfWipeAfterUse)) SecureWipeString(text);
}

void TLogFile::SyncBuffer() {
  fStream->SyncBuffer();
}

const std::string& TLogFile::FileName() const {
  return fStream->FileName();
}

// ---- hooks ------------------------------------------------------------------------------------------

void SetLogManagerEventSink(TEventLogSink Sink) {
  std::lock_guard g(gHookLock);
  gSink = std::move(Sink);
}

void SetLogWriteHook(TLogWriteHook Hook) {
  std::lock_guard g(gHookLock);
  gWriteHook = std::move(Hook);
  // Pairs with the acquire load in WriteRecord. A record that has already copied the old hook may
  // still call it after this returns.
  gHasWriteHook.store(bool(gWriteHook), std::memory_order_release);
}

void SetLogStallTimeout(uint32_t Milliseconds) {
  // Zero selects the default of ten seconds; as a real timeout it would make the waits spin.
  gStallTimeout.store(Milliseconds ? Milliseconds : 10000);
}
