/*
 * Checks the stream classes over memory, strings, byte vectors and files. They share one interface
 * of position, size, raw reads and writes, and typed helpers built for fixed little-endian data.
 * Raw Read and Write report a shortfall or failure through their result, whereas ReadBuffer and
 * WriteBuffer raise an exception. The file tests close one stream before reopening the same name,
 * because share modes are enforced between streams of this very process.
 */
#include "platform/rtl/Process.h"
#include "platform/rtl/Streams.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Owns a fresh folder and deletes it with its contents on leaving scope, also when a failed
// assertion returns early. Declare it before the streams that use it, so that they close first.
// Path ends with a slash, so file names can be appended directly.
class TempDir {
public:
  TempDir() {
    std::string t = GetTempDir() + "qbstreamsXXXXXX";
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    Path = t + "/";
  }
  ~TempDir() { (void)std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string Path;
};

// Copies by size and not as a C string, so zero bytes in the stream stay visible to the
// comparisons.
std::string Bytes(TMemoryStream& m) {
  return std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

TEST(MemoryStream, ReadWriteSeekEdges) {
  TMemoryStream m;
  EXPECT_EQ(m.Size(), 0);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 4), 0);
  EXPECT_EQ(m.Write("abcdef", 6), 6);
  EXPECT_EQ(m.Position(), 6);
  EXPECT_EQ(m.Seek(-2, soFromEnd), 4);
  // Only two bytes remain from position 4 of 6, so a request for 8 returns a short count and no
  // error.
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(m.Seek(-1, soFromCurrent), 5);
  EXPECT_EQ(m.Seek(2, soFromBeginning), 2);
  EXPECT_THROW(m.Seek(-3, soFromCurrent), EStreamError);
  EXPECT_EQ(m.Position(), 2); // a refused seek leaves the position

  // Writing past the end fills the gap with zeros.
  m.Seek(10, soBeginning);
  m.Write("Z", 1);
  // Six letters, four filler bytes and the Z make 11. The length is given because the literal
  // contains zero bytes.
  EXPECT_EQ(Bytes(m), std::string("abcdef\0\0\0\0Z", 11));

