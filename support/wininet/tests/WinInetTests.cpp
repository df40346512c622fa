// Handles, options, sessions, errors and URLs (no peer needed).
#include "support/wininet/VornaWinInet.h"

#include <gtest/gtest.h>

TEST(WinInetError, MessagesFollowCodeRules) {
  struct Case {
    uint32_t code;
    std::string message;
  } cases[] = {
      {12002, "WinInet Error (12002): The operation timed out [HttpSendRequest]"},
      {12029,
       "WinInet Error (12029): A connection with the server could not be established [HttpSendRequest]"},
      {12038, "WinInet Error (12038): The host name in the certificate is invalid or does not match "
              "[HttpSendRequest]"},
      {12174, "WinInet Error (12174): Unknown error [HttpSendRequest]"},
      {87, "WinInet Error (87): The parameter is incorrect. [HttpSendRequest]"},
  };
  for (const Case& c : cases) {
    EWinInetError e = EWinInetError::CreateLastError(c.code, "HttpSendRequest");
    EXPECT_EQ(e.Message, c.message);
    EXPECT_EQ(e.ErrCode(), c.code);
    EXPECT_STREQ(e.ClassName(), "EWinInetError");
  }
  WinInetSetLastError(12007);
  EXPECT_EQ(EWinInetError::CreateLastError("InternetConnect").Message,
            "WinInet Error (12007): The server name or address could not be resolved [InternetConnect]");
  WinInetSetLastError(ERROR_INTERNET_EXTENDED_ERROR, "550 No such file");
  EWinInetError ex = EWinInetError::CreateLastError("HttpSendRequest");
  EXPECT_EQ(ex.Message, "WinInet Extended Error (550): 550 No such file [HttpSendRequest]");
  EXPECT_EQ(ex.ErrCodeEx(), 550u);
  WinInetSetLastError(0);
}

TEST(WinInetHandle, OptionsInheritAndValidate) {
  TWinInternet inet("agent");
  TWinInetSession* s = inet.CreateSession("127.0.0.1", 80, false, false);
  auto r = s->CreateRequest("/x");
  EXPECT_EQ(r->GetOption(INTERNET_OPTION_CONNECT_TIMEOUT), 60000u);
  inet.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 5000u);
  EXPECT_EQ(r->GetOption(INTERNET_OPTION_CONNECT_TIMEOUT), 5000u);
  s->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 7000u);
  EXPECT_EQ(r->GetOption(INTERNET_OPTION_CONNECT_TIMEOUT), 7000u);
  EXPECT_EQ(inet.GetOption(INTERNET_OPTION_CONNECT_TIMEOUT), 5000u);
  EXPECT_EQ(r->GetOption(INTERNET_OPTION_SECURITY_FLAGS), 0u);
  EXPECT_THROW(r->GetOption(999), EWinInetError);
  r->SetOption(999, std::string()); // empty text: nothing set
  EXPECT_THROW(r->GetOption(999), EWinInetError);
  r->SetOption(999, std::string("abc"));
  try {
    r->GetOption(999);
    FAIL();
  } catch (const EWinInetError& e) {
    EXPECT_NE(e.Message.find("[InternetQueryOption]"), std::string::npos);
  }
  r->SetOption(999, std::string("abcd"));
  EXPECT_EQ(r->GetOption(999),
            uint32_t('a') | uint32_t('b') << 8 | uint32_t('c') << 16 | uint32_t('d') << 24);
}

TEST(WinInetSession, SharingAndLifetime) {
  TWinInternet inet("agent");
  TWinInetSession* a = inet.CreateSession("host", 80, false, false);
  EXPECT_EQ(inet.CreateSession("host", 80, false, false), a);
  TWinInetSession* b = inet.CreateSession("host", 80, true, false);
  EXPECT_NE(b, a);
  EXPECT_EQ(inet.CreateSession("host", 80, false, false), b); // the most recent one
  EXPECT_NE(inet.CreateSession("HOST", 80, false, false), a); // exact server text
  EXPECT_NE(inet.CreateSession("host", 81, false, true), a);
  try {
    inet.CreateSession("host", 80, false, true);
    FAIL();
  } catch (const EWinInetError& e) {
    EXPECT_EQ(e.Message, "Could not create same secure and unsecure sessions at the time!");
    EXPECT_EQ(e.ErrCode(), 0u);
  }
  EXPECT_EQ(inet.SessionCount(), 4u);
  auto r = b->CreateRequest("/", "GET");
  delete b;
  EXPECT_EQ(inet.SessionCount(), 3u);
  // a request that outlived its session fails cleanly
  EXPECT_THROW(r->SendRequest(), EWinInetError);
  EXPECT_THROW(r->ReadData(), EWinInetError);
}

