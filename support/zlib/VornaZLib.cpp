#include "support/zlib/VornaZLib.h"

#include "platform/rtl/RtlString.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <zlib.h>

struct TZStreamState : z_stream {};

namespace {

std::atomic<int64_t> gMaxDecompressed{int64_t(256) << 20};

const char kNoSupport[] = "TZLibStream does not support %s method";
const char kInvalidFormat[] = "Invalid format of .gz-file";
const char kInvalidMethod[] = "Invalid encoding method of .gz-file";
const char kCorruptedExtra[] = "Corrupted extra data of .gz-file";
const char kCorruptedString[] = "Corrupted null-terminated string in .gz-file";
const char kInvalidTrailer[] = "Invalid trailer in .gz-file";
const char kCrcError[] = "CRC error in .gz-file";
const char kLengthMismatch[] = "Data length mismatch in .gz-file";
const char kUnexpectedEnd[] = "Unexpected end of .gz-file";
const char kTooLarge[] = "Decompressed data exceeds %s bytes";

std::string Fill(const char* pattern, const std::string& arg) {
  std::string s = pattern;
  s.replace(s.find("%s"), 2, arg);
  return s;
}

std::string ErrorText(int code, const char* funcName) {
  std::string func = funcName ? funcName : "";
  if (code == Z_ERRNO) {
    int err = errno;
    return "Zlib: WinApi error " + std::to_string(err) + ": '" + SysErrorMessage(err) + "' in " + func;
  }
  if (code <= -2 && code >= -6)
    return "ZLib error " + std::to_string(code) + ": '" + zError(code) + "' in " + func;
  return "ZLib error " + std::to_string(code) + " in " + func;
}

int ZLevel(TCompressionLevel level) {
  switch (level) {
  case clNone:
    return 0;
  case clFastest:
    return 1;
  case clMax:
    return 9;
  default:
    return Z_DEFAULT_COMPRESSION;
  }
}

uInt Chunk(int64_t n) {
  return uInt(std::min<int64_t>(n, 1 << 30));
}

// Reads until count bytes or the end of the source.
int64_t ReadFully(TStream& s, void* buffer, int64_t count) {
  auto p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t n = s.Read(p + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

} // namespace

int64_t GetZlibMaxDecompressedSize() {
  return gMaxDecompressed.load();
}
void SetZlibMaxDecompressedSize(int64_t Size) {
  gMaxDecompressed.store(Size);
}

int CCheck(int Code, const char* FuncName) {
  if (Code < 0) throw ECompressionError(ErrorText(Code, FuncName));
  return Code;
}

int DCheck(int Code, const char* FuncName) {
  if (Code < 0) throw EDecompressionError(ErrorText(Code, FuncName));
  return Code;
}

void CompressBuf(const void* InBuf, int64_t InBytes, std::vector<uint8_t>& OutBuf, int64_t& OutBytes) {
  // one zlib call takes at most 4 GB of input and output
  if (InBytes < 0 || InBytes > int64_t(UINT32_MAX) / 2) CCheck(Z_BUF_ERROR, "deflate");
  z_stream z{};
  OutBuf.assign(size_t((InBytes + InBytes / 512 + 12 + 255) & ~int64_t(255)), 0);
  OutBytes = 0;
  try {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    z.avail_in = uInt(InBytes);
    z.next_out = OutBuf.data();
    z.avail_out = uInt(OutBuf.size());
    CCheck(deflateInit(&z, Z_DEFAULT_COMPRESSION), "deflateInit_");
    try {
      while (CCheck(deflate(&z, Z_FINISH), "deflate") != Z_STREAM_END) {
        size_t used = OutBuf.size() - z.avail_out;
        OutBuf.resize(OutBuf.size() + 256);
        z.next_out = OutBuf.data() + used;
        z.avail_out = uInt(OutBuf.size() - used);
      }
    } catch (...) {
      deflateEnd(&z);
      throw;
    }
    CCheck(deflateEnd(&z), "deflateEnd");
  } catch (...) {
    OutBuf.clear();
    OutBuf.shrink_to_fit();
    throw;
  }
  OutBytes = int64_t(z.total_out);
  OutBuf.resize(size_t(OutBytes));
}

void DecompressBuf(const void* InBuf, int64_t InBytes, int64_t OutEstimate, std::vector<uint8_t>& OutBuf,
                   int64_t& OutBytes) {
  const int64_t step = std::max<int64_t>((InBytes + 255) & ~int64_t(255), 256);
  const int64_t cap = std::min<int64_t>(GetZlibMaxDecompressedSize(), UINT32_MAX);
  if (InBytes < 0 || InBytes > int64_t(UINT32_MAX)) DCheck(Z_BUF_ERROR, "inflate");
  z_stream z{};
  OutBuf.assign(size_t(std::min(OutEstimate > 0 ? OutEstimate : step, cap)), 0);
  OutBytes = 0;
  try {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    z.avail_in = uInt(InBytes);
    z.next_out = OutBuf.data();
    z.avail_out = uInt(OutBuf.size());
    DCheck(inflateInit(&z), "inflateInit_");
    try {
      for (;;) {
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // A stream that needs a preset dictionary or stops short can never finish here.
        if (rc == Z_NEED_DICT || (rc == Z_BUF_ERROR && z.avail_out != 0)) rc = Z_DATA_ERROR;
        if (rc == Z_BUF_ERROR) rc = Z_OK; // output full: grow below
        DCheck(rc, "inflate");
        if (z.avail_out == 0) {
          size_t used = OutBuf.size();
          if (int64_t(used) >= cap) throw EDecompressionError(Fill(kTooLarge, std::to_string(cap)));
          OutBuf.resize(size_t(std::min<int64_t>(int64_t(used) + step, cap)));
          z.next_out = OutBuf.data() + used;
          z.avail_out = uInt(OutBuf.size() - used);
        }
      }
    } catch (...) {
      inflateEnd(&z);
      throw;
    }
    DCheck(inflateEnd(&z), "inflateEnd");
  } catch (...) {
    OutBuf.clear();
    OutBuf.shrink_to_fit();
    throw;
  }
  OutBytes = int64_t(z.total_out);
  OutBuf.resize(size_t(OutBytes));
}

// ---- TCustomZlibStream ------------------------------------------------------------------------

TCustomZlibStream::TCustomZlibStream(TStream& Strm) : FStrm(Strm), FZRec(new TZStreamState{}) {}

TCustomZlibStream::~TCustomZlibStream() = default;

void TCustomZlibStream::UpdateCrc(const void* Data, size_t Len) {
  auto p = static_cast<const Bytef*>(Data);
  while (Len > 0) {
    uInt n = Chunk(int64_t(Len));
    FCrc = uint32_t(crc32(FCrc, p, n));
    p += n;
    Len -= n;
  }
}

// ---- TCompressionStream -----------------------------------------------------------------------

TCompressionStream::TCompressionStream(TCompressionLevel CompressionLevel, TStream& Dest, bool ZlibHeader,
                                       bool CrcNeeded)
    : TCustomZlibStream(Dest) {
  fZlibHeader = ZlibHeader;
  fCrcNeeded = CrcNeeded;
  FZRec->next_out = FBuffer;
  FZRec->avail_out = BufferSize;
  if (ZlibHeader)
    CCheck(deflateInit(FZRec.get(), ZLevel(CompressionLevel)), "deflateInit_");
  else
    CCheck(deflateInit2(FZRec.get(), ZLevel(CompressionLevel), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY),
           "deflateInit2_");
}

TCompressionStream::~TCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // the state is released by Finish; a destructor cannot report the failed tail
  }
}

void TCompressionStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  try {
    FZRec->next_in = nullptr;
    FZRec->avail_in = 0;
    while (CCheck(deflate(FZRec.get(), Z_FINISH), "deflate") != Z_STREAM_END) {
      if (FZRec->avail_out == 0) {
        FStrm.WriteBuffer(FBuffer, BufferSize);
        FZRec->next_out = FBuffer;
        FZRec->avail_out = BufferSize;
      }
    }
    if (FZRec->avail_out < BufferSize) FStrm.WriteBuffer(FBuffer, BufferSize - FZRec->avail_out);
  } catch (...) {
    deflateEnd(FZRec.get());
    throw;
  }
  uLong totalIn = FZRec->total_in;
  deflateEnd(FZRec.get());
  if (FGZip) {
    uint8_t trailer[8];
    uint32_t len = uint32_t(totalIn);
    for (int i = 0; i < 4; ++i) {
      trailer[i] = uint8_t(FCrc >> (8 * i));
      trailer[4 + i] = uint8_t(len >> (8 * i));
    }
    FStrm.WriteBuffer(trailer, 8);
  }
}

int64_t TCompressionStream::Read(void*, int64_t) {
  throw ECompressionError(Fill(kNoSupport, "Read"));
}

int64_t TCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (FFinished) throw ECompressionError(Fill(kNoSupport, "Write"));
  if (fCrcNeeded) UpdateCrc(Buffer, size_t(Count));
  auto p = static_cast<const Bytef*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    uInt n = Chunk(left);
    FZRec->next_in = const_cast<Bytef*>(p);
    FZRec->avail_in = n;
    while (FZRec->avail_in > 0) {
      CCheck(deflate(FZRec.get(), Z_NO_FLUSH), "deflate");
      if (FZRec->avail_out == 0) {
        FStrm.WriteBuffer(FBuffer, BufferSize);
        FZRec->next_out = FBuffer;
        FZRec->avail_out = BufferSize;
        Progress();
      }
    }
    p += n;
    left -= n;
  }
  return Count;
}

