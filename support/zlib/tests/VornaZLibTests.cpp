/*
 * Checks the compressing and decompressing streams, the gzip pair and the whole-buffer functions
 * against zlib itself and the gzip program. Test data comes from a seeded generator, is packed
 * into a string stream, and that string then feeds a reading stream. Packed bytes are mostly taken
 * after the packing stream's scope has closed, because its destructor writes what is still
 * pending. Failures are compared by their exact message text, so rewording an error breaks these
 * tests.
 */
#include "support/zlib/VornaZLib.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

// The same n and seed give the same bytes on every run, so a failure can be repeated. Half the
// draws add a word of 5 to 9 characters and half a single byte, so by length the words dominate
// and the result still compresses.
std::string Sample(size_t n, unsigned seed = 1) {
  // half text-like (compressible), half random
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  const char* words[] = {"SECID", "BOARDID", "\"PRICE\":", "12.5,", "GRNG ", "{\"data\":["};
  while (s.size() < n) {
    if (rng() % 2)
      s += words[rng() % 6];
    else
      s += char(rng() & 0xFF);
  }
  // The last word can run past n; the tests rely on exactly n bytes.
  s.resize(n);
  return s;
}

// The inner scope is needed: the trailer is written when gz is destroyed, so reading the string
// any earlier would give an incomplete file.
std::string Gzip(const std::string& data, const std::string& name = {}) {
  TStringStream out;
  {
    TgzStream gz(clDefault, out, name);
    gz.WriteBuffer(data.data(), int64_t(data.size()));
  }
  return out.DataString();
}

// Reads may come back short; only a zero ends the loop. If Read throws, the bytes gathered so far
// are lost with the local string.
std::string ReadAllFrom(TStream& s, int64_t chunk = 4096) {
  std::string out, buf(size_t(chunk), '\0');
  for (;;) {
    int64_t n = s.Read(buf.data(), chunk);
    if (n == 0) break;
    out.append(buf.data(), size_t(n));
  }
  return out;
}

std::string Ungzip(const std::string& gz, int64_t chunk = 4096) {
  TStringStream in(gz);
  TungzStream un(in);
  return ReadAllFrom(un, chunk);
}

// Raw deflate of data by zlib itself, for byte comparisons.
std::string RawDeflate(const std::string& data, int level) {
  // Negative window bits ask zlib for bare deflate data with a 32 KB window and no header or
  // checksum. Memory level 8 and the default strategy are zlib's usual settings.
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, which lets one deflate call with Z_FINISH complete
  // the whole stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = uInt(data.size());
  z.next_out = (Bytef*)out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Least significant byte first, as the gzip trailer stores its numbers: 0x01020304 becomes 04 03
// 02 01.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = char(v >> (8 * i));
  return s;
}

// popen gives a pipe in one direction only, so the input goes through a temporary file and the
// pipe carries the output. The command is handed to the shell as it stands.
std::string RunFilter(const std::string& cmd, const std::string& input) {
  char path[] = "/tmp/zrzlibXXXXXX";
  // mkstemp writes the chosen name over the X characters, so path has to be a writable array.
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
  close(fd);
  std::string out;
  FILE* p = popen((cmd + " < " + path).c_str(), "r");
  EXPECT_NE(p, nullptr);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  // pclose waits for the command and returns its exit status, so a tool that fails or is absent
  // fails the test. The file is removed only afterwards, since the shell opens it by name.
  EXPECT_EQ(pclose(p), 0) << cmd;
  unlink(path);
  return out;
}

// Catches E alone; an exception of another type leaves the function and fails the test. The
// closing text matches no expected message, so a call that wrongly succeeds is noticed too.
template <class E> std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return "<no exception>";
}

} // namespace

