/*
 * Drives the TCP transport against a bare loopback socket that the test itself accepts, reads and
 * closes. The connection tests set listener and endpoint before Start, then pump until the
 * recorder shows the expected status. They cover an orderly close, a server that leaves its end
 * open and a refused connection; a separate test checks how the factory splits addresses.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Peers.h"
#include "TransportRecorder.h"
#include "streaming/Zelkor.Transport.Direct.h"

namespace {

struct TServer {
  int Fd = -1, Peer = -1, Port = 0;
  TServer() {
    Fd = ListenOnLoopback(Port);
  }
  ~TServer() {
    if (Peer >= 0) close(Peer);
    close(Fd);
  }
  // Never blocks: no data yet, an error and a closed peer all give an empty string, so a pump
  // condition can call it repeatedly.
  std::string ReadSome() {
    char buf[4096];
    ssize_t n = recv(Peer, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
};

} // namespace

TEST(DirectTransport, EndpointsFromTheFactory) {
  RegisterZelkorTransports();
  TZelkorOstrelTransportFactory factory;
  struct Case {
    const char* URI;
    const char* Host;
    const char* Port;
  } cases[] = {{"tcp://host", "host", "61613"},
               {"tcp://host:61614", "host", "61614"},
               {"host:61615", "host", "61615"}};
  for (auto& c : cases) {
    auto t = factory.Initiate(c.URI);
    auto* d = dynamic_cast<TZelkorDirectTransport*>(t.get());
    ASSERT_NE(d, nullptr) << c.URI;
    EXPECT_EQ(d->Host(), c.Host);
    EXPECT_EQ(d->Port(), c.Port);
  }
}

TEST(DirectTransport, StreamsBothWaysAndClosesGracefully) {
  TServer server;
  TZelkorDirectTransport t;
  TTransportRecorder rec;
  t.SetListener(&rec);
  t.DoSetup("127.0.0.1", std::to_string(server.Port), "/", false);
  t.Start();
  EXPECT_THROW(t.SetPort("1"), EInvalidOperation);
  server.Peer = accept(server.Fd, nullptr, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return rec.Is(TZelkorTransport::tsConnected); }));
  // The count includes the literal's terminating NUL: 9 characters + 1 = 10, and 11 + 1 = 12 for
  // the answer below.
  t.Write("CONNECT\n\n", 10);
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    got += server.ReadSome();
    return got.size() == 10;
  }));
  send(server.Peer, "CONNECTED\n\n", 12, 0);
  ASSERT_TRUE(PumpUntil([&] { return !rec.Data.empty(); }));
  EXPECT_EQ(rec.Data[0], std::string("CONNECTED\n\n", 12));
  t.Close();
  char c;
  EXPECT_EQ(recv(server.Peer, &c, 1, 0), 0) << "the server sees the shutdown";
  // The condition is never true, so this pumps for the whole 50 ms and gives an early disconnect
  // the chance to show.
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(rec.Is(TZelkorTransport::tsConnected)) << "disconnected only once the server closes";
  close(server.Peer);
  // Keeps the destructor from closing the same descriptor number twice.
  server.Peer = -1;
  ASSERT_TRUE(PumpUntil([&] { return rec.Is(TZelkorTransport::tsDisconnected); }));
  EXPECT_FALSE(rec.Changes.back().HasReason);
  TZelkorTransport::TStatistics st;
  t.Report(st, false);
  EXPECT_EQ(st.NumBytesSent, 10u);
  EXPECT_EQ(st.NumBytesRecv, 12u);
}

TEST(DirectTransport, ServerThatNeverClosesTimesOut) {
  TServer server;
  TZelkorDirectTransport t;
  t.ShutdownTimeout = 200;
  TTransportRecorder rec;
  t.SetListener(&rec);
  t.DoSetup("127.0.0.1", std::to_string(server.Port), "/", false);
  t.Start();
  server.Peer = accept(server.Fd, nullptr, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return rec.Is(TZelkorTransport::tsConnected); }));
  // The server's end stays open until the test is over, so only the 200 ms shutdown limit can
  // bring the disconnect, and it carries a reason, unlike the orderly close.
  t.Close();
  ASSERT_TRUE(PumpUntil([&] { return rec.Is(TZelkorTransport::tsDisconnected); }));
  ASSERT_TRUE(rec.Changes.back().HasReason);
  EXPECT_NE(rec.Changes.back().Reason.find("[TZelkorDirectTransport.Socket.Shutdown]"), std::string::npos)
      << rec.Changes.back().Reason;
}

TEST(DirectTransport, RefusedConnectionIsTheReason) {
  TZelkorDirectTransport t;
  TTransportRecorder rec;
  t.SetListener(&rec);
  t.DoSetup("127.0.0.1", std::to_string(FreePort()), "/", false);
  t.Start();
  ASSERT_TRUE(PumpUntil([&] { return rec.Is(TZelkorTransport::tsDisconnected); }));
  EXPECT_NE(rec.Changes.back().Reason.find("[TZelkorDirectTransport.Socket.Connect]"), std::string::npos);
}
