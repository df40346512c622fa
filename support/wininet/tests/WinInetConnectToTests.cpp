// The connect-to map and the process-wide offline state.
#include "support/wininet/VornaWinInet.h"

#include "TestPeers.h"

#include <gtest/gtest.h>

namespace {

// The length is passed explicitly, so zero bytes in the answer do not cut the string short.
std::string Body(TWinInetRequest& r) {
  return std::string(static_cast<const char*>(r.Data().Memory()), size_t(r.Data().Size()));
}

} // namespace

TEST(WinInetConnectTo, NamedHostsReachTheMappedPortWithTheirOwnHostHeader) {
  auto server = StartHttpServer();
  TWinInternet inet("Quellbar test");
  // An entry reads host:port:address:port. Requests for the first pair connect to the second, so
  // the made-up name needs no DNS entry and the server may listen on any free port.
  inet.ConnectTo = {"data.quellbar.test:80:127.0.0.1:" + std::to_string(server->Port())};
  auto r = inet.CreateSession("data.quellbar.test", 80, true, false)->CreateRequest("/echo");
  r->SendRequest();
  r->ReadData();
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_NE(Body(*r).find("Host: data.quellbar.test"), std::string::npos) << Body(*r);
}

// Both names lead to the same server and certificate, so the name alone decides between success
// and failure. This shows that the check uses the requested host and not the mapped address.
TEST(WinInetConnectTo, TlsKeepsCheckingTheNameAgainstTheCertificate) {
  auto server = StartHttpServer("valid");
  TWinInternet inet("Quellbar test");
  inet.CAFile = TestCertDir() + "/ca.pem";
  // localhost is on the test certificate; a name it does not cover fails even though it is mapped
  inet.ConnectTo = {"localhost:443:127.0.0.1:" + std::to_string(server->Port()),
                    "other.invalid:443:127.0.0.1:" + std::to_string(server->Port())};
  auto good = inet.CreateSession("localhost", 443, true, true)->CreateRequest("/plain");
  good->SendRequest();
  good->ReadData();
  EXPECT_EQ(Body(*good), "hello world");
  auto bad = inet.CreateSession("other.invalid", 443, true, true)->CreateRequest("/plain");
  // The failure comes from the send itself, before there is any answer to read.
  EXPECT_THROW(bad->SendRequest(), EWinInetError);
}

// The request is created while online and sent three ways in effect: refused while offline, then
// accepted unchanged once the state is cleared. The state is shared by the whole process, so it
// has to be cleared before the test ends.
TEST(WinInetOffline, SendsFailWithErrorTwoUntilTheStateIsCleared) {
  auto server = StartHttpServer();
  TWinInternet inet("Quellbar test");
  auto r = inet.CreateSession("127.0.0.1", uint32_t(server->Port()), true, false)->CreateRequest("/plain");
  TWinInternet::SetGlobalOffline(true);
  EXPECT_TRUE(TWinInternet::IsGlobalOffline());
  try {
    r->SendRequest();
    // ADD_FAILURE records the failure and goes on. FAIL would return from the test here and leave
    // later tests offline.
    ADD_FAILURE() << "an offline send must fail";
  } catch (const EWinInetError& e) {
    EXPECT_EQ(e.ErrCode(), 2u);
    EXPECT_EQ(WinInetGetLastError(), 2u);
  }
  TWinInternet::SetGlobalOffline(false);
  r->SendRequest();
  r->ReadData();
  EXPECT_EQ(Body(*r), "hello world");
}

TEST(WinInetHeaders, AnEmptyValueIsSentAsAnEmptyHeader) {
  auto server = StartHttpServer();
  TWinInternet inet("Quellbar test");
  auto r = inet.CreateSession("127.0.0.1", uint32_t(server->Port()), true, false)->CreateRequest("/echo");
  r->AddHeader("X-Empty", "");
  r->SendRequest();
  r->ReadData();
  // The header must arrive with nothing after the colon and space; being left out altogether would
  // fail the search.
  EXPECT_NE(Body(*r).find("X-Empty: \r\n"), std::string::npos) << Body(*r);
}