TEST(ZlibStreams, RoundTripsInEveryMode) {
  struct Case {
    bool zlibHeader, crc;
    TCompressionLevel level;
    size_t size;
  } cases[] = {{true, false, clDefault, 0},      {true, false, clDefault, 1},   {true, true, clMax, 300000},
               {false, false, clFastest, 70000}, {false, true, clNone, 200000}, {true, false, clNone, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zlibHeader << c.crc << c.level << " " << c.size);
    std::string data = Sample(c.size, unsigned(c.size));
    TStringStream packed;
    uint32_t writeCrc;
    {
      // With pieces of 7777 bytes the ninth runs from 62216 to 69993 and so straddles 65536.
      TCompressionStream comp(c.level, packed, c.zlibHeader, c.crc);
      // odd piece sizes cross the 64 KB buffer
      for (size_t i = 0; i < data.size(); i += 7777)
        comp.WriteBuffer(data.data() + i, int64_t(std::min<size_t>(7777, data.size() - i)));
      // A seek to 0 on the writing side does not rewind: it answers with the count of uncompressed
      // bytes taken so far.
      EXPECT_EQ(comp.Seek(0, soBeginning), int64_t(c.size));
      // Finish is called by hand here because the checksum is read while the stream still exists.
      comp.Finish();
      writeCrc = comp.Crc();
    }
    TStringStream in(packed.DataString());
    TDecompressionStream dec(in, c.zlibHeader, c.crc);
    EXPECT_TRUE(ReadAllFrom(dec, 10000) == data);
    // Nothing is left to copy, so the null buffer must not be touched.
    EXPECT_EQ(dec.Read(nullptr, 10), 0); // after the end
    if (c.crc) {
      // The checksum covers the uncompressed bytes, so both sides must agree with crc32 run over
      // the original data.
      EXPECT_EQ(dec.Crc(), crc32(0, (const Bytef*)data.data(), uInt(data.size())));
      EXPECT_EQ(writeCrc, dec.Crc());
    }
  }
}

// Equality of bytes is stricter than a round trip: a different window size or memory level in the
// streams would still decompress correctly but fail here.
TEST(ZlibStreams, CompressedBytesEqualZlibOwnOutput) {
  std::string data = Sample(150000);
  // stored blocks (level 0) depend on the output room, so only the deflating levels are compared
  for (auto [level, zl] : {std::pair{clDefault, -1}, {clFastest, 1}, {clMax, 9}}) {
    TStringStream wrapped, raw;
    {
      TCompressionStream a(level, wrapped);
      a.WriteBuffer(data.data(), int64_t(data.size()));
      TCompressionStream b(level, raw, false);
      b.WriteBuffer(data.data(), int64_t(data.size()));
    }
    std::string ref(compressBound(uLong(data.size())), '\0');
    // compress2 reads refLen as the room available and overwrites it with the length used, hence
    // the resize afterwards.
    uLongf refLen = uLongf(ref.size());
    ASSERT_EQ(compress2((Bytef*)ref.data(), &refLen, (const Bytef*)data.data(), uLong(data.size()), zl),
              Z_OK);
    ref.resize(refLen);
    EXPECT_TRUE(wrapped.DataString() == ref) << level;
    EXPECT_TRUE(raw.DataString() == RawDeflate(data, zl)) << level;
  }
}

TEST(ZlibStreams, UnsupportedDirectionsAndRate) {
  TStringStream s;
  TCompressionStream comp(clDefault, s);
  char b[4];
  EXPECT_EQ(MessageOf<ECompressionError>([&] { comp.Read(b, 4); }),
            "TZLibStream does not support Read method");
  // With nothing written yet the rate has to be 0. Finish comes before the second check so that
  // output still held back is counted.
  EXPECT_EQ(comp.CompressionRate(), 0);
  std::string zeros(100000, '\0');
  comp.WriteBuffer(zeros.data(), int64_t(zeros.size()));
  comp.Finish();
  EXPECT_GT(comp.CompressionRate(), 99.0);
  TStringStream in(s.DataString());
  TDecompressionStream dec(in);
  EXPECT_EQ(MessageOf<EDecompressionError>([&] { dec.Write(b, 4); }),
            "TZLibStream does not support Write method");
}

TEST(ZlibStreams, ProgressFiresPerBuffer) {
  std::string data = Sample(400000, 7);
  TStringStream packed;
  int writes = 0;
  {
    TCompressionStream comp(clNone, packed);
    comp.OnProgress = [&](TCustomZlibStream*) { ++writes; };
    comp.WriteBuffer(data.data(), int64_t(data.size()));
  }
  // At clNone the packed size is a little over 400000, so the division gives 6. The seventh,
  // partial buffer is written by the destructor and does not count.
  EXPECT_EQ(writes, int(packed.Size() / 65536)); // full buffers written during Write
  TStringStream in(packed.DataString());
  TDecompressionStream dec(in);
  int reads = 0;
  dec.OnProgress = [&](TCustomZlibStream*) { ++reads; };
  EXPECT_EQ(ReadAllFrom(dec, 1 << 20), data);
  // Rounded up, because the short last buffer counts when reading: 7 for the same data. A further
  // read that finds no input must not fire the callback.
  EXPECT_EQ(reads, int((packed.Size() + 65535) / 65536));
}

