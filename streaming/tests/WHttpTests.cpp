/*
 * Tests the HTTP response parser, its limits and the header list without a socket. FeedPieces cuts
 * a stream into chunks and passes them to one parser, which keeps partial heads and bodies between
 * calls and reports through its count argument how much it consumed. What it leaves over belongs
 * to the protocol that follows, so the tests check those bytes as closely as the response. A null
 * buffer with count zero stands for the end of the connection.
 */
#include "streaming/WHttp.h"

#include <gtest/gtest.h>

namespace {

using TParser = TWHttp::THttpParser;
using TResponse = TWHttp::THttpResponse;

struct TFeed {
  std::unique_ptr<TResponse> Response;
  std::string Rest; // bytes not consumed after the response
};

// Feeds the stream in pieces; stops at the first complete response.
TFeed FeedPieces(TParser& p, const std::string& stream, size_t piece, const TWHttp::THttpRequest* req = nullptr) {
  TFeed out;
  for (size_t i = 0; i < stream.size(); i += piece) {
    std::string chunk = stream.substr(i, piece);
    // Goes in as the bytes available and comes back as the bytes consumed.
    int32_t count = int32_t(chunk.size());
    out.Response = p.Decode(reinterpret_cast<const uint8_t*>(chunk.data()), count, req);
    if (out.Response) {
      // The unused end of this chunk plus all that was never fed. With "efghijXYZ" and six body
      // bytes missing, count returns as 6 and Rest is "XYZ".
      out.Rest = chunk.substr(size_t(count)) + stream.substr(i + chunk.size());
      return out;
    }
    // With no response yet the parser must have taken the whole chunk. The chunk dies with this
    // round of the loop, so anything left behind would be lost.
    EXPECT_EQ(count, int32_t(chunk.size()));
  }
  return out;
}

const std::string kSwitch = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

} // namespace

TEST(WHttpParser, SwitchingProtocolsInAnySplit) {
  // Starts at one byte per call and ends with the whole stream in one block: the four extra are
  // the bytes of the frame appended to the head.
  for (size_t piece = 1; piece <= kSwitch.size() + 4; ++piece) {
    SCOPED_TRACE(piece);
    TParser p;
    auto f = FeedPieces(p, kSwitch + "\x81\x02hi", piece);
    ASSERT_TRUE(f.Response);
    EXPECT_EQ(f.Response->StatusCode(), 101);
    EXPECT_EQ(f.Response->StatusText(), "Switching Protocols");
    EXPECT_EQ(f.Response->HttpVersion(), "HTTP/1.1");
    // Looked up in lower case although the stream has mixed case: names match without regard to
    // case.
    EXPECT_EQ(f.Response->Headers().Get("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(f.Response->Headers().Count(), 3);
    EXPECT_TRUE(f.Response->Data().empty());
    EXPECT_EQ(f.Rest, "\x81\x02hi"); // bytes after the head stay unconsumed
  }
}

TEST(WHttpParser, BodiesAndConnectionEnd) {
  TParser p;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  auto f = FeedPieces(p, head + "abcd", 1000);
  EXPECT_FALSE(f.Response);
  // The same parser goes on with the body: 4 bytes came earlier, 6 of these 9 complete the
  // announced 10.
  auto g = FeedPieces(p, "efghijXYZ", 1000);
  ASSERT_TRUE(g.Response);
  EXPECT_EQ(std::string(g.Response->Data().begin(), g.Response->Data().end()), "abcdefghij");
  EXPECT_EQ(g.Rest, "XYZ");

  TParser q;
  EXPECT_FALSE(FeedPieces(q, head + "abcd", 1000).Response);
  // The end of the connection finishes a body early: 4 of 10 announced bytes are handed over as
  // the response, with no exception.
  int32_t zero = 0;
  auto ended = q.Decode(nullptr, zero, nullptr);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->Data().size(), 4u);

  TParser r;
  EXPECT_FALSE(FeedPieces(r, "HTTP/1.1 200 OK\r\nServer: x", 1000).Response);
  zero = 0;
  EXPECT_FALSE(r.Decode(nullptr, zero, nullptr)); // head still incomplete

  TParser t;
  // The parser has to know the request: a 200 to CONNECT opens a tunnel and has no body. Its
  // Content-Length of 50 is ignored, or the first TLS bytes would be swallowed.
  TWHttp::THttpRequest connect("CONNECT", "host:443");
  auto tunnel = FeedPieces(t, "HTTP/1.1 200 Connection established\r\nContent-Length: 50\r\n\r\nTLS", 1000, &connect);
  ASSERT_TRUE(tunnel.Response);
  EXPECT_EQ(tunnel.Rest, "TLS");

  TParser u;
  // With no length given, only the end of the connection can tell where the body stops.
  auto noLength = FeedPieces(u, "HTTP/1.0 200 OK\r\n\r\nstream", 1000);
  EXPECT_FALSE(noLength.Response); // up to the end of the connection
  zero = 0;
  auto all = u.Decode(nullptr, zero, nullptr);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Data().size(), 6u);
}

