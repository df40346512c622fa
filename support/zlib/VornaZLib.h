#pragma once
// Deflate, zlib and gzip streams over zlib, and whole-buffer zlib compression.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

QB_DECLARE_EXCEPTION(EZlibError, Exception)
QB_DECLARE_EXCEPTION(ECompressionError, EZlibError)
QB_DECLARE_EXCEPTION(EDecompressionError, EZlibError)

enum TCompressionLevel { clNone, clFastest, clDefault, clMax };

// Largest amount DecompressBuf produces and a decompressing stream hands out (default 256 MiB).
int64_t GetZlibMaxDecompressedSize();
void SetZlibMaxDecompressedSize(int64_t Size);

// Code when it is 0 or more; otherwise ECompressionError / EDecompressionError naming FuncName.
int CCheck(int Code, const char* FuncName);
int DCheck(int Code, const char* FuncName);

// Whole zlib-wrapped buffers. OutBuf is resized to the result.
void CompressBuf(const void* InBuf, int64_t InBytes, std::vector<uint8_t>& OutBuf, int64_t& OutBytes);
void DecompressBuf(const void* InBuf, int64_t InBytes, int64_t OutEstimate, std::vector<uint8_t>& OutBuf,
                   int64_t& OutBytes);

struct TZStreamState; // zlib's z_stream, kept out of this header

class TCustomZlibStream : public TStream {
public:
  std::function<void(TCustomZlibStream* Sender)> OnProgress;
  ~TCustomZlibStream() override;
  uint32_t Crc() const noexcept { return FCrc; }

protected:
  explicit TCustomZlibStream(TStream& Strm);
  virtual void Progress() {
    if (OnProgress) OnProgress(this);
  }
  void UpdateCrc(const void* Data, size_t Len);

  static constexpr size_t BufferSize = 65536;
  TStream& FStrm;
  std::unique_ptr<TZStreamState> FZRec;
  uint8_t FBuffer[BufferSize];
  bool FGZip = false;
  bool fZlibHeader = true;
  bool fCrcNeeded = false;
  uint32_t FCrc = 0;
};

class TCompressionStream : public TCustomZlibStream {
public:
  TCompressionStream(TCompressionLevel CompressionLevel, TStream& Dest, bool ZlibHeader = true,
                     bool CrcNeeded = false);
  // Finishes the stream when Finish was not called; errors of that tail are lost, so callers that
  // must know call Finish.
  ~TCompressionStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Uncompressed bytes taken so far, whatever the arguments.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  double CompressionRate() const;
  // Writes the rest of the deflate data (and the gzip trailer); releases zlib's state in any case.
  void Finish();

private:
  bool FFinished = false;
};

class TDecompressionStream : public TCustomZlibStream {
public:
  explicit TDecompressionStream(TStream& Source, bool ZlibHeader = true, bool CrcNeeded = false);
  ~TDecompressionStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // 0 from the beginning restarts; forward moves read and drop; anything else stays put.
  // Returns the bytes produced so far.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  // Upper bound of the bytes handed out; passing it raises EDecompressionError.
  int64_t MaxSize;

protected:
  virtual void Restart();
  int64_t Produced() const;
  void CheckTrailer();
  int64_t FDataStart = 0; // Source position where the compressed data begins
  bool FEnded = false;
};

class TgzStream : public TCompressionStream {
public:
  TgzStream(TCompressionLevel CompressionLevel, TStream& Dest, const std::string& FileName = {});
};

class TungzStream : public TDecompressionStream {
public:
  explicit TungzStream(TStream& Source);
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Bytes decompressed so far; 0 when the data is passed through.
  int64_t GetSize() override;
  bool Transparent() const noexcept { return FTransparent; }
  const std::string& FileName() const noexcept { return fFileName; }
  const std::string& Comments() const noexcept { return fComments; }

protected:
  void Restart() override;

private:
  void ReadHeader();
  bool FTransparent = false;
  uint8_t FMagic[2] = {0, 0};
  uint32_t FMagicSize = 0;
  int64_t FPassed = 0; // bytes handed out in pass-through
  std::string fFileName;
  std::string fComments;
};
