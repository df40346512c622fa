/*
 * Runs TLS handshakes between a client and a server session in one thread, with strings in place
 * of sockets. Each side's OnDeliver appends outgoing bytes to a string, and Pass feeds those to
 * the other side until both strings are empty; received data lands in ClientGot and ServerGot.
 * Nothing moves between the sides without Pass, so a test can look at the state in mid-handshake.
 */
#include <gtest/gtest.h>

#include "Peers.h"
#include "streaming/SslEngine.h"

namespace {

// A client and a server engine wired back to back in memory; network bytes are held until Pass().
struct TPair {
  TSslSession Client, Server;
  std::string ToServer, ToClient, ClientGot, ServerGot;
  // The callbacks hold this, so a pair must not be copied or moved after construction.
  explicit TPair(const TTestPki& pki, const std::string& host = "localhost") {
    Client.HostName = host;
    Client.ClientOptions().CAFile = pki.CAFile;
    Server.ServerOptions().CertFile = pki.ServerCert;
    Server.ServerOptions().CertKey = pki.ServerKey;
    Client.OnDeliver = [this](const uint8_t* b, int32_t n) {
      ToServer.append(reinterpret_cast<const char*>(b), size_t(n));
      return n;
    };
    Server.OnDeliver = [this](const uint8_t* b, int32_t n) {
      ToClient.append(reinterpret_cast<const char*>(b), size_t(n));
      return n;
    };
    Client.OnConsume = [this](const uint8_t* b, int32_t n) {
      ClientGot.append(reinterpret_cast<const char*>(b), size_t(n));
      return n;
    };
    Server.OnConsume = [this](const uint8_t* b, int32_t n) {
      ServerGot.append(reinterpret_cast<const char*>(b), size_t(n));
      return n;
    };
  }
  void Pass() {
    // Feed can call OnDeliver and append to the same strings, so each round works on moved-out
    // contents. The 20 rounds stop two sides that keep answering each other.
    for (int i = 0; i < 20 && (!ToServer.empty() || !ToClient.empty()); ++i) {
      std::string a = std::move(ToServer), b = std::move(ToClient);
      ToServer.clear();
      ToClient.clear();
      if (!a.empty()) Server.Feed(a.data(), int32_t(a.size()));
      if (!b.empty()) Client.Feed(b.data(), int32_t(b.size()));
    }
  }
};

} // namespace

TEST(SslEngine, HandshakeStartsWithTheFirstSendAndQueuedDataFollowsInOrder) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TPair p(pki);
  p.Server.Accept();
  p.Client.Connect();
  EXPECT_TRUE(p.ToServer.empty()) << "nothing before the first send";
  EXPECT_EQ(p.Client.Algorithm(), "TLSv1.3");
  EXPECT_EQ(p.Client.CipherName(), "");
  p.Client.Send("one,", 4);
  EXPECT_FALSE(p.ToServer.empty()) << "client hello";
  // The handshake is still open, so this waits behind the first piece.
  p.Client.Send("two", 3);
  p.Pass();
  EXPECT_EQ(p.ServerGot, "one,two");
  EXPECT_TRUE(p.Client.HandshakeDone());
  EXPECT_NE(p.Client.CipherName(), "");
  EXPECT_NE(p.Client.PeerCertEncoded().find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_EQ(p.Client.PeerSubject(), "O=Quellbar tests, CN=localhost");
  p.Server.Send("back", 4);
  p.Pass();
  EXPECT_EQ(p.ClientGot, "back");
  EXPECT_TRUE(p.Client.Shutdown());
  EXPECT_FALSE(p.ToServer.empty()) << "the close alert goes out";
}

TEST(SslEngine, MisuseAndRestart) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TSslSession s;
  s.Feed("x", 0); // nothing, even before Start
  EXPECT_THROW(s.Feed("x", 1), EInvalidOperation);
  EXPECT_THROW(s.Send("x", 1), EInvalidOperation);
  EXPECT_FALSE(s.Shutdown());
  TPair p(pki);
  p.Client.Connect();
  EXPECT_THROW(p.Client.Connect(), EInvalidOperation);
  // A second Connect is refused until Reset; the pair then completes a normal handshake.
  p.Client.Reset();
  p.Server.Accept();
  p.Client.Connect();
  p.Client.Send("again", 5);
  p.Pass();
  EXPECT_EQ(p.ServerGot, "again");
}

TEST(SslEngine, ServerNameIsChecked) {
  TTempDir dir;
  TTestPki pki(dir.Path());
  TPair p(pki, "other.example");
  p.Server.Accept();
  p.Client.Connect();
  p.Client.Send("x", 1);
  try {
    p.Pass();
    FAIL() << "a certificate for another host was accepted";
  } catch (const ETaurusTLSAPISSLError& e) {
    EXPECT_NE(e.Message.find("certificate verify failed"), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("hostname mismatch"), std::string::npos) << e.Message;
  }
  // The refusal comes before the queued x is sent.
  EXPECT_TRUE(p.ServerGot.empty());
}
