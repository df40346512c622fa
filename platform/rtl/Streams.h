#pragma once
// Byte streams: TStream and its memory, file, string and bytes streams. Sizes and positions are 64-bit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr TSeekOrigin soFromBeginning = soBeginning;
constexpr TSeekOrigin soFromCurrent = soCurrent;
constexpr TSeekOrigin soFromEnd = soEnd;

class TStream {
public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Returns how many bytes were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // New position; a negative result position raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  int64_t Size() { return GetSize(); }

  // Exactly count bytes, or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (count 0: the whole source from its start); returns the count.
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian typed helpers (ReadBuffer/WriteBuffer underneath).
  uint8_t ReadUInt8();
  int8_t ReadInt8();
  uint16_t ReadUInt16();
  int16_t ReadInt16();
  uint32_t ReadUInt32();
  int32_t ReadInt32();
  uint64_t ReadUInt64();
  int64_t ReadInt64();
  double ReadDouble();
  bool ReadBoolean();
  // count bytes as a string.
  std::string ReadString(int64_t count);
  void WriteUInt8(uint8_t v);
  void WriteInt8(int8_t v);
  void WriteUInt16(uint16_t v);
  void WriteInt16(int16_t v);
  void WriteUInt32(uint32_t v);
  void WriteInt32(int32_t v);
  void WriteUInt64(uint64_t v);
  void WriteInt64(int64_t v);
  void WriteDouble(double v);
  void WriteBoolean(bool v);
  void WriteString(std::string_view bytes);
  // Rest of the stream from the current position.
  std::string ReadAll();
};

// A growable buffer in memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FSize); }
  // Growing fills with zeros; the position is kept unless it lies past the new end.
  void SetSize(int64_t newSize) override;

  void* Memory() noexcept { return FData.data(); }
  const void* Memory() const noexcept { return FData.data(); }
  void Clear();
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& dest);
  void SaveToFile(const std::string& fileName);

protected:
  std::vector<uint8_t> FData; // capacity; FSize bytes are in use
  size_t FSize = 0;
  size_t FPosition = 0;
  void Reserve(size_t n);
};

// Open modes and share modes, with the platform's numbers; combine one of each with |.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A file. Share modes are advisory locks (flock) held while the stream is open: fmShareExclusive,
// and fmShareDenyWrite or fmShareCompat on a stream that writes, lock exclusively; every other open
// locks shared. An exclusive open thus conflicts with any other open of the file, within the process
// as well as across processes, while shared opens coexist. fmCreate (exclusive unless a share mode is
// given) creates or truncates, truncating only once the lock is held (mode 0666 & umask).
// Errors: EFCreateError "Cannot create file \"%s\". %s", EFOpenError "Cannot open file \"%s\". %s".
class TFileStream : public TStream {
public:
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  const std::string& FileName() const noexcept { return FFileName; }
  int Handle() const noexcept { return FHandle; }
  // Writes the file's data to the disk (fsync).
  void Flush();

private:
  std::string FFileName;
  int FHandle = -1;
};

// A stream over a byte vector.
class TBytesStream : public TMemoryStream {
public:
  TBytesStream() = default;
  explicit TBytesStream(const std::vector<uint8_t>& bytes);
  // The used bytes.
  std::vector<uint8_t> Bytes() const;
};

// A stream over a string of bytes (UTF-8 text or raw bytes).
class TStringStream : public TMemoryStream {
public:
  TStringStream() = default;
  explicit TStringStream(std::string_view data);
  std::string DataString() const;
};