  // Shrinking moves a position that would lie past the end.
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);
  EXPECT_EQ(Bytes(m), "abc");
  m.SetSize(5);
  EXPECT_EQ(Bytes(m), std::string("abc\0\0", 5));
  EXPECT_THROW(m.SetSize(-1), EStreamError);

  m.SetPosition(4);
  // One byte is left at position 4 of 5, and ReadBuffer raises rather than return part of the
  // request.
  EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, TypedHelpersAreLittleEndian) {
  TMemoryStream m;
  m.WriteInt32(0x01020304);
  m.WriteUInt16(0xA1B2);
  m.WriteInt64(-2);
  m.WriteDouble(1.5);
  m.WriteBoolean(true);
  m.WriteInt8(-1);
  m.WriteString("xy");
  const std::string b = Bytes(m);
  EXPECT_EQ(b.substr(0, 6), std::string("\x04\x03\x02\x01\xB2\xA1", 6));
  // -2 in two's complement, lowest byte first; it starts at offset 6, after the four-byte and
  // two-byte integers.
  EXPECT_EQ(b.substr(6, 8), std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  m.SetPosition(0);
  EXPECT_EQ(m.ReadInt32(), 0x01020304);
  EXPECT_EQ(m.ReadUInt16(), 0xA1B2);
  EXPECT_EQ(m.ReadInt64(), -2);
  EXPECT_EQ(m.ReadDouble(), 1.5);
  EXPECT_TRUE(m.ReadBoolean());
  EXPECT_EQ(m.ReadInt8(), -1);
  EXPECT_EQ(m.ReadString(2), "xy");
  EXPECT_THROW(m.ReadUInt8(), EReadError);
  // A length from a corrupt file fails cleanly instead of allocating it.
  m.SetPosition(0);
  EXPECT_THROW(m.ReadString(int64_t(1) << 40), EReadError);
  EXPECT_THROW(m.ReadString(-1), EReadError);
}

TEST(MemoryStream, CopyFromAndStringStreams) {
  TStringStream src("hello world");
  EXPECT_EQ(src.DataString(), "hello world");
  src.SetPosition(6);
  TMemoryStream dst;
  // A positive count copies from the current position of the source, here 6, the start of world.
  EXPECT_EQ(dst.CopyFrom(src, 5), 5);
  EXPECT_EQ(Bytes(dst), "world");
  EXPECT_EQ(dst.CopyFrom(src, 0), 11); // 0: the whole source from its start
  EXPECT_EQ(Bytes(dst), "worldhello world");
  src.SetPosition(8);
  // From position 8 only three of the 11 bytes remain, so five cannot be supplied.
  EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);

  TBytesStream bs(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(bs.Position(), 0);
  // The stream starts at position 0, so without this seek the write would overwrite the first byte
  // instead of appending.
  bs.Seek(0, soEnd);
  bs.WriteUInt8(4);
  EXPECT_EQ(bs.Bytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
  src.SetPosition(8);
  EXPECT_EQ(src.ReadAll(), "rld");
}

TEST(FileStream, CreateWriteReopenAndErrors) {
  TempDir dir;
  const std::string name = dir.Path + "a.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteString("0123456789");
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(4);
    // Writing left the position at 10, and cutting the file to 4 bytes pulls it back to the new
    // end.
    EXPECT_EQ(f.Position(), 4);
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(f.ReadAll(), "0123");
    // One byte before the end of 0123 is position 3, so the X replaces the 3 and the size stays 4.
    f.Seek(-1, soFromEnd);
    f.WriteString("X");
    f.Flush();
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(Bytes(m), "012X");
  m.SaveToFile(dir.Path + "b.bin");
  EXPECT_EQ(FileSize(dir.Path + "b.bin"), 4);
  {
    TFileStream f(name, fmOpenRead);
    char c;
    EXPECT_EQ(f.Write("q", 1), -1); // opened for reading only
    EXPECT_THROW(f.WriteBuffer("q", 1), EWriteError);
    f.Seek(0, soEnd);
    // Reading at the end of the file returns 0, which differs from the -1 of a failed call.
    EXPECT_EQ(f.Read(&c, 1), 0);
  }

  const std::string missing = dir.Path + "none.bin";
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message, "Cannot open file \"" + missing + "\". " + SysErrorMessage(ENOENT));
  }
  // A folder is no file: refused, not read as empty.
  EXPECT_THROW(TFileStream(dir.Path, fmOpenRead), EFOpenError);
  // The parent folders do not exist, and creating a file does not create them, so the system
  // reports ENOENT.
  const std::string badDir = dir.Path + "no/such/c.bin";
  try {
    TFileStream f(badDir, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message, "Cannot create file \"" + badDir + "\". " + SysErrorMessage(ENOENT));
  }
}

TEST(FileStream, ShareModeConflicts) {
  TempDir dir;
  const std::string name = dir.Path + "shared.txt";
  {
    TFileStream f(name, fmCreate);
    f.WriteString("keep");
  }
  // First is opened and kept open while Second is tried on the same file. A conflict can come from
  // either side: the holder may forbid the newcomer's access, or the newcomer may demand
  // exclusivity that an existing reader prevents.
  struct Case {
    const char* Name;
    uint16_t First, Second;
    bool Conflict;
  };
  const Case cases[] = {
      {"exclusive blocks a reader", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, true},
      {"readers denying write coexist", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, false},
      {"deny-none readers coexist", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, false},
      {"an open file refuses exclusive", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareExclusive,
       true},
      {"writer denying write is exclusive", fmOpenReadWrite | fmShareDenyWrite, fmOpenRead | fmShareDenyNone,
       true},
      {"plain reads coexist", fmOpenRead, fmOpenRead, false},
      {"create while read open", fmOpenRead | fmShareDenyWrite, fmCreate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // It lives to the end of the loop body, so its share mode holds during the second open and is
    // released before the next row.
    TFileStream first(name, c.First);
    bool conflict = false;
    try {
      TFileStream second(name, c.Second);
    } catch (const EFileStreamError& e) {
      conflict = true;
      EXPECT_NE(e.Message.find("being used by another process"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(conflict, c.Conflict);
  }
  // A refused create leaves the file as it was; once the holder closes, the open succeeds.
  {
    TFileStream holder(name, fmOpenRead | fmShareExclusive);
    EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
  }
  EXPECT_EQ(FileSize(name), 4);
  TFileStream again(name, fmOpenReadWrite | fmShareExclusive);
  // The text written at the start is still whole, so none of the attempts above changed the
  // content.
  EXPECT_EQ(again.ReadAll(), "keep");
}

} // namespace