TEST(ZlibStreams, SeekRestartsAndSkipsForward) {
  std::string data = Sample(50000, 3);
  TStringStream packed;
  {
    TCompressionStream comp(clDefault, packed);
    comp.WriteBuffer(data.data(), int64_t(data.size()));
  }
  TStringStream in(packed.DataString());
  TDecompressionStream dec(in);
  // Forward seeks work by decompressing and discarding, so the position is always counted in
  // uncompressed bytes.
  EXPECT_EQ(dec.Seek(10000, soBeginning), 10000);
  EXPECT_EQ(dec.Seek(5000, soCurrent), 15000);
  EXPECT_EQ(dec.Seek(100, soBeginning), 15000); // backwards: stays
  // The end is not known before everything is decompressed, so a seek from it leaves the position
  // alone.
  EXPECT_EQ(dec.Seek(-1, soEnd), 15000);
  char b[10];
  dec.ReadBuffer(b, 10);
  EXPECT_EQ(std::string(b, 10), data.substr(15000, 10));
  // Zero is the one backward target that works: input and inflater both start again.
  EXPECT_EQ(dec.Seek(0, soBeginning), 0);
  dec.ReadBuffer(b, 10);
  EXPECT_EQ(std::string(b, 10), data.substr(0, 10));
  // Size is the count of bytes produced since the last restart, so it is 10 and not the 15010
  // reached before it.
  EXPECT_EQ(dec.Size(), 10);
}

TEST(ZlibStreams, DamagedDataRaises) {
  std::string data = Sample(20000, 5);
  TStringStream packed;
  {
    TCompressionStream comp(clDefault, packed);
    comp.WriteBuffer(data.data(), int64_t(data.size()));
  }
  std::string bad = packed.DataString();
  // The first two header bytes, read as one big-endian number, must divide by 31. 78 9C is 30876,
  // or 31 times 996; raising the first byte by one adds 256 and leaves a remainder of 8. The
  // constructor accepts this, and the first read raises.
  bad[0] = 0x79; // wrong zlib header check
  TStringStream in(bad);
  TDecompressionStream dec(in);
  EXPECT_EQ(MessageOf<EDecompressionError>([&] { ReadAllFrom(dec); }),
            "ZLib error -3: 'data error' in inflate");
}

TEST(ZlibStreams, DecompressedSizeIsCapped) {
  std::string zeros(1 << 20, '\0');
  TStringStream packed;
  {
    TCompressionStream comp(clMax, packed);
    comp.WriteBuffer(zeros.data(), int64_t(zeros.size()));
  }
  TStringStream in(packed.DataString());
  TDecompressionStream dec(in);
  dec.MaxSize = 100000;
  // Three reads of 30000 bytes stay below the cap at 90000; the fourth would pass it.
  EXPECT_EQ(MessageOf<EDecompressionError>([&] { ReadAllFrom(dec, 30000); }),
            "Decompressed data exceeds 100000 bytes");
}

TEST(ZlibChecks, ErrorTexts) {
  // Codes of zero and above are returned unchanged, so callers can still tell the end of a stream,
  // 1, from plain success.
  EXPECT_EQ(CCheck(0, "deflate"), 0);
  EXPECT_EQ(DCheck(1, "inflate"), 1);
  EXPECT_EQ(MessageOf<ECompressionError>([] { CCheck(Z_STREAM_ERROR, "deflateEnd"); }),
            "ZLib error -2: 'stream error' in deflateEnd");
  EXPECT_EQ(MessageOf<EDecompressionError>([] { DCheck(Z_VERSION_ERROR, "inflateInit_"); }),
            "ZLib error -6: 'incompatible version' in inflateInit_");
  // zlib has no text for -7, so the quoted part is left out of the message.
  EXPECT_EQ(MessageOf<EDecompressionError>([] { DCheck(-7, "inflateReset"); }),
            "ZLib error -7 in inflateReset");
  // For Z_ERRNO the message is built from errno, which is therefore set right before the check.
  errno = ENOENT;
  EXPECT_EQ(MessageOf<ECompressionError>([] { CCheck(Z_ERRNO, "deflate"); }),
            "Zlib: WinApi error " + std::to_string(ENOENT) + ": '" + SysErrorMessage(ENOENT) +
                "' in deflate");
}

