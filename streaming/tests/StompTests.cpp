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
  EXPECT_EQ(Wire(f), "SEND\ndestination:/queue/a\nnote:a\\cb\\\\c\\nd\ncontent-length:2\n\nhi\0"s);
  f.SetHeader("note", "");
  EXPECT_FALSE(f.HasHeader("NOTE"));
  f.SetHeader("Destination", "/x");
  EXPECT_EQ(f.GetHeader("DESTINATION"), "/x");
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
    for (int bytewise = 0; bytewise < 2; ++bytewise) {
      TStompParser p;
      std::vector<std::string> commands, bodies;
      auto drain = [&] {
        while (auto f = p.Parse()) {
          commands.push_back(f->Command());
          bodies.push_back(f->ContentString());
          if (f->Command() == "M" && f->HasHeader("k")) {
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
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  TStompFrame f("MESSAGE", {}, StrToBuf(big));
  Feed(p, "\n\n"s); // offsets the ring so the copy wraps
  p.Parse();
  std::string w = Wire(f);
  Feed(p, w.substr(0, 100));
  Feed(p, w.substr(100));
  EXPECT_GE(p.Capacity(), 262144);
  auto g = p.Parse();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ContentString(), big);
  EXPECT_EQ(p.Capacity(), TStompParser::kInitialSize);
}

TEST(StompParser, WrapAroundKeepsBytes) {
  TStompParser p;
  // Many frames through a ring that never grows: every copy path wraps at some point.
  for (int i = 0; i < 3000; ++i) {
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
  EXPECT_THROW(Feed(capped, std::string(2000, 'x')), EStompError);
  Feed(capped, "M\ncontent-length:5000\n\n"s);
  EXPECT_THROW(capped.Parse(), EStompError);
}
