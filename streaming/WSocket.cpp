/*
 * Turns messages to a hidden window into the events of one TCP connection. Connect and Attach
 * create the window and ask for socket notifications; WndProc filters what arrives and HandleEvent
 * acts on it. Outgoing bytes go straight to the network through Deliver until it would block, and
 * the rest waits in Buffers for FD_WRITE. When a read, a send, a close notice or the shutdown
 * timer ends the connection, ShutupSocket releases socket, window and queue first and the callback
 * runs afterwards, so a handler finds the object ready for a new Connect.
 */
#include "streaming/WSocket.h"

#include "platform/rtl/Threads.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

constexpr UINT WM_SOCKET = WM_USER;
constexpr UINT_PTR kShutdownTimer = 1;

std::mutex gUseLock;
int32_t gUseCount = 0;

// The test and the increment share one lock, so only the step from 0 to 1 touches the signal
// setting. It stays in force after the count drops back to 0.
void TakeUse() {
  std::lock_guard<std::mutex> lock(gUseLock);
  if (gUseCount == 0) signal(SIGPIPE, SIG_IGN); // a peer that closes must not end the process
  ++gUseCount;
}

void GiveUse() {
  std::lock_guard<std::mutex> lock(gUseLock);
  if (gUseCount > 0) --gUseCount;
}

[[noreturn]] void Raise(int Code, const char* Operation) {
  throw SocketError(Code, "WSocket", Operation);
}

// Reads errno, so Result must come straight from the system call, with nothing in between that
// could change errno.
void Check(int Result, const char* Operation) {
  if (Result == -1) Raise(errno, Operation);
}

// The lengths are compared first, so one index is valid for both strings. The casts matter because
// tolower is undefined for negative char values.
bool SameTextAscii(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

} // namespace

// Code 111 in "Connect" gives "System Error.  Code: 111.", a new line, the system's text and "
// [WSocket.Connect]".
EOSError SocketError(int Code, const std::string& Module, const std::string& Operation) {
  std::string text = "System Error.  Code: " + std::to_string(Code) + ".\n" + SysErrorMessage(Code);
  return EOSError(text + " [" + Module + "." + Operation + "]", Code);
}

TWSocket::TWSocket() {
  TakeUse();
}

// Closing from here is silent: ShutupSocket calls no handler.
TWSocket::~TWSocket() {
  ShutupSocket();
  GiveUse();
}

int32_t TWSocket::UseCount() {
  std::lock_guard<std::mutex> lock(gUseLock);
  return gUseCount;
}

