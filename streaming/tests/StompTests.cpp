/*
 * Checks the STOMP frame writer and the incremental parser against exact wire strings. Feed writes
 * bytes into the parser, and Parse hands out one complete frame per call or an empty result while
 * more bytes are needed, so several tests call it in a loop. Some run the same stream in different
 * chunk sizes, because frames and errors must not depend on how the bytes are split. Size limits
 * can fail in Write as well as in Parse.
 */
#include "streaming/Stomp.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {
void Feed(TStompParser& p, std::string_view s) { p.Write(s.data(), uint32_t(s.size())); }
std::string Wire(const TStompFrame& f) {
  std::string s;
  f.SaveTo(s);
  return s;
}
} // namespace

TEST(StompFrame, WritesWireFormWithContentLengthAndEscapes) {
  TStompFrame f("SEND", {{"destination", "/queue/a"}, {"note", "a:b\\c\nd"}});
  f.SetContent("hi");
  // The value a:b\c, newline, d goes out with the colon as \c, the backslash doubled and the
  // newline as \n. The s suffix keeps the closing NUL in the expected string.
  EXPECT_EQ(Wire(f), "SEND\ndestination:/queue/a\nnote:a\\cb\\\\c\\nd\ncontent-length:2\n\nhi\0"s);
  f.SetHeader("note", "");
  EXPECT_FALSE(f.HasHeader("NOTE"));
  f.SetHeader("Destination", "/x");
  EXPECT_EQ(f.GetHeader("DESTINATION"), "/x");
  // content-length is added while writing and not stored, so only destination is left.
  EXPECT_EQ(f.Headers().size(), 1u);
  EXPECT_EQ(TStompFrame("DISCONNECT").ToBuffer().size(), std::string("DISCONNECT\ncontent-length:0\n\n").size() + 1);
  EXPECT_EQ(TStompFrame("MESSAGE", {{"id", "1"}, {"x", "a b"}}, StrToBuf("body")).ToString(),
            "MESSAGE (id:1,\"x:a b\") body");
}

TEST(StompParser, RoundTripKeepsCommandHeadersAndBody) {
  TStompFrame f("MESSAGE", {{"subscription", "7"}, {"weird", "x:y\\z\r\n"}});
  TBytes body = {'a', 0, 'b', 0};
  f.SetContent(body);
  TStompParser p;
  Feed(p, Wire(f));
  auto g = p.Parse();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Command(), "MESSAGE");
  EXPECT_EQ(g->GetHeader("weird"), "x:y\\z\r\n");
  EXPECT_EQ(g->GetHeader("content-length"), "4");
  EXPECT_EQ(g->Content(), body); // NUL bytes survive with content-length
  EXPECT_FALSE(p.Parse());
}

