// The HTTP session over TLS against openssl s_server with certificates made at test time.
#include <gtest/gtest.h>

#include "Peers.h"
#include "streaming/WHttp.h"

namespace {

struct TOutcome {
  std::string Error;
  std::string Received;
  // The reversed "hello" or an error both end the wait, so a refused handshake returns at once
  // instead of running into the pump's time limit.
  bool Done() const { return Received.find("olleh") != std::string::npos || !Error.empty(); }
};

// Runs one session to its outcome and hands back what arrived or what went wrong. The name
// "localhost" is both the address to reach and the name the server's certificate has to match.
TOutcome Fetch(const std::string& caFile, int port) {
  TOutcome out;
  // Declared after `out`, so it is destroyed first and its callbacks cannot run on a dead outcome.
  TWHttp http;
  http.SslOptions.CAFile = caFile;
  // The server reverses every line: what comes back went through TLS both ways.
  http.OnConnect = [&](TWHttp* h) { h->Send("hello\n", 6); };
  http.OnReceive = [&](TWHttp*, const uint8_t* b, int32_t n) {
    out.Received.append(reinterpret_cast<const char*>(b), size_t(n));
  };
  http.OnException = [&](TWHttp*, std::unique_ptr<Exception> e) { out.Error = e->Message; };
  http.Connect("localhost", std::to_string(port), true);
  if (!PumpUntil([&] { return out.Done(); })) out.Error = "no outcome";
  return out;
}

} // namespace

TEST(TlsPeer, CertificatesAndVersionsAgainstOpensslServer) {
  ClearProxyEnvironment();
  TTempDir dir;
  TTestPki pki(dir.Path());
  struct Case {
    const char* Name;
    std::string Cert;
    std::vector<std::string> Extra;
    const char* Error; // empty: the request succeeds
  } cases[] = {
      {"good", pki.ServerCert, {}, ""},
      {"wrong host", pki.WrongHostCert, {}, "hostname mismatch"},
      {"expired", pki.ExpiredCert, {}, "certificate has expired"},
      {"unknown CA", pki.UnknownCert, {}, "unable to get local issuer certificate"},
      {"TLS 1.1 only", pki.ServerCert, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, "protocol"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int port = FreePort();
    std::vector<std::string> argv{
        QUELLBAR_OPENSSL, "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", c.Cert, "-key",
        pki.ServerKey,    "-rev",     "-quiet"};
    // The extra options come last; for the TLS 1.1 case they also lower OpenSSL's security level,
    // which would otherwise keep the server from offering that version.
    argv.insert(argv.end(), c.Extra.begin(), c.Extra.end());
    TPeerProcess server(argv, "");
    // Without this wait a slow start would show up as a refused connection rather than the
    // certificate error under test.
    ASSERT_TRUE(WaitForPort(port)) << "s_server did not start";
    TOutcome out = Fetch(pki.CAFile, port);
    if (*c.Error == 0) {
      EXPECT_EQ(out.Error, "");
      EXPECT_NE(out.Received.find("olleh"), std::string::npos);
    } else {
      // A refused peer must not get a single byte through to OnReceive. The reason is matched as a
      // substring, because the message may carry more text around it.
      EXPECT_EQ(out.Received, "");
      EXPECT_NE(out.Error.find(c.Error), std::string::npos) << out.Error;
    }
  }
}
