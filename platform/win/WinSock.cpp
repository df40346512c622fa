/*
 * Turns epoll readiness into posted window messages. WSAAsyncSelect records a socket in one
 * process-wide table and registers it with the epoll of the window's queue; HandleSocketEvent
 * takes what epoll reported, moves the socket's state on and posts the selected events. Epoll is
 * level-triggered here, so a reported read or accept is disarmed until WinsockRecv or
 * WinsockAccept arms it again, and write interest exists only after a short or blocked send. One
 * mutex guards the table, and Notify, UpdateInterest and Erase expect their caller to hold it.
 */
#include "platform/win/WinSock.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/win/MessageQueue.h"

namespace {

// ssIdle means not yet known to be connected or listening, and only this state is probed by
// WSAAsyncSelect. ssClosed is kept on a later select, so FD_CLOSE is not posted twice.
enum TSockState { ssIdle, ssConnecting, ssConnected, ssListening, ssClosed };

struct TSockRec {
  TMessageQueue* Queue = nullptr;
  std::shared_ptr<TWindowRec> Window;
  UINT Msg = 0;
  long Events = 0;
  TSockState State = ssIdle;
  // Serves FD_READ on a connected socket and FD_ACCEPT on a listening one.
  bool ReadArmed = false;
  bool WriteArmed = false;
  // Mirrors the registration in Queue's epoll, so that UpdateInterest can choose between ADD and
  // MOD.
  bool InEpoll = false;
};

struct TSockTable {
  std::mutex Lock;
  std::unordered_map<int, TSockRec> Sockets;
};

// Allocated once and not destroyed, so threads still running at process exit find a live table.
TSockTable& Table() {
  static TSockTable* t = new TSockTable;
  return *t;
}

thread_local int tLastError = 0;

int Fail(int error) {
  tLastError = error;
  return SOCKET_ERROR;
}

// Drops events the window did not select. A refused connect (errno 111 on Linux) gives lParam (111
// << 16) | 0x10 = 0x6F0010.
void Notify(TSockRec& r, int fd, long event, int error) {
  if (!(r.Events & event) || !r.Window) return;
  r.Queue->Post(TQueueItem{r.Window->Handle,
                           r.Msg,
                           WPARAM(fd),
                           WSAMAKESELECTREPLY(event, error),
                           GetTickCount64(),
                           {},
                           nullptr},
                r.Window.get());
}

// Brings the epoll registration in line with what the socket waits for. A socket that is neither connecting
// nor connected is left out: epoll reports hang-up for it at once.
void UpdateInterest(TSockRec& r, int fd) {
  uint32_t want = 0;
  if (r.State == ssConnecting) want = EPOLLOUT;
  if (r.State == ssConnected) {
    if (r.ReadArmed) want |= EPOLLIN | EPOLLRDHUP;
    if (r.WriteArmed) want |= EPOLLOUT;
  }
  if (r.State == ssListening && r.ReadArmed) want = EPOLLIN;
  // A connected or listening socket with nothing armed leaves epoll too: hang-up and error are
  // reported even for an empty mask and would wake the queue again and again.
  bool keep = r.State == ssConnecting || ((r.State == ssConnected || r.State == ssListening) && want != 0);
  epoll_event ev{};
  ev.events = want;
  ev.data.fd = fd;
  if (keep) {
    epoll_ctl(r.Queue->Handle(), r.InEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
    r.InEpoll = true;
  } else if (r.InEpoll) {
    epoll_ctl(r.Queue->Handle(), EPOLL_CTL_DEL, fd, nullptr);
    r.InEpoll = false;
  }
}

// Reading SO_ERROR also clears it, so the result must be used at once; a second call would return
// 0.
int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
  return err;
}

void Erase(int fd) {
  auto& t = Table();
  auto it = t.Sockets.find(fd);
  if (it == t.Sockets.end()) return;
  if (it->second.InEpoll) epoll_ctl(it->second.Queue->Handle(), EPOLL_CTL_DEL, fd, nullptr);
  // SocketCount holds the number of table records that point to the queue, so it changes with
  // insertion, removal and a move between queues.
  it->second.Queue->SocketCount--;
  t.Sockets.erase(it);
}

} // namespace

int WSAGetLastError() {
  return tLastError;
}
void WSASetLastError(int error) {
  tLastError = error;
}