int64_t TCompressionStream::Seek(int64_t, TSeekOrigin) {
  return int64_t(FZRec->total_in);
}

double TCompressionStream::CompressionRate() const {
  if (FZRec->total_in == 0) return 0;
  return (1.0 - double(FZRec->total_out) / double(FZRec->total_in)) * 100.0;
}

// ---- TDecompressionStream ---------------------------------------------------------------------

TDecompressionStream::TDecompressionStream(TStream& Source, bool ZlibHeader, bool CrcNeeded)
    : TCustomZlibStream(Source), MaxSize(GetZlibMaxDecompressedSize()) {
  fZlibHeader = ZlibHeader;
  fCrcNeeded = CrcNeeded;
  FZRec->next_in = FBuffer;
  FZRec->avail_in = 0;
  if (ZlibHeader)
    DCheck(inflateInit(FZRec.get()), "inflateInit_");
  else
    DCheck(inflateInit2(FZRec.get(), -15), "inflateInit2_");
}

TDecompressionStream::~TDecompressionStream() {
  inflateEnd(FZRec.get());
}

int64_t TDecompressionStream::Produced() const {
  return int64_t(FZRec->total_out);
}

int64_t TDecompressionStream::GetSize() {
  return Produced();
}

int64_t TDecompressionStream::Write(const void*, int64_t) {
  throw EDecompressionError(Fill(kNoSupport, "Write"));
}

int64_t TDecompressionStream::Read(void* Buffer, int64_t Count) {
  if (FEnded || Count <= 0) return 0;
  if (Count > MaxSize - Produced()) {
    Count = MaxSize - Produced();
    if (Count <= 0) throw EDecompressionError(Fill(kTooLarge, std::to_string(MaxSize)));
  }
  auto out = static_cast<Bytef*>(Buffer);
  int64_t done = 0;
  bool sourceEnded = false;
  while (done < Count) {
    if (FZRec->avail_in == 0 && !sourceEnded) {
      int64_t n = FStrm.Read(FBuffer, BufferSize);
      if (n <= 0) {
        sourceEnded = true; // inflate may still hold output: drain it below
      } else {
        FZRec->next_in = FBuffer;
        FZRec->avail_in = uInt(n);
        Progress();
      }
    }
    FZRec->next_out = out + done;
    FZRec->avail_out = Chunk(Count - done);
    uInt before = FZRec->avail_out;
    int rc = inflate(FZRec.get(), Z_NO_FLUSH);
    uInt made = before - FZRec->avail_out;
    done += made;
    if (rc == Z_STREAM_END) {
      if (fCrcNeeded) UpdateCrc(out, size_t(done));
      FEnded = true;
      if (FGZip) CheckTrailer();
      return done;
    }
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR; // no dictionary is ever given
    if (rc == Z_BUF_ERROR) rc = Z_OK;
    DCheck(rc, "inflate");
    if (sourceEnded && made == 0) {
      // gzip data that stops before its end is damaged, not short
      if (FGZip && done == 0) throw EDecompressionError(kUnexpectedEnd);
      break;
    }
  }
  if (fCrcNeeded) UpdateCrc(out, size_t(done));
  return done;
}

void TDecompressionStream::CheckTrailer() {
  uint8_t t[8];
  int64_t have = std::min<int64_t>(FZRec->avail_in, 8);
  std::memcpy(t, FZRec->next_in, size_t(have));
  FZRec->next_in += have;
  FZRec->avail_in -= uInt(have);
  have += ReadFully(FStrm, t + have, 8 - have);
  if (have < 8) throw EDecompressionError(kInvalidTrailer);
  uint32_t crc = 0, len = 0;
  for (int i = 3; i >= 0; --i) {
    crc = (crc << 8) | t[i];
    len = (len << 8) | t[4 + i];
  }
  if (crc != FCrc) throw EDecompressionError(kCrcError);
  if (len != uint32_t(FZRec->total_out)) throw EDecompressionError(kLengthMismatch);
}

void TDecompressionStream::Restart() {
  DCheck(inflateReset(FZRec.get()), "inflateReset");
  FStrm.SetPosition(FDataStart);
  FZRec->next_in = FBuffer;
  FZRec->avail_in = 0;
  FCrc = 0;
  FEnded = false;
}

