#pragma once
// Socket readiness as window messages. A socket selected for a window is watched by the window thread's
// queue (epoll) and each event arrives as the chosen message: wParam = socket, lParam =
// WSAMAKESELECTREPLY(event, error). Events are re-enabled as with Winsock: FD_READ by the next
// WinsockRecv, FD_WRITE by a WinsockSend that could not send everything, FD_ACCEPT (a listening socket) by
// the next WinsockAccept; FD_CONNECT and FD_CLOSE come once.
// Error codes are errno values (WSAEWOULDBLOCK is EWOULDBLOCK ...), so SysErrorMessage gives their text.
#include <cerrno>
#include <cstdint>

#include "platform/win/Messages.h"

using SOCKET = intptr_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

constexpr int WSAEWOULDBLOCK = EWOULDBLOCK;
constexpr int WSAEINPROGRESS = EINPROGRESS;
constexpr int WSAECONNREFUSED = ECONNREFUSED;
constexpr int WSAECONNRESET = ECONNRESET;
constexpr int WSAECONNABORTED = ECONNABORTED;
constexpr int WSAETIMEDOUT = ETIMEDOUT;
constexpr int WSAENOTSOCK = ENOTSOCK;
constexpr int WSAEINVAL = EINVAL;
constexpr int WSAHOST_NOT_FOUND = 11001; // name resolution failures keep the platform's number
constexpr int WSANO_DATA = 11004;

constexpr LPARAM WSAMAKESELECTREPLY(long event, int error) {
  return LPARAM((uint32_t(error) << 16) | (event & 0xFFFF));
}
constexpr long WSAGETSELECTEVENT(LPARAM l) {
  return long(l & 0xFFFF);
}
constexpr int WSAGETSELECTERROR(LPARAM l) {
  return int((uint32_t(l) >> 16) & 0xFFFF);
}

// The last socket error of the calling thread (errno of the last failed call here).
int WSAGetLastError();
void WSASetLastError(int error);

// Selects events of a socket for a window of the calling thread (events 0: stops watching). Makes the
// socket non-blocking. SOCKET_ERROR when the window is not on this thread or the socket is bad.
int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events);
// recv/send/close that re-enable events as Winsock does. Results as recv/send; SOCKET_ERROR with
// WSAGetLastError on failure.
int WinsockRecv(SOCKET s, void* buffer, int length, int flags = 0);
int WinsockSend(SOCKET s, const void* buffer, int length, int flags = 0);
int WinsockCloseSocket(SOCKET s);
// accept that re-enables FD_ACCEPT (a listening socket selected with FD_ACCEPT reports one pending
// connection at a time). INVALID_SOCKET with WSAGetLastError on failure; the new socket is blocking and
// not selected.
SOCKET WinsockAccept(SOCKET s, struct sockaddr* address = nullptr, unsigned* length = nullptr);
// Starts a non-blocking connect; SOCKET_ERROR with WSAEWOULDBLOCK when it is under way (FD_CONNECT tells
// the outcome).
int WinsockConnect(SOCKET s, const struct sockaddr* address, unsigned length);