int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events) {
  int fd = int(s);
  auto win = FindWindowRec(wnd);
  if (!win || win->Queue->Thread() != GetCurrentThreadId()) return Fail(WSAEINVAL);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(WSAENOTSOCK);
  // Comes before the test for events 0, so a call that stops watching also leaves the socket
  // non-blocking.
  if (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Fail(errno);
  std::lock_guard g(Table().Lock);
  if (events == 0) {
    Erase(fd);
    return 0;
  }
  auto [it, added] = Table().Sockets.try_emplace(fd);
  TSockRec& r = it->second;
  // The socket moves to a window of another thread: the old queue gives up its registration and
  // its count, and added makes the new queue count it below.
  if (!added && r.Queue != win->Queue.get()) {
    if (r.InEpoll) epoll_ctl(r.Queue->Handle(), EPOLL_CTL_DEL, fd, nullptr);
    r.InEpoll = false;
    r.Queue->SocketCount--;
    added = true;
  }
  if (added) win->Queue->SocketCount++;
  r.Queue = win->Queue.get();
  r.Window = win;
  r.Msg = msg;
  r.Events = events;
  // Selecting again re-arms reading, so data still waiting is reported once more.
  r.ReadArmed = events & FD_READ;
  int listening = 0;
  socklen_t optLen = sizeof listening;
  if (r.State == ssIdle && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 && listening) {
    r.State = ssListening;
  }
  // For a listening socket the same flag follows FD_ACCEPT, replacing the value taken from FD_READ
  // above.
  if (r.State == ssListening) r.ReadArmed = events & FD_ACCEPT;
  if (r.State == ssIdle) {
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
      r.State = ssConnected;
      Notify(r, fd, FD_WRITE, 0); // a connected socket can be written: say so, as Winsock does
    }
  }
  UpdateInterest(r, fd);
  return 0;
}

int WinsockConnect(SOCKET s, const sockaddr* address, unsigned length) {
  int fd = int(s);
  int rc = ::connect(fd, address, socklen_t(length));
  int err = rc < 0 ? errno : 0;
  // EINPROGRESS is the normal start of a non-blocking connect. Any other error leaves the record
  // untouched, and the caller learns of it only from the return value.
  if (rc < 0 && err != EINPROGRESS) return Fail(err);
  std::lock_guard g(Table().Lock);
  auto it = Table().Sockets.find(fd);
  if (it != Table().Sockets.end()) {
    TSockRec& r = it->second;
    if (rc == 0) {
      r.State = ssConnected;
      Notify(r, fd, FD_CONNECT, 0);
      Notify(r, fd, FD_WRITE, 0);
    } else
      r.State = ssConnecting;
    UpdateInterest(r, fd);
  }
  return rc == 0 ? 0 : Fail(WSAEWOULDBLOCK);
}

int WinsockRecv(SOCKET s, void* buffer, int length, int flags) {
  int fd = int(s);
  ssize_t n = ::recv(fd, buffer, size_t(length), flags | MSG_DONTWAIT);
  // Saved at once, since the epoll_ctl call below may overwrite errno.
  int err = n < 0 ? errno : 0;
  {
    std::lock_guard g(Table().Lock);
    auto it = Table().Sockets.find(fd);
    if (it != Table().Sockets.end() && it->second.State == ssConnected && !it->second.ReadArmed &&
        (it->second.Events & FD_READ)) {
      // Re-armed whatever recv returned. With 10 bytes waiting and 4 read, the other 6 make epoll
      // report again, and a new FD_READ follows.
      it->second.ReadArmed = true;
      UpdateInterest(it->second, fd);
    }
  }
  if (n < 0) return Fail(err == EAGAIN ? WSAEWOULDBLOCK : err);
  return int(n);
}

SOCKET WinsockAccept(SOCKET s, sockaddr* address, unsigned* length) {
  int fd = int(s);
  socklen_t len = length ? socklen_t(*length) : 0;
  int c = ::accept4(fd, address, length ? &len : nullptr, SOCK_CLOEXEC);
  int err = c < 0 ? errno : 0;
  if (length) *length = unsigned(len);
  {
    std::lock_guard g(Table().Lock);
    auto it = Table().Sockets.find(fd);
    if (it != Table().Sockets.end() && it->second.State == ssListening && !it->second.ReadArmed &&
        (it->second.Events & FD_ACCEPT)) {
      it->second.ReadArmed = true;
      UpdateInterest(it->second, fd);
    }
  }
  if (c < 0) {
    Fail(err == EAGAIN ? WSAEWOULDBLOCK : err);
    return INVALID_SOCKET;
  }
  return SOCKET(c);
}