TEST(StompParser, StreamShapes) {
  struct Case {
    const char* Name;
    std::string Stream;
    std::vector<std::string> Commands;
    std::vector<std::string> Bodies;
  } cases[] = {
      {"two frames in one write", "A\n\nx\0B\n\ny\0"s, {"A", "B"}, {"x", "y"}},
      {"heart-beats between frames", "\n\nA\n\n\0\n\r\nB\n\n\0\n"s, {"A", "B"}, {"", ""}},
      {"CR LF lines", "CONNECTED\r\nversion:1.2\r\n\r\nok\0"s, {"CONNECTED"}, {"ok"}},
      {"escapes in headers", "M\nk:a\\cb\\\\n\n\n\0"s, {"M"}, {""}},
      {"content-length zero", "M\ncontent-length:0\n\n\0"s, {"M"}, {""}},
      {"first repeated header wins", "M\ncontent-length:1\ncontent-length:9\n\nZ\0"s, {"M"}, {"Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // First the stream in one write, then byte by byte with a parse after each byte, so frames get
    // cut at each possible place.
    for (int bytewise = 0; bytewise < 2; ++bytewise) {
      TStompParser p;
      std::vector<std::string> commands, bodies;
      auto drain = [&] {
        while (auto f = p.Parse()) {
          commands.push_back(f->Command());
          bodies.push_back(f->ContentString());
          if (f->Command() == "M" && f->HasHeader("k")) {
            // The wire holds a\cb\\n: \c becomes a colon and the doubled backslash one backslash,
            // so the n after it stays a letter and does not become a newline.
            EXPECT_EQ(f->GetHeader("k"), "a:b\\n");
          }
        }
      };
      if (bytewise) {
        for (char ch : c.Stream) {
          p.Write(&ch, 1);
          drain();
        }
      } else {
        Feed(p, c.Stream);
        drain();
      }
      EXPECT_EQ(commands, c.Commands);
      EXPECT_EQ(bodies, c.Bodies);
    }
  }
}

TEST(StompParser, IncompleteFrameWaitsForTheRest) {
  TStompParser p;
  std::string frame = "SEND\ncontent-length:0\n\n\0"s;
  Feed(p, frame.substr(0, frame.size() - 1));
  EXPECT_FALSE(p.Parse()); // the byte after an empty body has not arrived
  Feed(p, frame.substr(frame.size() - 1));
  EXPECT_TRUE(p.Parse());
}

TEST(StompParser, LargeWritesGrowTheRingInOrderAndShrinkBack) {
  TStompParser p;
  std::string big(200000, 'q');
  // The 26-letter pattern makes misplaced pieces visible; a single repeated letter would hide
  // them.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  TStompFrame f("MESSAGE", {}, StrToBuf(big));
  Feed(p, "\n\n"s); // offsets the ring so the copy wraps
  p.Parse();
  std::string w = Wire(f);
  Feed(p, w.substr(0, 100));
  Feed(p, w.substr(100));
  // The frame is a little over 200000 bytes and the next power of two is 262144.
  EXPECT_GE(p.Capacity(), 262144);
  auto g = p.Parse();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ContentString(), big);
  // Taking the frame empties the ring, which then returns to its first size.
  EXPECT_EQ(p.Capacity(), TStompParser::kInitialSize);
}

TEST(StompParser, WrapAroundKeepsBytes) {
  TStompParser p;
  // Many frames through a ring that never grows: every copy path wraps at some point.
  for (int i = 0; i < 3000; ++i) {
    // Body lengths run from 0 to 96, so frame starts drift around the ring.
    TStompFrame f("MESSAGE", {{"n", std::to_string(i)}}, StrToBuf(std::string(size_t(i % 97), char('A' + i % 26))));
    Feed(p, Wire(f));
    auto g = p.Parse();
    ASSERT_TRUE(g);
    ASSERT_EQ(g->GetHeader("n"), std::to_string(i));
    ASSERT_EQ(g->Content().size(), size_t(i % 97));
  }
  EXPECT_EQ(p.Capacity(), TStompParser::kInitialSize);
}

TEST(StompParser, BrokenFramesRaiseNotCrash) {
  // The last two streams carry no closing NUL (a plain literal is cut at \0 when appended), so
  // their errors come from line length alone.
  struct Case {
    const char* Name;
    std::string Stream;
  } cases[] = {
      {"content-length not a number", "M\ncontent-length:12a\n\n\0"s},
      {"negative content-length", "M\ncontent-length:-1\n\n\0"s},
      {"command line too long", std::string(200, 'C') + "\n\n\0"},
      {"header line too long", "M\n" + std::string(600, 'h') + "\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStompParser p;
    Feed(p, c.Stream);
    EXPECT_THROW(p.Parse(), EStompError);
  }
  TStompParser capped;
  capped.MaxFrameSize = 1000;
  // Here Write itself refuses the bytes; the parser still takes the next frame, whose announced
  // 5000 is refused by Parse before a body arrives.
  EXPECT_THROW(Feed(capped, std::string(2000, 'x')), EStompError);
  Feed(capped, "M\ncontent-length:5000\n\n"s);
  EXPECT_THROW(capped.Parse(), EStompError);
}

namespace {
// Frames or the error text a stream gives when it is written Chunk bytes at a time, parsing after each write.
std::string ParseInChunks(const std::string& Stream, size_t Chunk, TStompParser& p) {
  std::string out;
  try {
    for (size_t i = 0; i < Stream.size(); i += Chunk) {
      Feed(p, std::string_view(Stream).substr(i, Chunk));
      while (auto f = p.Parse())
        out += f->ToString() + "|" + std::to_string(f->Headers().size()) + ";";
    }
  } catch (const EStompError& e) {
    out += "error: " + e.Message;
  }
  return out;
}
} // namespace

TEST(StompParser, ChunkSizesGiveTheSameFramesAndErrors) {
  std::string many;
  // Bodies grow by 997 bytes up to 39 * 997 = 38883, with zero to two heart-beat newlines before
  // each frame.
  for (int i = 0; i < 40; ++i)
    many += std::string(i % 3, '\n') + Wire(TStompFrame("MESSAGE", {{"n", std::to_string(i)}},
                                                        StrToBuf(std::string(size_t(i * 997), 'b'))));
  std::string headers = "MESSAGE\n";
  for (int i = 0; i < 256; ++i)
    headers += "h" + std::to_string(i) + ":v\n";
  struct {
    const char* Name;
    std::string Stream;
    std::string Expect; // empty: only that every chunk size agrees
  } cases[] = {
      {"frames with and without content-length, heart-beats between",
       "\n\nCONNECTED\nversion:1.2\n\n\0\r\nMESSAGE\r\nid:1\r\n\r\nbody\0"s +
           Wire(TStompFrame("RECEIPT", {{"receipt-id", "a:b"}}, StrToBuf("x"s + '\0' + "y"))),
       "CONNECTED (version:1.2)|1;MESSAGE (id:1) body|1;RECEIPT (receipt-id:a:b,content-length:3) x"s + '\0' +
           "y|2;"},
      {"forty frames of growing bodies", many, ""},
      {"256 header lines pass", headers + "\n\0"s, ""},
      {"257 header lines fail", headers + "x:y\n\n\0"s, "error: Frame with more than 256 header lines"},
      {"a head past its size fails before its end arrives",
       "", ""}, // filled below
      {"a command line past its cap fails before its end arrives", std::string(70000, 'C'),
       "error: Frame line longer than 129 bytes"},
  };
  // the head case: short header lines past the head cap, never the empty line
  std::string head = "MESSAGE\n";
  // Each line is 403 bytes, so about 174 lines pass 70000 and the limit of 256 header lines is not
  // met first.
  while (head.size() < 70000)
    head += "k:" + std::string(400, 'v') + "\n";
  // The index is the head case's place in the table; a case added above it shifts it.
  cases[4].Stream = head;
  cases[4].Expect = "error: Frame head longer than 65536 bytes";
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStompParser whole;
    std::string expect = ParseInChunks(c.Stream, c.Stream.size(), whole);
    if (!c.Expect.empty()) {
      EXPECT_EQ(expect, c.Expect);
    }
    for (size_t chunk : {size_t(1), size_t(7), size_t(65536)}) {
      TStompParser p;
      EXPECT_EQ(ParseInChunks(c.Stream, chunk, p), expect) << chunk << " bytes at a time";
    }
  }
}

TEST(StompParser, CapsAreSettings) {
  TStompParser p;
  p.MaxHeaderCount = 2;
  EXPECT_EQ(ParseInChunks("M\na:1\nb:2\nc:3\n\n\0"s, 1, p), "error: Frame with more than 2 header lines");
  TStompParser q;
  q.MaxHeadSize = 20;
  EXPECT_EQ(ParseInChunks("M\na:1\nb:2222222222222222222\n\n\0"s, 64, q), "error: Frame head longer than 20 bytes");
  TStompParser r;
  r.MaxFrameSize = 100;
  // No NUL ends this frame: the size limit has to act while the body is still arriving.
  EXPECT_EQ(ParseInChunks("M\n\n" + std::string(200, 'z'), 1, r), "error: Frame larger than 100 bytes");
}

TEST(StompParser, EmptyBodiesOfBothKinds) {
  TStompParser p;
  // A ends at its NUL and has no headers; B ends by length, and its content-length stays as a
  // header.
  EXPECT_EQ(ParseInChunks("A\n\n\0B\ncontent-length:0\n\n\0"s, 1, p), "A|0;B (content-length:0)|1;");
}