TEST(WinInetRequest, HeadersBeforeSending) {
  TWinInternet inet("agent");
  auto r = inet.CreateSession("example", 80, false, false)->CreateRequest("api/v1", "POST");
  EXPECT_EQ(r->UrlPath(), "/api/v1");
  r->AddHeader("Accept-Encoding", "gzip");
  r->AddHeader("X-List", "a", false);
  r->AddHeader("x-list", "b", false);
  r->AddHeader("Accept-Encoding", "deflate", true);
  EXPECT_EQ(r->GetHeaderAsStr(HTTP_QUERY_FLAG_REQUEST_HEADERS | 26), "deflate");
  std::string sent = r->GetHeaders(true);
  EXPECT_EQ(sent.substr(0, 25), "POST /api/v1 HTTP/1.1\r\nHo");
  EXPECT_NE(sent.find("X-List: a, b\r\n"), std::string::npos);
  EXPECT_NE(sent.find("User-Agent: agent\r\n"), std::string::npos);
  EXPECT_THROW(r->AddHeader("Bad", "a\r\nInjected: 1"), EWinInetError);
  EXPECT_THROW(r->StatusCode(), EWinInetError);
  EXPECT_EQ(r->StatusText(), "");
  EXPECT_EQ(r->GetHeaderAsStr(HTTP_QUERY_CONTENT_TYPE), "");
  EXPECT_THROW(r->GetHeaderAsInt(HTTP_QUERY_CONTENT_LENGTH), EWinInetError);
}

TEST(WinInetRequest, BasicCredentialsNeedTlsOrANamedHost) {
  TWinInternet inet("agent");
  auto plain = inet.CreateSession("example", 80, false, false)->CreateRequest("/");
  EXPECT_THROW(plain->Authenticate(AnsiString::FromBytes("u"), AnsiString::FromBytes("p")), EWinInetError);
  EXPECT_EQ(plain->GetHeaderAsStr(HTTP_QUERY_FLAG_REQUEST_HEADERS | 28), "");
  inet.PlainAuthHosts = {"EXAMPLE"};
  plain->Authenticate(AnsiString::FromBytes("user"), AnsiString::FromBytes("pass"));
  plain->Authenticate(AnsiString::FromBytes("Aladdin"), AnsiString::FromBytes("open sesame"));
  EXPECT_EQ(plain->GetHeaderAsStr(HTTP_QUERY_FLAG_REQUEST_HEADERS | 28),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  auto secure = inet.CreateSession("other", 443, false, true)->CreateRequest("/");
  secure->Authenticate(AnsiString::FromBytes("user"), AnsiString::FromBytes("pass"));
  EXPECT_EQ(secure->GetHeaderAsStr(HTTP_QUERY_FLAG_REQUEST_HEADERS | 28), "Basic dXNlcjpwYXNz");
}

TEST(WinInetUrl, CrackUrl) {
  struct Case {
    std::string url;
    uint32_t scheme;
    std::string host;
    uint32_t port;
    std::string user, password, path, extra;
  } cases[] = {
      {"example/path", INTERNET_SCHEME_HTTP, "example", 80, "", "", "/path", ""},
      {"https://iss.example.com/iss/engines.json?lang=ru#top", INTERNET_SCHEME_HTTPS, "iss.example.com", 443,
       "", "", "/iss/engines.json", "?lang=ru#top"},
      {"http://bob:secret@host:8080/", INTERNET_SCHEME_HTTP, "host", 8080, "bob", "secret", "/", ""},
      {"ftp://files.example/a.txt", INTERNET_SCHEME_FTP, "files.example", 21, "", "", "/a.txt", ""},
  };
  for (const Case& c : cases) {
    TCrackedUrl u = CrackUrl(c.url);
    EXPECT_EQ(u.nScheme, c.scheme) << c.url;
    EXPECT_EQ(u.HostName, c.host) << c.url;
    EXPECT_EQ(u.nPort, c.port) << c.url;
    EXPECT_EQ(u.UserName, c.user) << c.url;
    EXPECT_EQ(u.Password, c.password) << c.url;
    EXPECT_EQ(u.UrlPath, c.path) << c.url;
    EXPECT_EQ(u.ExtraInfo, c.extra) << c.url;
  }
  try {
    CrackUrl("http://exa mple/");
    FAIL();
  } catch (const EWinInetError& e) {
    EXPECT_EQ(e.ErrCode(), ERROR_INTERNET_INVALID_URL);
    EXPECT_NE(e.Message.find("[InternetCrackUrl]"), std::string::npos);
  }
}
