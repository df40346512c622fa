#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Pump.h"
#include "platform/win/WinSock.h"

namespace {

constexpr UINT WM_SOCKET = WM_USER;

// A loopback listener on a free port.
struct TListener {
  int Fd = -1;
  sockaddr_in Addr{};
  TListener() {
    Fd = socket(AF_INET, SOCK_STREAM, 0);
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr);
    socklen_t len = sizeof Addr;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &len);
    listen(Fd, 4);
  }
  ~TListener() { close(Fd); }
};

struct TSocketEvents {
  HWND Wnd;
  std::vector<std::pair<long, int>> Log; // event, error
  TSocketEvents() {
    Wnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_SOCKET) Log.push_back({WSAGETSELECTEVENT(m.LParam), WSAGETSELECTERROR(m.LParam)});
    });
  }
  ~TSocketEvents() { DeallocateHWnd(Wnd); }
  int Count(long ev) const {
    int n = 0;
    for (auto& e : Log)
      n += e.first == ev;
    return n;
  }
};

} // namespace

TEST(WinSock, ConnectReadWriteAndCloseArriveAsMessages) {
  TListener server;
  TSocketEvents ev;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(s, ev.Wnd, WM_SOCKET, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
  int rc = WinsockConnect(s, reinterpret_cast<sockaddr*>(&server.Addr), sizeof server.Addr);
  ASSERT_TRUE(rc == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
  int peer = accept(server.Fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_CONNECT) == 1 && ev.Count(FD_WRITE) == 1; }));
  EXPECT_EQ(ev.Log[0], std::make_pair(FD_CONNECT, 0));

  ASSERT_EQ(WinsockSend(s, "ping", 4), 4);
  char buf[16];
  ASSERT_EQ(recv(peer, buf, sizeof buf, 0), 4);

  ASSERT_EQ(send(peer, "hello", 5, 0), 5);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_READ) == 1; }));
  // No second FD_READ until the data is read.
  ASSERT_EQ(send(peer, "!", 1, 0), 1);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(ev.Count(FD_READ), 1);
  ASSERT_EQ(WinsockRecv(s, buf, 3), 3);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_READ) == 2; })) << "data left after a read re-posts FD_READ";
  ASSERT_EQ(WinsockRecv(s, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "lo!");

  close(peer);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_CLOSE) == 1; }));
  EXPECT_EQ(ev.Log.back(), std::make_pair(FD_CLOSE, 0));
  EXPECT_EQ(WinsockRecv(s, buf, sizeof buf), 0);
  EXPECT_EQ(WinsockCloseSocket(s), 0);
}

TEST(WinSock, RefusedConnectReportsTheError) {
  sockaddr_in addr;
  {
    TListener closed; // take a free port, then close it
    addr = closed.Addr;
  }
  TSocketEvents ev;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(s, ev.Wnd, WM_SOCKET, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
  int rc = WinsockConnect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  } else {
    ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_CONNECT) == 1; }));
    EXPECT_EQ(ev.Log[0], std::make_pair(FD_CONNECT, WSAECONNREFUSED));
    EXPECT_EQ(ev.Count(FD_WRITE), 0);
  }
  WinsockCloseSocket(s);
}

TEST(WinSock, WriteIsReportedAgainOnlyAfterASendWouldBlock) {
  TListener server;
  TSocketEvents ev;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(int(s), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_EQ(WSAAsyncSelect(s, ev.Wnd, WM_SOCKET, FD_CONNECT | FD_WRITE | FD_CLOSE), 0);
  WinsockConnect(s, reinterpret_cast<sockaddr*>(&server.Addr), sizeof server.Addr);
  int peer = accept(server.Fd, nullptr, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_WRITE) == 1; }));
  std::vector<char> block(65536, 'x');
  size_t total = 0;
  while (WinsockSend(s, block.data(), int(block.size())) > 0)
    total += block.size();
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(ev.Count(FD_WRITE), 1);
  std::vector<char> sink(1 << 20);
  size_t got = 0;
  while (got < total / 2)
    got += size_t(recv(peer, sink.data(), sink.size(), 0));
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_WRITE) == 2; }));
  close(peer);
  WinsockCloseSocket(s);
}

TEST(WinSock, SelectingForAWindowOfAnotherThreadFails) {
  HWND other = 0;
  TEvent made, go;
  std::thread t([&] {
    other = AllocateHWnd([](TMessage&) {});
    made.SetEvent();
    go.WaitFor(5000);
  });
  made.WaitFor(5000);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(WSAAsyncSelect(s, other, WM_SOCKET, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  go.SetEvent();
  t.join();
  WinsockCloseSocket(s);
}

TEST(WinSock, AcceptIsReportedOncePerPendingConnection) {
  TListener l;
  TSocketEvents ev;
  ASSERT_EQ(WSAAsyncSelect(l.Fd, ev.Wnd, WM_SOCKET, FD_ACCEPT), 0);
  int a = socket(AF_INET, SOCK_STREAM, 0), b = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(a, reinterpret_cast<sockaddr*>(&l.Addr), sizeof l.Addr), 0);
  ASSERT_EQ(connect(b, reinterpret_cast<sockaddr*>(&l.Addr), sizeof l.Addr), 0);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_ACCEPT) == 1; }));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(ev.Count(FD_ACCEPT), 1); // not again before the next accept
  SOCKET c1 = WinsockAccept(l.Fd);
  ASSERT_NE(c1, INVALID_SOCKET);
  ASSERT_TRUE(PumpUntil([&] { return ev.Count(FD_ACCEPT) == 2; }));
  SOCKET c2 = WinsockAccept(l.Fd);
  ASSERT_NE(c2, INVALID_SOCKET);
  EXPECT_EQ(WinsockAccept(l.Fd), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  WSAAsyncSelect(l.Fd, ev.Wnd, WM_SOCKET, 0);
  for (int fd : {a, b, int(c1), int(c2)})
    close(fd);
}
