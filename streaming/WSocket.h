#pragma once
// A non-blocking IPv4 TCP client socket driven by socket notifications on a hidden window of the
// thread that connects it. Sends never block: what the network does not take is queued, in order.
#include "platform/rtl/Exception.h"
#include "platform/win/WinSock.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class TWSocket {
public:
  // One queued piece of outgoing data, a private copy.
  class TBuffer {
  public:
    TBuffer(const void* Buffer, int32_t Length)
        : fData(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Length) {}
    const uint8_t* Buffer() const { return fData.data(); }
    int32_t Length() const { return int32_t(fData.size()); }

  private:
    std::vector<uint8_t> fData;
  };

  using TNotifyEvent = std::function<void(TWSocket* Sender)>;
  using TCountEvent = std::function<void(TWSocket* Sender, int32_t Count)>;
  using TErrorEvent = std::function<void(TWSocket* Sender, int32_t Error, const std::string& Source)>;

  TWSocket();
  ~TWSocket();
  TWSocket(const TWSocket&) = delete;
  TWSocket& operator=(const TWSocket&) = delete;

  void Connect(const std::string& Host, const std::string& Port);
  // Takes over a socket that is already connected (its owner hands it over); OnConnect is not called.
  void Attach(SOCKET Socket);
  int32_t Read(void* Buffer, int32_t Length);
  bool Send(const void* Buffer, int32_t Length);
  void Shutdown(uint32_t Timeout);
  void Close();

  int32_t SocketRecvBufSize() const;
  int32_t SocketSendBufSize() const;
  std::string GetPeerHost() const { return FormatAddress(fPeerAddress); }
  std::string GetSiteHost() const { return FormatAddress(fSiteAddress); }
  uint16_t GetPeerPort() const { return ntohs(fPeerAddress.sin_port); }
  uint16_t GetSitePort() const { return ntohs(fSiteAddress.sin_port); }

  bool Connected() const { return fConnected; }
  bool HasSocket() const { return hSocket != INVALID_SOCKET; }
  uint32_t TotalRead() const { return fTotalRead; }
  uint32_t TotalSent() const { return fTotalSent; }
  int32_t QueuedCount() const { return int32_t(Buffers.size()); }
  int32_t RecvBufSize = 0; // the least receive buffer: a larger system default stays
  int32_t SendBufSize = 0;
  uint32_t RecvTimeout = 0;
  uint32_t SendTimeout = 0;

  TNotifyEvent OnConnect;
  TCountEvent OnDeliver;
  TNotifyEvent OnDisconnect;
  TErrorEvent OnException;
  TNotifyEvent OnReceive;

  // Host and service resolution (network byte order); failures raise EOSError.
  static uint32_t ResolveAddress(const std::string& Host);
  static uint16_t ResolveService(const std::string& Port);
  // Process-wide use count of the socket layer.
  static int32_t UseCount();

private:
  void CreateSocket();
  void ShutupSocket();
  bool Deliver(const uint8_t* Buffer, int32_t Length);
  void WndProc(TMessage& Message);
  void HandleEvent(long Event, int Error);
  static std::string FormatAddress(const sockaddr_in& Address);

  SOCKET hSocket = INVALID_SOCKET;
  HWND hWindow = 0;
  std::deque<TBuffer> Buffers;
  sockaddr_in fSiteAddress{};
  sockaddr_in fPeerAddress{};
  uint32_t fTotalRead = 0;
  uint32_t fTotalSent = 0;
  bool fConnected = false;
};

// EOSError for a socket error code: the system's text followed by " [Module.Operation]".
EOSError SocketError(int Code, const std::string& Module, const std::string& Operation);