int64_t TDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t skip = -1;
  if (Origin == soBeginning && Offset == 0)
    Restart();
  else if (Origin == soCurrent && Offset >= 0)
    skip = Offset;
  else if (Origin == soBeginning && Offset > Produced())
    skip = Offset - Produced();
  if (skip > 0) {
    uint8_t tmp[4096];
    while (skip > 0) {
      int64_t n = Read(tmp, std::min<int64_t>(skip, sizeof tmp));
      if (n <= 0) break;
      skip -= n;
    }
  }
  return Produced();
}

// ---- gzip -------------------------------------------------------------------------------------

TgzStream::TgzStream(TCompressionLevel CompressionLevel, TStream& Dest, const std::string& FileName)
    : TCompressionStream(CompressionLevel, Dest, false, true) {
  FGZip = true;
  uint8_t header[10] = {31, 139, 8, 0, 0, 0, 0, 0, 0, 11};
  std::string name;
  if (!FileName.empty()) {
    header[3] = 8;
    name = Utf8ToCodePage(FileName, GetAnsiCodePage());
    name.push_back('\0');
  }
  Dest.WriteBuffer(header, sizeof header);
  if (!name.empty()) Dest.WriteBuffer(name.data(), int64_t(name.size()));
}

TungzStream::TungzStream(TStream& Source) : TDecompressionStream(Source, false, true) {
  FGZip = true;
  FDataStart = Source.Position();
  ReadHeader();
}

void TungzStream::ReadHeader() {
  uint8_t b[6];
  int64_t n = ReadFully(FStrm, b, 2);
  if (n != 2 || b[0] != 31 || b[1] != 139) {
    FTransparent = true;
    std::memcpy(FMagic + (2 - n), b, size_t(n)); // right-aligned: handed out from index 2 - FMagicSize
    FMagicSize = uint32_t(n);
    return;
  }
  if (ReadFully(FStrm, b, 2) != 2) throw EDecompressionError(kInvalidFormat);
  const uint8_t method = b[0], flags = b[1];
  if (method != 8 || flags >= 32) throw EDecompressionError(kInvalidMethod);
  if (ReadFully(FStrm, b, 6) != 6) throw EDecompressionError(kInvalidFormat);
  if (flags & 4) {
    if (ReadFully(FStrm, b, 2) != 2) throw EDecompressionError(kCorruptedExtra);
    int64_t extra = b[0] | (b[1] << 8);
    if (ReadFully(FStrm, FBuffer, extra) != extra) throw EDecompressionError(kCorruptedExtra);
  }
  auto readString = [this](std::string& out) {
    std::string bytes;
    bytes.reserve(1024);
    for (;;) {
      uint8_t c;
      if (FStrm.Read(&c, 1) != 1) throw EDecompressionError(kCorruptedString);
      if (c == 0) break;
      bytes.push_back(char(c));
    }
    out = CodePageToUtf8(bytes, CP_LATIN1);
  };
  if (flags & 8) readString(fFileName);
  if (flags & 16) readString(fComments);
  if (flags & 2) ReadFully(FStrm, b, 2);
  FDataStart = FStrm.Position();
}

int64_t TungzStream::Read(void* Buffer, int64_t Count) {
  if (!FTransparent) return TDecompressionStream::Read(Buffer, Count);
  auto p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (FMagicSize > 0 && done < Count) {
    p[done++] = FMagic[2 - FMagicSize];
    --FMagicSize;
  }
  if (done < Count) {
    int64_t n = FStrm.Read(p + done, Count - done);
    if (n > 0) done += n;
  }
  FPassed += done;
  return done;
}

void TungzStream::Restart() {
  if (!FTransparent) return TDecompressionStream::Restart();
  // the magic bytes are read again from the source
  FStrm.SetPosition(FDataStart);
  FMagicSize = 0;
  FPassed = 0;
}

int64_t TungzStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!FTransparent) return TDecompressionStream::Seek(Offset, Origin);
  int64_t skip = -1;
  if (Origin == soBeginning && Offset == 0)
    Restart();
  else if (Origin == soCurrent && Offset >= 0)
    skip = Offset;
  else if (Origin == soBeginning && Offset > FPassed)
    skip = Offset - FPassed;
  uint8_t tmp[4096];
  while (skip > 0) {
    int64_t n = Read(tmp, std::min<int64_t>(skip, sizeof tmp));
    if (n <= 0) break;
    skip -= n;
  }
  return FPassed;
}

int64_t TungzStream::GetSize() {
  return FTransparent ? 0 : Produced();
}