TEST(ZlibBuffers, RoundTripsAndErrors) {
  for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
    std::string data = Sample(n, unsigned(n) + 11);
    std::vector<uint8_t> packed, back;
    // Starting at -1 shows up a length that was never assigned, which 0 would hide for the empty
    // input.
    int64_t packedLen = -1, backLen = -1;
    CompressBuf(data.data(), int64_t(n), packed, packedLen);
    ASSERT_EQ(int64_t(packed.size()), packedLen);
    uLongf refLen = uLongf(n + 100);
    std::vector<uint8_t> ref(refLen);
    compress((Bytef*)ref.data(), &refLen, (const Bytef*)data.data(), uLong(n));
    EXPECT_EQ(std::vector<uint8_t>(ref.begin(), ref.begin() + long(refLen)), packed);
    // The estimate is only a hint: none, far too small and exact must give the same result. back
    // is reused on purpose, so old contents have to be replaced, not appended to.
    for (int64_t estimate : {int64_t(0), int64_t(1), int64_t(n)}) {
      DecompressBuf(packed.data(), packedLen, estimate, back, backLen);
      EXPECT_EQ(backLen, int64_t(n));
      EXPECT_EQ(std::string(back.begin(), back.end()), data);
    }
  }
  std::vector<uint8_t> out;
  int64_t len;
  std::string junk = "not zlib data at all";
  EXPECT_EQ(
      MessageOf<EDecompressionError>([&] { DecompressBuf(junk.data(), int64_t(junk.size()), 0, out, len); }),
      "ZLib error -3: 'data error' in inflate");
  EXPECT_TRUE(out.empty());
  // a stream cut short can never end
  std::vector<uint8_t> packed;
  std::string data = Sample(5000);
  CompressBuf(data.data(), int64_t(data.size()), packed, len);
  EXPECT_THROW(DecompressBuf(packed.data(), len / 2, 0, out, len), EDecompressionError);
  // a bomb stops at the cap
  std::string zeros(4 << 20, '\0');
  CompressBuf(zeros.data(), int64_t(zeros.size()), packed, len);
  // The cap is shared by the whole process, so it is put back for the tests that follow. EXPECT_EQ
  // carries on after a failure, so the restore is still reached.
  int64_t saved = GetZlibMaxDecompressedSize();
  SetZlibMaxDecompressedSize(1 << 20);
  EXPECT_EQ(MessageOf<EDecompressionError>([&] { DecompressBuf(packed.data(), len, 0, out, len); }),
            "Decompressed data exceeds 1048576 bytes");
  SetZlibMaxDecompressedSize(saved);
}

TEST(Gzip, HeaderAndTrailerBytes) {
  std::string data = Sample(100000, 9);
  std::string gz = Gzip(data);
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x0b", 10));
  // Ten header bytes and eight trailer bytes surround the deflate data, which is why 18 is taken
  // off the length.
  EXPECT_EQ(gz.substr(10, gz.size() - 18), RawDeflate(data, -1));
  uint32_t crc = uint32_t(crc32(0, (const Bytef*)data.data(), uInt(data.size())));
  EXPECT_EQ(gz.substr(gz.size() - 8), Le32(crc) + Le32(uint32_t(data.size())));

  std::string named = Gzip("x", "a.txt");
  // Flag 8 announces a name, and 16 is the 10 fixed bytes plus five letters and a zero. The
  // literal is split because the a of a.txt would otherwise be read as another hex digit of the
  // escape before it.
  EXPECT_EQ(named.substr(0, 16), std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x0b"
                                             "a.txt\0",
                                             16));
  TStringStream in(named);
  TungzStream un(in);
  EXPECT_FALSE(un.Transparent());
  // The name is available before any Read, so the header is parsed by the constructor.
  EXPECT_EQ(un.FileName(), "a.txt");
  EXPECT_EQ(ReadAllFrom(un), "x");
}

TEST(Gzip, InteroperatesWithGzipTool) {
  std::string data = Sample(250000, 21);
  EXPECT_EQ(RunFilter("gzip -dc", Gzip(data)), data);
  std::string fromTool = RunFilter("gzip -c -9", data);
  EXPECT_EQ(Ungzip(fromTool), data);
  TStringStream in(RunFilter("gzip -c", data));
  TungzStream un(in); // gzip names no file when reading standard input
  EXPECT_EQ(un.FileName(), "");
  EXPECT_EQ(ReadAllFrom(un, 1 << 20), data);
  EXPECT_EQ(un.Size(), int64_t(data.size()));
}

