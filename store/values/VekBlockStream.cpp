/*
 * Buffers small writes and reads into 1 MiB blocks so that the underlying stream sees few calls.
 * The writer gathers bytes in a vector and passes them to WriteBufferNoLock, which loops over
 * short writes, interrupts and lock conflicts until everything is out or it throws. The reader
 * holds one block and refills it when its own position leaves that block. Both keep only a
 * reference to their stream, so the stream must outlive them.
 */
#include "store/values/VekBlockStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int kWriteRetries = 300;
std::atomic<int32_t> gRetryPause{100};

bool Retryable(int Error) {
  // the sharing and lock conflicts of the file system
  return Error == EAGAIN || Error == EWOULDBLOCK || Error == ENOLCK || Error == EDEADLK || Error == EBUSY;
}

} // namespace

void WriteBufferNoLock(TStream& Stream, const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  int retries = 0;
  while (Count > 0) {
    // Cleared so that a write returning 0 without setting errno is not judged by an older,
    // retryable error; it throws at once.
    errno = 0;
    int64_t n = Stream.Write(p, Count);
    if (n > 0) {
      // a short write keeps what was taken: only the rest is written again
      p += n;
      Count -= n;
      continue;
    }
    int error = errno;
    if (error == EINTR) continue;
    // Progress does not reset the count, so at the default pause one call spends about 300 × 100
    // ms = 30 s in pauses before it gives up.
    if (!Retryable(error) || retries >= kWriteRetries) throw EWriteError("Stream write error");
    ++retries;
    std::this_thread::sleep_for(std::chrono::milliseconds(gRetryPause.load()));
  }
}

void SetWriteRetryPause(int32_t Milliseconds) {
  gRetryPause = std::max(Milliseconds, 0);
}

// ---- TVekBlockWriter

TVekBlockWriter::TVekBlockWriter(TStream& Target) : fTarget(Target) {
  fBlock.reserve(VekStreamBlock);
}

TVekBlockWriter::~TVekBlockWriter() {
  try {
    Flush(); // a failed run keeps what it wrote
  } catch (...) {
  }
}

int64_t TVekBlockWriter::Read(void* Buffer, int64_t Count) {
  Flush();
  return fTarget.Read(Buffer, Count);
}

int64_t TVekBlockWriter::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Flushing first keeps the bytes in order. With 1,048,000 held, 1,000 more would pass 1,048,576,
  // so the block goes out and the 1,000 start a new one.
  if (fBlock.size() + size_t(Count) > VekStreamBlock) Flush();
  if (size_t(Count) >= VekStreamBlock) {
    WriteBufferNoLock(fTarget, Buffer, Count);
    return Count;
  }
  const char* p = static_cast<const char*>(Buffer);
  fBlock.insert(fBlock.end(), p, p + Count);
  return Count;
}

int64_t TVekBlockWriter::Seek(int64_t Offset, TSeekOrigin Origin) {
  // A position query counts the bytes still held and needs no flush.
  if (Origin == soCurrent && Offset == 0) return fTarget.Seek(0, soCurrent) + int64_t(fBlock.size());
  Flush();
  return fTarget.Seek(Offset, Origin);
}

int64_t TVekBlockWriter::GetSize() {
  Flush();
  return fTarget.GetSize();
}

void TVekBlockWriter::SetSize(int64_t NewSize) {
  Flush();
  fTarget.SetSize(NewSize);
}

void TVekBlockWriter::Flush() {
  if (fBlock.empty()) return;
  try {
    WriteBufferNoLock(fTarget, fBlock.data(), int64_t(fBlock.size()));
  } catch (...) {
    // Part of the block may already be written; keeping it would let the destructor's Flush write
    // those bytes twice.
    fBlock.clear();
    throw;
  }
  fBlock.clear();
}

// ---- TVekReadOnlyStream

int64_t TVekReadOnlyStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t p = Origin == soBeginning ? Offset : Origin == soCurrent ? fPosition + Offset : fSize + Offset;
  if (p < 0) throw EStreamError("Invalid stream position");
  fPosition = p;
  return p;
}

// ---- TVekBlockReader

TVekBlockReader::TVekBlockReader(TStream& Source)
    : TVekReadOnlyStream(Source.Size(), Source.Position()), fSource(Source), fBlock(VekStreamBlock) {}

int64_t TVekBlockReader::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // With a block loaded at 0, reading 10 bytes at 1,048,570 copies 6, then refills at 1,048,576
    // for the other 4.
    if (fPosition < fBlockStart || fPosition >= fBlockStart + fBlockLength) {
      fSource.SetPosition(fPosition);
      int64_t n = fSource.Read(fBlock.data(), int64_t(fBlock.size()));
      if (n < 0) throw EReadError("Stream read error: " + SysErrorMessage(errno));
      fBlockStart = fPosition;
      fBlockLength = n;
      if (n == 0) break;
    }
    int64_t n = std::min(Count - done, fBlockStart + fBlockLength - fPosition);
    std::memcpy(out + done, fBlock.data() + (fPosition - fBlockStart), size_t(n));
    done += n;
    fPosition += n;
  }
  return done;
}