int WinsockSend(SOCKET s, const void* buffer, int length, int flags) {
  int fd = int(s);
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
  // could end the process.
  ssize_t n = ::send(fd, buffer, size_t(length), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
  int err = n < 0 ? errno : 0;
  // If 600 of 1000 bytes are taken, FD_WRITE is armed and comes when there is room. After a
  // complete send it is not armed, so a sender must not wait for it.
  if (n < length && (n >= 0 || err == EAGAIN)) {
    std::lock_guard g(Table().Lock);
    auto it = Table().Sockets.find(fd);
    if (it != Table().Sockets.end() && it->second.State == ssConnected && (it->second.Events & FD_WRITE)) {
      it->second.WriteArmed = true;
      UpdateInterest(it->second, fd);
    }
  }
  if (n < 0) return Fail(err == EAGAIN ? WSAEWOULDBLOCK : err);
  return int(n);
}

int WinsockCloseSocket(SOCKET s) {
  int fd = int(s);
  {
    std::lock_guard g(Table().Lock);
    // Must precede close: once closed, the number can be reused by another thread, whose new
    // record would then be erased.
    Erase(fd);
  }
  if (::close(fd) < 0) return Fail(errno);
  return 0;
}

void HandleSocketEvent(TMessageQueue* queue, int fd, uint32_t events) {
  std::lock_guard g(Table().Lock);
  auto it = Table().Sockets.find(fd);
  // An event may arrive after the socket was forgotten or moved to another queue; this queue then
  // only drops its registration.
  if (it == Table().Sockets.end() || it->second.Queue != queue) {
    epoll_ctl(queue->Handle(), EPOLL_CTL_DEL, fd, nullptr);
    return;
  }
  TSockRec& r = it->second;
  if (r.State == ssConnecting) {
    // Epoll wakes for success and failure alike; SO_ERROR tells which.
    int err = SocketError(fd);
    if (err) {
      r.State = ssClosed;
      Notify(r, fd, FD_CONNECT, err);
    } else {
      r.State = ssConnected;
      Notify(r, fd, FD_CONNECT, 0);
      Notify(r, fd, FD_WRITE, 0);
    }
    UpdateInterest(r, fd);
    return;
  }
  if (r.State == ssListening) {
    if (r.ReadArmed && (events & EPOLLIN)) {
      r.ReadArmed = false;
      Notify(r, fd, FD_ACCEPT, 0);
    }
    return UpdateInterest(r, fd);
  }
  if (r.State != ssConnected) return UpdateInterest(r, fd);
  if (r.ReadArmed && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
    // Readable without a hang-up or error: data waits, no look needed. Otherwise a look tells data
    // still to read from the end.
    bool data = (events & EPOLLIN) && !(events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR));
    // If the peer sends 5 bytes and shuts down, the peek finds a byte and FD_READ is posted. Once
    // all 5 are read, the peek returns 0 and FD_CLOSE follows with error 0. Peeking leaves the
    // byte for WinsockRecv.
    char c;
    ssize_t n = data ? 1 : ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      r.ReadArmed = false;
      Notify(r, fd, FD_READ, 0);
    } else if (n == 0 || errno != EAGAIN) {
      int err = n == 0 ? 0 : errno;
      r.State = ssClosed;
      Notify(r, fd, FD_CLOSE, err);
    }
  } else if (!r.ReadArmed && (events & (EPOLLHUP | EPOLLERR))) {
    // A hang-up while a read is pending: taken up again by the next WinsockRecv, which re-arms reading.
    r.WriteArmed = false;
  }
  // The state is tested again because the branch above may have closed the socket; no FD_WRITE may
  // follow FD_CLOSE.
  if (r.State == ssConnected && r.WriteArmed && (events & EPOLLOUT)) {
    r.WriteArmed = false;
    Notify(r, fd, FD_WRITE, 0);
  }
  UpdateInterest(r, fd);
}

void ForgetWindowSockets(TMessageQueue* queue, HWND wnd) {
  std::lock_guard g(Table().Lock);
  // Collected first, because Erase would invalidate the iterator of the running loop.
  std::vector<int> fds;
  for (auto& [fd, r] : Table().Sockets)
    if (r.Queue == queue && r.Window && r.Window->Handle == wnd) fds.push_back(fd);
  for (int fd : fds)
    Erase(fd);
}

// Records hold a bare pointer to the queue, so this has to run before the queue is destroyed.
void ForgetQueueSockets(TMessageQueue* queue) {
  std::lock_guard g(Table().Lock);
  std::vector<int> fds;
  for (auto& [fd, r] : Table().Sockets)
    if (r.Queue == queue) fds.push_back(fd);
  for (int fd : fds)
    Erase(fd);
}