TEST(WHttpParser, MalformedHeads) {
  struct Case {
    std::string Stream;
    const char* Message;
  } cases[] = {
      {"HTTP/1.1 200\r\n\r\n", "Invalid HTTP response: \"HTTP/1.1 200\""},
      {"FTP/1.1 200 OK\r\n\r\n", "Invalid HTTP response: \"FTP/1.1 200 OK\""},
      {"HTTP/1.1 200 OK\r\nServer:x\r\n\r\n", "Invalid HTTP header value \"Server:x\" (HTTP/1.1 200 OK)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP Transfer-Encoding: chunked is not supported (HTTP/1.1 200 OK)"},
      {"HTTP/1.1 200 OK\r\nX: " + std::string(8192 - 3, 'a') + "\r\n", "HTTP header too large (HTTP/1.1 200 OK)"},
      {[] {
         // The status line and 100 headers make 101 lines, one over the limit. There is no closing
         // blank line, so the count must be checked while lines arrive.
         std::string s = "HTTP/1.1 101 Switching Protocols\r\n";
         for (int i = 0; i < 100; ++i)
           s += "X: " + std::to_string(i) + "\r\n";
         return s;
       }(),
       "HTTP head of more than 100 lines (HTTP/1.1 101 Switching Protocols)"},
      {[] {
         std::string s = "HTTP/1.1 101 Switching Protocols\r\n";
         // Every line is about 4000 bytes, below the line limit, and there are only 21 of them.
         // The total alone breaks the rule: it passes 65536 within the 17th header.
         for (int i = 0; i < 20; ++i)
           s += "X: " + std::string(4000, 'h') + "\r\n";
         return s;
       }(),
       "HTTP head larger than 65536 bytes (HTTP/1.1 101 Switching Protocols)"},
      {"HTTP/1.1 500 Oops\r\nContent-Length: 2000000000\r\n\r\n" + std::string(1100000, 'b'),
       "HTTP body larger than 1048576 bytes (HTTP/1.1 500 Oops)"},
      {"HTTP/1.1 502 Bad\r\n\r\n" + std::string(1100000, 'b'), "HTTP body larger than 1048576 bytes (HTTP/1.1 502 Bad)"},
  };
  for (const auto& c : cases) {
    TParser p;
    try {
      // Pieces of 100000 bytes hold any of the heads whole, while the bodies of 1100000 arrive
      // over many calls.
      FeedPieces(p, c.Stream, 100000);
      ADD_FAILURE() << c.Message;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
  TParser big;
  // The limit belongs to the parser object; raised to 2000000 it lets through the same 1100000
  // bytes that were refused above.
  big.MaxBodySize = 2000000;
  EXPECT_TRUE(FeedPieces(big, "HTTP/1.1 500 Oops\r\nContent-Length: 1100000\r\n\r\n" + std::string(1100000, 'b'), 4096).Response);
  TParser ok;
  // "X: " and 8188 letters make 8191 bytes, one less than the refused line in the table. The
  // status line also shows that an empty reason is accepted if the space before it is there, and a
  // 204 completes without a length because it has no body.
  auto f = FeedPieces(ok, "HTTP/1.1 204 \r\nX: " + std::string(8191 - 3, 'a') + "\r\n\r\n", 100000);
  ASSERT_TRUE(f.Response); // a line of 8191 bytes fits
  EXPECT_EQ(f.Response->StatusText(), "");
}

TEST(WHttpHeaders, AddGetExtractDelete) {
  TWHttp::THttpHeaders h;
  h.Add("host", "a");
  // Replace finds "host" despite the other case and takes over the new spelling of the name too.
  h.Add("Host", "V", TWHttp::THttpHeaders::hamReplace);
  EXPECT_EQ(h.Lines(), std::vector<std::string>{"Host: V"});
  // Comma appends to the existing value and keeps the spelling already stored.
  h.Add("host", "W", TWHttp::THttpHeaders::hamComma);
  EXPECT_EQ(h.Lines(), std::vector<std::string>{"Host: V, W"});
  h.Add("Proxy-Authenticate", "Basic realm=x");
  h.Add("Proxy-Authenticate", "NTLM");
  // A blank value ends the later Extract: "Negotiate" is stored behind it and is not collected.
  h.Add("Proxy-Authenticate", " ");
  h.Add("Proxy-Authenticate", "Negotiate");
  // The index counts values of the same name from zero, so 1 is the second challenge.
  EXPECT_EQ(h.Get("proxy-authenticate", 1), "NTLM");
  std::vector<std::string> all;
  h.Extract("Proxy-Authenticate", all);
  EXPECT_EQ(all, (std::vector<std::string>{"Basic realm=x", "NTLM"}));
  EXPECT_EQ(h.Get("Hos"), ""); // a prefix of a name does not match
  h.Delete("HOST");
  EXPECT_EQ(h.Get("Host"), "");
  TWHttp::THttpRequest req("GET", "/feed");
  req.Headers().Add("Host", "example:8080");
  // The target passed here takes the place of the one given to the constructor, which lets one
  // request go out with a different target.
  TBytes c = req.Content("/feed?x=1");
  EXPECT_EQ(std::string(c.begin(), c.end()), "GET /feed?x=1 HTTP/1.1\r\nHost: example:8080\r\n\r\n");
}
