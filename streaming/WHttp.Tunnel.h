#pragma once
// TWHttp::TCurlTunnel: libcurl opens a CONNECT tunnel through a proxy that asks for a scheme our session
// does not answer itself (NTLM, Digest, Negotiate), on a thread of its own; the connected socket is then
// handed over to the session. Not for other folders.
#include "streaming/WHttp.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class TWHttp::TCurlTunnel {
public:
  struct TTarget {
    std::string ProxyHost, ProxyPort, Host, Port, UserName, Password;
  };
  // Starts at once; Done runs on the creating thread once the tunnel is open or has failed.
  TCurlTunnel(TTarget Target, std::function<void()> Done);
  // Stops the attempt (within about a second) and waits for the thread.
  ~TCurlTunnel();
  // The tunnel's socket, handed over (INVALID_SOCKET after a failure, or once taken).
  SOCKET TakeSocket();
  const std::string& Error() const { return fError; }
  // Longest time the proxy may take to open the tunnel.
  static constexpr long kTimeout = 20000;

private:
  void Run(TTarget Target);

  std::function<void()> fDone;
  HWND fWindow = 0;
  std::atomic<bool> fAbort{false};
  SOCKET fSocket = INVALID_SOCKET;
  std::string fError;
  std::thread fThread;
};
