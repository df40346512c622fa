/*
 * Tests the WebSocket frame parser and encoder on byte arrays, with no network. Helpers build
 * server frames by hand, compress payloads with zlib as a peer would, and turn decoded frames into
 * short strings such as "T:hi", so whole sequences compare as lists. A parser holds state between
 * calls: a partial frame, an open fragmented message and the inflate window. Decode is therefore
 * called repeatedly with a moving position until it returns null, and the parser must match the
 * compression mode of the data it is given.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "streaming/Zelkor.Transport.WebSocket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds an unmasked frame, as a server sends it. `first` is the complete first byte: 0x81 is a
// final text frame, 0x01 a text frame with more to follow, 0xC1 a final compressed one. The length
// takes its shortest form, so 300 becomes 126, 0x01, 0x2C.
Bytes Frame(int first, const Bytes& payload) {
  Bytes f{uint8_t(first)};
  size_t n = payload.size();
  if (n < 126) {
    f.push_back(uint8_t(n));
  } else if (n < 65536) {
    f.insert(f.end(), {126, uint8_t(n >> 8), uint8_t(n)});
  } else {
    f.push_back(127);
    // Eight length bytes, highest first; the widening keeps a shift by 56 defined where size_t has
    // 32 bits.
    for (int i = 7; i >= 0; --i)
      f.push_back(uint8_t(uint64_t(n) >> (8 * i)));
  }
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

Bytes Str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (auto& p : parts)
    r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Raw deflate of each message on one stream (context takeover) or a fresh one each, tail removed.
struct TDeflater {
  z_stream z{};
  bool Keep;
  // Negative window bits select raw deflate without zlib header or checksum, with a 32 KiB window,
  // which is the format WebSocket compression uses.
  explicit TDeflater(bool keep) : Keep(keep) { deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
  ~TDeflater() { deflateEnd(&z); }
  Bytes operator()(const std::string& s) {
    // A reset forgets earlier messages, so each result can be inflated alone. Without it, a
    // message may refer back to text of the previous ones and has to be inflated in the same
    // order.
    if (!Keep) deflateReset(&z);
    // The 64 spare bytes leave room for data that does not shrink and for the flush marker, so one
    // deflate call is enough.
    Bytes out(s.size() + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = uInt(s.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    // A sync flush ends in 00 00 FF FF. The WebSocket extension leaves these four bytes off the
    // wire and the receiver puts them back.
    out.resize(out.size() - z.avail_out - 4);
    return out;
  }
};

std::vector<std::unique_ptr<TWebSocket::Frame>> DecodeAll(TWebSocket::Parser& p, const Bytes& in) {
  std::vector<std::unique_ptr<TWebSocket::Frame>> r;
  size_t pos = 0;
  while (pos < in.size()) {
    auto f = p.Decode(in.data(), in.size(), pos);
    // Null means that no further message is complete; the parser keeps what it has taken of an
    // unfinished one.
    if (!f) break;
    r.push_back(std::move(f));
  }
  return r;
}

std::string TextOf(const TWebSocket::Frame& f) {
  if (auto* t = dynamic_cast<const TWebSocket::Text*>(&f)) return "T:" + t->AsText();
  // Ping is checked before Binary, since a ping can match Binary as well and would get the wrong
  // letter.
  if (auto* p = dynamic_cast<const TWebSocket::Ping*>(&f))
    return "P:" + std::string(p->Bytes().begin(), p->Bytes().end());
  if (auto* b = dynamic_cast<const TWebSocket::Binary*>(&f))
    return "B:" + std::string(b->Bytes().begin(), b->Bytes().end());
  if (auto* c = dynamic_cast<const TWebSocket::Close*>(&f)) return "C:" + c->ToString();
  return "?";
}

std::vector<std::string> Texts(TWebSocket::Parser& p, const Bytes& in) {
  std::vector<std::string> r;
  for (auto& f : DecodeAll(p, in))
    r.push_back(TextOf(*f));
  return r;
}

} // namespace

TEST(WebSocketParser, MessagesFragmentsControlFramesAndPongs) {
  TWebSocket::Parser p(0);
  // Ten frames give seven results. The fragments a, b and c join into one text, the ping between
  // them is delivered first, at its own place, and the pong is dropped. A close without a payload
  // reads as 1000; 0x03E9 is 1001 and 0x03EA is 1002.
  Bytes in =
      Cat({Frame(0x81, Str("hi")), Frame(0x82, Str("bin")), Frame(0x01, Str("a")), Frame(0x89, Str("mid")),
           Frame(0x00, Str("b")), Frame(0x8A, Str("pong")), Frame(0x80, Str("c")), Frame(0x88, {}),
           Frame(0x88, {0x03, 0xE9}), Frame(0x88, Cat({{0x03, 0xEA}, Str("bye")}))});
  std::vector<std::string> expected{"T:hi", "B:bin", "P:mid", "T:abc", "C:1000", "C:1001", "C:[1002] bye"};
  EXPECT_EQ(Texts(p, in), expected);
}

TEST(WebSocketParser, FramesSplitAfterAnyByteDecodeAsWhole) {
  Bytes big(70000, 'x');
  Bytes in =
      Cat({Frame(0x81, Str("short")), Frame(0x82, Bytes(300, 'y')), Frame(0x82, big), Frame(0x89, Str("p"))});
  TWebSocket::Parser whole(0);
  auto expected = Texts(whole, in);
  ASSERT_EQ(expected.size(), 4u);
  // The first frame fills bytes 0 to 6, the second has its header at 7 to 10 and ends at 310, the
  // third has its header at 311 to 320. The cuts thus fall inside each of these headers, on the
  // frame boundary at 7 and inside payloads.
  for (size_t cut : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 300, 307, 309, 312, 320}) {
    TWebSocket::Parser p(0);
    std::vector<std::string> got;
    size_t pos = 0;
    Bytes a(in.begin(), in.begin() + cut);
    while (auto f = p.Decode(a.data(), a.size(), pos))
      got.push_back(TextOf(*f));
    // All input is taken even when it stops in mid-frame, so the caller may discard its buffer and
    // go on with new bytes.
    EXPECT_EQ(pos, a.size());
    Bytes b(in.begin() + cut, in.end());
    pos = 0;
    while (auto f = p.Decode(b.data(), b.size(), pos))
      got.push_back(TextOf(*f));
    EXPECT_EQ(got, expected) << "cut at " << cut;
  }
}

TEST(WebSocketParser, ProtocolViolationsAreRefused) {
  // The rows are raw bytes where Frame could not build the fault. For example 0x7E 0x00 0x7D
  // spends two extra bytes on 125, which fits in the short form, and eight bytes for 0xFFFF are
  // refused for the same reason. 0x80000000 is minimal but one more than a signed 32-bit length
  // can hold.
  struct Case {
    Bytes In;
    const char* Message;
  } cases[] = {
      {{0x83, 0x00}, "unknown message frame opcode=3"},
      {{0x80, 0x00}, "received continuation frame outside fragmented message"},
      {Cat({Frame(0x01, Str("a")), Frame(0x81, Str("b"))}),
       "received non-continuation frame while inside fragmented message"},
      {{0x09, 0x00}, "fragmented control frame"},
      {{0x89, 0x7E, 0x00, 0x7E}, "control frame with payload length > 125 bytes"},
      {{0x8B, 0x00}, "unknown control frame opcode=11"},
      {{0x88, 0x01, 0x03}, "received close control frame with payload len=1"},
      {{0x82, 0x7E, 0x00, 0x7D}, "invalid data frame length (not using minimal length encoding)"},
      {{0x82, 0x7F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
       "invalid data frame length (not using minimal length encoding)"},
      {{0x82, 0x7F, 0, 0, 0, 0, 0x80, 0, 0, 0}, "invalid data frame length (too huge)"},
      {{0x81, 0x81, 1, 2, 3, 4, 'a' ^ 1}, "masked frame from the server"},
      {{0xA1, 0x00}, "reserved bits RSV2/RSV3 set without a negotiated extension"},
      {{0x91, 0x00}, "reserved bits RSV2/RSV3 set without a negotiated extension"},
      {{0xC1, 0x00}, "reserved bit RSV1 set without negotiated compression"},
  };
  for (auto& c : cases) {
    TWebSocket::Parser p(0);
    try {
      DecodeAll(p, c.In);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
  // RSV1 belongs on the first frame of a compressed message only
  for (Bytes in : {Cat({Frame(0x41, Str("a")), Frame(0xC0, Str("b"))}), Bytes{0xC9, 0x00}}) {
    // Compression is switched on here, so RSV1 as such is allowed and the refusal must come from
    // its place: on a continuation in the first input, on a ping in the second.
    TWebSocket::Parser z(TWebSocket::poCompression);
    try {
      DecodeAll(z, in);
      ADD_FAILURE() << "accepted";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, "reserved bit RSV1 set on a continuation or control frame");
    }
  }
  // The 8-byte form of 65536 is the smallest it may carry.
  TWebSocket::Parser ok(0);
  EXPECT_EQ(DecodeAll(ok, Frame(0x82, Bytes(65536, 'z'))).size(), 1u);
}

TEST(WebSocketParser, LimitsDropPeersPastThem) {
  {
    TWebSocket::Parser p(0);
    p.MaxFrameSize = 1000;
    Bytes head{0x82, 0x7F, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}; // announces 2 GiB, sends nothing
    // The header alone has to trigger the refusal, before any payload arrives or room is made for
    // it. The length 0x7FFFFFFF is one below the value refused as too huge above, so MaxFrameSize
    // decides.
    EXPECT_THROW(DecodeAll(p, head), EParserError);
  }
  {
    // a frame that announces 64 MiB and sends 1000 bytes holds about what arrived
    TWebSocket::Parser p(0);
    Bytes head{0x82, 0x7F, 0, 0, 0, 0, 0x04, 0, 0, 0};
    Bytes some(1000, 'x');
    size_t pos = 0;
    // The header is accepted, as 0x04000000 is within the default limit, but there is no message
    // to return yet.
    EXPECT_FALSE(p.Decode(head.data(), head.size(), pos));
    pos = 0;
    EXPECT_FALSE(p.Decode(some.data(), some.size(), pos));
    // The buffer grows with the data received and not with the announced length, so an idle peer
    // cannot tie up 64 MiB by sending ten bytes.
    EXPECT_LE(p.BufferCapacity(), size_t(16384));
  }
  {
    TWebSocket::Parser p(0);
    // Each fragment of 6 bytes fits; the joined 12 do not, so the limit has to be checked across
    // fragments.
    p.MaxMessageSize = 10;
    EXPECT_THROW(DecodeAll(p, Cat({Frame(0x01, Bytes(6, 'a')), Frame(0x80, Bytes(6, 'b'))})), EParserError);
  }
  {
    TWebSocket::Parser p(0);
    // Five tiny fragments stay far below the size limits, which leaves the count as the reason for
    // the refusal.
    p.MaxFragments = 3;
    Bytes in;
    for (int i = 0; i < 5; ++i)
      in = Cat({in, Frame(i ? 0x00 : 0x01, Str("x"))});
    EXPECT_THROW(DecodeAll(p, in), EParserError);
  }
  {
    TWebSocket::Parser p(TWebSocket::poCompression);
    // 1 MiB of one letter compresses to a small frame, so limits on the wire size do not help. The
    // output has to be counted while it is inflated.
    p.MaxInflatedSize = 100000;
    TDeflater d(false);
    EXPECT_THROW(DecodeAll(p, Frame(0xC1, d(std::string(1 << 20, 'a')))), EParserError) << "a deflate bomb";
  }
}

TEST(WebSocketParser, InflatesWithAndWithoutContextTakeover) {
  std::string m1(5000, 'q');
  for (size_t i = 0; i < m1.size(); ++i)
    m1[i] = char('a' + (i * i) % 23);
  // Repeats a stretch of m1, so with context takeover its compressed form points back into the
  // first message and inflates only if the parser kept its window.
  std::string m2 = m1.substr(100, 3000) + "tail";
  for (bool keep : {true, false}) {
    TDeflater d(keep);
    TWebSocket::Parser p(TWebSocket::poCompression | (keep ? 0 : TWebSocket::poServerNoContextTakeover));
    // Compressed in the order of sending, because the shared stream makes z2 depend on z1.
    Bytes z1 = d(m1), z2 = d(m2);
    // The second message is split into fragments; only the first carries RSV1.
    size_t half = z2.size() / 2;
    Bytes in = Cat({Frame(0xC1, z1), Frame(0x41, Bytes(z2.begin(), z2.begin() + half)),
                    Frame(0x80, Bytes(z2.begin() + half, z2.end())), Frame(0x81, Str("plain"))});
    // The plain text at the end shows that compression is decided per message: a frame without
    // RSV1 is passed on as it is, even when the option is on.
    std::vector<std::string> expected{"T:" + m1, "T:" + m2, "T:plain"};
    EXPECT_EQ(Texts(p, in), expected) << "context takeover " << keep;
  }
  // A big message with a high ratio inflates fully (output is drained until nothing is pending).
  TDeflater d(false);
  std::string big(3 << 20, 'z');
  TWebSocket::Parser p(TWebSocket::poCompression);
  auto frames = DecodeAll(p, Frame(0xC2, d(big)));
  ASSERT_EQ(frames.size(), 1u);
  // The cast to a reference throws on a wrong frame type, so it checks the kind as well as the
  // size.
  EXPECT_EQ(dynamic_cast<TWebSocket::Binary&>(*frames[0]).Length(), intptr_t(big.size()));
  // Without the negotiated option a compressed frame is a protocol error.
  TWebSocket::Parser off(0);
  EXPECT_THROW(DecodeAll(off, Frame(0xC2, d("abc"))), EParserError);
  // Corrupt data is a decompression error.
  TWebSocket::Parser bad(TWebSocket::poCompression);
  // The low three bits of the first 0xFF announce a final block of type 3, which deflate reserves,
  // so inflating fails at once.
  EXPECT_THROW(DecodeAll(bad, Frame(0xC1, {0xFF, 0xFF, 0xFF})), EZDecompressionError);
}

TEST(WebSocketParser, EncodesMaskedFramesWithMinimalLengths) {
  TWebSocket::Parser p(0);
  // The lengths lie on both sides of each change of form. The second head byte is the mask bit
  // 0x80 plus 125, 126 or 127, hence 0xFD, 0xFE and 0xFF.
  struct Case {
    int Length;
    Bytes Head;
  } cases[] = {{125, {0x81, 0xFD}},
               {126, {0x81, 0xFE, 0x00, 0x7E}},
               {65535, {0x81, 0xFE, 0xFF, 0xFF}},
               {65536, {0x81, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0}}};
  for (auto& c : cases) {
    std::string data(size_t(c.Length), 'd');
    const TBytes& f = p.Encode(1, 0, data.data(), c.Length);
    // The extra 4 are the mask key, which sits between the length and the payload.
    ASSERT_EQ(f.size(), c.Head.size() + 4 + size_t(c.Length));
    EXPECT_TRUE(std::equal(c.Head.begin(), c.Head.end(), f.begin())) << c.Length;
    const uint8_t* key = f.data() + c.Head.size();
    bool same = true;
    // Masking is an XOR with the key repeated every four bytes, so the same XOR brings back the
    // plain letter.
    for (int i = 0; i < c.Length; ++i)
      same = same && (f[c.Head.size() + 4 + size_t(i)] ^ key[i % 4]) == 'd';
    EXPECT_TRUE(same);
  }
  // A close carries its code as payload: 2 head bytes, 4 key bytes and 2 bytes for 1000, which is
  // 0x03E8. Bytes 6 and 7 are unmasked with key bytes 2 and 3.
  const TBytes& close = p.Encode(8, 1000, nullptr, 0);
  ASSERT_EQ(close.size(), 8u);
  EXPECT_EQ(close[0], 0x88);
  EXPECT_EQ(close[1], 0x82);
  EXPECT_EQ(close[6] ^ close[2], 0x03);
  EXPECT_EQ(close[7] ^ close[3], 0xE8);
  // Masks differ from frame to frame.
  TBytes a = p.Encode(1, 0, "x", 1), b = p.Encode(1, 0, "x", 1), c = p.Encode(1, 0, "x", 1);
  EXPECT_FALSE(a == b && b == c);
}

TEST(WebSocketKeys, AcceptValueOfTheStandardExample) {
  EXPECT_EQ(TZelkorWebSocketTransport::CreateExpect("dGhlIHNhbXBsZSBub25jZQ=="),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  std::string a = TZelkorWebSocketTransport::CreateSecret(), b = TZelkorWebSocketTransport::CreateSecret();
  // 24 characters are the base64 form of the 16 random bytes that a WebSocket key consists of.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
}

// In place, each message is read before the next call: plain and deflated, whole and in fragments,
// with and without context takeover, cut after any of a few bytes; the same as the copied frames.
std::string ViewText(const TWebSocket::Frame& f) {
  // Binary data is read through the pointer and length of the view. A ping is left to TextOf,
  // which would otherwise not get to give it the letter P.
  if (auto* b = dynamic_cast<const TWebSocket::Binary*>(&f); b && !dynamic_cast<const TWebSocket::Ping*>(&f))
    return "B:" + std::string(b->Buffer(), b->Buffer() + b->Length()); // in place: no held copy
  return TextOf(f);
}

TEST(WebSocketParser, InPlaceMessagesMatchCopiedOnes) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "context takeover" : "no context takeover");
    TDeflater d(keep);
    std::string big(70000, 'q');
    // The order matches the order in the stream below, which context takeover requires. The 70000
    // equal letters inflate to far more than their input.
    Bytes z1 = d("first deflated"), z2 = d(big), z3 = d("third deflated");
    Bytes in = Cat({Frame(0x81, Str("plain")), Frame(0xC1, z1), Frame(0x01, Str("fr")), Frame(0x00, Str("ag")),
                    Frame(0x80, Str("ment")), Frame(0xC2, z2), Frame(0x89, Str("ping")),
                    Frame(0x41, Bytes(z3.begin(), z3.begin() + 3)), Frame(0x80, Bytes(z3.begin() + 3, z3.end()))});
    // The option has to mirror `keep`: a parser that drops its window could not follow references
    // made by a deflater that kept its own.
    TWebSocket::Options o = TWebSocket::poCompression | (keep ? 0 : TWebSocket::poServerNoContextTakeover);
    TWebSocket::Parser whole(o);
    auto expected = Texts(whole, in);
    // Nine frames make six messages, as the three "fragment" pieces and the two halves of z3 are
    // joined.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[3], "B:" + big);
    // The last cut equals the full length, so the second part is empty and the stream is decoded
    // in one go.
    for (size_t cut : {size_t(1), size_t(7), size_t(20), size_t(40), in.size() / 2, in.size()}) {
      TWebSocket::Parser p(o);
      std::vector<std::string> got;
      for (auto [from, to] : {std::pair{size_t(0), cut}, {cut, in.size()}}) {
        // Each part lives for one round of the loop. A frame cut in two can therefore be completed
        // only from bytes the parser copied for itself before the first part went away.
        Bytes part(in.begin() + from, in.begin() + to);
        size_t pos = 0;
        while (auto f = p.DecodeInPlace(part.data(), part.size(), pos))
          got.push_back(ViewText(*f));
      }
      EXPECT_EQ(got, expected) << "cut at " << cut;
    }
  }
}
