/*
 * Implements a small stream hierarchy in which typed and bulk transfers are built on three
 * primitives: Read, Write and Seek. The base methods loop over the primitives until the full count
 * has moved, and raise an exception when it cannot. The memory stream keeps its text or bytes in a
 * growable buffer whose length may exceed the logical size, while the file stream works directly
 * on a POSIX descriptor and holds an flock for as long as it is open. Each stream has one current
 * position shared by reads and writes, so code that writes and then reads back must seek first.
 */
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FromLE and ToLE copy bytes without swapping, so on a big-endian host stored integers would come
// out reversed; the build stops instead.
static_assert(std::endian::native == std::endian::little, "stream helpers write the host's byte order");

// Copying through memcpy lets p be unaligned, which a cast to T* would not allow.
template <class T> T FromLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T> void ToLE(T v, uint8_t* p) {
  std::memcpy(p, &v, sizeof v);
}

} // namespace

// ---- TStream ------------------------------------------------------------------------------------

int64_t TStream::GetSize() {
  // The size is found by moving to the end, so the old position is remembered and restored for the
  // caller.
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Default for streams of fixed size; TMemoryStream and TFileStream supply their own.
void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

// Read may deliver fewer bytes than asked, hence the loop. End of data before count is reached is
// an error here, and by then the position has moved past the bytes already delivered.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError("Stream write error");
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

// A count of 0 means the whole source from its beginning; a positive count copies from the
// source's current position. Writing starts at this stream's current position in both cases.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EReadError("Stream read error");
  const int64_t total = count;
  // The buffer is capped near 1 MiB whatever the count, and the extra byte keeps it from being
  // empty. A count of 3145728 takes passes of 1048577, 1048577 and 1048574 bytes.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)) + 1);
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// Each generated reader consumes exactly sizeof(Type) bytes through ReadBuffer, so a value cut off
// by the end of the stream raises EReadError rather than returning a partial number.
#define QB_READ(Type, Name)                                                                                  \
  Type TStream::Name() {                                                                                     \
    uint8_t b[sizeof(Type)];                                                                                 \
    ReadBuffer(b, sizeof b);                                                                                 \
    return FromLE<Type>(b);                                                                                  \
  }
#define QB_WRITE(Type, Name)                                                                                 \
  void TStream::Name(Type v) {                                                                               \
    uint8_t b[sizeof(Type)];                                                                                 \
    ToLE<Type>(v, b);                                                                                        \
    WriteBuffer(b, sizeof b);                                                                                \
  }
QB_READ(uint8_t, ReadUInt8)
QB_READ(int8_t, ReadInt8)
QB_READ(uint16_t, ReadUInt16)
QB_READ(int16_t, ReadInt16)
QB_READ(uint32_t, ReadUInt32)
QB_READ(int32_t, ReadInt32)
QB_READ(uint64_t, ReadUInt64)
QB_READ(int64_t, ReadInt64)
QB_WRITE(uint8_t, WriteUInt8)
QB_WRITE(int8_t, WriteInt8)
QB_WRITE(uint16_t, WriteUInt16)
QB_WRITE(int16_t, WriteInt16)
QB_WRITE(uint32_t, WriteUInt32)
QB_WRITE(int32_t, WriteInt32)
QB_WRITE(uint64_t, WriteUInt64)
QB_WRITE(int64_t, WriteInt64)
#undef QB_READ
#undef QB_WRITE

double TStream::ReadDouble() {
  // Going through the 64-bit integer gives a double the same stored byte order as ReadUInt64, with
  // the bit pattern unchanged, NaN payloads included.
  uint64_t bits = ReadUInt64();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

void TStream::WriteDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteUInt64(bits);
}

// Any non-zero byte reads as true, though WriteBoolean stores only 0 or 1.
bool TStream::ReadBoolean() {
  return ReadUInt8() != 0;
}
void TStream::WriteBoolean(bool v) {
  WriteUInt8(v ? 1 : 0);
}

std::string TStream::ReadString(int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  std::string s;
  // Grow as data arrives, so a bogus count from a corrupt file cannot allocate without limit.
  while (static_cast<int64_t>(s.size()) < count) {
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - static_cast<int64_t>(s.size()), 1 << 20));
    size_t old = s.size();
    s.resize(old + chunk);
    ReadBuffer(s.data() + old, static_cast<int64_t>(chunk));
  }
  return s;
}

