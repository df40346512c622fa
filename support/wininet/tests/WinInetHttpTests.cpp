// Requests against the loopback Python server.
#include "support/wininet/VornaWinInet.h"

#include "TestPeers.h"

#include <chrono>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Copies by size, since bodies here may hold zero bytes and gzip data.
std::string Body(TWinInetRequest& r) {
  TMemoryStream& d = r.Data();
  return std::string(static_cast<const char*>(d.Memory()), size_t(d.Size()));
}

// Unpacks in a single call into a buffer of 1 MiB. Window bits of 31 mean the largest window (15)
// plus 16 for a gzip wrapper. Only Z_STREAM_END proves that the whole stream fitted and was
// intact; any other result gives a marker text that matches no expected body.
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  inflateInit2(&z, 31);
  std::string out(1 << 20, '\0');
  z.next_in = (Bytef*)gz.data();
  z.avail_in = uInt(gz.size());
  z.next_out = (Bytef*)out.data();
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<bad gzip>";
}

// Builds the body the server is expected to send for a given size, so the two must produce the
// same text. The unit has 49 characters: Pattern(100) joins three of them and cuts the 147 down to
// two whole units and two characters.
std::string Pattern(size_t n) {
  std::string unit = "{\"SECID\":\"GRNG\",\"PRICE\":123.45,\"BOARDID\":\"KBMN\"},";
  std::string s;
  while (s.size() < n)
    s += unit;
  return s.substr(0, n);
}

// Each test gets its own server and its own client. Members are destroyed in reverse order, so
// inet goes before the server process is stopped. The session is a plain pointer obtained from
// inet and is not deleted here.
class WinInetHttp : public testing::Test {
protected:
  void SetUp() override {
    server = StartHttpServer();
    session = inet.CreateSession("127.0.0.1", uint32_t(server->Port()), false, false);
  }
  std::unique_ptr<TWinInetRequest> Get(const std::string& path, TShowUI ui = suiNever) {
    auto r = session->CreateRequest(path, "GET");
    r->SendRequest(ui);
    r->ReadData();
    return r;
  }
  // Gives the error code from either the send or the read, or 0 when both succeed. Exceptions of
  // other types pass through and fail the test.
  uint32_t SendError(TWinInetRequest& r) {
    try {
      r.SendRequest();
      r.ReadData();
    } catch (const EWinInetError& e) {
      return e.ErrCode();
    }
    return 0;
  }
  std::unique_ptr<TTestPeer> server;
  TWinInternet inet{"Quellbar test"};
  TWinInetSession* session = nullptr;
};

} // namespace

