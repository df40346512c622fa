// HTTPS against the loopback server with test certificates: valid, wrong host, expired, unknown CA.
#include "support/wininet/VornaWinInet.h"

#include "TestPeers.h"

#include <gtest/gtest.h>

namespace {

struct Outcome {
  uint32_t code = 0; // 0: the request went through
  int status = 0;
  std::string message;
};

class WinInetTls : public testing::Test {
protected:
  void SetUp() override { inet.CAFile = TestCertDir() + "/ca.pem"; }

  Outcome Send(TWinInetSession* s, TShowUI ui, const std::string& path = "/plain") {
    Outcome o;
    auto r = s->CreateRequest(path);
    try {
      r->SendRequest(ui);
      r->ReadData();
      o.status = r->StatusCode();
    } catch (const EWinInetError& e) {
      o.code = e.ErrCode();
      o.message = e.Message;
    }
    return o;
  }
  TWinInetSession* Session(TTestPeer& peer, const std::string& host = "localhost") {
    return inet.CreateSession(host, uint32_t(peer.Port()), true, true);
  }
  // Counts the dialogs and answers them with answer.
  void Answer(uint32_t answer) {
    inet.OnErrorDialog = [this, answer](TWinInetRequest&, uintptr_t, uint32_t code, uint32_t flags) {
      asked.push_back(code);
      EXPECT_EQ(flags, 6u);
      return answer;
    };
  }
  TWinInternet inet{"Quellbar test"};
  std::vector<uint32_t> asked;
};

} // namespace

TEST_F(WinInetTls, ValidCertificateByNameAndAddress) {
  auto server = StartHttpServer("valid");
  EXPECT_EQ(Send(Session(*server), suiNever).status, 200);
  EXPECT_EQ(Send(Session(*server, "127.0.0.1"), suiNever).status, 200);
}

TEST_F(WinInetTls, CertificateProblemsMapToTheirCodes) {
  struct Case {
    const char* cert;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"wronghost", ERROR_INTERNET_SEC_CERT_CN_INVALID,
       "The host name in the certificate is invalid or does not match"},
      {"expired", ERROR_INTERNET_SEC_CERT_DATE_INVALID,
       "The date in the certificate is invalid or has expired"},
      {"unknownca", ERROR_INTERNET_INVALID_CA, "The certificate authority is invalid or incorrect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    auto server = StartHttpServer(c.cert);
    Outcome o = Send(Session(*server), suiNever);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.message, "WinInet Error (" + std::to_string(c.code) + "): " + c.text + " [HttpSendRequest]");
  }
}

TEST_F(WinInetTls, SessionFlagsWaiveOnlyTheirOwnProblem) {
  auto wrong = StartHttpServer("wronghost");
  auto expired = StartHttpServer("expired");
  Answer(WININET_DIALOG_CANCELLED);
  TWinInetSession* w = Session(*wrong);
  TWinInetSession* e = Session(*expired);
  w->SecurityFlags = {sfIgnoreCertCN};
  e->SecurityFlags = {sfIgnoreCertCN};
  EXPECT_EQ(Send(w, suiOnErrors).status, 200);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Send(e, suiOnErrors).code, ERROR_INTERNET_SEC_CERT_DATE_INVALID); // name flag, date problem
  EXPECT_EQ(asked, std::vector<uint32_t>{ERROR_INTERNET_SEC_CERT_DATE_INVALID});
  e->SecurityFlags = {sfIgnoreCertDate};
  EXPECT_EQ(Send(e, suiOnErrors).status, 200);
  // a waiver never applies without a user interface
  EXPECT_EQ(Send(w, suiNever).code, ERROR_INTERNET_SEC_CERT_CN_INVALID);
}

TEST_F(WinInetTls, UnknownAuthorityAlwaysAsksTheUser) {
  auto server = StartHttpServer("unknownca");
  TWinInetSession* s = Session(*server);
  s->SecurityFlags = {sfIgnoreCertCN, sfIgnoreCertDate, sfIgnoreCertRevocation, sfIgnoreClientCert};
  Answer(WININET_DIALOG_CANCELLED);
  EXPECT_EQ(Send(s, suiNever).code, ERROR_INTERNET_INVALID_CA);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Send(s, suiOnErrors).code, ERROR_INTERNET_INVALID_CA);
  EXPECT_EQ(asked, std::vector<uint32_t>{ERROR_INTERNET_INVALID_CA});
  asked.clear();
  Answer(WININET_DIALOG_SUCCESS);
  EXPECT_EQ(Send(s, suiOnErrors).status, 200);
  EXPECT_EQ(asked, std::vector<uint32_t>{ERROR_INTERNET_INVALID_CA});
}