TEST(Gzip, OptionalHeaderFields) {
  std::string body = RawDeflate("hello", -1);
  std::string trailer = Le32(uint32_t(crc32(0, (const Bytef*)"hello", 5))) + Le32(5);
  // Flags 0x1e are 2 + 4 + 8 + 16. Each field must be stepped over in order to find the body: a
  // two-byte length of 3 with abc, the name and the comment each ended by a zero, then two
  // checksum bytes.
  std::string header = std::string("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10) // extra, name, comment, crc16
                       + std::string("\x03\0abc", 5) + "n\xe9.txt" + std::string(1, '\0') + "note" +
                       std::string(1, '\0') + "\x12\x34";
  TStringStream in(header + body + trailer);
  TungzStream un(in);
  // The single byte E9 becomes C3 A9, its UTF-8 form.
  EXPECT_EQ(un.FileName(), "n\xc3\xa9.txt"); // Latin-1 reading
  EXPECT_EQ(un.Comments(), "note");
  EXPECT_EQ(ReadAllFrom(un), "hello");
}

TEST(Gzip, PassesPlainDataThrough) {
  const std::string json = "{\"marketdata\":{\"columns\":[\"SECID\"]}}";
  // Chunks of 1 and 3 check that the bytes examined for the gzip signature are handed out again,
  // whatever the caller's buffer size.
  for (int64_t chunk : {int64_t(1), int64_t(3), int64_t(4096)}) {
    TStringStream in(json);
    TungzStream un(in);
    EXPECT_TRUE(un.Transparent());
    EXPECT_EQ(ReadAllFrom(un, chunk), json) << chunk;
    EXPECT_EQ(un.Size(), 0);
  }
  // Inputs shorter than the two-byte signature, including its first byte alone, must pass through
  // and not raise.
  for (std::string tiny : {std::string(), std::string("{"), std::string("\x1f", 1)}) {
    TStringStream in(tiny);
    TungzStream un(in);
    EXPECT_EQ(ReadAllFrom(un, 1), tiny);
  }
  TStringStream in(json);
  TungzStream un(in);
  char b[5];
  un.ReadBuffer(b, 5);
  // After a partial read the restart has to bring back the examined bytes as well.
  EXPECT_EQ(un.Seek(0, soBeginning), 0);
  EXPECT_EQ(ReadAllFrom(un), json);
}

TEST(Gzip, ReadsUntilZeroAndRestarts) {
  std::string data = Sample(200000, 4);
  TStringStream in(Gzip(data, "a.txt"));
  TungzStream un(in);
  EXPECT_EQ(ReadAllFrom(un, 65536), data);
  EXPECT_EQ(un.Read(nullptr, 1), 0);
  // The second pass ends in the same trailer check, so the running checksum and length must start
  // afresh along with the data.
  EXPECT_EQ(un.Seek(0, soBeginning), 0);
  EXPECT_EQ(ReadAllFrom(un, 100000), data);
}

TEST(Gzip, DamagedFilesRaise) {
  const std::string data = Sample(30000, 8);
  const std::string gz = Gzip(data);
  // Works on a copy, so every case starts from the intact file. Position 2 is the method, 3 the
  // flags, size - 8 the first checksum byte. Flipping the low bit of the last byte changes the
  // stored length by 16777216.
  auto with = [&](size_t pos, char c) {
    std::string s = gz;
    s[pos] = c;
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"crc changed", with(gz.size() - 8, char(gz[gz.size() - 8] ^ 1)), "CRC error in .gz-file"},
      {"length changed", with(gz.size() - 1, char(gz[gz.size() - 1] ^ 1)),
       "Data length mismatch in .gz-file"},
      {"cut in trailer", gz.substr(0, gz.size() - 3), "Invalid trailer in .gz-file"},
      {"cut in data", gz.substr(0, gz.size() / 2), "Unexpected end of .gz-file"},
      {"method 7", with(2, 7), "Invalid encoding method of .gz-file"},
      {"reserved flag", with(3, 32), "Invalid encoding method of .gz-file"},
      {"cut in method", gz.substr(0, 3), "Invalid format of .gz-file"},
      {"cut in time", gz.substr(0, 8), "Invalid format of .gz-file"},
      {"cut extra length", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x05", 11),
       "Corrupted extra data of .gz-file"},
      {"cut extra data", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x05\0ab", 14),
       "Corrupted extra data of .gz-file"},
      {"unterminated name", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03name", 14),
       "Corrupted null-terminated string in .gz-file"},
      {"unterminated comment", std::string("\x1f\x8b\x08\x10\0\0\0\0\0\x03", 10),
       "Corrupted null-terminated string in .gz-file"},
      {"bad deflate data", with(12, char(0xFF)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader is built inside the lambda because header faults are raised by the constructor
    // and the others by Read.
    std::string message = MessageOf<EDecompressionError>([&] {
      TStringStream in(c.bytes);
      TungzStream un(in);
      ReadAllFrom(un, 1000);
    });
    // A null message accepts any decompression error: where inflate trips over spoiled data is not
    // fixed here.
    if (c.message)
      EXPECT_EQ(message, c.message);
    else
      EXPECT_NE(message, "<no exception>");
  }
}