TEST_F(WinInetHttp, GetsBodyStatusAndHeaders) {
  auto r = Get("/plain");
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_EQ(r->StatusText(), "OK");
  EXPECT_EQ(Body(*r), "hello world");
  // Reading leaves the stream at its start, so a caller can use the data without rewinding.
  EXPECT_EQ(r->Data().Position(), 0);
  EXPECT_EQ(r->GetHeaderAsStr(HTTP_QUERY_CONTENT_TYPE), "text/plain; charset=utf-8");
  EXPECT_EQ(r->GetHeaderAsStr("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r->GetHeaderAsInt(HTTP_QUERY_CONTENT_LENGTH), 11);
  EXPECT_EQ(r->GetHeaderAsStr(HTTP_QUERY_STATUS_CODE), "200");
  EXPECT_EQ(r->GetHeaderAsStr(HTTP_QUERY_CONTENT_ENCODING), "");
  // A header that is absent gives an empty string when asked for as text, but an exception when
  // asked for as a number or a date.
  EXPECT_THROW(r->GetHeaderAsInt(HTTP_QUERY_CONTENT_ENCODING), EWinInetError);
  TDateTime date = r->GetHeaderAsDateTime(HTTP_QUERY_DATE);
  // TDateTime counts in days, so 1/24/60 is one minute.
  EXPECT_NEAR(date, Now(), 1.0 / 24 / 60); // within a minute of local now
  EXPECT_THROW(r->GetHeaderAsDateTime(HTTP_QUERY_LAST_MODIFIED), EWinInetError);
  std::string raw = r->GetHeaders(false);
  EXPECT_EQ(raw.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  // The raw block keeps the empty line that ends the headers.
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");

  auto missing = Get("/nothing-here");
  EXPECT_EQ(missing->StatusCode(), 404);
  EXPECT_EQ(Body(*missing), "not found");
}

TEST_F(WinInetHttp, GzipBodiesArriveAsSent) {
  auto r = session->CreateRequest("/gzip?size=65536", "GET");
  r->AddHeader("Accept-Encoding", "gzip");
  r->SendRequest();
  r->ReadData();
  EXPECT_EQ(r->GetHeaderAsStr(HTTP_QUERY_CONTENT_ENCODING), "gzip");
  std::string body = Body(*r);
  ASSERT_GE(body.size(), 2u);
  // 1f 8b is the gzip signature: the body is handed over still compressed, even though the request
  // asked for gzip.
  EXPECT_EQ(uint8_t(body[0]), 0x1f);
  EXPECT_EQ(uint8_t(body[1]), 0x8b);
  EXPECT_TRUE(Gunzip(body) == Pattern(65536));
}

TEST_F(WinInetHttp, SendsBodiesAndMethods) {
  auto post = session->CreateRequest("/echo", "POST");
  post->AddHeader("Content-Type", "application/x-www-form-urlencoded");
  // The last byte is outside ASCII and must go out as one byte. That makes 7 bytes in all, the
  // Content-Length checked below; a conversion to UTF-8 would make it 8.
  post->SendRequest(suiNever, 0, AnsiString::FromBytes("a=1&b=\xcf"));
  post->ReadData();
  std::string echo = Body(*post);
  EXPECT_EQ(echo.substr(0, 21), "POST /echo HTTP/1.1\r\n");
  EXPECT_NE(echo.find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_NE(echo.find("User-Agent: Quellbar test\r\n"), std::string::npos);
  EXPECT_EQ(echo.substr(echo.size() - 7), "a=1&b=\xcf");
  // Without an Expect header the client does not ask the server for an interim answer before the
  // body.
  EXPECT_EQ(echo.find("Expect:"), std::string::npos);

  auto put = session->CreateRequest("/echo", "PUT");
  // The leading zero byte shows that the body length comes from the vector and not from a
  // terminator.
  put->SendRequest(suiNever, 0, std::vector<uint8_t>{0, 1, 2});
  put->ReadData();
  EXPECT_EQ(Body(*put).substr(0, 20), "PUT /echo HTTP/1.1\r\n");
  EXPECT_EQ(Body(*put).substr(Body(*put).size() - 3), std::string("\0\1\2", 3));

  // The answer to HEAD has headers but no body, and ReadData must finish with an empty stream
  // instead of waiting for one.
  auto head = session->CreateRequest("/plain", "HEAD");
  head->SendRequest();
  head->ReadData();
  EXPECT_EQ(head->StatusCode(), 200);
  EXPECT_EQ(head->Data().Size(), 0);
}

TEST_F(WinInetHttp, ReusesTheConnectionWithinASession) {
  // Cuts the "peer: " line out of the echo. It tells one client connection from another, so equal
  // lines mean the connection was reused.
  auto peerOf = [&](TWinInetSession* s) {
    auto r = s->CreateRequest("/echo");
    r->SendRequest();
    r->ReadData();
    std::string b = Body(*r);
    return b.substr(b.find("peer: "), b.find("\r\n", b.find("peer: ")) - b.find("peer: "));
  };
  std::string first = peerOf(session);
  EXPECT_EQ(peerOf(session), first);
  EXPECT_EQ(peerOf(session), first);
  // Host and port are the same, but the third argument is true here and false in SetUp; the new
  // session has to open a connection of its own.
  TWinInetSession* other = inet.CreateSession("127.0.0.1", uint32_t(server->Port()), true, false);
  EXPECT_NE(peerOf(other), first);
}

TEST_F(WinInetHttp, SendingAgainResetsTheAnswer) {
  auto r = session->CreateRequest("/plain");
  r->SendRequest();
  r->ReadData();
  r->SendRequest();
  // The second send must already have dropped the first body, or the next read would append to it.
  EXPECT_EQ(r->Data().Size(), 0);
  r->ReadData();
  EXPECT_EQ(Body(*r), "hello world");
}

TEST_F(WinInetHttp, FollowsRedirectsOnTheSameScheme) {
  // The target's own ? and = are escaped, so they belong to the "to" value. It decodes to
  // /plain?size=100, which is why 100 bytes are expected.
  auto r = Get("/redirect?to=/plain%3Fsize%3D100&code=302");
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_TRUE(Body(*r) == Pattern(100));
  // Despite its name this chain ends: the first redirect leads to /redirect?to=/plain and the
  // second to /plain, so no error is expected.
  auto loop = session->CreateRequest("/redirect?to=/redirect%3Fto%3D/plain");
  EXPECT_EQ(SendError(*loop), 0u);
}

TEST_F(WinInetHttp, TransferFailuresMapToWinInetCodes) {
  auto drop = session->CreateRequest("/drop");
  EXPECT_EQ(SendError(*drop), ERROR_INTERNET_CONNECTION_ABORTED);

  auto slow = session->CreateRequest("/sleep?ms=4000");
  // The limit of 1000 ms is well below the 4000 ms the server sleeps, so the send fails while
  // waiting for the answer.
  slow->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000u);
  try {
    slow->SendRequest();
    FAIL();
  } catch (const EWinInetError& e) {
    EXPECT_EQ(e.ErrCode(), ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(e.Message, "WinInet Error (12002): The operation timed out [HttpSendRequest]");
  }

  int closedPort;
  {
    // The inner scope stops this server and waits for its exit. What remains is a port number that
    // was just in use and now has no listener.
    auto other = StartHttpServer();
    closedPort = other->Port();
  }
  auto refused = inet.CreateSession("127.0.0.1", uint32_t(closedPort), true, false)->CreateRequest("/");
  EXPECT_EQ(SendError(*refused), ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(WinInetHttp, BodiesAreCapped) {
  auto r = session->CreateRequest("/plain?size=300000");
  // The limit on the request itself is below the 300000 bytes it will receive.
  r->MaxDataSize = 100000;
  try {
    r->SendRequest();
    r->ReadData();
    FAIL();
  } catch (const EWinInetError& e) {
    // Equal positions mean that the first "exceeds" is followed directly by the limit. Both
    // searches would also agree if neither found anything, so the next check requires the word to
    // be there.
    EXPECT_EQ(e.Message.find("exceeds 100000 bytes"), e.Message.find("exceeds")) << e.Message;
    EXPECT_NE(e.Message.find("exceeds"), std::string::npos);
  }
  // A limit set on inet applies to requests created afterwards. A body of exactly that size still
  // passes, so the limit is inclusive.
  inet.MaxDataSize = 300000;
  auto ok = session->CreateRequest("/plain?size=300000");
  ok->SendRequest();
  ok->ReadData();
  EXPECT_EQ(ok->Data().Size(), 300000);
}

TEST_F(WinInetHttp, ProgressReportsEveryReadAndCanStop) {
  auto r = session->CreateRequest("/plain?size=40000");
  std::vector<uint32_t> seen;
  r->OnProgress = [&](TWinInetRequest* sender, uint32_t progress, bool& go) {
    EXPECT_EQ(sender, r.get());
    EXPECT_TRUE(go);
    seen.push_back(progress);
  };
  r->SendRequest();
  r->ReadData();
  // 40000 bytes in steps of at most 8192 need five reads (4 × 8192 = 32768, then 7232). The
  // closing empty read reports 40000 once more, so the last two values are equal. ASSERT is used
  // because the lines below index into the vector.
  ASSERT_GE(seen.size(), 6u); // five 8 KB steps and the closing empty read
  EXPECT_EQ(seen.back(), 40000u);
  EXPECT_EQ(seen[seen.size() - 2], 40000u);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_LE(seen[i] - seen[i - 1], 8192u);
  }

  auto slow = session->CreateRequest("/slow?size=65536&chunk=4096&delay=30");
  int calls = 0;
  slow->OnProgress = [&](TWinInetRequest*, uint32_t, bool& go) {
    ++calls;
    // Clearing go on the first call ends the transfer. ReadData then returns normally, replaces
    // the status with 500 and its own text, and keeps what had arrived, at most one 8 KB step.
    go = false;
  };
  slow->SendRequest();
  slow->ReadData();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(slow->StatusCode(), 500);
  EXPECT_EQ(slow->StatusText(), "Interrupted by user");
  EXPECT_GT(slow->Data().Size(), 0);
  EXPECT_LE(slow->Data().Size(), 8192);
  EXPECT_EQ(slow->Data().Position(), 0);
  EXPECT_TRUE(Body(*slow) == Pattern(size_t(slow->Data().Size())));
  // the session still works after the dropped transfer
  EXPECT_EQ(Body(*Get("/plain")), "hello world");
}

TEST_F(WinInetHttp, ThrottledReadKeepsToTheRate) {
  auto r = session->CreateRequest("/plain?size=16384");
  r->SendRequest();
  auto start = std::chrono::steady_clock::now();
  r->ReadData(32768); // two reads of 8 KB, 250 ms each
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // 16384 bytes at 32768 bytes per second take 500 ms; the bound leaves 20 ms for timer slack.
  // There is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(ms, 480);
  EXPECT_TRUE(Body(*r) == Pattern(16384));

  // The body comes in chunks of 1000 bytes that do not line up with the read size, and must still
  // be joined without gaps.
  auto slow = session->CreateRequest("/slow?size=20000&chunk=1000&delay=5");
  slow->SendRequest();
  slow->ReadData();
  EXPECT_TRUE(Body(*slow) == Pattern(20000));
}

TEST_F(WinInetHttp, BasicAuthenticationToANamedHost) {
  // Lists the host for which the following requests use basic authentication over plain HTTP.
  inet.PlainAuthHosts = {"127.0.0.1"};
  auto ok = session->CreateRequest("/auth?user=trader&pass=s3cret");
  ok->Authenticate(AnsiString::FromBytes("trader"), AnsiString::FromBytes("s3cret"));
  ok->SendRequest();
  ok->ReadData();
  EXPECT_EQ(ok->StatusCode(), 200);
  EXPECT_EQ(Body(*ok), "welcome");

  auto wrong = session->CreateRequest("/auth?user=trader&pass=s3cret");
  wrong->Authenticate(AnsiString::FromBytes("trader"), AnsiString::FromBytes("guess"));
  // A rejected password is an ordinary answer with status 401, not an exception, even with
  // suiOnErrors.
  wrong->SendRequest(suiOnErrors);
  EXPECT_EQ(wrong->StatusCode(), 401);
  EXPECT_EQ(wrong->GetHeaderAsStr(HTTP_QUERY_WWW_AUTHENTICATE), "Basic realm=\"test\"");

  // with suiAlways the dialog is asked about the 401 and may supply credentials
  int asked = 0;
  // The handler puts the credentials on the request itself and returns the retry code, which makes
  // the same SendRequest try again. The code is 0 because the transfer succeeded and only the
  // status calls for a dialog.
  inet.OnErrorDialog = [&](TWinInetRequest& req, uintptr_t, uint32_t code, uint32_t flags) {
    ++asked;
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(flags, 7u);
    req.Authenticate(AnsiString::FromBytes("trader"), AnsiString::FromBytes("s3cret"));
    return ERROR_INTERNET_FORCE_RETRY;
  };
  auto asking = session->CreateRequest("/auth?user=trader&pass=s3cret");
  asking->SendRequest(suiAlways);
  asking->ReadData();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(asking->StatusCode(), 200);
  // no dialog for an answer that needs none
  Get("/plain", suiAlways);
  EXPECT_EQ(asked, 1);
}

// All requests share one storage, so each step builds on the cookies left by the steps before it
// and the order matters.
TEST_F(WinInetHttp, CookiesTravelBetweenRequests) {
  TCookieStorage cookies;
  auto send = [&](TWinInetSession* s, const std::string& path) {
    auto r = s->CreateRequest(path, "GET", &cookies);
    r->SendRequest();
    r->ReadData();
    return Body(*r);
  };
  // Decoded, the server sets b=2, a=1 and SID=abc with a path and HttpOnly. The line expected back
  // is not in this order: it matches the byte order of the names, where capitals come first.
  send(session, "/setcookie?c=b%3D2&c=a%3D1&c=SID%3Dabc%3B%20path%3D%2F%3B%20HttpOnly");
  EXPECT_EQ(cookies.Count(), 3u);
  EXPECT_EQ(send(session, "/cookies"), "SID=abc; a=1; b=2");
  // The same name on the same host and path replaces the value, so the count stays at three.
  send(session, "/setcookie?c=SID%3Dxyz");
  EXPECT_EQ(send(session, "/cookies"), "SID=xyz; a=1; b=2");
  send(session, "/plain"); // no Set-Cookie: nothing changes
  EXPECT_EQ(cookies.Count(), 3u);
  // a path-scoped cookie stays within its path
  send(session, "/setcookie?c=deep%3D1%3B%20path%3D%2Fcookies%2Fdeep");
  EXPECT_EQ(send(session, "/cookies"), "SID=xyz; a=1; b=2");
  EXPECT_EQ(send(session, "/cookies/deep/x"), "not found"); // sent there (404 route), checked below
  // another host name of the same server gets none of them
  TWinInetSession* other = inet.CreateSession("localhost", uint32_t(server->Port()), false, false);
  EXPECT_EQ(send(other, "/cookies"), "");
  // a domain the answering host does not belong to is refused
  send(session, "/setcookie?c=evil%3D1%3B%20domain%3Dexample.com");
  // The three first cookies and "deep" make four; the one for example.com was not stored.
  EXPECT_EQ(cookies.Count(), 4u);
  EXPECT_EQ(cookies.CookieLine("127.0.0.1", "/cookies/deep/x", false), "SID=xyz; a=1; b=2; deep=1");
  // /cookies/deeper begins with the text /cookies/deep, but a path matches only at a slash, so
  // "deep" is left out.
  EXPECT_EQ(cookies.CookieLine("127.0.0.1", "/cookies/deeper", false), "SID=xyz; a=1; b=2");
}

// Each request runs in a new session, so a cookie that comes back was kept by the storage or the
// shared jar and not by the session. The two stay apart in both directions: "own" never reaches
// the jar, and "jar" is not sent with the storage.
TEST_F(WinInetHttp, RequestsWithoutStorageShareTheLibraryJar) {
  TCookieStorage storage;
  auto send = [&](TCookieStorage* jar, const std::string& path) {
    auto r = inet.CreateSession("127.0.0.1", uint32_t(server->Port()), true, false)
                 ->CreateRequest(path, "GET", jar);
    r->SendRequest();
    r->ReadData();
    return Body(*r);
  };
  send(&storage, "/setcookie?c=own%3D1");
  EXPECT_EQ(send(nullptr, "/cookies"), ""); // the storage replaces the jar
  send(nullptr, "/setcookie?c=jar%3D2%3B%20Path%3D%2F");
  EXPECT_EQ(send(nullptr, "/cookies"), "jar=2");
  EXPECT_EQ(send(&storage, "/cookies"), "own=1");
}