void TStream::WriteString(std::string_view bytes) {
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Reads from the current position, not from the start. It calls Read directly because a return of
// 0 is the normal end here, whereas ReadBuffer would raise on it.
std::string TStream::ReadAll() {
  std::string s;
  char buf[65536];
  for (;;) {
    int64_t n = Read(buf, sizeof buf);
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

// ---- TMemoryStream ------------------------------------------------------------------------------

void TMemoryStream::Reserve(size_t n) {
  // FData.size() acts as the capacity and FSize as the logical length, so this never changes
  // FSize.
  if (n <= FData.size()) return;
  // Growing by at least half keeps repeated small writes from reallocating each time: a 100-byte
  // buffer asked for 101 becomes 150, and an empty one asked for 10 becomes 64.
  size_t cap = std::max<size_t>(n, FData.size() + FData.size() / 2);
  cap = std::max<size_t>(cap, 64);
  FData.resize(cap);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Seek can leave the position beyond the end; testing that first also keeps the unsigned FSize -
  // FPosition below from wrapping.
  if (count <= 0 || FPosition >= FSize) return 0;
  size_t n = std::min<size_t>(static_cast<size_t>(count), FSize - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, n);
  FPosition += n;
  return static_cast<int64_t>(n);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  size_t end = FPosition + n;
  if (end > FSize) {
    Reserve(end);
    // Writing after a seek past the end must clear the gap, since the buffer can still hold bytes
    // from before a shrink. With size 4, position 10 and 2 bytes to write, bytes 4 to 9 become
    // zero and the size becomes 12.
    if (FPosition > FSize) std::memset(FData.data() + FSize, 0, FPosition - FSize);
    FSize = end;
  }
  std::memcpy(FData.data() + FPosition, buffer, n);
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0
                 : origin == soCurrent ? static_cast<int64_t>(FPosition)
                                       : static_cast<int64_t>(FSize);
  int64_t pos;
  // Positions past the end are accepted; only negative or overflowing ones are refused, and
  // FPosition is untouched in that case.
  if (__builtin_add_overflow(base, offset, &pos) || pos < 0) throw EStreamError("Invalid stream position");
  FPosition = static_cast<size_t>(pos);
  return pos;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  size_t n = static_cast<size_t>(newSize);
  if (n > FSize) {
    Reserve(n);
    // Bytes beyond FSize may be left over from earlier, longer contents, so growth clears them
    // explicitly.
    std::memset(FData.data() + FSize, 0, n - FSize);
  }
  // Shrinking keeps the buffer for reuse; Clear is the call that gives it up.
  FSize = n;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FSize = FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t n = source.Size();
  // Sizing first lets the source read straight into FData, which leaves FPosition at 0. The
  // previous contents are already overwritten if the read then fails.
  SetSize(n);
  FPosition = 0;
  if (n > 0) source.ReadBuffer(FData.data(), n);
}

// A read-only open with fmShareDenyWrite takes a shared lock, so several loaders can have the file
// open at once.
void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// Writes the whole contents whatever FPosition is, and does not move it.
void TMemoryStream::SaveToStream(TStream& dest) {
  if (FSize) dest.WriteBuffer(FData.data(), static_cast<int64_t>(FSize));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---- TFileStream --------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // The mode packs three fields: the high byte marks creation, the low two bits give the access,
  // and bits 4 to 7 give the sharing.
  bool create = (mode & 0xFF00) == fmCreate;
  int access = create                          ? O_RDWR
               : (mode & 3) == fmOpenWrite     ? O_WRONLY
               : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                               : O_RDONLY;
  int flags = access | O_CLOEXEC;
  uint16_t share = mode & 0x00F0;
  if (create) {
    // Truncate only once the lock is held, so a refused open leaves the file as it was.
    flags |= O_CREAT;
    share = share ? share : fmShareExclusive;
  }
  FHandle = ::open(fileName.c_str(), flags, 0666);
  if (FHandle < 0) {
    // Saved at once, because building the message can change errno.
    int err = errno;
    std::string msg =
        (create ? "Cannot create file \"" : "Cannot open file \"") + fileName + "\". " + SysErrorMessage(err);
    if (create) throw EFCreateError(msg);
    throw EFOpenError(msg);
  }
  // Exclusive opens (and writers that deny writing) lock exclusively; every other open locks shared,
  // so an exclusive open conflicts with any other open of the file and shared ones coexist.
  bool writes = access != O_RDONLY;
  struct stat st;
  // A directory opens successfully with O_RDONLY, so it has to be rejected here. The destructor
  // does not run when a constructor throws, so this and later failure paths close the descriptor
  // themselves.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    std::string msg = (create ? "Cannot create file \"" : "Cannot open file \"") + fileName + "\". " +
                      SysErrorMessage(EISDIR);
    if (create) throw EFCreateError(msg);
    throw EFOpenError(msg);
  }
  int lock = LOCK_SH;
  // With fmShareDenyWrite, a reader keeps LOCK_SH while a writer gets LOCK_EX. The flock is
  // advisory: it holds back only programs that also use flock.
  if (share == fmShareExclusive || (share == fmShareCompat && writes) ||
      (share == fmShareDenyWrite && writes))
    lock = LOCK_EX;
  // LOCK_NB makes a conflicting open fail immediately with EWOULDBLOCK instead of waiting for the
  // holder.
  if (lock && ::flock(FHandle, lock | LOCK_NB) != 0) {
    int err = errno;
    ::close(FHandle);
    FHandle = -1;
    std::string reason =
        err == EWOULDBLOCK ? "The process cannot access the file because it is being used by another process"
                           : SysErrorMessage(err);
    std::string msg = (create ? "Cannot create file \"" : "Cannot open file \"") + fileName + "\". " + reason;
    if (create) throw EFCreateError(msg);
    throw EFOpenError(msg);
  }
  if (create && ::ftruncate(FHandle, 0) != 0) {
    int err = errno;
    ::close(FHandle);
    FHandle = -1;
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(err));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle); // closing drops the lock
}

// One call moves at most 1 GiB and may return less. A signal that interrupts it causes a retry;
// other errors return -1, which ReadBuffer and ReadAll turn into EReadError.
int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(FHandle, buffer, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

// A partial write is returned as its byte count; WriteBuffer then carries on with the rest.
int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::write(FHandle, buffer, static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Invalid stream position");
  return r;
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Cannot set the size of \"" + FFileName + "\". " + SysErrorMessage(errno));
  // ftruncate leaves the file offset alone, so after a shrink the next write would otherwise land
  // past the end and leave a gap of zeros.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

// Writes already go straight to the kernel; this waits until the kernel has passed them on to the
// storage device.
void TFileStream::Flush() {
  if (::fsync(FHandle) != 0) throw EWriteError("Stream write error");
}

// ---- TBytesStream, TStringStream ----------------------------------------------------------------

TBytesStream::TBytesStream(const std::vector<uint8_t>& bytes) {
  WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Filling the stream moved the position to the end; rewinding makes the first read start at the
  // first byte.
  FPosition = 0;
}

std::vector<uint8_t> TBytesStream::Bytes() const {
  // Cut at FSize because FData may carry spare capacity after the contents.
  return std::vector<uint8_t>(FData.begin(), FData.begin() + static_cast<ptrdiff_t>(FSize));
}

TStringStream::TStringStream(std::string_view data) {
  WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  FPosition = 0;
}

// Returns everything in the stream regardless of the current position.
std::string TStringStream::DataString() const {
  return std::string(reinterpret_cast<const char*>(FData.data()), FSize);
}
