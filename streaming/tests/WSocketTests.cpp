/*
 * Runs the event-driven socket against real loopback connections: connecting, sending with a
 * queue, both kinds of shutdown, refusal and name lookup. TServer supplies the peer's end with
 * plain blocking calls, while TLog counts the socket's events. Events such as the connect and the
 * disconnect are awaited by pumping, so a test acts on the peer first and then pumps until the log
 * shows the effect.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "Peers.h"
#include "streaming/WSocket.h"

namespace {

struct TServer {
  int Fd = -1;
  int Port = 0;
  TServer() {
    Fd = ListenOnLoopback(Port);
  }
  // Blocks without pumping. That works because the kernel completes a loopback connection on its
  // own, even before the client has handled its connect event.
  int Accept() { return accept(Fd, nullptr, nullptr); }
  ~TServer() { close(Fd); }
};

struct TLog {
  int Connects = 0, Disconnects = 0, Receives = 0;
  std::vector<std::pair<int, std::string>> Errors;
  std::string Data;
  int64_t Delivered = 0;
  void Bind(TWSocket& s, bool read = true) {
    s.OnConnect = [this](TWSocket*) { ++Connects; };
    s.OnDisconnect = [this](TWSocket*) { ++Disconnects; };
    s.OnException = [this](TWSocket*, int e, const std::string& src) { Errors.push_back({e, src}); };
    s.OnDeliver = [this](TWSocket*, int32_t n) { Delivered += n; };
    // Reading inside the event is what empties the socket; one call takes at most 4096 bytes, and
    // the rest is left for later events.
    s.OnReceive = [this, &s, read](TWSocket*) {
      ++Receives;
      if (!read) return;
      char buf[4096];
      int n = s.Read(buf, sizeof buf);
      if (n > 0) Data.append(buf, size_t(n));
    };
  }
};

} // namespace

TEST(WSocket, ConnectsSendsReceivesAndSeesTheOrderlyClose) {
  TServer server;
  TWSocket s;
  TLog log;
  log.Bind(s);
  s.Connect("localhost", std::to_string(server.Port));
  s.Connect("localhost", std::to_string(server.Port)); // already connecting: nothing happens
  int peer = server.Accept();
  ASSERT_TRUE(PumpUntil([&] { return log.Connects == 1; }));
  EXPECT_TRUE(s.Connected());
  EXPECT_EQ(s.GetPeerHost(), "127.0.0.1");
  EXPECT_EQ(s.GetPeerPort(), server.Port);
  EXPECT_GT(s.GetSitePort(), 0);
  EXPECT_GT(s.SocketRecvBufSize(), 0);
  EXPECT_TRUE(s.Send("hello", 5));
  char buf[16];
  ASSERT_EQ(recv(peer, buf, sizeof buf, 0), 5);
  EXPECT_EQ(s.TotalSent(), 5u);
  // Nothing was pumped since the Send, so when the kernel takes the data at once the delivery is
  // reported from within Send itself.
  EXPECT_EQ(log.Delivered, 5);
  ASSERT_EQ(send(peer, "world", 5, 0), 5);
  ASSERT_TRUE(PumpUntil([&] { return log.Data == "world"; }));
  EXPECT_EQ(s.TotalRead(), 5u);
  close(peer);
  ASSERT_TRUE(PumpUntil([&] { return log.Disconnects == 1; }));
  EXPECT_FALSE(s.Connected());
  EXPECT_FALSE(s.HasSocket());
  EXPECT_EQ(s.Read(buf, sizeof buf), 0); // no socket: no event
  // A predicate that is never true keeps events running for the full 50, long enough to catch a
  // second disconnect report.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(log.Disconnects, 1);
  EXPECT_TRUE(log.Errors.empty());
  // Send on a closed socket returns false and raises nothing.
  EXPECT_FALSE(s.Send("x", 1));
}

TEST(WSocket, QueuedDataGoesOutInOrderBehindWhatTheNetworkRefused) {
  TServer server;
  TWSocket s;
  TLog log;
  log.Bind(s);
  // A small send buffer here and a small receive buffer at the peer make the network refuse after
  // little data.
  s.SendBufSize = 4096;
  s.Connect("127.0.0.1", std::to_string(server.Port));
  int peer = server.Accept();
  int small = 4096;
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(PumpUntil([&] { return log.Connects == 1; }));
  std::string expected;
  std::vector<char> block(65536);
  int i = 0;
  // Fill the network until it refuses; from then on every Send queues.
  while (s.QueuedCount() == 0 && i < 1000) {
    // Every block is one repeated letter, the next block the next letter, so a swapped or missing
    // block changes the text.
    for (auto& c : block)
      c = char('a' + i % 26);
    bool all = s.Send(block.data(), int32_t(block.size()));
    // The block is added whatever Send returned: false means that part of it was queued, not that
    // it was dropped.
    expected.append(block.begin(), block.end());
    ++i;
    if (!all) break;
  }
  ASSERT_GT(s.QueuedCount(), 0);
  EXPECT_FALSE(s.Send("TAIL", 4)) << "behind queued data a send only queues";
  expected += "TAIL";
  std::string got;
  ASSERT_TRUE(PumpUntil([&] {
    char buf[65536];
    ssize_t n;
    // Empties the peer's buffer on each turn, which opens the window again and lets the client's
    // queue move on.
    while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
      got.append(buf, size_t(n));
    return got.size() >= expected.size();
  }));
  // A plain boolean check, since EXPECT_EQ would print both long strings on failure.
  EXPECT_TRUE(got == expected);
  // Queued bytes count as sent once they have gone out, so the total includes the tail.
  EXPECT_EQ(s.TotalSent(), expected.size());
  close(peer);
}

TEST(WSocket, ShutdownEndsWithTimeOutWhenThePeerNeverCloses) {
  TServer server;
  TWSocket s;
  TLog log;
  log.Bind(s);
  s.Connect("127.0.0.1", std::to_string(server.Port));
  int peer = server.Accept();
  ASSERT_TRUE(PumpUntil([&] { return log.Connects == 1; }));
  // Ends the sending side and gives the peer a limited time to close its own. This peer keeps its
  // descriptor open, so the limit is reached.
  s.Shutdown(100);
  char c;
  EXPECT_EQ(recv(peer, &c, 1, 0), 0) << "the peer sees the end of data";
  ASSERT_TRUE(PumpUntil([&] { return !log.Errors.empty(); }));
  // The event names the operation that ran out of time, and the socket is already released by
  // then.
  EXPECT_EQ(log.Errors[0], std::make_pair(int(WSAETIMEDOUT), std::string("Shutdown")));
  EXPECT_FALSE(s.HasSocket());
  close(peer);
}

TEST(WSocket, ShutdownEndsWhenThePeerCloses) {
  TServer server;
  TWSocket s;
  TLog log;
  log.Bind(s);
  s.Connect("127.0.0.1", std::to_string(server.Port));
  int peer = server.Accept();
  ASSERT_TRUE(PumpUntil([&] { return log.Connects == 1; }));
  // With 0 no time-out gets in before the close: the test expects a disconnect and an empty error
  // list.
  s.Shutdown(0);
  char c;
  EXPECT_EQ(recv(peer, &c, 1, 0), 0);
  close(peer);
  ASSERT_TRUE(PumpUntil([&] { return log.Disconnects == 1; }));
  EXPECT_TRUE(log.Errors.empty());
  // The same object connects again.
  s.Connect("127.0.0.1", std::to_string(server.Port));
  peer = server.Accept();
  ASSERT_TRUE(PumpUntil([&] { return log.Connects == 2; }));
  close(peer);
}

// Connect itself returns normally, because a refusal is known only after the attempt; it arrives
// later as an event with code and operation.
TEST(WSocket, RefusedConnectIsReportedAsAnEvent) {
  int port = FreePort();
  TWSocket s;
  TLog log;
  log.Bind(s);
  s.Connect("127.0.0.1", std::to_string(port));
  ASSERT_TRUE(PumpUntil([&] { return !log.Errors.empty(); }));
  EXPECT_EQ(log.Errors[0].first, WSAECONNREFUSED);
  EXPECT_EQ(log.Errors[0].second, "Connect");
  EXPECT_FALSE(s.HasSocket());
}

TEST(WSocket, ResolvesHostsAndServices) {
  struct Case {
    const char* Host;
    const char* Address;
  } hosts[] = {{"", "0.0.0.0"}, {"0.0.0.0", "0.0.0.0"}, {"LOCALHOST", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}};
  for (auto& c : hosts) {
    // The address is in network byte order, as in_addr wants it.
    in_addr a{TWSocket::ResolveAddress(c.Host)};
    EXPECT_STREQ(inet_ntoa(a), c.Address) << c.Host;
  }
  // A port above 32767 would turn negative if it passed through a signed 16-bit value.
  EXPECT_EQ(ntohs(TWSocket::ResolveService("61613")), 61613);
  EXPECT_EQ(ntohs(TWSocket::ResolveService("https")), 443);
  // Zero is the same in either byte order, so no conversion is needed.
  EXPECT_EQ(TWSocket::ResolveService(""), 0);
  try {
    TWSocket::ResolveService("no-such-service-here");
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message.find("ResolveService"), std::string::npos);
  }
  TWSocket s;
  // A name that cannot be resolved throws out of Connect, unlike a refused connection. The ending
  // .invalid is reserved and never resolves.
  EXPECT_THROW(s.Connect("no-such-host.invalid", "80"), EOSError);
  EXPECT_FALSE(s.HasSocket());
}

TEST(WSocket, UseCountFollowsObjectLifetimes) {
  // Compared with a starting value, so sockets alive elsewhere in the process do not matter.
  int base = TWSocket::UseCount();
  {
    TWSocket a;
    {
      TWSocket b;
      EXPECT_EQ(TWSocket::UseCount(), base + 2);
    }
    EXPECT_EQ(TWSocket::UseCount(), base + 1);
  }
  EXPECT_EQ(TWSocket::UseCount(), base);
}

TEST(WSocket, SocketErrorsCarryTheCodeAndTheOperation) {
  EOSError e = SocketError(WSAECONNRESET, "WSocket", "recv");
  EXPECT_EQ(e.ErrorCode, WSAECONNRESET);
  // Position 0 pins the start of the message; text from the system may stand between the code and
  // the bracketed origin.
  EXPECT_EQ(e.Message.find("System Error.  Code: " + std::to_string(WSAECONNRESET)), 0u);
  EXPECT_NE(e.Message.find(" [WSocket.recv]"), std::string::npos);
}