uint32_t TWSocket::ResolveAddress(const std::string& Host) {
  if (Host.empty() || Host == "0.0.0.0") return 0;
  if (SameTextAscii(Host, "localhost")) return htonl(INADDR_LOOPBACK);
  in_addr a{};
  if (inet_pton(AF_INET, Host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(Host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    if (res) freeaddrinfo(res);
    throw EOSError("Host not found: " + Host + " [WSocket.ResolveAddress]", WSAHOST_NOT_FOUND);
  }
  // Only the first address is used. The cast holds because the hints ask for AF_INET alone.
  uint32_t r = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return r;
}

uint16_t TWSocket::ResolveService(const std::string& Port) {
  if (Port.empty()) return 0;
  // At most five digits, so stoul cannot overflow. "443" is converted directly; "70000" passes the
  // digit test but exceeds 65535 and falls through to the lookup by service name.
  bool digits = Port.size() <= 5;
  for (char c : Port)
    digits = digits && c >= '0' && c <= '9';
  if (digits) {
    unsigned long v = std::stoul(Port);
    if (v <= 65535) return htons(uint16_t(v));
  }
  servent se{}, *res = nullptr;
  char buf[1024];
  if (getservbyname_r(Port.c_str(), "tcp", &se, buf, sizeof buf, &res) != 0 || !res)
    throw EOSError("Service not found: " + Port + " [WSocket.ResolveService]", WSANO_DATA);
  // The services database already gives the port in network byte order, so there is no htons here.
  return uint16_t(res->s_port);
}

void TWSocket::CreateSocket() {
  hWindow = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  if (hSocket != INVALID_SOCKET) return;
  hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (hSocket == INVALID_SOCKET) Raise(errno, "CreateSocket");
  int on = -1;
  Check(setsockopt(int(hSocket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), "SetSockOpt(TCP_NODELAY)");
  // The asked receive size is the least: a larger system default is kept, since setting the size turns
  // off the kernel's tuning of the receive window.
  if (RecvBufSize > 0 && SocketRecvBufSize() < RecvBufSize)
    Check(setsockopt(int(hSocket), SOL_SOCKET, SO_RCVBUF, &RecvBufSize, sizeof RecvBufSize),
          "SetSockOpt(SO_RCVBUF)");
  // Unlike the receive size, this one is applied as asked, even below the system default; 0 leaves
  // the default.
  if (SendBufSize > 0)
    Check(setsockopt(int(hSocket), SOL_SOCKET, SO_SNDBUF, &SendBufSize, sizeof SendBufSize),
          "SetSockOpt(SO_SNDBUF)");
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
  auto tv = [](uint32_t ms) {
    timeval t{};
    t.tv_sec = ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
  };
  if (RecvTimeout != 0) {
    timeval t = tv(RecvTimeout);
    Check(setsockopt(int(hSocket), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t), "SetSockOpt(SO_RCVTIMEO)");
  }
  if (SendTimeout != 0) {
    timeval t = tv(SendTimeout);
    Check(setsockopt(int(hSocket), SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t), "SetSockOpt(SO_SNDTIMEO)");
  }
  // Asked for before the connect starts, so that its FD_CONNECT has a window to go to.
  if (WSAAsyncSelect(hSocket, hWindow, WM_SOCKET, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) == SOCKET_ERROR)
    Raise(WSAGetLastError(), "WSAAsyncSelect");
  fTotalSent = 0;
  fTotalRead = 0;
}

// Does nothing while a socket is held. Names are resolved within this call, but the outcome of the
// connection comes later as FD_CONNECT, so WSAEWOULDBLOCK is the normal result here. Failures in
// this call are thrown and do not reach OnException.
void TWSocket::Connect(const std::string& Host, const std::string& Port) {
  if (hSocket != INVALID_SOCKET) return;
  try {
    CreateSocket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ResolveAddress(Host);
    addr.sin_port = ResolveService(Port);
    if (WinsockConnect(hSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
      Raise(WSAGetLastError(), "Connect");
  } catch (...) {
    ShutupSocket();
    throw;
  }
}

void TWSocket::Attach(SOCKET Socket) {
  if (hSocket != INVALID_SOCKET) throw EInvalidOperation("Socket is in use");
  // From here the socket belongs to this object: a failure below closes it. When the check above
  // throws, the caller still owns it.
  hSocket = Socket;
  try {
    hWindow = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    int on = 1;
    Check(setsockopt(int(hSocket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), "SetSockOpt(TCP_NODELAY)");
    if (WSAAsyncSelect(hSocket, hWindow, WM_SOCKET, FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR)
      Raise(WSAGetLastError(), "WSAAsyncSelect");
    fTotalSent = 0;
    fTotalRead = 0;
    socklen_t len = sizeof fSiteAddress;
    Check(getsockname(int(hSocket), reinterpret_cast<sockaddr*>(&fSiteAddress), &len), "GetSiteAddress");
    len = sizeof fPeerAddress;
    Check(getpeername(int(hSocket), reinterpret_cast<sockaddr*>(&fPeerAddress), &len), "GetPeerAddress");
    // No FD_CONNECT is asked for, so the addresses and this flag are set here instead of in
    // HandleEvent.
    fConnected = true;
  } catch (...) {
    ShutupSocket();
    throw;
  }
}

// A result of 0 can mean no socket, nothing to read yet, or an end of stream, for which
// OnDisconnect has already run. A negative result comes after OnException.
int32_t TWSocket::Read(void* Buffer, int32_t Length) {
  if (hSocket == INVALID_SOCKET) return 0;
  int n = WinsockRecv(hSocket, Buffer, Length);
  if (n > 0) {
    fTotalRead += uint32_t(n);
    return n;
  }
  if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return 0; // nothing after all: wait for the next FD_READ
  // Saved before ShutupSocket, whose own calls may replace the last error.
  int err = WSAGetLastError();
  ShutupSocket();
  if (n == 0) {
    if (OnDisconnect) OnDisconnect(this);
  } else if (OnException) {
    OnException(this, err, "recv");
  }
  return n;
}

// False does not mean the data was refused: it may be queued. It also stands for a missing socket
// or a failed send, where nothing is kept.
bool TWSocket::Send(const void* Buffer, int32_t Length) {
  if (hSocket == INVALID_SOCKET) return false;
  if (Length <= 0) return true;
  // While older data waits, new data must go behind it, or the stream would get out of order.
  if (!Buffers.empty()) {
    Buffers.emplace_back(Buffer, Length);
    return false;
  }
  return Deliver(static_cast<const uint8_t*>(Buffer), Length);
}

bool TWSocket::Deliver(const uint8_t* Buffer, int32_t Length) {
  bool result = true;
  while (result && Length > 0) {
    int n = WinsockSend(hSocket, Buffer, Length);
    if (n >= 0) {
      fTotalSent += uint32_t(n);
      if (OnDeliver) OnDeliver(this, n);
      Buffer += n;
      Length -= n;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      // The unsent rest goes to the front, ahead of later pieces. Of 10000 bytes with 6000 taken,
      // OnDeliver reports 6000 and 4000 are put back.
      Buffers.emplace_front(Buffer, Length);
      result = false;
    } else {
      int err = WSAGetLastError();
      ShutupSocket();
      if (OnException) OnException(this, err, "send");
      result = false;
    }
  }
  return result;
}

// Ends only the sending side; data from the peer can still be read. The timer limits the wait for
// the peer's close, and a Timeout of 0 or 0xFFFFFFFF sets no limit.
void TWSocket::Shutdown(uint32_t Timeout) {
  if (hSocket == INVALID_SOCKET) return;
  ::shutdown(int(hSocket), SHUT_WR);
  if (Timeout != 0 && Timeout != 0xFFFFFFFFu) SetTimer(hWindow, kShutdownTimer, Timeout);
}

void TWSocket::Close() {
  if (hSocket != INVALID_SOCKET) ShutupSocket();
}

// Also 0 when the query fails, which makes CreateSocket apply the asked size.
int32_t TWSocket::SocketRecvBufSize() const {
  int v = 0;
  socklen_t len = sizeof v;
  if (hSocket == INVALID_SOCKET || getsockopt(int(hSocket), SOL_SOCKET, SO_RCVBUF, &v, &len) != 0) return 0;
  return v;
}

int32_t TWSocket::SocketSendBufSize() const {
  int v = 0;
  socklen_t len = sizeof v;
  if (hSocket == INVALID_SOCKET || getsockopt(int(hSocket), SOL_SOCKET, SO_SNDBUF, &v, &len) != 0) return 0;
  return v;
}

std::string TWSocket::FormatAddress(const sockaddr_in& Address) {
  char buf[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &Address.sin_addr, buf, sizeof buf)) return {};
  return buf;
}

// Can be called repeatedly and on a half-built object, since each part is checked. Totals and
// addresses are left as they were, so they can be read after the close.
void TWSocket::ShutupSocket() {
  fConnected = false;
  if (hSocket != INVALID_SOCKET) {
    WinsockCloseSocket(hSocket);
    hSocket = INVALID_SOCKET;
  }
  if (hWindow) {
    KillTimer(hWindow, kShutdownTimer);
    DeallocateHWnd(hWindow);
    hWindow = 0;
  }
  Buffers.clear();
}

void TWSocket::WndProc(TMessage& Message) {
  if (Message.Msg == WM_TIMER) {
    if (Message.WParam != kShutdownTimer) return;
    Message.Result = 0;
    // The hidden window goes away in ShutupSocket: keep nothing of this call's state after it.
    ShutupSocket();
    if (OnException) OnException(this, WSAETIMEDOUT, "Shutdown");
    return;
  }
  if (Message.Msg == WM_SOCKET) {
    Message.Result = 0;
    // Drops a late notice that belongs to a socket already closed or replaced.
    if (SOCKET(Message.WParam) != hSocket || hSocket == INVALID_SOCKET) return;
    HandleEvent(WSAGETSELECTEVENT(Message.LParam), WSAGETSELECTERROR(Message.LParam));
  }
}

void TWSocket::HandleEvent(long Event, int Error) {
  switch (Event) {
  case FD_READ:
    if (OnReceive) OnReceive(this);
    break;
  case FD_WRITE:
    // The socket is tested each round because Deliver or its OnDeliver handler may have closed it.
    while (!Buffers.empty() && hSocket != INVALID_SOCKET) {
      // Taken off the queue before sending, because Deliver may push the rest back to the front or
      // clear the queue on an error.
      TBuffer b = std::move(Buffers.front());
      Buffers.pop_front();
      if (!Deliver(b.Buffer(), b.Length())) break;
    }
    break;
  case FD_CONNECT: {
    if (Error != 0) {
      ShutupSocket();
      if (OnException) OnException(this, Error, "Connect");
      break;
    }
    socklen_t len = sizeof fSiteAddress;
    Check(getsockname(int(hSocket), reinterpret_cast<sockaddr*>(&fSiteAddress), &len), "GetSiteAddress");
    len = sizeof fPeerAddress;
    Check(getpeername(int(hSocket), reinterpret_cast<sockaddr*>(&fPeerAddress), &len), "GetPeerAddress");
    // Set after both addresses, so an OnConnect handler can already use them.
    fConnected = true;
    if (OnConnect) OnConnect(this);
    break;
  }
  case FD_CLOSE:
    ShutupSocket();
    // A close gives one callback: OnException with an error code, otherwise OnDisconnect.
    if (Error != 0) {
      if (OnException) OnException(this, Error, "Close");
    } else if (OnDisconnect) {
      OnDisconnect(this);
    }
    break;
  default:
    break;
  }
}