TEST_F(WinInetTls, WithoutADialogTheAnswerIsNo) {
  auto server = StartHttpServer("expired");
  SetWinInetErrorDialog(nullptr);
  EXPECT_EQ(Send(Session(*server), suiOnErrors).code, ERROR_INTERNET_SEC_CERT_DATE_INVALID);
  int global = 0;
  SetWinInetErrorDialog([&](TWinInetRequest&, uintptr_t, uint32_t, uint32_t) {
    ++global;
    return WININET_DIALOG_SUCCESS;
  });
  EXPECT_EQ(Send(Session(*server), suiOnErrors).status, 200);
  EXPECT_EQ(global, 1);
  SetWinInetErrorDialog(nullptr);
}

TEST_F(WinInetTls, UntrustedByDefaultStore) {
  auto server = StartHttpServer("valid");
  inet.CAFile.clear(); // the system store does not know the test CA
  EXPECT_EQ(Send(Session(*server), suiNever).code, ERROR_INTERNET_INVALID_CA);
}

TEST_F(WinInetTls, RedirectsBetweenSchemesNeedTheUser) {
  auto tls = StartHttpServer("valid");
  auto plain = StartHttpServer();
  TWinInetSession* s = inet.CreateSession("localhost", uint32_t(plain->Port()), true, false);
  std::string path = "/redirect?to=https://localhost:" + std::to_string(tls->Port()) + "/plain";
  EXPECT_EQ(Send(s, suiNever, path).code, ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR);
  // a dialog that says yes without changing anything: three resends, then the fourth failure raises
  Answer(WININET_DIALOG_SUCCESS);
  EXPECT_EQ(Send(s, suiOnErrors, path).code, ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR);
  EXPECT_EQ(asked.size(), 3u);
  // a dialog that lets the redirect through, as the user's yes does
  inet.OnErrorDialog = [](TWinInetRequest& r, uintptr_t, uint32_t code, uint32_t) {
    EXPECT_EQ(code, ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR);
    r.SetOption(INTERNET_OPTION_SECURITY_FLAGS,
                r.GetOption(INTERNET_OPTION_SECURITY_FLAGS) | SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS);
    return WININET_DIALOG_SUCCESS;
  };
  EXPECT_EQ(Send(s, suiOnErrors, path).status, 200);

  TWinInetSession* back = Session(*tls);
  std::string down = "/redirect?to=http://localhost:" + std::to_string(plain->Port()) + "/plain";
  EXPECT_EQ(Send(back, suiNever, down).code, ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
}

TEST_F(WinInetTls, SecureCookiesStayOnTls) {
  auto tls = StartHttpServer("valid");
  auto plain = StartHttpServer();
  TCookieStorage cookies;
  auto send = [&](TWinInetSession* s, const std::string& path) {
    auto r = s->CreateRequest(path, "GET", &cookies);
    r->SendRequest();
    r->ReadData();
    return std::string(static_cast<const char*>(r->Data().Memory()), size_t(r->Data().Size()));
  };
  TWinInetSession* secure = Session(*tls);
  TWinInetSession* open = inet.CreateSession("localhost", uint32_t(plain->Port()), false, false);
  send(secure, "/setcookie?c=token%3Dt1%3B%20Secure&c=lang%3Dru");
  EXPECT_EQ(send(secure, "/cookies"), "lang=ru; token=t1");
  EXPECT_EQ(send(open, "/cookies"), "lang=ru");

  // credentials over TLS need no allowance
  auto auth = secure->CreateRequest("/auth?user=u&pass=p");
  auth->Authenticate(AnsiString::FromBytes("u"), AnsiString::FromBytes("p"));
  auth->SendRequest();
  auth->ReadData();
  EXPECT_EQ(auth->StatusCode(), 200);
}
